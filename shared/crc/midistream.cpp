/*
 * Packs bits seven to a byte through a raw pointer taken from a bit stream. The packed streams
 * keep their own bit count and never move the bit stream, so ReadPacked and WritePacked check the
 * room first, pad to a whole byte and then set the new position themselves.
 */
#include "shared/crc/midistream.h"

namespace Pryd {

// A position inside a byte rounds down to that byte's start.
CMIDIStreamI::CMIDIStreamI(CBitStreamI& bits)
    : m_available(bits.GetCapacity() / 8 - bits.GetPos() / 8), m_data(bits.GetBuffer() + bits.GetPos() / 8)
{}

uint32_t CMIDIStreamI::ReadBit()
{
    // The count advances past the end too, so GetByteCount tells bytes asked for, not bytes
    // present.
    const unsigned k = m_bitCount++;
    if (static_cast<int64_t>(k / 7) >= m_available)
        return 0;
    // Bit 9, for example, is mask 0x10 of byte 1.
    return (m_data[k / 7] & (0x40 >> (k % 7))) ? 1 : 0;
}

uint32_t CMIDIStreamI::ReadBits(int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n && i < 32; ++i)
        v = (v << 1) | ReadBit();
    return v;
}

CMIDIStreamO::CMIDIStreamO(CBitStreamO& bits)
    : m_available(bits.GetCapacity() / 8 - bits.GetPos() / 8), m_data(bits.GetBuffer() + bits.GetPos() / 8)
{}

void CMIDIStreamO::WriteBit(uint32_t v)
{
    const unsigned k = m_bitCount++;
    if (static_cast<int64_t>(k / 7) >= m_available)
        return;
    uint8_t& b = m_data[k / 7];
    const uint8_t bit = static_cast<uint8_t>(0x40 >> (k % 7));
    // The final mask clears bit 7 of each byte written, whatever the buffer held before.
    b = static_cast<uint8_t>(((v & 0xFF) ? (b | bit) : (b & ~bit)) & 0x7F);
}

void CMIDIStreamO::WriteBits(uint32_t value, int n)
{
    // Positions from 32 up are written as 0, because shifting a 32-bit value that far is
    // undefined.
    for (int i = n - 1; i >= 0; --i)
        WriteBit(i < 32 ? (value >> i) & 1 : 0);
}

namespace {

bool Room(int pos, int capacity, int bytes)
{
    return pos >= 0 && static_cast<int64_t>(pos / 8) + bytes <= capacity / 8;
}

template <int Bits> uint32_t ReadPacked(CBitStreamI& bits)
{
    // Rounds up: 16 bits give 22 / 7 = 3 bytes, 32 bits give 38 / 7 = 5.
    constexpr int kBytes = (Bits + 6) / 7;
    const int start = bits.GetPos();
    if (!bits.GetBuffer() || !Room(start, bits.GetCapacity(), kBytes)) {
        bits.PeekBits(-1, 1); // marks the overflow
        return 0;
    }
    CMIDIStreamI in(bits);
    const uint32_t v = in.ReadBits(Bits);
    // Consumes the fill bits so the byte count is whole: 16 bits run on to 21.
    while (in.GetBitCount() % 7)
        in.ReadBit();
    bits.SetPos(start + 8 * static_cast<int>(in.GetByteCount()));
    return v;
}

template <int Bits> void WritePacked(CBitStreamO& bits, uint32_t value)
{
    constexpr int kBytes = (Bits + 6) / 7;
    const int start = bits.GetPos();
    if (!bits.GetBuffer() || !Room(start, bits.GetCapacity(), kBytes)) {
        bits.WriteBitsAt(-1, 0, 1); // marks the overflow
        return;
    }
    CMIDIStreamO out(bits);
    out.WriteBits(value, Bits);
    while (out.GetBitCount() % 7)
        out.WriteBit(0);
    bits.SetPos(start + 8 * static_cast<int>(out.GetByteCount()));
}

} // namespace

uint16_t ReadMIDI16(CBitStreamI& bits)
{
    return static_cast<uint16_t>(ReadPacked<16>(bits));
}
uint32_t ReadMIDI32(CBitStreamI& bits)
{
    return ReadPacked<32>(bits);
}
void WriteMIDI16(CBitStreamO& bits, uint32_t value)
{
    WritePacked<16>(bits, value);
}
void WriteMIDI32(CBitStreamO& bits, uint32_t value)
{
    WritePacked<32>(bits, value);
}

} // namespace Pryd
