/*
 * Keeps a stroke's samples in growable memory, 16 bits wide until a value needs 32. Append and
 * StoreAt make room, let Put widen, clear gaps and store, and raise m_size last, because gaps are
 * measured from the old size. Push, Append and Load share one cursor, so a reader must set it back
 * after filling. The bridge fills the same storage from a float source and derives the peak from
 * what it read.
 */
#include "framework/codec/smpstream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Kolm::Codec {

namespace {

bool FitsNarrow(int32_t v)
{
    return v == static_cast<int16_t>(v);
}

} // namespace

CSmpStream::~CSmpStream() = default;

void CSmpStream::Expect(size_t) {}

CSmpStreamMemory::CSmpStreamMemory() : CSmpStreamMemory(kInitialCapacity) {}

CSmpStreamMemory::CSmpStreamMemory(size_t initialCapacity)
{
    // At least one place is kept, because MakeRoom grows by doubling and could not grow from zero.
    Resize(std::max<size_t>(initialCapacity, 1));
}

CSmpStreamMemory::~CSmpStreamMemory() = default;

void CSmpStreamMemory::Resize(size_t count)
{
    if (m_room) {
        // Out of the given room into a block of its own.
        CPageBlock own;
        // Sizes count values, not bytes. The new block holds at least m_size values, so the copy
        // below always fits.
        if (!own.Resize(std::max(count, m_size) * ValueBytes()))
            throw std::bad_alloc();
        std::memcpy(own.Data(), m_data, m_size * ValueBytes());
        m_values.Swap(own);
        // The room may be freed here, so the values must have been copied out first.
        m_room.reset();
    } else if (!m_values.Resize(count * ValueBytes())) {
        throw std::bad_alloc();
    }
    m_data = m_values.Data();
    m_capacity = count;
}

void CSmpStreamMemory::UseRoom(std::shared_ptr<void> owner, int16_t* room, size_t count)
{
    // A stream that holds values or is already wide keeps its own block and ignores the offer.
    // Clear does not make a wide stream narrow again.
    if (m_size != 0 || m_wide || room == nullptr)
        return;
    m_values.Free();
    m_room = std::move(owner);
    m_data = room;
    m_capacity = count;
}

void CSmpStreamMemory::MakeRoom(size_t count)
{
    if (count <= m_capacity)
        return;
    size_t cap = m_capacity;
    // Doubling keeps long runs of Push cheap: from 1000 places, a request for 3500 goes through
    // 2000 to 4000.
    while (cap < count)
        cap *= 2;
    Resize(cap);
}

void CSmpStreamMemory::Reserve(size_t count)
{
    if (count > m_capacity)
        Resize(count);
}

void CSmpStreamMemory::Expect(size_t count)
{
    // A given room was sized by its owner, who knows better than a bound.
    if (m_room)
        return;
    // A stream that cannot have the room at once still grows as it fills.
    try {
        Reserve(count);
    } catch (const std::bad_alloc&) {}
}

void CSmpStreamMemory::Widen()
{
    if (m_wide)
        return;
    CPageBlock wide;
    // The block is sized for the whole capacity, not just the values held, since m_capacity counts
    // values and stays unchanged here. Pointers from NarrowValues are stale afterwards.
    if (!wide.Resize(m_capacity * sizeof(int32_t)))
        throw std::bad_alloc();
    const int16_t* narrow = Narrow();
    int32_t* to = static_cast<int32_t*>(wide.Data());
    for (size_t i = 0; i < m_size; ++i)
        to[i] = narrow[i];
    m_values.Swap(wide);
    m_room.reset();
    m_data = m_values.Data();
    m_wide = true;
}

void CSmpStreamMemory::ZeroGap(size_t upTo)
{
    if (upTo > m_size)
        std::memset(static_cast<char*>(m_data) + m_size * ValueBytes(), 0, (upTo - m_size) * ValueBytes());
}

void CSmpStreamMemory::Put(size_t i, const int32_t* values, size_t n)
{
    if (!m_wide) {
        uint32_t misfit = 0;
        // A value that fits equals its sign-extended low 16 bits, so the XOR gives 0. For 40000
        // the low half reads as -25536, the XOR is nonzero and the whole stream widens. ORing the
        // results lets one test serve all n values.
        for (size_t k = 0; k < n; ++k)
            misfit |=
                static_cast<uint32_t>(values[k]) ^ static_cast<uint32_t>(int32_t{static_cast<int16_t>(values[k])});
        if (misfit != 0)
            Widen();
    }
    // This must follow the widening, which carries over only m_size values and would lose a gap
    // cleared before it.
    ZeroGap(i);
    if (m_wide) {
        std::memcpy(Wide() + i, values, n * sizeof(int32_t));
        return;
    }
    int16_t* dst = Narrow() + i;
    for (size_t k = 0; k < n; ++k)
        dst[k] = static_cast<int16_t>(values[k]);
}

