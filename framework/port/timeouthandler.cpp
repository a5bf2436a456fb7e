#include "framework/port/timeouthandler.h"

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
    Start(ms, wxTIMER_ONE_SHOT);
}

void CTimeoutHandler::StopTimeout()
{
    if (IsRunning())
        Stop();
}

void CTimeoutHandler::Notify()
{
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
