#include "guienv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "framework/filemanager/view/partitionctrl.h"
#include "framework/protocolmanager/manager.h"
#include "framework/widget/dlgmsg.h"
#include "src/app.h"
#include "src/frmmain.h"
#include "src/notebook.h"
#include "support/privatedisplay.h"
#include "support/tempfolder.h"
#include "support/timermark.h"

extern char** environ;
extern void InitXmlResource();

// GTK's libraries are built without frame pointers: only the slow unwinder
// sees where their allocations come from, which the suppressions below need.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

// What GTK's libraries keep for the life of the process (font lists, the
// accessibility bus) is no leak of ours; nor is the copy of a format's name
// (13 bytes for "IDListFormat") that the toolkit's drag source leaves behind
// on each drag; nor the content-type table GIO builds once when GTK's file
// chooser loads its icons; nor the shown name (g_strconcat of name and "/")
// that the chooser's completion keeps for each entry of a folder it lists,
// which GTK's file-system model drops unfreed when the entry leaves the
// folder. A typed path has the completion list every folder on the way from
// "/", and folders outside the test's own (the build folder, the machine's)
// may change while a chooser is open. No code of ours calls g_strconcat.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:g_content_type_guess\n"
           "leak:g_strconcat\n"
           "leak:pango_font_map_list_families\n"
           "leak:atk_bridge_adaptor_init\n"
           "leak:libdbus-1.so\n"
           "leak:wxDropSource::DoDragDrop\n";
}

namespace AppTest {
namespace {

std::string g_root;
int g_loggedErrors = 0;

class CCountingLog : public wxLogStderr
{
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override
    {
        if (level <= wxLOG_Warning)
            ++g_loggedErrors;
        wxLogStderr::DoLogRecord(level, msg, info);
    }
};
CApp* g_app = nullptr;
int g_xvfb = -1;

std::string g_sockets;

std::string MakeRoot(const std::string& parent)
{
    std::string pattern = parent + "/orvanne-apptest-XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

void SetEnv(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}

class CEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!Role().empty())
            return; // a child sets itself up
        const bool inherited = getenv("ORVANNE_APPTEST_ROOT") != nullptr;
        if (inherited) {
            g_root = getenv("ORVANNE_APPTEST_ROOT");
            g_sockets = getenv("ORVANNE_APPTEST_SOCKETS");
        } else {
            // The tests' folders lie in the program's own temporary folder.
            // The window tests type their paths into GTK's chooser, which
            // lists every folder on the way; /tmp changes all the time, and
            // GTK's list leaks the name of an entry that goes while it is
            // listed, which the leak checker would report.
            g_root = MakeRoot(TestSupport::TempRoot());
            // Sockets need a short path, whatever the checkout's.
            g_sockets = MakeRoot("/tmp");
            SetEnv("ORVANNE_APPTEST_ROOT", g_root);
            SetEnv("ORVANNE_APPTEST_SOCKETS", g_sockets);
            SetEnv("HOME", g_root + "/home");
            // Not created: start-up must make the configuration folder itself.
            SetEnv("XDG_CONFIG_HOME", g_root + "/home/.config");
            SetEnv("XDG_DATA_HOME", g_root + "/home/.local/share");
            SetEnv("XDG_CACHE_HOME", g_root + "/home/.cache");
            SetEnv("XDG_RUNTIME_DIR", g_sockets + "/run");
            SetEnv("ORVANNE_DEVICE_DIR", g_sockets + "/devices");
            // The program's temporary folder apart from the test's working
            // folders, which it would otherwise refuse as temporary: their
            // root lies in the temporary folder.
            SetEnv("TMPDIR", g_root + "/tmp");
            mkdir((g_root + "/tmp").c_str(), 0700);
            mkdir((g_root + "/home").c_str(), 0700);
            mkdir((g_sockets + "/run").c_str(), 0700);
            mkdir((g_sockets + "/devices").c_str(), 0700);
            g_xvfb = OrvanneTest::StartPrivateDisplay();
        }

        g_app = new CApp;
        wxApp::SetInstance(g_app);
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv)) {
            std::fprintf(stderr, "apptest: no display\n");
            std::abort();
        }
        // Messages go to stderr, never into boxes that nobody answers.
        delete wxLog::SetActiveTarget(new CCountingLog);
        g_app->Kolm::CApplication::OnInit();
        InitXmlResource();
    }

    void TearDown() override
    {
        if (!g_app)
            return;
        g_app->OnExit();
        wxEntryCleanup();
        g_app = nullptr;
        if (g_xvfb > 0) {
            OrvanneTest::StopPrivateDisplay(g_xvfb);
            for (const std::string& root : {g_root, g_sockets})
                TestSupport::RemoveTree(root);
        }
    }
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new CEnvironment);

} // namespace

const std::string& Root()
{
    return g_root;
}

const std::string& SocketRoot()
{
    return g_sockets;
}

CApp& App()
{
    return *g_app;
}

