/*
 * Moves big-endian values between callers and a byte store through one window: m_base is its
 * payload offset, m_pos the place in it and m_fill the bytes it holds. Puts store into m_window
 * and mark it dirty; gets read through m_read, which points at m_window or straight into the
 * payload. Dirty bytes reach the store through WriteAt when the window fills, is left or is
 * flushed, and Refill takes new bytes from InPlace or ReadAt. The two storage classes supply these
 * calls, one over a growable block, one over bytes it does not own.
 */
#include "framework/codec/orostream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Kolm::Codec {

ROroStream::~ROroStream() = default;

uint64_t ROroStream::GetLength()
{
    Flush();
    return StoreLength();
}

void ROroStream::Flush()
{
    if (m_dirty) {
        WriteAt(m_window, m_fill, m_base);
        m_dirty = false;
    }
}

void ROroStream::OwnWindow()
{
    if (m_read == m_window)
        return;
    // The stream position stays the same: base 0 with position 10 becomes base 10 with position 0.
    m_base += m_pos;
    m_pos = 0;
    m_fill = 0;
    m_read = m_window;
}

void ROroStream::PutU8(uint32_t v)
{
    OwnWindow();
    m_window[m_pos] = static_cast<uint8_t>(v);
    Advance(1);
}

void ROroStream::PutU16(uint32_t v)
{
    OwnWindow();
    // A word that crosses the window's end is split: with one byte of room left, the high byte
    // completes the window, Advance writes it out, and the low byte opens the next one.
    if (kWindowSize - m_pos >= 2) {
        m_window[m_pos] = static_cast<uint8_t>(v >> 8);
        m_window[m_pos + 1] = static_cast<uint8_t>(v);
        Advance(2);
        return;
    }
    PutU8(v >> 8);
    PutU8(v);
}

void ROroStream::PutU24(uint32_t v)
{
    OwnWindow();
    if (kWindowSize - m_pos >= 3) {
        m_window[m_pos] = static_cast<uint8_t>(v >> 16);
        m_window[m_pos + 1] = static_cast<uint8_t>(v >> 8);
        m_window[m_pos + 2] = static_cast<uint8_t>(v);
        Advance(3);
        return;
    }
    PutU8(v >> 16);
    PutU8(v >> 8);
    PutU8(v);
}

void ROroStream::PutU32(uint32_t v)
{
    OwnWindow();
    if (kWindowSize - m_pos >= 4) {
        m_window[m_pos] = static_cast<uint8_t>(v >> 24);
        m_window[m_pos + 1] = static_cast<uint8_t>(v >> 16);
        m_window[m_pos + 2] = static_cast<uint8_t>(v >> 8);
        m_window[m_pos + 3] = static_cast<uint8_t>(v);
        Advance(4);
        return;
    }
    PutU8(v >> 24);
    PutU8(v >> 16);
    PutU8(v >> 8);
    PutU8(v);
}

void ROroStream::PutF32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutU32(bits);
}

void ROroStream::PutBytes(const uint8_t* bytes, size_t n)
{
    OwnWindow();
    while (n > 0) {
        const size_t k = std::min(n, kWindowSize - m_pos);
        std::memcpy(m_window + m_pos, bytes, k);
        Advance(k);
        bytes += k;
        n -= k;
    }
}

void ROroStream::PutZeros(uint64_t n)
{
    OwnWindow();
    while (n > 0) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(n, kWindowSize - m_pos));
        std::memset(m_window + m_pos, 0, k);
        Advance(k);
        n -= k;
    }
}

void ROroStream::Advance(size_t k)
{
    m_pos += k;
    // A put behind the fill mark must not shorten the window: four bytes stored at position 10 of
    // 100 held leave the fill at 100.
    m_fill = std::max(m_fill, m_pos);
    m_dirty = true;
    if (m_pos == kWindowSize) {
        WriteAt(m_window, m_fill, m_base);
        m_base += kWindowSize;
        m_pos = 0;
        m_fill = 0;
        m_dirty = false;
    }
}

