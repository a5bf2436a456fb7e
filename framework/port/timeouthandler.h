#pragma once

#include <chrono>

#include <wx/event.h>
#include <wx/timer.h>

namespace Kolm::Port {

// Base of every computer-side protocol handler: a one-shot reply timer that
// is its own owner. Timers belong to the user-interface thread: start, stop
// and expiry all happen there.
//
// A handler restarts its reply timer with every request and stops it with
// every reply, thousands of times a second during a transfer. Only the
// time-out's deadline changes then: the toolkit's timer is started again
// only when it would fire after the new deadline, and a stopped one is left
// to fire once and find nothing due. Putting a toolkit timer in and out of
// the loop's list, with the text of its trace, cost more than the request.
class CTimeoutHandler : public wxTimer
{
public:
    CTimeoutHandler();
    ~CTimeoutHandler() override;

    // Called when the reply timer expires.
    virtual void OnTimeout() = 0;

    // One-shot of ms milliseconds from now; replaces a time-out under way.
    void StartTimeout(int ms);
    void StopTimeout();
    bool IsTimeoutRunning() const { return m_armed; }

    void Notify() override;

private:
    using Clock = std::chrono::steady_clock;

    bool m_armed = false;
    // The time-out's end, and when the toolkit's timer, if it runs, fires.
    Clock::time_point m_deadline;
    Clock::time_point m_due;
};

// Adds a second, one-shot poll timer whose expiry reaches OnPoll.
class CTimeoutHandlerEx : public CTimeoutHandler
{
public:
    CTimeoutHandlerEx();
    ~CTimeoutHandlerEx() override;

    virtual void OnPoll() = 0;

    // Refuses (false) while the poll timer runs; else whether it started.
    bool StartPoll(int ms);
    void StopPoll();
    bool IsPollRunning() const { return m_poll.IsRunning(); }

private:
    void OnPollTimer(wxTimerEvent& event);

    wxTimer m_poll;

    wxDECLARE_EVENT_TABLE();
};

} // namespace Kolm::Port
