#pragma once

#include <cstddef>
#include <cstdint>

namespace Pryd {

// CRC-16 with polynomial 0x1021, initial value 0xFFFF, no reflection and no
// final inversion. Frames on the instrument link and version-0 containers
// close with it.
struct SCRC16
{
    SCRC16() = default;

    // Restarts from 0xFFFF and feeds the bytes; returns *this so that the CRC
    // of one buffer is one expression: SCRC16().Crc16Update(p, n).Crc16Value().
    SCRC16& Crc16Update(const void* data, size_t length);
    // Feeds further bytes without restarting.
    SCRC16& Crc16Append(const void* data, size_t length);
    uint16_t Crc16Value() const { return m_reg; }

    uint16_t m_reg = 0xFFFF;
};

// The 256-entry table (entry i = i * 256 shifted through eight polynomial steps).
const uint16_t* Crc16Table();

} // namespace Pryd