void ROroStream::Refill()
{
    // Dirty bytes belong at the old m_base, so they go out before the base moves. A fill of 0
    // afterwards is how the callers learn that the payload has ended.
    Flush();
    m_base += m_pos;
    m_pos = 0;
    uint64_t length = 0;
    size_t slack = 0;
    if (const uint8_t* bytes = InPlace(length, slack)) {
        // A view runs to the payload's end, not just 4096 bytes, so later gets rarely come back
        // here.
        m_read = m_base < length ? bytes + m_base : m_window;
        m_fill = m_base < length ? static_cast<size_t>(length - m_base) : 0;
        return;
    }
    m_read = m_window;
    m_fill = ReadAt(m_base, kWindowSize, m_window);
}

uint32_t ROroStream::GetU8()
{
    if (m_pos < m_fill)
        return m_read[m_pos++];
    Refill();
    if (m_fill == 0) {
        // Past the end: a zero byte, and the position still moves on.
        m_base += 1;
        return 0;
    }
    return m_read[m_pos++];
}

// Whole words come straight from the window while it holds them; only a
// word that crosses its end goes byte by byte.
uint32_t ROroStream::GetU16()
{
    // m_pos never exceeds m_fill, so this unsigned difference cannot wrap.
    if (m_fill - m_pos >= 2) {
        const uint8_t* p = m_read + m_pos;
        m_pos += 2;
        return (uint32_t{p[0]} << 8) | p[1];
    }
    // The first byte is read in its own statement because C++ leaves the order of the operands of
    // | open. The wider gets do the same.
    const uint32_t a = GetU8();
    return (a << 8) | GetU8();
}

