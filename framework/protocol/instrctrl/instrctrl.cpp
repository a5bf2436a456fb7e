/*
 * Sends the switch for stroke reports through a port and turns what comes back into calls on the
 * callback. StrokeEnable starts a reply timer; an acknowledgement, a port error or the time-out
 * then reaches OnEnableDone with the instrument's status, 1 or 8 as its code. Strokes go straight
 * to OnStroke whatever the state. A null callback is allowed: the state still moves on, but
 * nothing is reported.
 */
#include "framework/protocol/instrctrl/instrctrl.h"

#include "shared/crc/bitstream.h"

namespace Kolm::Protocol::InstrCtrl {

namespace PI = Pryd::Protocol::InstrCtrl;

wxDEFINE_EVENT(EVT_INSTRCTRL_STROKE, CStrokeEvent);

CStrokeEvent::CStrokeEvent(int kind, int word, int byteC, int byteH)
    : wxEvent(0, EVT_INSTRCTRL_STROKE), m_kind(kind), m_word(word), m_byteC(byteC), m_byteH(byteH)
{}

namespace {

// Every frame this protocol sends is small; one buffer serves all handlers.
uint8_t g_sendBuffer[128];

} // namespace

CInstrCtrl::CInstrCtrl(Pryd::Port::CPortBase* port, uint32_t version, IInstrCtrl* callback)
    : CInstrCtrlBase(port, version), m_callback(callback)
{
    if (m_port)
        m_port->Register(this);
}

CInstrCtrl::~CInstrCtrl()
{
    StopTimeout();
    if (m_port)
        m_port->Unregister(this);
}

bool CInstrCtrl::StrokeEnable(bool enable)
{
    PI::CReqStrokeEnable msg(*this);
    msg.m_enable = enable;
    Pryd::CBitStreamO out(g_sendBuffer, static_cast<int>(sizeof(g_sendBuffer)) * 8);
    // Set before the frame goes out, so that OnError can tell a waiting switch from an idle link.
    m_state = StateEnableSent;
    if (msg.Write(out) > 0)
        Send(out);
    // Starts even when no frame could be written, so the switch then ends through OnTimeout.
    StartTimeout(m_replyTimeoutMs);
    return IsTimeoutRunning();
}

void CInstrCtrl::OnOpen()
{
    m_state = StateIdle;
}

void CInstrCtrl::OnClose()
{
    m_state = StateClosed;
}

void CInstrCtrl::OnError(const Pryd::Port::SPortResult& result)
{
    // After a time-out the state is 2 and code 8 has already been reported, so a later port error
    // stays silent.
    if (m_state == StateIdle || (m_state >= 2 && m_state <= 5))
        return;
    if (m_state == StateEnableSent) {
        // Reported once: the reply timer would only report the same switch again.
        StopTimeout();
        m_state = StateIdle;
    }
    if (m_callback)
        m_callback->OnEnableDone(1, ErrorText(result));
}

void CInstrCtrl::OnAckStrokeEnable(const PI::CAckStrokeEnable& msg)
{
    StopTimeout();
    m_state = StateIdle;
    if (m_callback)
        m_callback->OnEnableDone(msg.m_status,
                                 msg.m_status == 0 ? wxString("Success") : wxString("StrokePlayedEnable failed"));
}

void CInstrCtrl::OnAckSetInstrParam(const PI::CAckSetInstrParam&)
{
    StopTimeout();
    m_state = StateIdle;
}

void CInstrCtrl::OnStroke(const PI::CStroke& msg)
{
    if (!m_callback)
        return;
    const int kind = msg.m_a == 0 ? 0 : msg.m_a == 1 ? 1 : 2;
    // The event lives on the stack; a receiver that keeps it must Clone it.
    CStrokeEvent event(kind, static_cast<int>(msg.m_d), msg.m_c, msg.m_h);
    m_callback->OnStroke(event);
}

void CInstrCtrl::OnTimeout()
{
    m_state = StateTimedOut;
    if (m_callback)
        m_callback->OnEnableDone(8, "Timeout: No reply from synth");
}

} // namespace Kolm::Protocol::InstrCtrl
