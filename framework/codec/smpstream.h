#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/codec/pageblock.h"
#include "framework/codec/smpdata.h"

namespace Kolm::Codec {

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

    // A hint before the stream is filled: it will hold at most this many
    // values. A memory stream takes the room at once without touching it, so
    // that it never moves while it fills; ShrinkToFit gives back the rest.
    virtual void Expect(size_t count);

protected:
    SSmpStreamInfo m_info;
};

// Values are held at the width they need: 16 bits while every value stored
// fits (decoded strokes, 16-bit sources), 32 bits from the first one that
// does not. At and Data hand out 32-bit places, so they widen the stream.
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
    void Expect(size_t count) override;
    virtual int32_t* Data(size_t i);
    // Holds no values any more, keeping its room (to be filled again).
    void Clear()
    {
        m_size = 0;
        m_cursor = 0;
    }
    // Gives back the room beyond the values held, in place.
    void ShrinkToFit();
    // Makes room for at least this many values at once.
    void Reserve(size_t count);
    // The stream keeps its values in `count` 16-bit places that `owner`
    // keeps alive (one block shared by the strokes of a decode); it moves to
    // room of its own when it outgrows them or widens. The stream must be
    // empty.
    void UseRoom(std::shared_ptr<void> owner, int16_t* room, size_t count);
    // The values in place while they are held in 16 bits, else null.
    const int16_t* NarrowValues() const { return m_wide ? nullptr : Narrow(); }

private:
    size_t ValueBytes() const { return m_wide ? sizeof(int32_t) : sizeof(int16_t); }
    int16_t* Narrow() const { return static_cast<int16_t*>(m_data); }
    int32_t* Wide() const { return static_cast<int32_t*>(m_data); }
    // Capacity becomes exactly `count` values (the block may move).
    void Resize(size_t count);
    void MakeRoom(size_t count);
    void Widen();
    // Values between the old end and a write beyond it read as zero.
    void ZeroGap(size_t upTo);
    // Stores n values at index i (room made; a gap before i is zeroed):
    // narrow while they fit, else after widening.
    void Put(size_t i, const int32_t* values, size_t n);

    // Not cleared when allocated: growing a decoded stroke's stream costs no
    // filling, and growing or shrinking a large block moves no values.
    CPageBlock m_values;
    // Room given by UseRoom, while the values are there.
    std::shared_ptr<void> m_room;
    void* m_data = nullptr; // m_values' bytes or the given room
    bool m_wide = false;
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

} // namespace Kolm::Codec
