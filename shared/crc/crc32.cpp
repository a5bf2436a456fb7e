#include "shared/crc/crc32.h"

#include <zlib.h>

#include <array>
#include <limits>

namespace Pryd::CRC {
namespace {

// The byte-at-a-time table, a compile-time constant.
constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int b = 0; b < 8; ++b)
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : (r >> 1);
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x77073096u);

} // namespace

const uint32_t* Crc32Table()
{
    return kTable.data();
}

// zlib computes the same standard CRC-32 several times faster than a table
// loop; its running value is the complement of our register.
void CCRC32X::Update(const void* data, size_t length)
{
    if (length == 0)
        return;
    m_reg = ~static_cast<uint32_t>(crc32_z(static_cast<uLong>(~m_reg), static_cast<const Bytef*>(data), length));
}

uint32_t CCRC32X::GetValue() const
{
    // A register of 0 would give 0xFFFFFFFF; that value means "not computed"
    // in meta data, so it reads as 0 instead.
    return m_reg == 0 ? 0 : ~m_reg;
}

uint32_t Crc32(const void* data, size_t length)
{
    CCRC32X c;
    c.Update(data, length);
    return c.GetValue();
}

} // namespace Pryd::CRC
