/*
 * Switches upstream notes on or off through a port and hands each arriving note to the callback as
 * an event. It keeps no request state: the running reply timer alone marks a switch that waits,
 * and the acknowledgement or the time-out reports its result. The end of the link travels the same
 * path as the notes.
 */
#include "framework/protocol/midix/midix.h"

#include <memory>

#include "shared/crc/bitstream.h"

namespace Kolm::Protocol::MIDIX {

namespace PM = Pryd::Protocol::MIDIX;

wxDEFINE_EVENT(EVT_MIDIX_NOTE, CMIDIXEvent);

CMIDIXEvent::CMIDIXEvent(int kind, int word2, int word3)
    : wxEvent(0, EVT_MIDIX_NOTE), m_kind(kind), m_word2(word2), m_word3(word3)
{}

namespace {

// Allocated once and freed at exit; every MIDIX frame the computer sends fits.
uint8_t* SendBuffer()
{
    static const std::unique_ptr<uint8_t[]> buffer(new uint8_t[128]);
    return buffer.get();
}

} // namespace

CMIDIX::CMIDIX(Pryd::Port::CPortBase* port, IMIDIX* callback) : CMIDIXBase(port), m_callback(callback)
{
    if (m_port)
        m_port->Register(this);
}

CMIDIX::~CMIDIX()
{
    StopTimeout();
    if (m_port)
        m_port->Unregister(this);
}

bool CMIDIX::UpstreamEnable(bool enable)
{
    PM::CReqUpstreamEnable msg(*this);
    msg.m_enable = enable;
    // The size is in bits and must match the 128 bytes that SendBuffer allocates: 128 * 8 = 1024.
    Pryd::CBitStreamO out(SendBuffer(), 128 * 8);
    if (msg.Write(out) > 0)
        Send(out);
    // Runs even if nothing was written, so OnTimeout still reports a result.
    StartTimeout(m_replyTimeoutMs);
    return IsTimeoutRunning();
}

void CMIDIX::OnClose()
{
    StopTimeout();
    // Both words are 0 here; receivers must check the kind before reading them as a note.
    if (m_callback)
        m_callback->OnNote(CMIDIXEvent(CMIDIXEvent::PortClosed));
}

void CMIDIX::OnAckUpstreamEnable(const PM::CAckUpstreamEnable& msg)
{
    StopTimeout();
    if (m_callback)
        m_callback->OnEnableDone(static_cast<int>(msg.m_status));
}

void CMIDIX::OnNoteOn(const PM::CNoteOn& msg)
{
    if (m_callback)
        m_callback->OnNote(
            CMIDIXEvent(CMIDIXEvent::NoteOn, static_cast<int>(msg.m_word2), static_cast<int>(msg.m_word3)));
}

void CMIDIX::OnNoteOff(const PM::CNoteOff& msg)
{
    if (m_callback)
        m_callback->OnNote(
            CMIDIXEvent(CMIDIXEvent::NoteOff, static_cast<int>(msg.m_word2), static_cast<int>(msg.m_word3)));
}

void CMIDIX::OnTimeout()
{
    if (m_callback)
        m_callback->OnEnableDone(kTimeoutStatus);
}

} // namespace Kolm::Protocol::MIDIX
