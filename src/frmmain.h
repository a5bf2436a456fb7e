#pragma once

#include <memory>

#include <wx/bookctrl.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "framework/protocolmanager/featuretable.h"
#include "framework/windowapi/icallback.h"
#include "framework/windowapi/windowprogress.h"
#include "framework/protocolmanager/manager.h"
#include "src/cmdlineoptions.h"
#include "framework/filemanager/featuredialog/featuredialogs.h"
#include "src/questionbox.h"

class wxButton;
class wxGauge;
class wxPanel;
class wxSizer;
class wxToolBar;
class CDialogUpload;
class CMenuController;
class CNotebook;
class CTellMeMore;
class CToolbarBitmaps;

namespace Kolm::FileManager {
class ICommandEx;
} // namespace Kolm::FileManager
namespace Kolm::Platform::Power {
class CKeepAwake;
} // namespace Kolm::Platform::Power
namespace Kolm::FileManager::View {
class CInspector;
class CPartitionCtrl;
} // namespace Kolm::FileManager::View

// The file-cache settings the window hands to the instrument link.
struct SFileCacheConfig
{
    bool enabled = true;
    wxString folder;
    uint32_t maxMB = 1024;
};

// The program's one top-level window: menus, toolbar, the partition
// notebook with the Info panel beside it, the progress gauge and Cancel
// below, and a status bar of four fields (0 messages, 1 time left and rate,
// 2 the selection, 3 the connection state).
//
// GUI thread only.
class CFrmMain : public wxFrame, public Kolm::WindowApi::ICallback, public Kolm::WindowApi::IProgress
{
public:
    using CPartitionCtrl = Kolm::FileManager::View::CPartitionCtrl;

    static const char* const kConnectText;
    static const int kInspectorTimerId = 50556;
    static const int kGoodbyeTimerId = 50557;
    static const int kListingTimerId = 50558;
    static const int kPageTimerId = 50559;
    static const int kListingIntervalMs = 200;

    CFrmMain();
    ~CFrmMain() override;

    // Loads the window from the layout and finds its children.
    bool CreateControls(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);
    void SetOptions(const SCmdLineOptions& options) { m_options = options; }
    const SCmdLineOptions& GetOptions() const { return m_options; }
    // Builds the menu controller from the options; every command but Exit
    // and About starts disabled.
    void SetupMenus();
    // Applies the geometry, reads the settings and makes the instrument
    // link. false when the link could not be made: the user has been told,
    // and the program cannot run.
    bool Init(const wxSize& size, const wxPoint& pos, const wxSize& minSize);
    // Grows the window where the font in use makes the tools wider than it;
    // after each layout of the toolbar (before, GTK measures them unstyled).

    void SetInspectorShown(bool show);
    void ShowInspector(bool show);
    void UpdatePageOptions(CPartitionCtrl* page);

    // The instrument link has said goodbye: the window goes.
    void OnQuitReady() override;

    // false while an operation runs: the system must not go to sleep; true
    // when it has ended. Repeating either changes nothing.
    void KeepSystemAwake(bool release);
    // Whether the window asks the system to stay awake now (the lock itself
    // comes when the system's power service grants it).
    bool IsKeepingAwake() const { return m_keepingAwake; }

    const wxString& GetWorkingFolder() const { return m_workingFolder; }
    const SFileCacheConfig& GetCacheConfig() const { return m_cacheConfig; }
    CNotebook* GetNotebook() const { return m_notebook; }
    CMenuController* GetMenuController() const { return m_menus; }
    bool IsInspectorShown() const;

    // The About box's text.
    wxString GetAboutText() const;

    Kolm::ProtocolManager::CManager* GetManager() const { return m_manager.get(); }
    Kolm::FileManager::IQuestion& GetQuestion() { return m_question; }
    // The longest wait for the instrument's goodbye after a close was
    // accepted; then the window goes anyway.
    void SetGoodbyeTimeout(int ms) { m_goodbyeTimeoutMs = ms; }
    // Where the window's own commands ask the user (folder choices, boxes);
    // the program's boxes unless replaced. Set before Init, which hands it to
    // the instrument link too.
    void SetQuestion(Kolm::FileManager::IQuestion* question) { m_ask = question ? question : &m_question; }
    // The features the instrument link makes on each connection; the
    // program's own unless replaced before Init.
    void SetFeatureMakers(const Kolm::ProtocolManager::FeatureMakerTable& makers) { m_featureMakers = makers; }
    // How the instrument link reaches its ports; the program's own unless
    // replaced before Init (tests).
    void SetPortManagerMaker(const Kolm::ProtocolManager::CManager::PortManagerMaker& maker)
    {
        m_portManagerMaker = maker;
    }

