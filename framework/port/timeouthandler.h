#pragma once

#include <wx/event.h>
#include <wx/timer.h>

namespace Kolm::Port {

// Base of every computer-side protocol handler: a one-shot reply timer that
// is its own owner. Timers belong to the user-interface thread: start, stop
// and expiry all happen there.
class CTimeoutHandler : public wxTimer
{
public:
    CTimeoutHandler();
    ~CTimeoutHandler() override;

    // Called when the reply timer expires.
    virtual void OnTimeout() = 0;

    // One-shot of ms milliseconds; restarts the timer when it runs.
    void StartTimeout(int ms);
    void StopTimeout();
    bool IsTimeoutRunning() const { return IsRunning(); }

    void Notify() override;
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
