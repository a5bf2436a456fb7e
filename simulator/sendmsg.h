#pragma once

// Builds a message into a packet buffer and sends it through its protocol.

#include <cstdint>
#include <vector>

#include "shared/crc/bitstream.h"
#include "shared/port/protocolbase.h"

namespace Sim {

template <class M> int SendMsg(Pryd::Port::CProtocolBase& protocol, M& msg, std::vector<uint8_t>& packet)
{
    Pryd::CBitStreamO out(packet.data(), int(packet.size() * 8));
    if (msg.Write(out) < 0)
        return -1;
    return protocol.Send(out);
}

} // namespace Sim
