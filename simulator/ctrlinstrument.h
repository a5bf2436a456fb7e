#pragma once

// The instrument's side of the Ctrl protocol: the protocol list and the
// version reply (which is also what ends a read the computer leaves pending
// when it closes the device: it sends the version query as its abort frame).
//
// Threads: the instrument's thread, under its lock.

#include <cstdint>
#include <vector>

#include "shared/protocol/ctrl/ctrlbase.h"

namespace Sim {

class CCtrlInstrument : public Pryd::Protocol::Ctrl::CCtrlBase
{
public:
    CCtrlInstrument(Pryd::Port::CPortBase* port, uint16_t osVersion, uint16_t osBuild);
    ~CCtrlInstrument() override;

    // Sets the version a protocol is reported with; a negative version leaves
    // it out of the list.
    void SetProtocol(int id, int version);

    void OnQryProtocol(const Pryd::Protocol::Ctrl::CQryProtocol& msg) override;
    void OnQryVersion(const Pryd::Protocol::Ctrl::CQryVersion& msg) override;

private:
    int m_versions[16];
    uint16_t m_os, m_build;
    std::vector<uint8_t> m_packet;
};

} // namespace Sim
