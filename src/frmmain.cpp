/*
 * Runs the main window: builds it from the layout, starts the instrument link and takes it down
 * again on quit. CreateControls comes first, then SetupMenus, which needs the toolbar bitmaps and
 * hides the inspector, then Init, which shows the inspector as configured and makes the link.
 * m_manager owns the link and m_command is a plain pointer to the same object, null until Init has
 * succeeded. Closing is a handshake: OnClose asks the link to quit and saves the settings, and
 * OnQuitReady destroys the window, whether the link, the goodbye timer or OnClose itself gets
 * there first.
 */
#include "src/frmmain.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/config.h>
#include <wx/filefn.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/stdpaths.h>
#include <wx/toolbar.h>

#include "framework/application/layout.h"
#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/inspector.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/manager.h"
#include "framework/protocolmanager/portmanager.h"
#include "framework/protocolmanager/portmanagermulti.h"
#include "framework/usb/devicefilter.h"
#include "framework/widget/dpiscale.h"
#include "platform/power/keepawake.h"
#include "src/aboutbox.h"
#include "src/app.h"
#include "src/configkeys.h"
#include "src/dialog/probelistdialog.h"
#include "src/gtktools.h"
#include "src/statusbar.h"
#include "src/menucontroller.h"
#include "src/notebook.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "src/toolbar.h"
#include "src/toolbarbitmaps.h"

using Kolm::Layout::Find;
using Kolm::Layout::FindMenuItem;
using Kolm::Layout::FindTool;

const char* const CFrmMain::kConnectText = "Please connect your Vesk instrument to the USB port.";

wxIMPLEMENT_DYNAMIC_CLASS(CFrmMain, wxFrame);

wxBEGIN_EVENT_TABLE(CFrmMain, wxFrame) EVT_MENU(wxID_ABOUT, CFrmMain::OnAbout) EVT_MENU(wxID_EXIT, CFrmMain::OnExit)
    EVT_CLOSE(CFrmMain::OnClose) EVT_TIMER(CFrmMain::kGoodbyeTimerId, CFrmMain::OnGoodbyeTimer) wxEND_EVENT_TABLE()

        namespace
{
    // Integer setting by its bare name (the current group is "/Window").
    bool ReadInt(const SConfigKey& key, long* value)
    {
        // Get(false) does not create a configuration when there is none. When this returns false
        // the value is left as it was, so callers put their default in first.
        wxConfigBase* config = wxConfigBase::Get(false);
        return config && config->Read(key.name, value);
    }

} // namespace

// All four timers report to this window, so each needs its own id for the handlers to tell them
// apart.
CFrmMain::CFrmMain()
    : m_inspectorTimer(this, kInspectorTimerId), m_keepAwake(new Kolm::Platform::Power::CKeepAwake()),
      m_goodbyeTimer(this, kGoodbyeTimerId), m_listingTimer(this, kListingTimerId), m_pageTimer(this, kPageTimerId)
{}

CFrmMain::~CFrmMain()
{
    // The link goes first: its last reports still reach a whole window.
    m_command = nullptr;
    // m_command is already null here, so code that tests it during the teardown does not call into
    // a link that is half gone.
    m_manager.reset();
    // The menu controller was given the toolbar bitmaps, so it is deleted before them.
    delete m_menus;
    delete m_toolbarBitmaps;
}

bool CFrmMain::CreateControls(wxWindow* parent, wxWindowID, const wxString& title, const wxPoint&, const wxSize&, long)
{
    Kolm::Layout::LoadFrame(this, parent, "ID_CFRMMAIN");
    SetTitle(title);

    m_gauge = Find<wxGauge>(this, "ID_GAUGE");
    m_cancel = Find<wxButton>(this, "ID_BUTTON_CANCEL");
    m_notebook = Find<CNotebook>(this, "ID_NOTEBOOK");
    m_toolBar = Find<CToolBar>(this, "ID_TOOLBAR");
    // The layout makes the bar that draws a new text without a round trip.
    Find<CStatusBar>(this, "ID_STATUSBAR");
    m_toolbarBitmaps = new CToolbarBitmaps(m_toolBar);

    m_inspectorPanel = Find<wxPanel>(this, "ID_PANEL_INSPECTOR");
    m_inspectorPanel->SetMinSize(Kolm::ScaleToDPI(wxSize(400, -1)));
    m_inspectorSizer = m_inspectorPanel->GetSizer();
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, m_inspectorPanel, "Info");
    m_inspectorSizer->Add(box, 1, wxGROW | wxBOTTOM, Kolm::ScaleToDPI(5));
    m_inspector = new Kolm::FileManager::View::CInspector(m_inspectorPanel, wxID_ANY);
    box->Add(m_inspector, 1, wxGROW, 0);

    m_toolbarBitmaps->LoadToolbarBitmaps(this);
    // Tools that do not fit the window's width go to GTK's overflow menu at
    // the toolbar's end; the window never grows past the screen for them.
    GtkTools::FitToolsToTheirLabels(m_toolBar);
    GtkTools::RedrawGaugeAfterLayout(m_gauge);
    m_cancel->Bind(wxEVT_BUTTON, &CFrmMain::OnCancelButton, this);
    BindHandlers();
    return true;
}