int32_t& CSmpStreamMemory::At(size_t i)
{
    // The reference is to a 32-bit place, so even a small value widens the stream. It holds only
    // until the stream next moves its block.
    Widen();
    MakeRoom(i + 1);
    if (i >= m_size) {
        ZeroGap(i + 1);
        m_size = i + 1;
    }
    return Wide()[i];
}

void CSmpStreamMemory::Push(int32_t v)
{
    MakeRoom(m_cursor + 1);
    // The short path is for writes exactly at the end: there is no gap to clear and no widening.
    // Everything else goes through Put.
    if (!m_wide && m_cursor == m_size && FitsNarrow(v))
        Narrow()[m_cursor] = static_cast<int16_t>(v);
    else
        Put(m_cursor, &v, 1);
    ++m_cursor;
    m_size = std::max(m_size, m_cursor);
}

void CSmpStreamMemory::Append(const int32_t* values, size_t n)
{
    MakeRoom(m_cursor + n);
    Put(m_cursor, values, n);
    m_cursor += n;
    m_size = std::max(m_size, m_cursor);
}

void CSmpStreamMemory::StoreAt(size_t i, const int32_t* values, size_t n)
{
    MakeRoom(i + n);
    Put(i, values, n);
    m_size = std::max(m_size, i + n);
}

size_t CSmpStreamMemory::LoadAt(int32_t* dst, size_t n, size_t i) const
{
    if (i >= m_size)
        return 0;
    // A read across the end is cut short and one from beyond it gives 0, so callers must look at
    // the count returned.
    const size_t count = std::min(n, m_size - i);
    if (m_wide) {
        std::memcpy(dst, Wide() + i, count * sizeof(int32_t));
    } else {
        const int16_t* src = Narrow() + i;
        for (size_t k = 0; k < count; ++k)
            dst[k] = src[k];
    }
    return count;
}

size_t CSmpStreamMemory::Load(int32_t* dst, size_t n)
{
    const size_t got = LoadAt(dst, n, m_cursor);
    m_cursor += got;
    return got;
}

void CSmpStreamMemory::ShrinkToFit()
{
    if (m_room)
        return; // the room is the block's, not the stream's, to give back
    const size_t cap = std::max<size_t>(m_size, 1);
    if (cap < m_capacity)
        Resize(cap);
    m_values.Trim();
}

int32_t* CSmpStreamMemory::Data(size_t i)
{
    Widen();
    // Room is made for i + 1 values only, and unlike At this leaves m_size alone. A caller that
    // writes further than place i needs Reserve first.
    MakeRoom(i + 1);
    ZeroGap(i + 1);
    return Wide() + i;
}

CSmpStreamBridge::~CSmpStreamBridge() = default;

int32_t CSmpStreamBridge::PeakScan(const float* values, size_t n, int32_t bits, double& scale)
{
    // Both start at 0, so an empty or silent input has peak 0.
    float largest = 0.0f, smallest = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        largest = std::max(largest, values[i]);
        smallest = std::min(smallest, values[i]);
    }
    const float peak = largest >= -smallest ? largest : smallest;
    // At 16 bits the scale is 32767, so a peak of -0.5 returns -16383: the sign is kept and the
    // fraction cut.
    scale = std::ldexp(1.0, bits - 1) - 1.0;
    return static_cast<int32_t>(peak * scale);
}

void CSmpStreamBridge::Fill()
{
    m_staging = GetSourceInfo();
    // The source's loop end, counted in values, is taken as the length to read; ReadSource wants
    // frames, hence the division. What the source does not deliver stays zero.
    const size_t n = m_staging.loopEnd > 0 ? static_cast<size_t>(m_staging.loopEnd) : 0;
    const size_t channels = m_staging.channels > 0 ? static_cast<size_t>(m_staging.channels) : 1;
    std::vector<float> buffer(n, 0.0f);
    ReadSource(buffer.data(), n / channels);
    double scale = 0.0;
    const int32_t peak = PeakScan(buffer.data(), n, m_staging.bits, scale);
    for (size_t i = 0; i < n; ++i)
        At(i) = static_cast<int32_t>(buffer[i] * scale);
    SSmpStreamInfo info = m_staging;
    info.peak = peak;
    info.peakSample = peak;
    SetInfo(info);
}

} // namespace Kolm::Codec