    // The selection text of status field 2: "1 program selected",
    // "3 programs selected (0.5 MB)". size is in bytes, all bits set when
    // unknown; withSize false leaves the size out.
    static wxString SelectionText(size_t count, const wxString& noun, bool withSize, uint32_t size);
    CTellMeMore* GetTellMeMore() const { return m_tellMeMore; }

    // The instrument link's reports (GUI thread).
    void OnPartitionListReady() override;
    void OnSyncFinished(int result) override;
    void OnDisconnected() override;
    void ShowProtocolError(const wxString& text) override;
    void OnIdle(int result) override;
    void OnBusy() override;
    void SetStatusText(const wxString& text, int field) override;
    void OnInstrumentEvent(int event) override;
    void ShowMessage(const wxString& text, const wxString& caption) override;
    void OfferProgramConversion(int partition, int state, const wxString& text) override;

    // Progress and status, also from the pages.
    void SetStatusText(const wxString& text) override;
    void EndProgress(bool enable) override;
    // Drops a pending cancel request and greys the Cancel button.
    void ForgetCancelRequest();
    void SelectFiles(const Kolm::FileManager::FileIdList& files) override;
    void SelectFile(int partition, int bank) override;
    bool ShowProgress(const Kolm::WindowApi::SProgressRecord& report) override;

    // Switches the shown pages between their full view and the restricted
    // one of a pending program conversion.
    void UpdateViews(bool full);
    const std::vector<int>& GetPendingConversions() const { return m_pendingConversions; }

private:
    // Binds every menu item, tool and page event to its handler.
    void BindHandlers();

    // Page commands.
    void OnDelete(wxCommandEvent& event);
    void OnRename(wxCommandEvent& event);
    void OnDuplicate(wxCommandEvent& event);
    void OnSelectAll(wxCommandEvent& event);
    void OnInvertSelection(wxCommandEvent& event);
    void OnFind(wxCommandEvent& event);
    void OnClean(wxCommandEvent& event);
    void OnFormat(wxCommandEvent& event);
    // Instrument-link commands.
    void OnBackup(wxCommandEvent& event);
    void OnRestore(wxCommandEvent& event);
    void OnExport(wxCommandEvent& event);
    void OnSelectDevice(wxCommandEvent& event);
    void OnDisconnectDevice(wxCommandEvent& event);
    void OnSoundUpload(wxCommandEvent& event);
    void OnSoundDownload(wxCommandEvent& event);
    void OnBundleUpload(wxCommandEvent& event);
    void OnBundleDownload(wxCommandEvent& event);
    void OnUploadBundleFromList(wxCommandEvent& event);
    void OnSubstitute(wxCommandEvent& event);
    void OnSubstituteFile(wxCommandEvent& event);
    void OnRelink(wxCommandEvent& event);
    void OnRelinkTo(wxCommandEvent& event);
    void OnConvertPrograms(wxCommandEvent& event);
    void OnTellMeMore(wxCommandEvent& event);
    void OnPreferences(wxCommandEvent& event);
    // View state.
    void OnInfoMenu(wxCommandEvent& event);
    void OnInfoTool(wxCommandEvent& event);
    void OnSelectionChanged(wxCommandEvent& event);
    void OnPartitionStatus(wxCommandEvent& event);
    void OnPageChanged(wxBookCtrlEvent& event);
    void OnInspectorTimer(wxTimerEvent& event);
    void OnSysColourChanged(wxSysColourChangedEvent& event);
    void OnCharHook(wxKeyEvent& event);

