/*
 * Reads and writes big-endian bit fields of 1 to 32 bits by cutting them into pieces of at most 8
 * bits. PeekBits and WriteBitsAt hold the only bounds checks; the cursor methods pass through them
 * and then advance. A failed check sets the overflow flag, which nothing here clears.
 */
#include "shared/crc/bitstream.h"

namespace Pryd {
namespace {

// The sum is taken in 64 bits, so a position near INT_MAX cannot wrap and pass the test.
bool Fits(int pos, int count, int capacity)
{
    return count >= 1 && count <= 32 && pos >= 0 && capacity >= 0 && static_cast<int64_t>(pos) + count <= capacity;
}

// Up to 8 bits at any bit position; spans at most two bytes.
uint32_t GetPiece(const uint8_t* buf, int pos, int count)
{
    const int byte = pos >> 3;
    const int off = pos & 7;
    // The two bytes form a 16-bit window. With off 6 and count 5 the shift is 5, giving the first
    // byte's low two bits followed by the second's top three.
    uint32_t window = static_cast<uint32_t>(buf[byte]) << 8;
    // The second byte is touched only when the field reaches it, so a field ending in the buffer's
    // last byte stays inside.
    if (off + count > 8)
        window |= buf[byte + 1];
    return (window >> (16 - off - count)) & ((1u << count) - 1);
}

void SetPiece(uint8_t* buf, int pos, uint32_t value, int count)
{
    const int byte = pos >> 3;
    const int off = pos & 7;
    const int shift = 16 - off - count;
    const uint32_t mask = ((1u << count) - 1) << shift;
    const uint32_t bits = (value << shift) & mask;
    // Bits outside the mask keep their old value, so neighbouring fields survive.
    buf[byte] = static_cast<uint8_t>((buf[byte] & ~(mask >> 8)) | (bits >> 8));
    if (off + count > 8)
        buf[byte + 1] = static_cast<uint8_t>((buf[byte + 1] & ~mask) | bits);
}

uint32_t ReadBits(const uint8_t* buf, int pos, int count)
{
    uint32_t v = 0;
    // Leaves 1 to 8 bits for the last piece: 12 bits go as 8 and then 4.
    while (count > 8) {
        v = (v << 8) | GetPiece(buf, pos, 8);
        pos += 8;
        count -= 8;
    }
    return (v << count) | GetPiece(buf, pos, count);
}

void WriteBits(uint8_t* buf, int pos, uint32_t value, int count)
{
    while (count > 8) {
        SetPiece(buf, pos, (value >> (count - 8)) & 0xFF, 8);
        pos += 8;
        count -= 8;
    }
    SetPiece(buf, pos, value & ((1u << count) - 1), count);
}

} // namespace

CBitStreamI::CBitStreamI(const uint8_t* buffer, int capacityBits) : m_capacity(capacityBits), m_buffer(buffer) {}

int CBitStreamI::SetPos(int pos)
{
    const int old = m_pos;
    m_pos = pos;
    return old;
}

uint32_t CBitStreamI::Take(int count)
{
    const uint32_t v = PeekBits(m_pos, count);
    // The position advances even when the read failed and gave 0.
    m_pos += count;
    return v;
}

uint8_t CBitStreamI::ReadU8()
{
    return static_cast<uint8_t>(Take(8));
}
uint16_t CBitStreamI::ReadU16()
{
    return static_cast<uint16_t>(Take(16));
}
uint32_t CBitStreamI::ReadU32()
{
    return Take(32);
}
int32_t CBitStreamI::ReadS32()
{
    return static_cast<int32_t>(Take(32));
}

uint32_t CBitStreamI::PeekBits(int bitPos, int count)
{
    if (!m_buffer || !Fits(bitPos, count, m_capacity)) {
        m_overflow = true;
        return 0;
    }
    return ReadBits(m_buffer, bitPos, count);
}

CBitStreamO::CBitStreamO(uint8_t* buffer, int capacityBits) : m_capacity(capacityBits), m_buffer(buffer) {}

// A size that is not positive, or whose bit count would not fit an int, becomes capacity 0, so
// every write overflows.
CBitStreamO::CBitStreamO(const SBitStreamBuffer& desc)
    : m_capacity(desc.nSize > 0 && desc.nSize <= INT32_MAX / 8 ? desc.nSize * 8 : 0), m_buffer(desc.pData)
{}

int CBitStreamO::SetPos(int pos)
{
    const int old = m_pos;
    m_pos = pos;
    return old;
}

void CBitStreamO::Put(uint32_t value, int count)
{
    WriteBitsAt(m_pos, value, count);
    m_pos += count;
}

void CBitStreamO::WriteU8(uint32_t v)
{
    Put(v & 0xFF, 8);
}
void CBitStreamO::WriteU16(uint32_t v)
{
    Put(v & 0xFFFF, 16);
}
void CBitStreamO::WriteU32(uint32_t v)
{
    Put(v, 32);
}

void CBitStreamO::WriteBitsAt(int bitPos, uint32_t value, int count)
{
    if (!m_buffer || !Fits(bitPos, count, m_capacity)) {
        m_overflow = true;
        return;
    }
    WriteBits(m_buffer, bitPos, value, count);
}

} // namespace Pryd
