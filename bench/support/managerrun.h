#pragma once

// What the timed programs that drive the protocol manager share: running the
// event loop until a condition holds, and busy processes beside the
// measured work.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>

namespace BenchSupport {

// Runs the event loop until done() holds; false on time-out.
inline bool PumpUntil(wxEventLoopBase& loop, const std::function<bool()>& done, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
        if (done())
            return true;
        if (Clock::now() >= end)
            return false;
        loop.DispatchTimeout(5);
    }
}

// Tells why a run stopped, with every line the window would have heard;
// returns the exit code of a failed run.
inline int Fail(const char* program, const std::string& what, const std::vector<std::string>& lines)
{
    std::fprintf(stderr, "%s: %s\n", program, what.c_str());
    for (const std::string& line : lines)
        std::fprintf(stderr, "  %s\n", line.c_str());
    return 1;
}

// A private folder made from a template ending in XXXXXX, removed with all
// it holds when the object goes; Path() is empty when it could not be made.
class CTempFolder
{
public:
    explicit CTempFolder(std::string templ)
    {
        if (mkdtemp(templ.data()))
            m_path = templ;
        else
            std::perror("mkdtemp");
    }
    ~CTempFolder()
    {
        if (!m_path.empty())
            (void)!std::system(("rm -rf '" + m_path + "'").c_str());
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The program's settings, journals and caches go under `home`, never into
// the user's own folders.
inline void UsePrivateHome(const std::string& home)
{
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
}

// Busy processes for as long as the object lives (and never past a quarter
// of an hour).
class CLoad
{
public:
    explicit CLoad(int processes)
    {
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                alarm(900);
                for (volatile uint64_t n = 0;; n = n + 1) {}
            }
            if (pid > 0)
                m_children.push_back(pid);
        }
    }
    ~CLoad()
    {
        for (pid_t pid : m_children)
            kill(pid, SIGKILL);
        for (pid_t pid : m_children)
            waitpid(pid, nullptr, 0);
    }
    CLoad(const CLoad&) = delete;
    CLoad& operator=(const CLoad&) = delete;

private:
    std::vector<pid_t> m_children;
};

} // namespace BenchSupport
