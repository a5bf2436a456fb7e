#pragma once

#include <string>
#include <vector>

#include <signal.h>
#include <sys/types.h>

namespace TestSupport {

// One orvanne-sim process of this build; its standard input takes the
// simulator's commands ("unplug", "fault ...").
class CSimProcess
{
public:
    CSimProcess() = default;
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;
    ~CSimProcess() { Stop(SIGKILL); }

    // This build's orvanne-sim, or the program $ORVANNE_SIM_PROGRAM names.
    static std::string Path();

    bool Start(const std::vector<std::string>& args);
    // Sends one command and waits (OrvanneTest::kWaitMs at most) until the
    // simulator has answered it, that is carried it out.
    void Command(const std::string& line);
    // Ends the process (if it still runs) with the signal and reaps it; the
    // wait status, or -1 when nothing ran.
    int Stop(int signal = SIGTERM);
    // True when the process ended by itself with exit code 0 within the time.
    bool WaitExit(int ms);
    // True once the simulator has put its device in the folder (its first
    // line of output comes after that), within the time.
    bool WaitPublished(int ms) const;

private:
    off_t OutputSize() const;

    pid_t m_pid = -1;
    std::string m_outputPath; // the simulator's standard output
    int m_input = -1;
};

// The names of the messages in a trace the simulator wrote (--trace), in
// order: those the instrument received ("in") or sent ("out").
std::vector<std::string> TraceNames(const std::string& trace, const std::string& direction = "in");

} // namespace TestSupport