    void SetOrganizeModeAll(bool on);
    void ShowSecondListAll(bool on);
    void SetAutoSelectAll(bool on);
    // Sets a view toggle's tool and menu check mark.
    void SetToggle(const char* item, const char* tool, bool on);
    // A view mode that a menu item and a tool both switch.
    struct SViewToggle
    {
        const char* item;
        const char* tool;
        bool (CPartitionCtrl::*isOn)() const;
        void (CFrmMain::*apply)(bool on);
    };
    static const SViewToggle kViewToggles[];
    void BindViewToggles();
    // Sets the toggle's check marks, then the mode on every page.
    void ApplyViewToggle(const SViewToggle& toggle, bool on);
    void SelectionChanged(CPartitionCtrl* page);
    // True when the keyboard focus is in a text field: the editing
    // accelerators then belong to the text.
    bool TextFieldHasFocus(wxCommandEvent& event);
    // Runs the upload dialog over the shown page; false when the user
    // cancelled or the instrument went.
    bool RunUploadDialog(int mode, CPartitionCtrl* page, std::vector<Kolm::FileManager::SFileId>& ids, int& bank,
                         wxString* bankLabel);
    // A refused sound or bundle upload says why in field 0; a silent one
    // would look like success.
    void ReportUploadResult(int result);

    void OnClose(wxCloseEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnCancelButton(wxCommandEvent& event);
    void OnGoodbyeTimer(wxTimerEvent& event);
    // While the instrument's files are listed: the count read in field 0
    // and the gauge, and the pages whose lists have come open for browsing.
    void ShowListingProgress();
    void EndListingProgress();
    // The shown page changed (or the pages were rebuilt).
    void PageChanged();
    // The pages of a new partition list are built one a turn: the next, or
    // the selection and the listing's start once all are.
    void BuildNextPage();
    void StopBuildingPages();
    CPartitionCtrl* CurrentPage() const;
    // The error box of a start-up that cannot go on.
    void ShowStartFailure(const wxString& reason);
    // Informing boxes open after the report that asked for them returned.
    void ShowBoxLater(const wxString& text, const wxString& caption, long style);

    // Asks the instrument link to quit: non-zero while an operation runs.
    // Without a link (none is made yet) there is nothing to wait for, and
    // the window is told at once.
    int RequestQuit();

    wxGauge* m_gauge = nullptr;
    wxButton* m_cancel = nullptr;
    CNotebook* m_notebook = nullptr;
    wxToolBar* m_toolBar = nullptr;
    wxPanel* m_inspectorPanel = nullptr;
    Kolm::FileManager::View::CInspector* m_inspector = nullptr;
    wxSizer* m_inspectorSizer = nullptr;
    wxTimer m_inspectorTimer;
    bool m_cancelRequest = false;
    bool m_initialised = false;
    int m_closeRefusals = 0;
    SCmdLineOptions m_options;
    CMenuController* m_menus = nullptr;
    CToolbarBitmaps* m_toolbarBitmaps = nullptr;
    bool m_refreshPending = false;
    bool m_quitting = false;
    bool m_closeRequested = false;
    std::unique_ptr<Kolm::Platform::Power::CKeepAwake> m_keepAwake;
    bool m_keepingAwake = false;

    CQuestionBox m_question;
    Kolm::FileManager::Feature::CFeatureDialogs m_featureDialogs{this};
    Kolm::FileManager::IQuestion* m_ask = &m_question;
    Kolm::ProtocolManager::FeatureMakerTable m_featureMakers = Kolm::ProtocolManager::DefaultFeatureMakers();
    Kolm::ProtocolManager::CManager::PortManagerMaker m_portManagerMaker;
    // The upload dialog while it runs; a disconnect cancels it.
    CDialogUpload* m_uploadDialog = nullptr;
    // Created on the first "Tell me more" and kept, hidden when closed.
    CTellMeMore* m_tellMeMore = nullptr;
    std::unique_ptr<Kolm::ProtocolManager::CManager> m_manager;
    // The instrument link's command interface; null while there is none.
    Kolm::FileManager::ICommandEx* m_command = nullptr;
    wxTimer m_goodbyeTimer;
    wxTimer m_listingTimer;
    wxTimer m_pageTimer;
    bool m_buildingPages = false;
    std::vector<int> m_pagesToBuild; // partitions whose pages are still to be built
    int m_previousPage = -1;         // the page selected before the new list
    bool m_anyUses = false;
    bool m_listingShown = false;
    wxString m_listingText;
    uint32_t m_browsable = 0; // partitions whose pages were opened for browsing
    int m_goodbyeTimeoutMs = 10000;
    bool m_goodbyeRunning = false;
    bool m_offered[32] = {};
    std::vector<int> m_pendingConversions;
    bool m_restricted = false;
    int m_fileTransferVersion = 0;
    wxString m_workingFolder;
    SFileCacheConfig m_cacheConfig;

    wxDECLARE_DYNAMIC_CLASS(CFrmMain);
    wxDECLARE_EVENT_TABLE();
};
