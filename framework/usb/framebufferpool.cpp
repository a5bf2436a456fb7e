/*
 * Recycles byte vectors through a small mutex-guarded stack, so the one given back last is taken
 * first.
 */
#include "framework/usb/framebufferpool.h"

#include <algorithm>

namespace Kolm::USB {

std::vector<uint8_t> CFrameBufferPool::TakeKept()
{
    std::vector<uint8_t> buffer;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_free.empty()) {
        buffer = std::move(m_free.back());
        m_free.pop_back();
    }
    return buffer;
}

std::vector<uint8_t> CFrameBufferPool::TakeSized(size_t size)
{
    std::vector<uint8_t> buffer = TakeKept();
    // Reserving at least m_capacity lets a buffer made for a short frame serve longer ones later:
    // size 40 with capacity 100 reserves 100.
    if (buffer.capacity() < size)
        buffer.reserve(std::max(size, m_capacity));
    buffer.resize(size);
    return buffer;
}

std::vector<uint8_t> CFrameBufferPool::Take(const uint8_t* data, size_t length)
{
    std::vector<uint8_t> buffer = TakeKept();
    if (buffer.capacity() < length)
        buffer.reserve(std::max(length, m_capacity));
    buffer.assign(data, data + length);
    return buffer;
}

void CFrameBufferPool::Give(std::vector<uint8_t>&& buffer)
{
    // A vector without storage would use up a place and save no allocation.
    if (buffer.capacity() == 0)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    // When the pool is full the buffer is not moved from, so it stays with the caller.
    if (m_free.size() < kKept)
        m_free.push_back(std::move(buffer));
}

} // namespace Kolm::USB
