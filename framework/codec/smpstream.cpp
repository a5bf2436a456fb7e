#include "framework/codec/smpstream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace Kolm {
namespace Codec {

namespace {

// Below this a buffer is not worth a system call.
constexpr size_t kPrefaultBytes = 64 * 1024;

// Maps the pages of a buffer that is about to be written whole with one
// request, instead of one fault per page as the writes reach them: a
// decoded stroke is fresh memory, and in a virtual machine its page faults
// cost more than the decoding. A kernel without the request leaves the
// pages to be faulted in as before.
void PrefaultForWrite(void* buffer, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    if (bytes < kPrefaultBytes)
        return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return;
    const uintptr_t page = static_cast<uintptr_t>(pageSize);
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(page - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

} // namespace

CSmpStream::~CSmpStream() = default;

CSmpStreamMemory::CSmpStreamMemory() : CSmpStreamMemory(kInitialCapacity) {}

CSmpStreamMemory::CSmpStreamMemory(size_t initialCapacity)
    : m_values(new int32_t[std::max<size_t>(initialCapacity, 1)]), m_capacity(std::max<size_t>(initialCapacity, 1))
{}

CSmpStreamMemory::~CSmpStreamMemory() = default;

void CSmpStreamMemory::MakeRoom(size_t count)
{
    if (count <= m_capacity)
        return;
    size_t cap = m_capacity;
    while (cap < count)
        cap *= 2;
    std::unique_ptr<int32_t[]> grown(new int32_t[cap]);
    if (m_size > 0)
        std::memcpy(grown.get(), m_values.get(), m_size * sizeof(int32_t));
    m_values = std::move(grown);
    m_capacity = cap;
}

void CSmpStreamMemory::Reserve(size_t count)
{
    if (count <= m_capacity)
        return;
    std::unique_ptr<int32_t[]> grown(new int32_t[count]);
    PrefaultForWrite(grown.get(), count * sizeof(int32_t));
    if (m_size > 0)
        std::memcpy(grown.get(), m_values.get(), m_size * sizeof(int32_t));
    m_values = std::move(grown);
    m_capacity = count;
}

void CSmpStreamMemory::ZeroGap(size_t upTo)
{
    if (upTo > m_size)
        std::memset(m_values.get() + m_size, 0, (upTo - m_size) * sizeof(int32_t));
}

int32_t& CSmpStreamMemory::At(size_t i)
{
    MakeRoom(i + 1);
    if (i >= m_size) {
        ZeroGap(i + 1);
        m_size = i + 1;
    }
    return m_values[i];
}

void CSmpStreamMemory::Push(int32_t v)
{
    MakeRoom(m_cursor + 1);
    ZeroGap(m_cursor);
    m_values[m_cursor++] = v;
    m_size = std::max(m_size, m_cursor);
}

void CSmpStreamMemory::Append(const int32_t* values, size_t n)
{
    MakeRoom(m_cursor + n);
    ZeroGap(m_cursor);
    if (n > 0)
        std::memcpy(m_values.get() + m_cursor, values, n * sizeof(int32_t));
    m_cursor += n;
    m_size = std::max(m_size, m_cursor);
}

void CSmpStreamMemory::StoreAt(size_t i, const int32_t* values, size_t n)
{
    MakeRoom(i + n);
    ZeroGap(i);
    if (n > 0)
        std::memcpy(m_values.get() + i, values, n * sizeof(int32_t));
    m_size = std::max(m_size, i + n);
}

size_t CSmpStreamMemory::LoadAt(int32_t* dst, size_t n, size_t i) const
{
    if (i >= m_size)
        return 0;
    const size_t count = std::min(n, m_size - i);
    std::memcpy(dst, m_values.get() + i, count * sizeof(int32_t));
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
    const size_t cap = std::max<size_t>(m_size, 1);
    if (cap == m_capacity)
        return;
    std::unique_ptr<int32_t[]> fitted(new int32_t[cap]);
    if (m_size > 0)
        std::memcpy(fitted.get(), m_values.get(), m_size * sizeof(int32_t));
    m_values = std::move(fitted);
    m_capacity = cap;
}

int32_t* CSmpStreamMemory::Data(size_t i)
{
    MakeRoom(i + 1);
    ZeroGap(i + 1);
    return m_values.get() + i;
}

CSmpStreamBridge::~CSmpStreamBridge() = default;

int32_t CSmpStreamBridge::PeakScan(const float* values, size_t n, int32_t bits, double& scale)
{
    float largest = 0.0f, smallest = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        largest = std::max(largest, values[i]);
        smallest = std::min(smallest, values[i]);
    }
    const float peak = largest >= -smallest ? largest : smallest;
    scale = std::ldexp(1.0, bits - 1) - 1.0;
    return static_cast<int32_t>(peak * scale);
}

void CSmpStreamBridge::Fill()
{
    m_staging = GetSourceInfo();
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

} // namespace Codec
} // namespace Kolm