void CFrmMain::SetupMenus()
{
    wxMenuBar* menuBar = GetMenuBar();
    m_menus = new CMenuController(menuBar, m_toolbarBitmaps, m_options);
    // Positions count from zero, so the count less 2 is the entry above the last one: index 7 of
    // 9. This relies on the layout keeping exactly one entry below that separator.
    if (!m_options.multiple) {
        wxMenu* file = menuBar->GetMenu(menuBar->FindMenu("File"));
        if (!file)
            Kolm::Layout::Missing("menu", "File");
        // The separator below "Disconnect Instrument" goes with the two items.
        file->Destroy(file->FindItemByPosition(file->GetMenuItemCount() - 2));
        file->Destroy(FindMenuItem(menuBar, "ID_MENUITEM_SELECT_DEVICE"));
        file->Destroy(FindMenuItem(menuBar, "ID_MENUITEM_DISCONNECT_DEVICE"));
    }
    m_menus->SetConnected(false);
    ShowInspector(false);
}

// Returns false only when the link could not be made. The window's settings are applied by then,
// but m_command is still null and m_initialised is not set.
bool CFrmMain::Init(const wxSize& size, const wxPoint& pos, const wxSize& minSize)
{
    Move(pos);
    SetSize(size);
    SetMinSize(minSize);

    CApp& app = CApp::Get();
    m_workingFolder = app.ReadConfigString(ConfigKey::WorkingDir);
    // The stored folder may have been removed since the last run. The documents folder is tried
    // next, and the current directory is the last resort.
    if (m_workingFolder.empty() || !wxDirExists(m_workingFolder)) {
        m_workingFolder = wxStandardPaths::Get().GetDocumentsDir();
        if (!wxDirExists(m_workingFolder))
            m_workingFolder = wxGetCwd();
    }

    long showInspector = 1;
    ReadInt(ConfigKey::kShowInspector, &showInspector);
    SetInspectorShown(showInspector > 0);

    SetStatusText(kConnectText, 0);

    Kolm::Product::SetAllowGenericProduct(m_options.generic);
    Kolm::Product::SetSkipFileTypeChecks(m_options.generic);

    m_cacheConfig.folder = app.ReadConfigString(ConfigKey::FileCacheDir);
    long enabled = 1;
    ReadInt(ConfigKey::kEnableFileCache, &enabled);
    // A stored 0 counts only when a cache folder is configured as well; without a folder the cache
    // is on.
    m_cacheConfig.enabled = enabled > 0 || m_cacheConfig.folder.empty();
    long limit = 1024;
    ReadInt(ConfigKey::kFileCacheMaxSize, &limit);
    // A missing key gives 1024 and a stored 20480 is cut to 10240. The cap also keeps the value
    // within the signed option it is copied to below.
    m_cacheConfig.maxMB = std::min<uint32_t>(static_cast<uint32_t>(limit), 10240u);

    const Kolm::USB::SDeviceFilter filter = Kolm::USB::SDeviceFilter::MainWindowFilter(m_options.generic);
    const int required = Kolm::ProtocolManager::CManager::kMainWindowProtocols;
    const int features = Kolm::ProtocolManager::CManager::kMainWindowFeatures;
    Kolm::FileManager::SFileManagerOptions options;
    options.uniqueNames = false;
    options.cacheOn = m_cacheConfig.enabled;
    options.cacheFolder = m_cacheConfig.folder;
    options.cacheLimitMB = static_cast<int32_t>(m_cacheConfig.maxMB);
    using Kolm::ProtocolManager::CPortManagerBase;
    // Captures this, so the manager that holds it must not outlive the window; the destructor
    // resets the manager explicitly. Mode 1 gets the port manager that lets the user choose from a
    // list, other modes the plain one.
    Kolm::ProtocolManager::CManager::PortManagerMaker portManagers =
        [this](Kolm::ProtocolManager::IPortManager* manager, const Kolm::USB::SDeviceFilter& accepted,
               int mode) -> std::unique_ptr<CPortManagerBase> {
        if (mode == 1) {
            auto list = [this](Kolm::ProtocolManager::IProbeDialog* callback) {
                // The window is the dialog's parent, but the unique_ptr returned below owns it. A
                // window deleted that way takes itself off its parent's list of children.
                auto* dialog = new Kolm::ProtocolManager::CProbeListDialog(this, callback);
                // Cancel with nothing connected stops the probing; from then
                // on only "Connect Instrument..." looks for instruments, so it
                // must be there to use.
                dialog->Bind(
                    wxEVT_BUTTON,
                    [this](wxCommandEvent& event) {
                        // Handlers bound later run first, so without Skip the dialog's own
                        // OnCancel would not run and its callback would hear nothing.
                        event.Skip();
                        // Queued on the main window, not on the dialog, and run after the Cancel
                        // has been handled, so the test sees the connection as the callback left
                        // it.
                        CallAfter([this] {
                            if (!m_command || !m_command->IsConnected())
                                FindMenuItem(GetMenuBar(), "ID_MENUITEM_SELECT_DEVICE")->Enable(true);
                        });
                    },
                    wxID_CANCEL);
                return std::unique_ptr<Kolm::ProtocolManager::IProbeList>(dialog);
            };
            return std::make_unique<Kolm::ProtocolManager::CPortManagerMulti>(manager, accepted, list);
        }
        return std::make_unique<Kolm::ProtocolManager::CPortManager>(manager, accepted);
    };
    try {
        // A maker set in m_portManagerMaker takes the place of the one above. If the constructor
        // throws, m_manager is left as it was.
        m_manager.reset(new Kolm::ProtocolManager::CManager(
            filter, &required, &features, this, this, options, m_options.multiple ? 1 : 0, m_ask,
            m_portManagerMaker ? m_portManagerMaker : portManagers, m_featureMakers));
    } catch (const std::exception& e) {
        ShowStartFailure(wxString::FromUTF8(e.what()));
        return false;
    } catch (...) {
        ShowStartFailure("unknown error");
        return false;
    }
    m_manager->SetFeatureDialogs(&m_featureDialogs);
    if (const Kolm::CApplication* app = Kolm::CApplication::GetInstance())
        m_manager->SetApplicationVersion(app->GetVersion(), app->GetBuildNumber());
    m_command = m_manager.get();
    m_command->SetLocalFolder(m_workingFolder);

    m_initialised = true;
    m_closeRefusals = 0;
    return true;
}

