#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kolm {
namespace Codec {

// A big-endian byte stream over a sample payload, read and written through a
// 4096-byte window so that single-byte puts and gets stay cheap. Reads past
// the end deliver zero bytes (and still advance the position).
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

protected:
    virtual uint64_t StoreLength() = 0;
    virtual void WriteAt(const uint8_t* bytes, size_t n, uint64_t offset) = 0;
    virtual size_t ReadAt(uint64_t offset, size_t n, uint8_t* dst) = 0;

private:
    // Moves the window position on after k bytes were stored at it.
    void Advance(size_t k);

    size_t m_pos = 0;
    uint64_t m_base = 0;
    size_t m_fill = 0;
    bool m_dirty = false;
    uint8_t m_window[kWindowSize] = {};
};

// The whole payload in one growable memory block.
class ROroStreamMemory : public ROroStream
{
public:
    static constexpr size_t kInitialCapacity = 65536;

    ROroStreamMemory();
    ~ROroStreamMemory() override;

    // The block becomes the payload, to be read.
    void Adopt(std::vector<uint8_t>&& block);
    // The whole payload after a flush.
    const uint8_t* Data();
    std::vector<uint8_t> CopyData();

protected:
    uint64_t StoreLength() override { return m_length; }
    void WriteAt(const uint8_t* bytes, size_t n, uint64_t offset) override;
    size_t ReadAt(uint64_t offset, size_t n, uint8_t* dst) override;

private:
    std::vector<uint8_t> m_block;
    uint64_t m_length = 0;
};

// A read-only view over bytes someone else owns; writes are dropped.
class ROroStreamRef : public ROroStream
{
public:
    ROroStreamRef(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}
    ~ROroStreamRef() override;

protected:
    uint64_t StoreLength() override { return m_length; }
    void WriteAt(const uint8_t*, size_t, uint64_t) override {}
    size_t ReadAt(uint64_t offset, size_t n, uint8_t* dst) override;

private:
    const uint8_t* m_data;
    size_t m_length;
};

} // namespace Codec
} // namespace Kolm
