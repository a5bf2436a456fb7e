#include "framework/port/timeouthandler.h"

#include <algorithm>

namespace Kolm::Port {

namespace {

const int kPollTimerId = 1;

} // namespace

CTimeoutHandler::CTimeoutHandler() = default;

CTimeoutHandler::~CTimeoutHandler()
{
    Stop();
}

void CTimeoutHandler::StartTimeout(int ms)
{
    m_deadline = Clock::now() + std::chrono::milliseconds(ms);
    m_armed = true;
    // A timer that fires by the deadline is kept: its expiry waits out the rest.
    if (IsRunning() && m_due <= m_deadline)
        return;
    m_due = m_deadline;
    Start(ms, wxTIMER_ONE_SHOT);
}

void CTimeoutHandler::StopTimeout()
{
    m_armed = false;
}

void CTimeoutHandler::Notify()
{
    if (!m_armed)
        return;
    const Clock::time_point now = Clock::now();
    if (now < m_deadline) {
        // Restarted since this timer was set: what is left of the new time-out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - now);
        m_due = m_deadline;
        Start(int(std::max<std::chrono::milliseconds::rep>(1, left.count())), wxTIMER_ONE_SHOT);
        return;
    }
    m_armed = false;
    OnTimeout();
}

wxBEGIN_EVENT_TABLE(CTimeoutHandlerEx, CTimeoutHandler) EVT_TIMER(kPollTimerId, CTimeoutHandlerEx::OnPollTimer)
    wxEND_EVENT_TABLE()

        CTimeoutHandlerEx::CTimeoutHandlerEx()
    : m_poll(this, kPollTimerId)
{}

CTimeoutHandlerEx::~CTimeoutHandlerEx()
{
    m_poll.Stop();
}

bool CTimeoutHandlerEx::StartPoll(int ms)
{
    if (m_poll.IsRunning())
        return false;
    return m_poll.Start(ms, wxTIMER_ONE_SHOT);
}

void CTimeoutHandlerEx::StopPoll()
{
    if (m_poll.IsRunning())
        m_poll.Stop();
}

void CTimeoutHandlerEx::OnPollTimer(wxTimerEvent&)
{
    OnPoll();
}

} // namespace Kolm::Port