void CFrmMain::ShowStartFailure(const wxString& reason)
{
    // The window is not shown yet: the box stands alone.
    wxMessageBox(wxString::Format("Unable to start: %s", reason), CApp::Get().GetAppName(), wxOK | wxICON_ERROR,
                 nullptr);
}

// The menu item's check mark serves as the record of the state; OnClose saves what this returns.
bool CFrmMain::IsInspectorShown() const
{
    return FindMenuItem(GetMenuBar(), "ID_MENUITEM_INSPECTOR")->IsChecked();
}

// Sets the toolbar button, the menu item and the panel together. Code that changes one of them
// alone would make IsInspectorShown disagree with what is on screen.
void CFrmMain::SetInspectorShown(bool show)
{
    m_toolBar->ToggleTool(FindTool(m_toolBar, "ID_TOOL_INSPECTOR")->GetId(), show);
    FindMenuItem(GetMenuBar(), "ID_MENUITEM_INSPECTOR")->Check(show);
    m_inspector->Show(show);
    // Null when the notebook is empty or its current page is not a partition view. The inspector
    // then keeps its old contents, as it does when it is being hidden.
    CPartitionCtrl* page =
        m_notebook->GetPageCount() ? dynamic_cast<CPartitionCtrl*>(m_notebook->GetCurrentPage()) : nullptr;
    if (page && show) {
        m_inspector->SetPartitionViewInfo(page->GetPartitionViewInfo());
        std::vector<CPartitionCtrl::SFileId> ids;
        page->GetSelection(ids);
        m_inspector->ShowSelection(ids);
    }
    m_inspectorPanel->Show(show);
    m_inspectorPanel->Layout();
    // The panel's own layout is not enough: its parent has to share out the space the panel takes
    // or gives up.
    m_inspectorPanel->GetParent()->Layout();
}

void CFrmMain::ShowInspector(bool show)
{
    SetInspectorShown(show);
    Refresh(true);
}

// Without a link, a product or a partition record the page gets default options, which replace
// those it had before.
void CFrmMain::UpdatePageOptions(CPartitionCtrl* page)
{
    const int partition = page->GetPartitionIndex();
    Kolm::FileManager::View::SPartitionViewInfo info;
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    Kolm::FileManager::CPartition* record = m_command ? m_command->GetPartition(partition) : nullptr;
    if (product && record)
        product->GetPartitionByIndex(static_cast<unsigned>(partition))
            ->GetViewOptions(record->GetInfo(), m_fileTransferVersion, info);
    page->SetPartitionViewInfo(info);
}

