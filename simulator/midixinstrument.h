#pragma once

// The instrument's side of the MIDIX protocol: note requests are
// acknowledged, and notes played on the keyboard go upstream while the
// computer has switched that on.
//
// Threads: the instrument's thread, under its lock.

#include <cstdint>
#include <vector>

#include "shared/protocol/midix/midixbase.h"

namespace Sim {

class CMIDIXInstrument : public Pryd::Protocol::MIDIX::CMIDIXBase
{
public:
    explicit CMIDIXInstrument(Pryd::Port::CPortBase* port);
    ~CMIDIXInstrument() override;

    // A note played on the keyboard; sent only while upstream notes are on.
    bool Note(bool on, uint32_t channel, uint32_t key, uint32_t velocity);

    void OnReqUpstreamEnable(const Pryd::Protocol::MIDIX::CReqUpstreamEnable& msg) override;
    void OnReqNoteOn(const Pryd::Protocol::MIDIX::CReqNoteOn& msg) override;
    void OnReqNoteOff(const Pryd::Protocol::MIDIX::CReqNoteOff& msg) override;

private:
    bool m_upstream = false;
    std::vector<uint8_t> m_packet;
};

} // namespace Sim