int LoggedErrors()
{
    wxLog::FlushActive();
    return g_loggedErrors;
}

std::string Role()
{
    const char* role = getenv("ORVANNE_APPTEST_ROLE");
    return role ? role : "";
}

SChild StartChild(const std::string& role, const std::vector<std::string>& env)
{
    SChild child;
    int fds[2];
    if (pipe(fds) != 0)
        return child;
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e)
        vars.emplace_back(*e);
    vars.push_back("ORVANNE_APPTEST_ROLE=" + role);
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& v : vars)
        envp.push_back(&v[0]);
    envp.push_back(nullptr);

    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=ChildRole.Run";
    char* argv[] = {&self[0], &filter[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return child;
    }
    child.pid = pid;
    child.out = fds[0];
    return child;
}

bool ReadUntil(SChild& child, const std::string& line, std::string* all)
{
    std::string current;
    char c;
    while (read(child.out, &c, 1) == 1) {
        if (all)
            *all += c;
        if (c != '\n') {
            current += c;
            continue;
        }
        if (current == line)
            return true;
        current.clear();
    }
    return false;
}

int Wait(SChild& child)
{
    if (child.out >= 0) {
        std::string rest;
        ReadUntil(child, "\x01", &rest);
        close(child.out);
        child.out = -1;
    }
    int status = 0;
    waitpid(child.pid, &status, 0);
    return status;
}

void Flush()
{
    for (int i = 0; i < 3; ++i) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle(); // deletes the windows that asked to be destroyed
    }
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool PumpPast(int ms)
{
    Flush();
    const OrvanneTest::CTimerMark mark(ms);
    return PumpUntil([&] { return mark.Fired(); });
}

void Press(wxWindow* focus, int key, int modifiers)
{
    wxUIActionSimulator sim;
    const wxPoint inside = focus->GetScreenPosition() + wxPoint(5, 5);
    sim.MouseMove(inside);
    focus->SetFocus();
    // With no window manager the keys go where the pointer is.
    EXPECT_TRUE(PumpUntil([&] { return wxGetMousePosition() == inside; }));
    Type(focus, key, modifiers);
}

void Type(wxWindow* focus, int key, int modifiers)
{
    wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(focus));
    ASSERT_NE(top, nullptr);
    int keys = 0;
    // Every key typed into a window goes to its top-level window first.
    const auto count = [&keys](wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        if (code != WXK_SHIFT && code != WXK_CONTROL && code != WXK_ALT && code != WXK_RAW_CONTROL)
            ++keys;
        event.Skip();
    };
    top->Bind(wxEVT_CHAR_HOOK, count);
    wxUIActionSimulator sim;
    sim.Char(key, modifiers);
    EXPECT_TRUE(PumpUntil([&] { return keys > 0; }));
    top->Unbind(wxEVT_CHAR_HOOK, count);
    Flush();
}

void CloseMainWindow()
{
    if (!App().GetMainFrame())
        return;
    App().GetMainFrame()->Close();
    PumpUntil([] { return App().GetMainFrame() == nullptr; });
}

std::shared_ptr<bool> NoteDestroyed(wxWindow* window)
{
    // Shared with the binding: the window may go after the test that asked.
    auto destroyed = std::make_shared<bool>(false);
    window->Bind(wxEVT_DESTROY, [window, destroyed](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == window)
            *destroyed = true;
        event.Skip();
    });
    return destroyed;
}

wxString Field(wxFrame* frame, int field)
{
    return frame->GetStatusBar()->GetStatusText(field);
}

std::vector<std::string> SimArgs(const std::string& store)
{
    return {"--store", store, "--device-dir", SocketRoot() + "/devices"};
}

bool ConnectedAndIdle(CFrmMain* frame)
{
    return Field(frame, 3).StartsWith("Connected to ") && frame->GetManager() &&
        frame->GetManager()->GetState() == Kolm::ProtocolManager::CManager::StateIdle &&
        frame->GetMenuBar()->FindItem(XRCID("ID_MENUITEM_BACKUP"))->IsEnabled();
}

Kolm::FileManager::View::CPartitionCtrl* CurrentPage(CFrmMain* frame)
{
    CNotebook* pages = frame->GetNotebook();
    if (pages->GetPageCount() == 0 || pages->GetSelection() < 0)
        return nullptr;
    return dynamic_cast<Kolm::FileManager::View::CPartitionCtrl*>(pages->GetCurrentPage());
}

int CDialogRecorder::Enter(wxDialog* dialog)
{
    titles.push_back(dialog->GetTitle());
    auto* box = dynamic_cast<wxMessageDialog*>(dialog);
    auto* own = dynamic_cast<Kolm::CDlgMsg*>(dialog);
    messages.push_back(box ? box->GetMessage() : own ? own->GetMessage() : wxString());
    // The program's own boxes follow the script when there is one.
    if (box || (own && !script))
        return boxAnswer;
    return script ? script(dialog) : int(wxID_OK);
}

} // namespace AppTest
