#pragma once

#include <chrono>
#include <string>
#include <utility>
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
    // Sends one command and waits (OrvanneTest::kWaitMs at most, or until
    // the process has ended) until the simulator has answered it, that is
    // carried it out. The first line of the answer ("error: ..." for a
    // refusal), empty when none came.
    std::string Command(const std::string& line);
    // True while the process runs (it ends by itself once unplugged).
    bool Running();
    // Ends the process (if it still runs) with the signal and reaps it; the
    // wait status, or -1 when nothing ran.
    int Stop(int signal = SIGTERM);
    // True when the process ended by itself with exit code 0 within the time.
    bool WaitExit(int ms);
    // True once the simulator has put its device in the folder (its first
    // line of output comes after that), within the time.
    bool WaitPublished(int ms);

private:
    // Until the output is longer than `size`, the deadline passes or the
    // process ends.
    void WaitOutputPast(off_t size, std::chrono::steady_clock::time_point deadline);
    off_t OutputSize() const;
    std::string OutputFrom(off_t offset) const;

    pid_t m_pid = -1;
    int m_ended = -1;         // the wait status Running() reaped
    std::string m_outputPath; // the simulator's standard output
    int m_input = -1;
};

// One orvanne-sim that the cases of a test program share, so that a case
// that needs a fresh instrument of the usual options does not start one:
// Fresh() starts it the first time and resets it ("reset") every later
// time, so every case meets it as it started (the seeded store, no faults,
// an empty trace), plugged into the case's device folder. A case may end
// it (unplug); the next Fresh() starts it again, on an empty store.
class CSharedSim
{
public:
    // The simulator's options, without --store, --trace and --device-dir.
    explicit CSharedSim(std::vector<std::string> args) : m_args(std::move(args)) {}
    ~CSharedSim();
    CSharedSim(const CSharedSim&) = delete;
    CSharedSim& operator=(const CSharedSim&) = delete;

    // The simulator as it started, published in deviceDir; null (with the
    // reason in `error`) when it could not be started or reset.
    CSimProcess* Fresh(const std::string& deviceDir, std::string& error);
    // Takes it out of the case's device folder (into one of its own), as
    // when a case goes on with another instrument.
    void Park();
    std::string StorePath() const { return m_folder + "/store"; }
    std::string TracePath() const { return m_folder + "/trace"; }

private:
    std::vector<std::string> m_args;
    std::string m_folder; // the store and the trace
    CSimProcess m_sim;
};

// The names of the messages in a trace the simulator wrote (--trace), in
// order: those the instrument received ("in") or sent ("out").
std::vector<std::string> TraceNames(const std::string& trace, const std::string& direction = "in");

// The holds the instrument began (a hold-on or hold-after fault), as its
// trace tells.
int TraceHolds(const std::string& trace);

} // namespace TestSupport
