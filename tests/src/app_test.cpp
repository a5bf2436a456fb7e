/*
 * Checks the application's start, its single-instance lock, its stored settings, how its window
 * closes, and its About, message and version texts. Many tests drive the one application object of
 * this process: they clear the shared configuration, write keys, build the window, compare and
 * close it. What would disturb that object, such as a second start, a failing link or a kill, runs
 * in a child process instead. There the ChildRole test picks a branch by role name and reports in
 * plain lines on standard output, which the parent test searches along with the exit status. READY
 * in that output means that the child has reached the state the parent waits for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <wx/stattext.h>

#include <csignal>
#include <stdexcept>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/config.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/snglinst.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "framework/application/layout.h"
#include "framework/filesystem/apppaths.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/protocolmanager/portmanagerbase.h"
#include "guienv.h"
#include "support/wait.h"
#include "src/aboutbox.h"
#include "src/app.h"
#include "src/frmmain.h"

using AppTest::App;

namespace {

// Records every message box and answers it with OK.
class CBoxHook : public wxModalDialogHook
{
public:
    // Registration follows the object's lifetime, so boxes are caught just as long as a hook
    // variable is in scope.
    CBoxHook() { Register(); }
    ~CBoxHook() override { Unregister(); }

    // A result other than wxID_NONE makes ShowModal return it at once without showing the dialog,
    // so no test blocks on a box that nobody can click.
    int Enter(wxDialog* dialog) override
    {
        wxMessageDialog* box = dynamic_cast<wxMessageDialog*>(dialog);
        // One entry goes into both lists for each dialog, with an empty text for a dialog that is
        // not a message box. The two lists can therefore be read with one index.
        captions.push_back(dialog->GetTitle());
        messages.push_back(box ? box->GetMessage() : wxString());
        if (auto* about = dynamic_cast<CAboutBox*>(dialog)) {
            // Replaces the entry pushed just above, so the lists stay the same length.
            messages.back() = about->GetText();
            // The rectangles are copied while the dialog exists, so a test can compare them after
            // it is gone. Both columns need the same number of cells, because the first one's size
            // bounds the loop.
            for (size_t i = 0; i < about->GetFirstColumn().size(); ++i)
                aboutRows.push_back({about->GetFirstColumn()[i]->GetRect(), about->GetSecondColumn()[i]->GetRect()});
        }
        // The application pointer may be null here, and the cast needs it to be a CApp when it is
        // not.
        CFrmMain* frame = CApp::GetInstance() ? static_cast<CApp*>(CApp::GetInstance())->GetMainFrame() : nullptr;
        mainFrameAtBox = frame != nullptr;
        mainFrameShownAtBox = frame && frame->IsShown();
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

    // Same index as messages: entry i of both belongs to the i-th dialog.
    std::vector<wxString> captions;
    std::vector<wxString> messages;
    // This flag and the next are overwritten at each dialog, so they describe the last one.
    bool mainFrameAtBox = false;
    bool mainFrameShownAtBox = false;
    std::vector<std::pair<wxRect, wxRect>> aboutRows; // the table's two cells, row by row
};

// The program's own start-up in this process, every box answered; prints
// the boxes and what the window was at the box, and ends the process with
// the program's exit code.
[[noreturn]] void RunProgramStart(CApp* app)
{
    // Must exist before wxEntry, since boxes may already open during the program's initialisation.
    CBoxHook hook;
    // With an instance set, wxEntry uses it instead of creating one. Its cleanup deletes the
    // object, so callers pass one made with new.
    wxApp::SetInstance(app);
    int argc = 1;
    char name[] = "orvanne";
    char* argv[] = {name, nullptr};
    const int rc = wxEntry(argc, argv);
    for (size_t i = 0; i < hook.captions.size(); ++i)
        std::printf("BOX %s|%s\n", hook.captions[i].utf8_str().data(), hook.messages[i].utf8_str().data());
    std::printf("FRAME %d\n", hook.mainFrameAtBox ? 1 : 0);
    std::printf("SHOWN %d\n", hook.mainFrameShownAtBox ? 1 : 0);
    // _exit does not flush stdio buffers; without this line the parent could lose the report when
    // the output is a pipe.
    std::fflush(stdout);
    // Leaves without running static destructors or the rest of the test runner, so the parent sees
    // the program's code and not the runner's. The parent receives just the low eight bits.
    _exit(rc);
}

// The "BOX caption|text" lines a child printed.
std::vector<std::string> Boxes(const std::string& out)
{
    // With "BOX A|Hi\nFRAME 0\n" the match is at 0 and the line break at 8, so 8 - 0 - 4 = 4
    // characters, "A|Hi", are taken. A message that has line breaks itself is cut at the first
    // one.
    std::vector<std::string> boxes;
    for (size_t at = out.find("BOX "); at != std::string::npos; at = out.find("BOX ", at + 1))
        boxes.push_back(out.substr(at + 4, out.find('\n', at) - at - 4));
    return boxes;
}

// Builds a wide argument vector as a real start would get it, with the program name first, and
// returns what the program's parser made of it.
SCmdLineOptions Parse(std::vector<const char*> args)
{
    std::vector<wxString> strings{"orvanne"};
    for (const char* a : args)
        strings.emplace_back(a);
    std::vector<wxChar*> argv;
    // Owns the writable characters that argv points to, so it has to live until the parser has
    // returned.
    std::vector<wxWCharBuffer> buffers;
    for (const wxString& s : strings)
        buffers.push_back(s.wc_str());
    for (wxWCharBuffer& b : buffers)
        argv.push_back(b.data());
    // The closing null is not part of the count passed below, which is the size of strings.
    argv.push_back(nullptr);
    SCmdLineOptions options;
    CApp::ParseCommandLine(static_cast<int>(strings.size()), argv.data(), options);
    return options;
}

// The false argument means that no configuration object is created on demand: the result is null
// unless one has been set before.
wxConfigBase* Config()
{
    return wxConfigBase::Get(false);
}

// The configuration outlives each window, so a test that depends on stored or absent keys calls
// this first; otherwise it would see what an earlier window saved on closing.
void ClearConfig()
{
    Config()->DeleteAll();
    Config()->SetPath("/");
}

// Builds and shows the main window as the program's start does.
CFrmMain* Start(const SCmdLineOptions& options = SCmdLineOptions())
{
    // The window is created first and started second. The flush then handles the events this has
    // queued, so callers see the settled window.
    App().CreateMainFrame(options);
    App().StartMainFrame();
    AppTest::Flush();
    return App().GetMainFrame();
}

// For a window that may close at once, with no instrument connected. The flush lets the deferred
// destruction happen, so the pointer must not be used afterwards.
void Close(CFrmMain* frame)
{
    frame->Close();
    AppTest::Flush();
}

// Every menu item of the menu bar that is not a separator or a submenu.
std::vector<wxMenuItem*> Items(wxMenuBar* bar)
{
    // Walks the direct entries of each menu without descending into submenus; separators are what
    // the filter drops.
    std::vector<wxMenuItem*> items;
    for (size_t m = 0; m < bar->GetMenuCount(); ++m)
        for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
            if (!item->IsSeparator())
                items.push_back(item);
    return items;
}

} // namespace

// Runs a role of a child process started by a test; skipped otherwise.
TEST(ChildRole, Run)
{
    // The role names below must match those the tests pass to StartChild. The branches end the
    // process themselves or wait to be killed, so a child does not go on to other tests.
    const std::string role = AppTest::Role();
    if (role.empty())
        GTEST_SKIP() << "only in a child process";
    if (role == "second")
        RunProgramStart(new CApp);
    if (role == "nolink") {
        // The instrument link's port layer fails as it is made.
        CApp* app = new CApp;
        // Has to be set before the start, which is when the link is made. The exception should
        // come out as an error box and exit code 1, which the StartFailure test checks.
        app->SetPortManagerMaker([](Kolm::ProtocolManager::IPortManager*, const Kolm::USB::SDeviceFilter&,
                                    int) -> std::unique_ptr<Kolm::ProtocolManager::CPortManagerBase> {
            throw std::runtime_error("no USB layer");
        });
        RunProgramStart(app);
    }
    if (role == "version") {
        // A second application object would disturb the test's own; a child
        // process can build one of its own.
        for (const char* build : {"1252", "beta,17"}) {
            Kolm::CApplication app("Orvanne", 782, build);
            std::printf("VERSION %s|%d\n", app.GetVersionText().utf8_str().data(), app.GetBuildNumber());
        }
        std::fflush(stdout);
        _exit(0);
    }
    if (role == "leftover") {
        // A working folder with content, left behind by the kill that ends
        // this role.
        auto* work = new Kolm::FileSystem::CTempFolder;
        // The file makes the folder non-empty, so removing it later takes more than deleting an
        // empty directory. The folder object is not deleted here, so nothing tidies up before the
        // kill.
        std::FILE* f = std::fopen((work->GetPath() + "/meta.xml").utf8_str().data(), "w");
        if (f)
            std::fclose(f);
        // WORK comes before READY because the parent reads as far as READY and then looks for the
        // path in what it has.
        std::printf("WORK %s\nREADY\n", work->GetPath().utf8_str().data());
        std::fflush(stdout);
        pause();
    }
    if (role == "quickstart") {
        // The program's start, then its window closes as soon as it shows.
        class CQuickApp : public CApp
        {
        public:
            bool OnInit() override
            {
                if (!CApp::OnInit())
                    return false;
                // Queued, so it runs once the event loop is going and not inside the
                // initialisation. Close(true) tells the window that it cannot refuse.
                CallAfter([this] {
                    if (GetMainFrame())
                        GetMainFrame()->Close(true);
                });
                return true;
            }
        };
        RunProgramStart(new CQuickApp);
    }
    if (role == "boxes") {
        // The window up, then a bundle question whose Cancel opens a second
        // box; the boxes are really shown, and the test sends SIGTERM while
        // the first is open.
        class CBoxesApp : public CApp
        {
        public:
            bool OnInit() override
            {
                if (!CApp::OnInit())
                    return false;
                // Runs from the event loop with the window up. The first wxMessageBox blocks in a
                // modal loop of its own, and that is where the signal arrives.
                CallAfter([] {
                    const int answer = wxMessageBox("Some of the selected files need files that are not selected.",
                                                    "Bundle Upload", wxYES_NO | wxCANCEL | wxICON_QUESTION);
                    // wxMessageBox answers with wxYES, wxNO or wxCANCEL and not with the wxID_
                    // values, so the parent compares with wxCANCEL.
                    std::printf("ANSWER %d\n", answer);
                    if (answer == wxCANCEL)
                        std::printf("ANSWER %d\n",
                                    wxMessageBox("Bundle upload cancelled due to missing dependencies.",
                                                 "Bundle Upload", wxOK | wxICON_INFORMATION));
                    std::fflush(stdout);
                });
                return true;
            }
        };
        class CShowHook : public wxModalDialogHook
        {
        public:
            // Registered before the program starts. wxWidgets asks the most recently registered
            // hook first, so one that the program adds during its start is heard before this one.
            CShowHook() { Register(); }
            ~CShowHook() override { Unregister(); }
            int Enter(wxDialog* dialog) override
            {
                wxMessageDialog* box = dynamic_cast<wxMessageDialog*>(dialog);
                std::printf("BOX %s\nREADY\n", box ? box->GetMessage().utf8_str().data() : "");
                std::fflush(stdout);
                // wxID_NONE lets the dialog open normally, unlike CBoxHook, which would answer it.
                // That is why this role calls wxEntry itself instead of using RunProgramStart.
                return wxID_NONE;
            }
            void Exit(wxDialog*) override {}
        } hook;
        wxApp::SetInstance(new CBoxesApp);
        int argc = 1;
        char name[] = "orvanne";
        char* argv[] = {name, nullptr};
        const int rc = wxEntry(argc, argv);
        // Printed after wxEntry has returned, so in the output it follows both ANSWER lines; the
        // parent checks this order.
        std::printf("EXIT %d\n", rc);
        std::fflush(stdout);
        _exit(rc);
    }
    if (role == "hold") {
        wxSingleInstanceChecker checker;
        // The name and the folder must be the ones the application uses for its own lock, or the
        // parent would not notice this holder. Exit code 4 tells a failed lock from the 5 at the
        // end.
        if (!checker.Create("Orvanne-" + wxGetUserId(), getenv("XDG_RUNTIME_DIR")))
            _exit(4);
        std::printf("READY\n");
        std::fflush(stdout);
        pause();
    }
    // Reached for an unknown role, or when pause returns because a signal handler ran.
    _exit(5);
}

namespace {

// Each single-instance test gets a lock folder of its own.
std::string FreshRuntimeDir(const char* name)
{
    // The variable is set in this process, so it applies both to the application object here and
    // to children started afterwards that inherit the environment. Call it before StartChild.
    const std::string dir = AppTest::SocketRoot() + "/run-" + name;
    mkdir(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    return dir;
}

// Declared first in a test so that its destructor also runs when an ASSERT returns early; later
// tests then find the usual folder again.
struct SRuntimeDirRestore
{
    ~SRuntimeDirRestore() { setenv("XDG_RUNTIME_DIR", (AppTest::SocketRoot() + "/run").c_str(), 1); }
};

} // namespace

TEST(SingleInstance, SecondStartShowsTheBoxOpensNoWindowAndFails)
{
    SRuntimeDirRestore restore;
    FreshRuntimeDir("second");
    // The question also takes the lock when it is free, so it has to be asked before the child
    // starts.
    ASSERT_FALSE(App().IsAnotherInstanceRunning()); // this process is the first copy now

    AppTest::SChild child = AppTest::StartChild("second");
    ASSERT_GT(child.pid, 0);
    std::string out;
    // The child does not print this byte, so no match ends the read early and the whole output is
    // gathered. For the same reason the result is not checked.
    AppTest::ReadUntil(child, "\x01", &out);
    const int status = AppTest::Wait(child);
    // WEXITSTATUS has a meaning only after a normal exit, so death by a signal has to fail here
    // first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(Boxes(out), std::vector<std::string>{"Orvanne|Orvanne is already running."}) << out;
    EXPECT_NE(out.find("FRAME 0\n"), std::string::npos) << out;
}

TEST(StartFailure, ALinkThatCannotBeMadeShowsTheErrorAndExitsWithOne)
{
    SRuntimeDirRestore restore;
    FreshRuntimeDir("nolink");
    AppTest::SChild child = AppTest::StartChild("nolink");
    ASSERT_GT(child.pid, 0);
    std::string out;
    AppTest::ReadUntil(child, "\x01", &out);
    const int status = AppTest::Wait(child);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_EQ(Boxes(out), std::vector<std::string>{"Orvanne|Unable to start: no USB layer"}) << out;
    // The box stands alone: the window never showed.
    EXPECT_NE(out.find("SHOWN 0\n"), std::string::npos) << out;
}

TEST(SingleInstance, LockOfAKilledProcessDoesNotBlock)
{
    SRuntimeDirRestore restore;
    FreshRuntimeDir("stale");
    AppTest::SChild child = AppTest::StartChild("hold");
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(AppTest::ReadUntil(child, "READY"));
    EXPECT_TRUE(App().IsAnotherInstanceRunning()); // the holder is alive

    // SIGKILL cannot be handled, so the child gets no chance to release its lock.
    kill(child.pid, SIGKILL);
    // The wait matters for the next check: until it is reaped, a killed child stays a zombie, for
    // which kill(pid, 0) still succeeds, so a check by process number could take it for a live
    // holder.
    AppTest::Wait(child);
    EXPECT_FALSE(App().IsAnotherInstanceRunning());
}

// A run killed with its working folder in place: the next start of the
// program removes the folder.
TEST(Start, LeftoversOfAKilledRunAreRemoved)
{
    SRuntimeDirRestore restore;
    FreshRuntimeDir("leftovers");
    AppTest::SChild killed = AppTest::StartChild("leftover");
    ASSERT_GT(killed.pid, 0);
    std::string out;
    ASSERT_TRUE(AppTest::ReadUntil(killed, "READY", &out)) << out;
    const size_t at = out.find("WORK ");
    ASSERT_NE(at, std::string::npos) << out;
    // Skips the five characters of "WORK " and stops before the line break: for "WORK /tmp/a\n"
    // that is 11 - 0 - 5 = 6 characters, "/tmp/a".
    const std::string work = out.substr(at + 5, out.find('\n', at) - at - 5);
    kill(killed.pid, SIGKILL);
    AppTest::Wait(killed);
    // Makes sure the folder did survive the kill; without this the last check could pass with
    // nothing to remove.
    ASSERT_TRUE(wxFileName::DirExists(work)) << work;

    AppTest::SChild next = AppTest::StartChild("quickstart");
    ASSERT_GT(next.pid, 0);
    std::string started;
    AppTest::ReadUntil(next, "\x01", &started);
    const int status = AppTest::Wait(next);
    ASSERT_TRUE(WIFEXITED(status)) << started;
    EXPECT_EQ(WEXITSTATUS(status), 0) << started;
    EXPECT_FALSE(wxFileName::DirExists(work)) << work;
}

TEST(Close, TerminationSignalCancelsOpenBoxesEndsTheProcessAndANewStartWorks)
{
    SRuntimeDirRestore restore;
    FreshRuntimeDir("boxes");
    AppTest::SChild child = AppTest::StartChild("boxes");
    ASSERT_GT(child.pid, 0);
    std::string out;
    ASSERT_TRUE(AppTest::ReadUntil(child, "READY", &out)) << out;
    ASSERT_EQ(kill(child.pid, SIGTERM), 0);

    int status = 0;
    // Polls with a deadline instead of a blocking wait, so a child that hangs behind its box fails
    // the test and does not stall the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OrvanneTest::kWaitMs);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        ended = waitpid(child.pid, &status, WNOHANG) == child.pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child that is still alive is killed and reaped before any assertion, so that it is not
    // left running and its output can still go into the failure message.
    if (!ended) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
    }
    // The same string is passed again because the checks below need the box printed before READY
    // as well as the answers after it.
    AppTest::ReadUntil(child, "\x01", &out);
    // The child has already been reaped above, so AppTest::Wait is not used and the pipe is closed
    // by hand.
    close(child.out);
    ASSERT_TRUE(ended) << "the process outlived its window:\n" << out;
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    // The open question ends as a Cancel; the box its Cancel opens is not
    // shown (the program answers it before the hook of this test hears of
    // it) and answers Cancel at once instead of waiting for a user who is
    // gone.
    EXPECT_EQ(Boxes(out), std::vector<std::string>{"Some of the selected files need files that are not selected."})
        << out;
    EXPECT_NE(out.find("ANSWER " + std::to_string(wxCANCEL) + "\nANSWER " + std::to_string(wxCANCEL) + "\nEXIT 0\n"),
              std::string::npos)
        << out;

    // The lock of the ended process does not refuse the next start.
    AppTest::SChild next = AppTest::StartChild("quickstart");
    ASSERT_GT(next.pid, 0);
    std::string started;
    AppTest::ReadUntil(next, "\x01", &started);
    const int nextStatus = AppTest::Wait(next);
    ASSERT_TRUE(WIFEXITED(nextStatus)) << started;
    EXPECT_EQ(WEXITSTATUS(nextStatus), 0) << started;
    // A lock still in force would show up here as the "already running" box.
    EXPECT_EQ(Boxes(started), std::vector<std::string>{}) << started;
}

// This process started the toolkit through the program's application.
TEST(Start, NoGLDriverIsOpenedAndProgramsStartedLaterDoNotInheritTheSetting)
{
    // Linux lists each file mapped into the process here, so a loaded driver library shows up by
    // its file name.
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps.good());
    std::string line, gl;
    while (std::getline(maps, line))
        if (line.find("_dri.so") != std::string::npos || line.find("libGLX_") != std::string::npos)
            gl += line + "\n";
    EXPECT_EQ(gl, "");
    // The environment passes to programs started from here, so a value left in it would reach them
    // too.
    EXPECT_EQ(getenv("GDK_GL"), nullptr);
}

TEST(Start, ConfigurationGoesToTheXdgConfigFolder)
{
    Config()->Write("/Window/SizeX", 1300);
    ASSERT_TRUE(Config()->Flush());
    EXPECT_TRUE(wxFileName::FileExists(AppTest::Root() + "/home/.config/Orvanne.conf"));
    // Keeps the width written above from reaching later tests.
    ClearConfig();
}

TEST(Start, DataFoldersAreTheXdgOnesWithAnApplicationObject)
{
    const wxString expected = AppTest::Root() + "/home/.local/share/Orvanne";
    EXPECT_EQ(Kolm::FileSystem::CAppPaths::Get().GetUserDataDir(), expected);
    EXPECT_EQ(Kolm::FileSystem::CAppPaths::Get().GetUserLocalDataDir(), expected);
}

TEST(Start, TitleShowsTheSwitchesInFixedOrder)
{
    // -x stands for -a, -g and -r together, and -m adds its own letter. The letters follow a fixed
    // order and not that of the arguments, so "-m -a" and "-a -m" both give [-am]. A file name
    // adds nothing.
    const struct
    {
        std::vector<const char*> args;
        const char* title;
    } cases[] = {
        {{}, "Orvanne"},
        {{"-x"}, "Orvanne [-agr]"},
        {{"--expert"}, "Orvanne [-agr]"},
        {{"-x", "-m"}, "Orvanne [-agrm]"},
        {{"-m", "-a"}, "Orvanne [-am]"},
        {{"-a", "-m"}, "Orvanne [-am]"},
        {{"-r", "-g"}, "Orvanne [-gr]"},
        {{"backup.vbackup"}, "Orvanne"},
    };
    for (const auto& c : cases) {
        const SCmdLineOptions options = Parse(c.args);
        App().CreateMainFrame(options);
        EXPECT_EQ(App().GetMainFrame()->GetTitle(), c.title) << c.args.size();
        // The window was created but not started, so it is destroyed directly instead of going
        // through the close procedure.
        App().GetMainFrame()->Destroy();
        AppTest::Flush();
    }
    const SCmdLineOptions x = Parse({"-x"});
    EXPECT_TRUE(x.all && x.generic && x.rate && !x.multiple);
}

TEST(Start, StatusAskForTheInstrumentAndOnlyExitAndAboutAreEnabled)
{
    ClearConfig();
    CFrmMain* frame = Start();
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 4);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Please connect your Vesk instrument to the USB port.");

    wxMenuBar* bar = frame->GetMenuBar();
    for (wxMenuItem* item : Items(bar)) {
        const bool always = item->GetId() == wxID_EXIT || item->GetId() == wxID_ABOUT;
        EXPECT_EQ(item->IsEnabled(), always) << item->GetItemLabelText();
    }
    wxToolBar* tools = Kolm::Layout::Find<wxToolBar>(frame, "ID_TOOLBAR");
    for (size_t i = 0; i < tools->GetToolsCount(); ++i) {
        const wxToolBarToolBase* tool = tools->GetToolByPos(static_cast<int>(i));
        if (!tool->IsSeparator()) {
            EXPECT_FALSE(tool->IsEnabled()) << tool->GetLabel();
        }
    }
    EXPECT_FALSE(Kolm::Layout::Find<wxButton>(frame, "ID_BUTTON_CANCEL")->IsEnabled());

    // Without -m the File menu has no device items and ends "Export", separator, Exit.
    EXPECT_EQ(bar->FindItem(XRCID("ID_MENUITEM_SELECT_DEVICE")), nullptr);
    EXPECT_EQ(bar->FindItem(XRCID("ID_MENUITEM_DISCONNECT_DEVICE")), nullptr);
    wxMenu* file = bar->GetMenu(0);
    // Counted from the end, so items added at the top of the menu do not disturb the check.
    const size_t n = file->GetMenuItemCount();
    EXPECT_EQ(file->FindItemByPosition(n - 1)->GetId(), wxID_EXIT);
    EXPECT_TRUE(file->FindItemByPosition(n - 2)->IsSeparator());
    EXPECT_EQ(file->FindItemByPosition(n - 3)->GetId(), XRCID("ID_MENUITEM_EXPORT"));
    Close(frame);
}

TEST(Start, MultipleSwitchKeepsTheDeviceItemsDisabled)
{
    ClearConfig();
    CFrmMain* frame = Start(Parse({"-m"}));
    wxMenuBar* bar = frame->GetMenuBar();
    wxMenuItem* connect = bar->FindItem(XRCID("ID_MENUITEM_SELECT_DEVICE"));
    wxMenuItem* disconnect = bar->FindItem(XRCID("ID_MENUITEM_DISCONNECT_DEVICE"));
    // With the switch the items exist but are disabled, while without it they are absent; the
    // pointers are checked before they are used.
    ASSERT_NE(connect, nullptr);
    ASSERT_NE(disconnect, nullptr);
    EXPECT_FALSE(connect->IsEnabled());
    EXPECT_FALSE(disconnect->IsEnabled());
    wxMenu* file = bar->GetMenu(0);
    EXPECT_TRUE(file->FindItemByPosition(file->GetMenuItemCount() - 2)->IsSeparator());
    Close(frame);
}

TEST(Start, InfoPanelFollowsTheSetting)
{
    const struct
    {
        // The case without a key checks the default, which is to show the panel.
        int stored; // -1: no key
        bool shown;
    } cases[] = {{-1, true}, {0, false}, {1, true}};
    for (const auto& c : cases) {
        ClearConfig();
        if (c.stored >= 0)
            Config()->Write("/Window/ShowInspector", c.stored);
        CFrmMain* frame = Start();
        EXPECT_EQ(frame->IsInspectorShown(), c.shown) << c.stored;
        // Compares the panel's real visibility too, not just what the window reports about itself.
        EXPECT_EQ(Kolm::Layout::Find<wxPanel>(frame, "ID_PANEL_INSPECTOR")->IsShown(), c.shown) << c.stored;
        Close(frame);
    }
}

TEST(Start, CacheSettingsAndWorkingFolder)
{
    // Row two against row three shows that a stored 0 for enabled counts only when a folder is
    // stored as well. For the limit, no key gives 1024, both 20000 and -1 give 10240, and 0 stays
    // 0.
    const struct
    {
        const char* folder; // nullptr: no key
        int enabled;        // -1: no key
        long limit;         // -2: no key
        bool expectEnabled;
        uint32_t expectLimit;
    } cases[] = {
        {nullptr, -1, -2, true, 1024},
        {nullptr, 0, 20000, true, 10240},
        {"/tmp", 0, -1, false, 10240},
        {"/tmp", 1, 0, true, 0},
    };
    for (const auto& c : cases) {
        ClearConfig();
        if (c.folder)
            Config()->Write("/Window/FileCacheDir", c.folder);
        if (c.enabled >= 0)
            Config()->Write("/Window/EnableFileCache", c.enabled);
        // -2 marks the absent key because -1 is itself a value under test.
        if (c.limit != -2)
            Config()->Write("/Window/FileCacheMaxSize", c.limit);
        CFrmMain* frame = Start();
        EXPECT_EQ(frame->GetCacheConfig().enabled, c.expectEnabled) << c.limit;
        EXPECT_EQ(frame->GetCacheConfig().maxMB, c.expectLimit) << c.limit;
        Close(frame);
    }

    // A working folder that is gone falls back to the documents folder, else the current one.
    ClearConfig();
    Config()->Write("/Window/WorkingDir", wxString(AppTest::Root() + "/gone"));
    CFrmMain* frame = Start();
    EXPECT_TRUE(wxDirExists(frame->GetWorkingFolder())) << frame->GetWorkingFolder();
    EXPECT_NE(frame->GetWorkingFolder(), AppTest::Root() + "/gone");
    Close(frame);
}

TEST(Geometry, RestoredFromTheStoredKeys)
{
    // The expected values assume a 1280 x 1024 display. Centring gives (1280 - 1230) / 2 = 25 and
    // (1024 - 700) / 2 = 162; moving back from the edges gives 1280 - 1240 = 40 and 1024 - 650 =
    // 374.
    const struct
    {
        const char* label;
        long x, y, w, h; // w == 0: no keys
        wxPoint pos;
        wxSize size;
    } cases[] = {
        {"no keys: default size, centred", 0, 0, 0, 0, wxPoint(25, 162), wxSize(1230, 700)},
        {"PosX -8 voids the stored geometry", -8, 40, 1250, 800, wxPoint(25, 162), wxSize(1230, 700)},
        {"100 x 100 is raised to the minimum", 10, 20, 100, 100, wxPoint(10, 20), wxSize(1230, 600)},
        {"larger than the display is cut to it", 0, 0, 3000, 2000, wxPoint(0, 0), wxSize(1280, 1024)},
        {"a position on no display becomes 0, 0", 5000, 5000, 1240, 650, wxPoint(0, 0), wxSize(1240, 650)},
        {"a window reaching past the display's edges moves back onto it", 900, 700, 1240, 650, wxPoint(40, 374),
         wxSize(1240, 650)},
    };
    for (const auto& c : cases) {
        ClearConfig();
        if (c.w) {
            Config()->Write("/Window/PosX", c.x);
            Config()->Write("/Window/PosY", c.y);
            Config()->Write("/Window/SizeX", c.w);
            Config()->Write("/Window/SizeY", c.h);
        }
        CFrmMain* frame = Start();
        EXPECT_EQ(frame->GetPosition(), c.pos) << c.label;
        EXPECT_EQ(frame->GetSize(), c.size) << c.label;
        EXPECT_EQ(frame->GetMinSize(), wxSize(1230, 600)) << c.label;
        Close(frame);
    }
}

TEST(Close, NotConnectedTheWindowGoesAtOnceAndTheKeysAreWritten)
{
    ClearConfig();
    // Stored as 1 and expected as 0 after the close, so the check cannot pass on the old value.
    Config()->Write("/Window/IsMaximized", 1);
    Config()->Write("/Window/ShowInspector", 0);
    CFrmMain* frame = Start();
    frame->Move(40, 50);
    frame->SetSize(1240, 640);
    // Copied now because the window no longer exists when the stored value is compared.
    const wxString folder = frame->GetWorkingFolder();

    // The flag is shared, so it can still be read after the window is gone.
    const std::shared_ptr<bool> destroyed = AppTest::NoteDestroyed(frame);
    frame->Close();
    AppTest::Flush();
    EXPECT_TRUE(*destroyed);

    wxConfigBase* config = Config();
    long value = -1;
    wxString text;
    EXPECT_TRUE(config->Read("/Window/WorkingDir", &text));
    EXPECT_EQ(text, folder);
    EXPECT_TRUE(config->Read("/Window/ShowInspector", &value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(config->Read("/Window/IsMaximized", &value));
    EXPECT_EQ(value, 0);
    const struct
    {
        const char* key;
        long expected;
    } keys[] = {{"/Window/PosX", 40}, {"/Window/PosY", 50}, {"/Window/SizeX", 1240}, {"/Window/SizeY", 640}};
    for (const auto& k : keys) {
        EXPECT_TRUE(config->Read(k.key, &value)) << k.key;
        EXPECT_EQ(value, k.expected) << k.key;
    }
}

TEST(Close, ExitCommandClosesLikeTheCloseBox)
{
    ClearConfig();
    CFrmMain* frame = Start();
    const std::shared_ptr<bool> destroyed = AppTest::NoteDestroyed(frame);
    wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
    frame->GetEventHandler()->ProcessEvent(exit);
    AppTest::Flush();
    EXPECT_TRUE(*destroyed);
    long value = 0;
    // The configuration was cleared at the beginning, so finding the key shows that this way of
    // closing saves the settings too.
    EXPECT_TRUE(Config()->Read("/Window/SizeX", &value));
}

TEST(Close, TerminationSignalSavesTheSettingsAndQuits)
{
    ClearConfig();
    CFrmMain* frame = Start();
    // Must come before the raise: the default action of SIGTERM would end the whole test process.
    App().InstallSignalHandlers();
    const std::shared_ptr<bool> destroyed = AppTest::NoteDestroyed(frame);
    raise(SIGTERM);
    // The window does not go inside raise itself, so events are pumped until it is destroyed.
    EXPECT_TRUE(AppTest::PumpUntil([&] { return *destroyed; }));
    long value = 0;
    EXPECT_TRUE(Config()->Read("/Window/SizeX", &value));
    EXPECT_EQ(App().GetMainFrame(), nullptr);
    App().RemoveSignalHandlers();
}

TEST(About, CaptionAndFirstLine)
{
    ClearConfig();
    CFrmMain* frame = Start();
    // The About box is modal; without the hook, the ProcessEvent call below would wait for a user.
    CBoxHook hook;
    wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
    frame->GetEventHandler()->ProcessEvent(about);
    ASSERT_EQ(hook.captions.size(), 1u);
    EXPECT_EQ(hook.captions[0], "About Orvanne");
    EXPECT_EQ(hook.messages[0].BeforeFirst('\n'), "Orvanne v7.82 build 1252 [Linux].");
    // The supported products stand in two columns that line up: every
    // version starts at the same place, right of the longest name.
    ASSERT_GE(hook.aboutRows.size(), 3u) << "the header and the products";
    // The right edge of the widest name. GetRight is the last pixel inside the rectangle, so a
    // version cell starting beyond it does not overlap any name.
    int names = 0;
    for (const auto& row : hook.aboutRows)
        names = std::max(names, row.first.GetRight());
    for (const auto& row : hook.aboutRows) {
        EXPECT_EQ(row.second.x, hook.aboutRows[0].second.x);
        EXPECT_GT(row.second.x, names);
        EXPECT_EQ(row.second.y, row.first.y);
    }
    Close(frame);
}

TEST(Reports, InformingBoxesOpenOnlyAfterTheReportHasReturnedAndInOrder)
{
    ClearConfig();
    CFrmMain* frame = Start();
    CBoxHook hook;
    // The window is addressed through two interfaces that each have a ShowMessage, so both ways of
    // reporting are covered.
    Kolm::WindowApi::ICallback* callback = frame;
    Kolm::WindowApi::IProgress* progress = frame;
    const struct
    {
        const char* label;
        std::function<void()> report;
        const char* caption;
    } cases[] = {
        {"link message", [&] { callback->ShowMessage("The archive is damaged.", "Restore"); }, "Restore"},
        {"progress message", [&] { progress->ShowMessage("No space left.", "Upload"); }, "Upload"},
        {"protocol error", [&] { callback->ShowProtocolError("Update the instrument."); }, "Protocol Not Supported"},
    };
    for (const auto& c : cases) {
        hook.captions.clear();
        c.report();
        // Still inside the report: a modal loop here would run the link's
        // next work under its feet.
        EXPECT_TRUE(hook.captions.empty()) << c.label;
        // Handling the queued events is what opens the box.
        AppTest::Flush();
        EXPECT_EQ(hook.captions, std::vector<wxString>{c.caption}) << c.label;
    }

    // Second pass: all three reports are made before any event is handled, so the boxes have to
    // queue up and keep their order.
    hook.captions.clear();
    for (const auto& c : cases)
        c.report();
    EXPECT_TRUE(hook.captions.empty());
    AppTest::Flush();
    EXPECT_EQ(hook.captions, (std::vector<wxString>{"Restore", "Upload", "Protocol Not Supported"}));
    Close(frame);
}

TEST(Version, BuildNumberOrBranchBuild)
{
    EXPECT_EQ(App().GetVersionText(), "Orvanne v7.82 build 1252");
    EXPECT_EQ(App().GetBuildNumber(), 1252);

    AppTest::SChild child = AppTest::StartChild("version");
    ASSERT_GT(child.pid, 0);
    std::string out;
    AppTest::ReadUntil(child, "\x01", &out);
    AppTest::Wait(child);
    EXPECT_NE(out.find("VERSION Orvanne v7.82 build 1252|1252\n"), std::string::npos) << out;
    // For the build text "beta,17" the comma becomes an underscore in the version text, and the
    // build number is 0 because the text is not a plain number.
    EXPECT_NE(out.find("VERSION Orvanne v7.82 build beta_17|0\n"), std::string::npos) << out;
}