uint32_t ROroStream::GetU24()
{
    if (m_fill - m_pos >= 3) {
        const uint8_t* p = m_read + m_pos;
        m_pos += 3;
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    const uint32_t a = GetU8();
    const uint32_t b = GetU8();
    return (a << 16) | (b << 8) | GetU8();
}

int32_t ROroStream::GetI24()
{
    const uint32_t v = GetU24();
    // Flips the sign bit, then subtracts its weight: 0xFFFFFF becomes 0x7FFFFF and then -1, while
    // 0x800000 becomes 0 and then -8388608.
    return static_cast<int32_t>(v ^ 0x800000u) - 0x800000;
}

uint32_t ROroStream::GetU32()
{
    if (m_fill - m_pos >= 4) {
        const uint8_t* p = m_read + m_pos;
        m_pos += 4;
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    const uint32_t a = GetU16();
    return (a << 16) | GetU16();
}

float ROroStream::GetF32()
{
    const uint32_t bits = GetU32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void ROroStream::GetBytes(uint8_t* dst, size_t n)
{
    while (n > 0) {
        if (m_pos < m_fill) {
            const size_t k = std::min(n, m_fill - m_pos);
            std::memcpy(dst, m_read + m_pos, k);
            m_pos += k;
            dst += k;
            n -= k;
            continue;
        }
        // Only a stream without in-place bytes skips the window, and only for 4096 bytes or more;
        // shorter reads are served by Refill.
        if (m_read == m_window && n >= kWindowSize) {
            uint64_t length = 0;
            size_t slack = 0;
            if (InPlace(length, slack) == nullptr) {
                // A long read goes straight to the caller's buffer.
                Flush();
                m_base += m_pos;
                m_pos = 0;
                m_fill = 0;
                const size_t got = ReadAt(m_base, n, dst);
                m_base += got;
                dst += got;
                n -= got;
                if (got == 0)
                    break;
                continue;
            }
        }
        Refill();
        if (m_fill == 0)
            break;
    }
    if (n > 0) {
        // Past the end: zero bytes, and the position still moves on.
        std::memset(dst, 0, n);
        // The window is empty here, so moving the base alone moves the position by n.
        m_base += n;
    }
}

void ROroStream::Seek(uint64_t offset)
{
    // Inside the window, its end included, only m_pos moves and dirty bytes stay put. Elsewhere
    // the window is flushed and emptied, and nothing is loaded until the next get.
    if (offset >= m_base && offset <= m_base + m_fill) {
        m_pos = static_cast<size_t>(offset - m_base);
        return;
    }
    Flush();
    m_base = offset;
    m_pos = 0;
    m_fill = 0;
    m_read = m_window;
}

const uint8_t* ROroStream::InPlace(uint64_t& length, size_t& slack)
{
    length = 0;
    slack = 0;
    return nullptr;
}

ROroStreamMemory::ROroStreamMemory()
{
    Grow(kInitialCapacity);
}

void ROroStreamMemory::Grow(size_t bytes)
{
    // Nothing written yet: nothing to carry over into the new room.
    if (m_length == 0)
        m_block.Free();
    // With the old block freed, Resize has no stale bytes to copy. A failure then leaves an empty
    // block behind.
    if (!m_block.Resize(bytes))
        throw std::bad_alloc();
}

void ROroStreamMemory::Reserve(size_t bytes)
{
    if (bytes <= m_block.Size())
        return;
    Grow(bytes);
    m_block.Prefault();
}

ROroStreamMemory::~ROroStreamMemory()
{
    // This has to happen here: once the base destructor runs, WriteAt no longer reaches this
    // class.
    Flush();
}

void ROroStreamMemory::Adopt(std::vector<uint8_t>&& block)
{
    // Pending bytes are flushed before the length is cleared; flushed later, they would land in
    // the new payload. The zero length also lets Grow drop the old block.
    Seek(0);
    Flush();
    m_length = 0;
    Grow(std::max(block.size(), kInitialCapacity));
    if (!block.empty())
        std::memcpy(Bytes(), block.data(), block.size());
    m_length = block.size();
    std::vector<uint8_t>().swap(block);
    // Forget any window contents read from the old block.
    Seek(UINT64_MAX);
    // Seek(0) alone could find offset 0 inside the current window and keep it. The far seek before
    // it forces a reset.
    Seek(0);
}

const uint8_t* ROroStreamMemory::Data()
{
    // Bytes still in the window count as payload. The pointer holds until the block next grows,
    // which may move it.
    Flush();
    return Bytes();
}

const uint8_t* ROroStreamMemory::InPlace(uint64_t& length, size_t& slack)
{
    Flush();
    length = m_length;
    slack = 0;
    return Bytes();
}

std::vector<uint8_t> ROroStreamMemory::CopyData()
{
    Flush();
    return std::vector<uint8_t>(Bytes(), Bytes() + m_length);
}

void ROroStreamMemory::WriteAt(const uint8_t* bytes, size_t n, uint64_t offset)
{
    const uint64_t end = offset + n;
    if (end > m_block.Size()) {
        // Doubling keeps regrowth rare: 65536 bytes of room become 262144 for a write ending at
        // 200000. The minimum of 1 lets an empty block double at all.
        size_t room = std::max<size_t>(m_block.Size(), 1);
        while (room < end)
            room *= 2;
        Grow(room);
    }
    // A write past the end leaves a gap, which reads as zeros.
    if (offset > m_length)
        std::memset(Bytes() + m_length, 0, static_cast<size_t>(offset - m_length));
    std::memcpy(Bytes() + offset, bytes, n);
    m_length = std::max(m_length, end);
}

size_t ROroStreamMemory::ReadAt(uint64_t offset, size_t n, uint8_t* dst)
{
    if (offset >= m_length)
        return 0;
    // A read near the end comes back short: 4 bytes asked at offset 8 of 10 give 2.
    const size_t count = static_cast<size_t>(std::min<uint64_t>(n, m_length - offset));
    std::memcpy(dst, Bytes() + offset, count);
    return count;
}

ROroStreamRef::~ROroStreamRef() = default;

const uint8_t* ROroStreamRef::InPlace(uint64_t& length, size_t& slack)
{
    // The length leaves out the slack, so gets stop at the payload's end; only direct users of the
    // pointer may read on.
    length = m_length;
    slack = m_slack;
    return m_data;
}

size_t ROroStreamRef::ReadAt(uint64_t offset, size_t n, uint8_t* dst)
{
    if (offset >= m_length)
        return 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(n, m_length - offset));
    std::memcpy(dst, m_data + offset, count);
    return count;
}

} // namespace Kolm::Codec
