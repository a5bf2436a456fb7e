/*
 * Answers each MIDIX request with its acknowledgement and sends played notes to the computer. The
 * upstream request sets the switch that Note obeys. Replies and notes are all sent through the one
 * m_packet buffer, so calls must not overlap.
 */
#include "simulator/midixinstrument.h"

#include "simulator/sendmsg.h"

namespace Sim {

namespace MX = Pryd::Protocol::MIDIX;

CMIDIXInstrument::CMIDIXInstrument(Pryd::Port::CPortBase* port) : CMIDIXBase(port), m_packet(256)
{
    port->Register(this);
}

CMIDIXInstrument::~CMIDIXInstrument()
{
    if (m_port)
        m_port->Unregister(this);
}

void CMIDIXInstrument::OnReqUpstreamEnable(const MX::CReqUpstreamEnable& msg)
{
    // Set before the acknowledgement goes out, so the new setting already holds when the computer
    // hears of it.
    m_upstream = msg.m_enable;
    MX::CAckUpstreamEnable r(*this);
    SendMsg(*this, r, m_packet);
}

void CMIDIXInstrument::OnReqNoteOn(const MX::CReqNoteOn&)
{
    MX::CAckNoteOn r(*this);
    SendMsg(*this, r, m_packet);
}

void CMIDIXInstrument::OnReqNoteOff(const MX::CReqNoteOff&)
{
    MX::CAckNoteOff r(*this);
    SendMsg(*this, r, m_packet);
}

// False means either that upstream notes are off or that sending failed.
bool CMIDIXInstrument::Note(bool on, uint32_t channel, uint32_t key, uint32_t velocity)
{
    if (!m_upstream)
        return false;
    if (on) {
        MX::CNoteOn n(*this);
        n.m_word1 = channel;
        n.m_word2 = key;
        n.m_word3 = velocity;
        return SendMsg(*this, n, m_packet) >= 0;
    }
    MX::CNoteOff n(*this);
    n.m_word1 = channel;
    n.m_word2 = key;
    n.m_word3 = velocity;
    return SendMsg(*this, n, m_packet) >= 0;
}

} // namespace Sim
