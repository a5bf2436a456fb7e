#pragma once

#include <memory>

#include <wx/frame.h>
#include <wx/timer.h>

#include "framework/protocolmanager/icallback.h"
#include "framework/protocolmanager/iprogress.h"
#include "src/cmdlineoptions.h"
#include "framework/filemanager/feature/dialog/featuredialogs.h"
#include "src/questionbox.h"

class wxButton;
class wxGauge;
class wxPanel;
class wxSizer;
class wxToolBar;
class CMenuController;
class CNotebook;
class CToolbarBitmaps;

namespace Kolm::FileManager {
class ICommandEx;
} // namespace Kolm::FileManager
namespace Kolm::ProtocolManager {
class CManager;
} // namespace Kolm::ProtocolManager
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
class CFrmMain : public wxFrame, public Kolm::ProtocolManager::ICallback, public Kolm::ProtocolManager::IProgress
{
public:
    using CPartitionCtrl = Kolm::FileManager::View::CPartitionCtrl;

    static const char* const kConnectText;
    static const int kInspectorTimerId = 50556;
    static const int kGoodbyeTimerId = 50557;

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
    // Applies the geometry and reads the settings.
    void Init(const wxSize& size, const wxPoint& pos, const wxSize& minSize);

    void SetInspectorShown(bool show);
    void ShowInspector(bool show);
    void UpdatePageOptions(CPartitionCtrl* page);

    // The instrument link has said goodbye: the window goes.
    void OnQuitReady();

    // false while an operation runs: the system must not go to sleep; true
    // when it has ended. Repeating either changes nothing.
    void KeepSystemAwake(bool release);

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
    void SelectFiles(const Kolm::FileManager::FileIdList& files) override;
    void SelectFile(int partition, int bank) override;
    bool ShowProgress(const Kolm::ProtocolManager::SProgressRecord& report) override;

    // Switches the shown pages between their full view and the restricted
    // one of a pending program conversion.
    void UpdateViews(bool full);
    const std::vector<int>& GetPendingConversions() const { return m_pendingConversions; }

private:
    void OnClose(wxCloseEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnCancelButton(wxCommandEvent& event);
    void OnGoodbyeTimer(wxTimerEvent& event);
    // The shown page changed (or the pages were rebuilt).
    void PageChanged();
    CPartitionCtrl* CurrentPage() const;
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
    std::unique_ptr<Kolm::Platform::Power::CKeepAwake> m_keepAwake;

    CQuestionBox m_question;
    Kolm::FileManager::Feature::CFeatureDialogs m_featureDialogs{this};
    std::unique_ptr<Kolm::ProtocolManager::CManager> m_manager;
    // The instrument link's command interface; null while there is none.
    Kolm::FileManager::ICommandEx* m_command = nullptr;
    wxTimer m_goodbyeTimer;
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
