/*
 * Runs the requests for the instrument's display one at a time and reports how each ended. Info,
 * Begin and End leave idle through Request and return to it on the matching reply, a port error or
 * the time-out. Text and Progress wait for nothing, but are refused while a request is pending or
 * before Info has brought in a display. All frames are built in the same packet buffer.
 */
#include "framework/protocol/ui/uiprotocol.h"

#include "framework/filesystem/cp1252.h"
#include "shared/crc/bitstream.h"

namespace Kolm::Protocol::UI {

namespace PU = Pryd::Protocol::UI;

CUIProtocol::CUIProtocol(Pryd::Port::CPortBase* port, IUIFinish* finish)
    : CUIBase(port), m_packet(kPacketSize), m_finish(finish)
{
    if (m_port)
        m_port->Register(this);
}

CUIProtocol::~CUIProtocol()
{
    StopTimeout();
    if (m_port)
        m_port->Unregister(this);
}

void CUIProtocol::SendFrame(Pryd::Protocol::CBodyMsg& msg)
{
    Pryd::CBitStreamO out(m_packet.data(), static_cast<int>(m_packet.size()) * 8);
    if (msg.Write(out) > 0)
        Send(out);
}

// Sent means that the request is now pending, not that it succeeded; the outcome arrives later
// through the finish interface. Busy leaves the pending request and its timer untouched.
int CUIProtocol::Request(Pryd::Protocol::CBodyMsg& msg, int state)
{
    if (m_state != StateIdle)
        return Busy;
    m_state = state;
    SendFrame(msg);
    StartTimeout(m_replyTimeoutMs);
    return Sent;
}

int CUIProtocol::Info()
{
    PU::CQryInfo msg(*this);
    return Request(msg, StateInfo);
}

int CUIProtocol::Begin()
{
    PU::CReqBegin msg(*this);
    return Request(msg, StateBegin);
}

int CUIProtocol::End()
{
    PU::CReqEnd msg(*this);
    return Request(msg, StateEnd);
}

int CUIProtocol::Progress(int value)
{
    if (m_state != StateIdle)
        return Busy;
    if (m_displayCount == 0)
        return NoDisplay;
    PU::CReqProgress msg(*this);
    // Only the first display's line count decides this; the check above ensures there is one.
    msg.m_b = m_displays[0].lines > 1 ? 1 : 0;
    // Keeps the low eight bits, so callers must stay within 0 to 255: 256 would go out as 0.
    msg.m_value = static_cast<uint8_t>(value);
    SendFrame(msg);
    return Sent;
}

int CUIProtocol::Text(const wxString& text)
{
    if (m_state != StateIdle)
        return Busy;
    if (m_displayCount == 0)
        return NoDisplay;
    PU::CReqText msg(*this);
    msg.SetText(FileSystem::ToCP1252(text).c_str());
    SendFrame(msg);
    return Sent;
}

void CUIProtocol::FailPending()
{
    const int state = m_state;
    // Idle before the callback runs, so that the callback can start the next request without
    // getting Busy.
    m_state = StateIdle;
    if (!m_finish)
        return;
    switch (state) {
    case StateInfo: m_finish->OnInfo(1, 0, m_displays); break;
    case StateBegin: m_finish->OnBegin(true); break;
    case StateEnd: m_finish->OnEnd(true); break;
    default: break;
    }
}

void CUIProtocol::OnAckBegin(const PU::CAckBegin& msg)
{
    StopTimeout();
    if (m_state != StateBegin)
        return;
    m_state = StateIdle;
    if (m_finish)
        m_finish->OnBegin(msg.m_status != 0);
}

void CUIProtocol::OnAckEnd(const PU::CAckEnd& msg)
{
    StopTimeout();
    // Drops an acknowledgement that no End is waiting for, such as one arriving after its time-out
    // was reported.
    if (m_state != StateEnd)
        return;
    // A failed end is reported but does not shut the protocol: the next
    // batch gets its own chance.
    m_state = StateIdle;
    if (m_finish)
        m_finish->OnEnd(msg.m_status != 0);
}

void CUIProtocol::OnRpyInfo(const PU::CRpyInfo& msg)
{
    StopTimeout();
    if (m_state != StateInfo)
        return;
    m_state = StateIdle;
    if (msg.m_status != 0) {
        // Reports a count of 0, yet the displays held from an earlier reply stay, so Text and
        // Progress keep working.
        if (m_finish)
            m_finish->OnInfo(1, 0, m_displays);
        return;
    }
    m_displayCount = msg.m_count;
    for (unsigned i = 0; i < msg.m_count; ++i)
        m_displays[i] = msg.m_displays[i];
    if (m_finish)
        m_finish->OnInfo(0, m_displayCount, m_displays);
}

void CUIProtocol::OnTimeout()
{
    FailPending();
}

void CUIProtocol::OnError(const Pryd::Port::SPortResult&)
{
    if (m_state == StateIdle)
        return;
    // Stopped before FailPending, because the callback may start a new request whose timer must
    // keep running.
    StopTimeout();
    FailPending();
}

} // namespace Kolm::Protocol::UI
