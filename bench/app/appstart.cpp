// Start-up time of the program: from starting the process to its main
// window shown (the first idle event after Show), against a bare toolkit
// frame started the same way. One run each after an untimed warm-up start,
// with a private home, so the program starts with no settings. Needs a display (e.g. xvfb-run -a).
//
//   bench_app_start            runs both and prints the figures
//   bench_app_start bare|app   one start (used by the above)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/frame.h>

#include "bench/support/managerrun.h"
#include "src/app.h"
#include "src/frmmain.h"
#include "src/gtktools.h"

extern char** environ;

namespace {

// Reports the first idle event of a shown window, then closes it.
void ReportShown(wxFrame* frame)
{
    // The program sends idle events only to windows that ask for them.
    frame->SetExtraStyle(frame->GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
    frame->Bind(wxEVT_IDLE, [frame](wxIdleEvent& event) {
        static bool reported = false;
        event.Skip();
        if (reported)
            return;
        reported = true;
        std::printf("SHOWN\n");
        std::fflush(stdout);
        frame->CallAfter([frame]() { frame->Close(true); });
    });
}

// A bare frame that keeps the GL driver closed as the program does, so that
// both sides start the same toolkit.
class CBareApp : public wxApp
{
public:
    bool Initialize(int& argc, wxChar** argv) override
    {
        GtkTools::LeaveGLDriverClosed();
        const bool started = wxApp::Initialize(argc, argv);
        GtkTools::ForgetGLSetting();
        return started;
    }

    bool OnInit() override
    {
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(1230, 700));
        frame->Show();
        ReportShown(frame);
        return true;
    }
};

class CBenchApp : public CApp
{
public:
    bool OnInit() override
    {
        if (!CApp::OnInit())
            return false;
        ReportShown(GetMainFrame());
        return true;
    }
};

int RunChild(const std::string& mode, int argc, char** argv)
{
    wxApp::SetInstance(mode == "bare" ? static_cast<wxApp*>(new CBareApp) : new CBenchApp);
    return wxEntry(argc, argv);
}

// Milliseconds from starting the child to its "SHOWN" line.
double TimeStart(const char* self, const char* mode)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0)
        return -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string line;
    double ms = -1;
    char c;
    while (read(fds[0], &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "SHOWN") {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        line.clear();
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        return RunChild(argv[1], argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_app_start: needs a display (xvfb-run -a bench_app_start)\n");
        return 2;
    }
    char root[] = "/tmp/orvanne-bench-XXXXXX";
    if (!mkdtemp(root))
        return 1;
    const std::string home = root;
    BenchSupport::UsePrivateHome(home);
    setenv("ORVANNE_DEVICE_DIR", (home + "/devices").c_str(), 1);

    // One untimed start of each first, so that neither pays alone for cold
    // disk and font caches.
    TimeStart("/proc/self/exe", "bare");
    TimeStart("/proc/self/exe", "app");
    const double bare = TimeStart("/proc/self/exe", "bare");
    const double app = TimeStart("/proc/self/exe", "app");
    std::printf("start to window shown, one run each\n");
    std::printf("  bare toolkit frame: %8.1f ms\n", bare);
    std::printf("  Orvanne main window: %7.1f ms\n", app);
    if (bare > 0 && app > 0)
        std::printf("  ratio: %.2fx (goal <= 2x)\n", app / bare);
    const std::string cleanup = "rm -rf '" + home + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "bench_app_start: could not remove %s\n", home.c_str());
    return bare > 0 && app > 0 ? 0 : 1;
}
