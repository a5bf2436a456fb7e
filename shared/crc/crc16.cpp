#include "shared/crc/crc16.h"

#include <array>

namespace Pryd {
namespace {

// Built at compile time, so no static object can checksum before the table
// exists, whatever the order of static initialisation.
constexpr std::array<uint16_t, 256> MakeTable()
{
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b)
            r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : (r << 1));
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x1021 && kTable[2] == 0x2042 && kTable[3] == 0x3063);

} // namespace

const uint16_t* Crc16Table() { return kTable.data(); }

SCRC16& SCRC16::Crc16Update(const void* data, size_t length)
{
    m_reg = 0xFFFF;
    return Crc16Append(data, length);
}

SCRC16& SCRC16::Crc16Append(const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint16_t r = m_reg;
    for (size_t i = 0; i < length; ++i)
        r = static_cast<uint16_t>((r << 8) ^ kTable[((r >> 8) ^ p[i]) & 0xFF]);
    m_reg = r;
    return *this;
}

} // namespace Pryd
