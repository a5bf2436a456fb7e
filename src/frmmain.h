#pragma once

#include <memory>

#include <wx/frame.h>
#include <wx/timer.h>

#include "src/cmdlineoptions.h"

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
class CFrmMain : public wxFrame
{
public:
    using CPartitionCtrl = Kolm::FileManager::View::CPartitionCtrl;

    static const char* const kConnectText;
    static const int kInspectorTimerId = 50556;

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

private:
    void OnClose(wxCloseEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);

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

    // The instrument link's command interface; null while there is none.
    Kolm::FileManager::ICommandEx* m_command = nullptr;
    int m_fileTransferVersion = 0;
    wxString m_workingFolder;
    SFileCacheConfig m_cacheConfig;

    wxDECLARE_DYNAMIC_CLASS(CFrmMain);
    wxDECLARE_EVENT_TABLE();
};
