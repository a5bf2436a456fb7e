#include "shared/crc/crc32.h"

#include <array>
#include <cstring>

namespace Pryd {
namespace CRC {
namespace {

// Eight tables for slicing-by-8: table 0 is the byte-at-a-time table, table k
// advances a byte through k further zero bytes. Compile-time constants, so
// nothing can checksum before they exist.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables()
{
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int b = 0; b < 8; ++b)
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : (r >> 1);
        t[0][i] = r;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables[0][1] == 0x77073096u);

inline uint32_t Advance(uint32_t r, const uint8_t* p, size_t n)
{
    // Align to 8 bytes, then take eight bytes per step (little-endian load,
    // as the reflected register expects).
    while (n && (reinterpret_cast<uintptr_t>(p) & 7)) {
        r = (r >> 8) ^ kTables[0][(r ^ *p++) & 0xFF];
        --n;
    }
    while (n >= 8) {
        uint32_t lo = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                      static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        uint32_t hi = static_cast<uint32_t>(p[4]) | static_cast<uint32_t>(p[5]) << 8 |
                      static_cast<uint32_t>(p[6]) << 16 | static_cast<uint32_t>(p[7]) << 24;
        lo ^= r;
        r = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^
            kTables[5][(lo >> 16) & 0xFF] ^ kTables[4][lo >> 24] ^
            kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--)
        r = (r >> 8) ^ kTables[0][(r ^ *p++) & 0xFF];
    return r;
}

inline uint32_t Finish(uint32_t reg)
{
    // A register of 0 would give 0xFFFFFFFF; that value is reserved for
    // "not computed" in meta data, so it reads as 0 instead.
    return reg == 0 ? 0 : ~reg;
}

} // namespace

const uint32_t* Crc32Table() { return kTables[0].data(); }

void CCRC32X::Update(const void* data, size_t length)
{
    if (length)
        m_reg = Advance(m_reg, static_cast<const uint8_t*>(data), length);
}

uint32_t CCRC32X::GetValue() const { return Finish(m_reg); }

uint32_t Crc32(const void* data, size_t length)
{
    CCRC32X c;
    c.Update(data, length);
    return c.GetValue();
}

} // namespace CRC
} // namespace Pryd