// Mind the sense of the argument: false acquires the lock and true releases it.
void CFrmMain::KeepSystemAwake(bool release)
{
    m_keepingAwake = !release;
    if (release)
        m_keepAwake->Release();
    else
        m_keepAwake->Acquire("An operation with the instrument is running");
}

// Returns 0 when the quit may go on; OnClose takes any other value as a refusal. Without a manager
// there is nobody to say goodbye to, so OnQuitReady runs before this returns.
int CFrmMain::RequestQuit()
{
    if (!m_manager) {
        OnQuitReady();
        return 0;
    }
    return m_manager->RequestQuitWindow();
}

void CFrmMain::OnQuitReady()
{
    // A goodbye the window did not ask for (the link switching to another
    // instrument) must not close it.
    if (m_quitting || !m_closeRequested)
        return;
    // Keeps a second call, such as a late timer tick, from destroying the window twice. Destroy
    // defers the deletion of a top-level window, so an OnClose that is still running can go on
    // using its members.
    m_quitting = true;
    m_goodbyeTimer.Stop();
    Destroy();
}

void CFrmMain::OnGoodbyeTimer(wxTimerEvent&)
{
    // The instrument never finished its goodbye: the window goes anyway.
    OnQuitReady();
}

void CFrmMain::OnClose(wxCloseEvent& event)
{
    // A close while the goodbye runs waits for it.
    if (m_goodbyeRunning && event.CanVeto()) {
        event.Veto();
        return;
    }
    // Must be set before RequestQuit, which can reach OnQuitReady on the spot; that call would be
    // ignored without the flag.
    m_closeRequested = true;
    // A close that cannot be vetoed (the session ends, a termination signal)
    // is never refused: the settings are saved and the window goes. A
    // refusal explains itself in a box, behind which the status still tells
    // the work that runs, not a quit that is not going to happen.
    if (m_closeRefusals < 2 && event.CanVeto() && RequestQuit() != 0) {
        // Taken back so that a later goodbye, run by the link for its own reasons, does not close
        // the window.
        m_closeRequested = false;
        event.Veto();
        // The first and second refusals raise this to 1 and 2. The third close then no longer asks
        // the link and goes through.
        ++m_closeRefusals;
        SetStatusText("Quit cancelled.", 0);
        return;
    }
    SetStatusText("Quitting...", 0);
    wxConfigBase* config = wxConfigBase::Get(false);
    // The link keeps the folder the user last worked in; it refuses folders
    // it must not write to, and then the one read at start stays.
    if (m_command && !m_command->GetLocalFolder().empty())
        m_workingFolder = m_command->GetLocalFolder();
    if (config) {
        config->Write(ConfigKey::kStrings[ConfigKey::WorkingDir].name, m_workingFolder);
        config->Write(ConfigKey::kShowInspector.name, IsInspectorShown() ? 1 : 0);
    }
    CApp::Get().SaveWindowGeometry(GetPosition(), GetSize(), false);
    if (config)
        config->Flush();
    // A forced close does not wait for the goodbye. It comes after the saving above, so the
    // settings are kept in this case too.
    if (m_closeRefusals >= 2 || !event.CanVeto()) {
        OnQuitReady();
        return;
    }
    // Already true when RequestQuit finished at once for want of a manager; there is no goodbye to
    // wait for then.
    if (!m_quitting) {
        // Accepted: the goodbye runs and OnQuitReady ends it, but never
        // later than the bound.
        m_goodbyeRunning = true;
        m_goodbyeTimer.StartOnce(m_goodbyeTimeoutMs);
    }
}

// Calls OnClose directly with an event that can be vetoed, so Exit can be refused like any other
// close and counts towards the same limit of refusals.
void CFrmMain::OnExit(wxCommandEvent&)
{
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, GetId());
    close.SetEventObject(this);
    close.SetCanVeto(true);
    close.SetLoggingOff(true);
    OnClose(close);
}

wxString CFrmMain::GetAboutText() const
{
    wxString text = CApp::Get().GetVersionText() + " [Linux].\n";
    text += "Copyright Morvat. All rights reserved.\n";
    text += "https://www.morvat.example\n";
    text += "\n";
    // The product list comes from the link, so the text does without it when there is no manager.
    if (m_manager) {
        wxString products;
        m_manager->GetSupportedProductsText(products, false, {});
        text += products;
    }
    return text;
}

void CFrmMain::OnAbout(wxCommandEvent&)
{
    const wxString caption = wxString::Format("About %s", CApp::Get().GetName());
    CAboutBox box(this, caption, GetAboutText());
    box.ShowModal();
}
