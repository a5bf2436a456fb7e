#pragma once

#include <cstdint>

#include "shared/crc/bitstream.h"

namespace Pryd {

// Seven payload bits per byte (bits 6..0, bit 7 clear), most significant bit
// first, starting at the byte that holds the bit stream's position. Payload
// bit k is bit (0x40 >> (k mod 7)) of byte k / 7.
//
// Accesses past the bytes that remain in the bit stream read as 0 and write
// nothing.
class CMIDIStreamI
{
public:
    explicit CMIDIStreamI(CBitStreamI& bits);
    virtual ~CMIDIStreamI() = default;

    uint32_t ReadBit();
    uint32_t ReadBits(int n); // 0..32 bits; 0 gives 0
    unsigned GetByteCount() const { return m_bitCount / 7; }
    unsigned GetBitCount() const { return m_bitCount; }

private:
    unsigned m_bitCount = 0;
    int m_available;
    const uint8_t* m_data;
};

class CMIDIStreamO
{
public:
    explicit CMIDIStreamO(CBitStreamO& bits);
    virtual ~CMIDIStreamO() = default;

    void WriteBit(uint32_t v);             // sets the bit when the low byte of v is non-zero
    void WriteBits(uint32_t value, int n); // 1..32 bits
    unsigned GetByteCount() const { return m_bitCount / 7; }
    unsigned GetBitCount() const { return m_bitCount; }

private:
    unsigned m_bitCount = 0;
    int m_available;
    uint8_t* m_data;
};

// Seven-bit packed fields: 16 bits take 3 bytes, 32 bits take 5; fill bits
// are 0. The bit stream advances by whole bytes. A field that does not fit in
// the bit stream sets its overflow flag and touches nothing.
uint16_t ReadMIDI16(CBitStreamI& bits);
uint32_t ReadMIDI32(CBitStreamI& bits);
void WriteMIDI16(CBitStreamO& bits, uint32_t value);
void WriteMIDI32(CBitStreamO& bits, uint32_t value);

} // namespace Pryd
