#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/codec/pageblock.h"

namespace Kolm::Codec {

// A big-endian byte stream over a sample payload, written through a
// 4096-byte window so that single-byte puts stay cheap. A stream whose bytes
// are already in memory is read in place (the window is then a view of
// them, never refilled by copying); other streams are read through the
// window. Reads past the end deliver zero bytes (and still advance the
// position).
class ROroStream
{
public:
    static constexpr size_t kWindowSize = 4096;

    ROroStream() = default;
    ROroStream(const ROroStream&) = delete;
    ROroStream& operator=(const ROroStream&) = delete;
    virtual ~ROroStream();

    // Payload length; flushes the window first.
    uint64_t GetLength();

    void PutU8(uint32_t v);
    void PutU16(uint32_t v);
    void PutU24(uint32_t v);
    void PutU32(uint32_t v);
    void PutF32(float v);
    void PutBytes(const uint8_t* bytes, size_t n);
    void PutZeros(uint64_t n);

    uint32_t GetU8();
    uint32_t GetU16();
    uint32_t GetU24();
    int32_t GetI24();
    uint32_t GetU32();
    float GetF32();
    void GetBytes(uint8_t* dst, size_t n);

    void Seek(uint64_t offset);
    uint64_t Tell() const { return m_base + m_pos; }
    void Flush();

    // The whole payload when it lies in memory, readable in place: its
    // bytes, its length and how many bytes after its end may be read too
    // (zeros, so that decoding can load whole words near the end). Null for
    // a stream that is not in memory. Valid until the next write.
    virtual const uint8_t* InPlace(uint64_t& length, size_t& slack);

protected:
    virtual uint64_t StoreLength() = 0;
    virtual void WriteAt(const uint8_t* bytes, size_t n, uint64_t offset) = 0;
    virtual size_t ReadAt(uint64_t offset, size_t n, uint8_t* dst) = 0;

private:
    // Moves the window position on after k bytes were stored at it.
    void Advance(size_t k);
    // Makes the window the owned buffer before a write; a view of the
    // payload becomes an empty window at the current position.
    void OwnWindow();
    // Loads the window at the current position for reading: a view of the
    // bytes in place, else a copy of up to a window's worth.
    void Refill();

    size_t m_pos = 0;
    uint64_t m_base = 0;
    size_t m_fill = 0;
    bool m_dirty = false;
    // What reads come from: m_window, or the payload's own bytes.
    const uint8_t* m_read = m_window;
    uint8_t m_window[kWindowSize] = {};
};

// The whole payload in one growable memory block. The room beyond the
// payload is not cleared (every written byte would be cleared first and then
// overwritten), so a write past the end clears only the gap it leaves, and
// InPlace offers no slack. Running out of memory throws std::bad_alloc.
class ROroStreamMemory : public ROroStream
{
public:
    static constexpr size_t kInitialCapacity = 65536;

    ROroStreamMemory();
    ~ROroStreamMemory() override;

    // The block's bytes become the payload, to be read (copied into the
    // stream's own memory).
    void Adopt(std::vector<uint8_t>&& block);
    // Room for a payload of this many bytes, taken at once and mapped now,
    // for a caller about to write that much.
    void Reserve(size_t bytes);
    // The whole payload after a flush.
    const uint8_t* Data();
    std::vector<uint8_t> CopyData();
    const uint8_t* InPlace(uint64_t& length, size_t& slack) override;

protected:
    uint64_t StoreLength() override { return m_length; }
    void WriteAt(const uint8_t* bytes, size_t n, uint64_t offset) override;
    size_t ReadAt(uint64_t offset, size_t n, uint8_t* dst) override;

private:
    uint8_t* Bytes() const { return static_cast<uint8_t*>(m_block.Data()); }
    // The block's room becomes `bytes`, keeping the payload.
    void Grow(size_t bytes);

    // Its size is the room; the payload is the first m_length bytes.
    CPageBlock m_block;
    uint64_t m_length = 0;
};

// A read-only view over bytes someone else owns; writes are dropped.
class ROroStreamRef : public ROroStream
{
public:
    // `slack`: bytes after the end that may be read (see InPlace).
    ROroStreamRef(const uint8_t* data, size_t length, size_t slack = 0) : m_data(data), m_length(length), m_slack(slack)
    {}
    ~ROroStreamRef() override;
    const uint8_t* InPlace(uint64_t& length, size_t& slack) override;

protected:
    uint64_t StoreLength() override { return m_length; }
    void WriteAt(const uint8_t*, size_t, uint64_t) override {}
    size_t ReadAt(uint64_t offset, size_t n, uint8_t* dst) override;

private:
    const uint8_t* m_data;
    size_t m_length;
    size_t m_slack;
};

} // namespace Kolm::Codec
