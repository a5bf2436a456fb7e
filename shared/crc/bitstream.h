#pragma once

#include <cstdint>

namespace Pryd {

// A byte buffer handed to an output stream: pointer and size in bytes.
struct SBitStreamBuffer
{
    uint8_t* pData;
    int nSize;
};

// Cursor counting in bits over a caller's buffer; bit position p is bit
// 7 - (p mod 8) of byte p / 8. Fields are big-endian, most significant bit
// first. The stream owns nothing: the buffer must outlive it.
//
// Every access is checked against the capacity: one that would leave the
// buffer touches nothing, reads as 0, and sets a sticky overflow flag that the
// caller can test once after parsing or building a whole message. Inside the
// capacity nothing differs from an unchecked cursor.
class CBitStreamI
{
public:
    CBitStreamI(const uint8_t* buffer, int capacityBits);
    virtual ~CBitStreamI() = default;

    const uint8_t* GetBuffer() const { return m_buffer; }
    int GetCapacity() const { return m_capacity; }
    int GetPos() const { return m_pos; }
    int SetPos(int pos); // returns the previous position
    bool IsOverflow() const { return m_overflow; }

    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    int32_t ReadS32();
    // count (1..32) bits at an absolute position; the position does not move.
    uint32_t PeekBits(int bitPos, int count);

private:
    uint32_t Take(int count);

    int m_capacity;
    int m_pos = 0;
    const uint8_t* m_buffer;
    bool m_overflow = false;
};

class CBitStreamO
{
public:
    CBitStreamO(uint8_t* buffer, int capacityBits);
    explicit CBitStreamO(const SBitStreamBuffer& desc);
    virtual ~CBitStreamO() = default;

    uint8_t* GetBuffer() const { return m_buffer; }
    int GetCapacity() const { return m_capacity; }
    int GetPos() const { return m_pos; }
    int SetPos(int pos); // returns the previous position
    bool IsOverflow() const { return m_overflow; }

    void WriteU8(uint32_t v);
    void WriteU16(uint32_t v);
    void WriteU32(uint32_t v);
    // The low count (1..32) bits of value at an absolute position, first bit
    // most significant; the position does not move.
    void WriteBitsAt(int bitPos, uint32_t value, int count);

private:
    void Put(uint32_t value, int count);

    int m_capacity;
    int m_pos = 0;
    uint8_t* m_buffer;
    bool m_overflow = false;
};

} // namespace Pryd
