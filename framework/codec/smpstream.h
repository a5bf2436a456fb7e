#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/codec/smpdata.h"

namespace Kolm {
namespace Codec {

// A stroke as a stream of 32-bit sample values (frames x channels,
// interleaved) with its stream information. Used by one thread at a time.
class CSmpStream
{
public:
    CSmpStream() = default;
    CSmpStream(const CSmpStream&) = delete;
    CSmpStream& operator=(const CSmpStream&) = delete;
    virtual ~CSmpStream();

    virtual size_t GetPos() const = 0;
    virtual void SetPos(size_t p) = 0;
    virtual int32_t& At(size_t i) = 0;
    virtual void Push(int32_t v) = 0;
    virtual size_t GetSize() const = 0;
    virtual void Append(const int32_t* values, size_t n) = 0;
    virtual void StoreAt(size_t i, const int32_t* values, size_t n) = 0;
    virtual size_t LoadAt(int32_t* dst, size_t n, size_t i) const = 0;
    virtual size_t Load(int32_t* dst, size_t n) = 0;

    void SetInfo(const SSmpStreamInfo& info) { m_info = info; }
    const SSmpStreamInfo& GetInfo() const { return m_info; }

protected:
    SSmpStreamInfo m_info;
};

class CSmpStreamMemory : public CSmpStream
{
public:
    static constexpr size_t kInitialCapacity = 524288;

    CSmpStreamMemory();
    // Starts with room for this many values; streams filled by a decoder
    // grow as they go instead of reserving the default for every stroke.
    explicit CSmpStreamMemory(size_t initialCapacity);
    ~CSmpStreamMemory() override;

    size_t GetPos() const override { return m_cursor; }
    void SetPos(size_t p) override { m_cursor = p; }
    int32_t& At(size_t i) override;
    void Push(int32_t v) override;
    size_t GetSize() const override { return m_size; }
    void Append(const int32_t* values, size_t n) override;
    void StoreAt(size_t i, const int32_t* values, size_t n) override;
    size_t LoadAt(int32_t* dst, size_t n, size_t i) const override;
    size_t Load(int32_t* dst, size_t n) override;
    virtual int32_t* Data(size_t i);
    // Gives back the room beyond the values held (one copy of them).
    void ShrinkToFit();
    // Makes room for exactly this many values at once, so that a stream
    // filled to a known size needs no shrinking afterwards; the room is
    // mapped in at once, since it is about to be written whole.
    void Reserve(size_t count);

private:
    void MakeRoom(size_t count);
    // Values between the old end and a write beyond it read as zero.
    void ZeroGap(size_t upTo);

    // Not zero-filled when allocated: growing a decoded stroke's stream
    // costs one copy of what it holds, nothing more.
    std::unique_ptr<int32_t[]> m_values;
    size_t m_capacity = 0;
    size_t m_size = 0;
    size_t m_cursor = 0;
};

// A memory stream filled once from a float source (a decoder or a sound).
class CSmpStreamBridge : public CSmpStreamMemory
{
public:
    CSmpStreamBridge() = default;
    explicit CSmpStreamBridge(size_t initialCapacity) : CSmpStreamMemory(initialCapacity) {}
    ~CSmpStreamBridge() override;

    virtual void Fill();
    virtual SSmpStreamInfo GetSourceInfo() = 0;
    // Delivers up to the given number of frames as floats in -1..1.
    virtual void ReadSource(float* buffer, size_t frames) = 0;

    // The largest value (a positive one wins a tie), scaled to the bit depth.
    static int32_t PeakScan(const float* values, size_t n, int32_t bits, double& scale);

private:
    SSmpStreamInfo m_staging;
};

} // namespace Codec
} // namespace Kolm
