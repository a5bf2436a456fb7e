#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Kolm::USB {

// Buffers for the bytes of received frames, handed back when the event that
// carried them is gone and taken again for the next frame. A link with one
// request in flight then keeps reusing the same two or three buffers: no
// allocation per frame on the thread that reads, and none freed on the
// thread that handles it (which made the allocator hand memory back to the
// system and take it again, frame after frame).
//
// Threads: Take and Give may be called from any thread.
class CFrameBufferPool
{
public:
    // Buffers kept for reuse; more are freed when given back.
    static constexpr size_t kKept = 8;

    explicit CFrameBufferPool(size_t capacity) : m_capacity(capacity) {}

    // A buffer holding a copy of the bytes.
    std::vector<uint8_t> Take(const uint8_t* data, size_t length);
    // A buffer of `size` bytes, to be filled by its taker: a kept one keeps
    // whatever it held, so that a buffer going round is not cleared each time.
    std::vector<uint8_t> TakeSized(size_t size);
    void Give(std::vector<uint8_t>&& buffer);

private:
    std::vector<uint8_t> TakeKept();

    const size_t m_capacity;
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_free;
};

} // namespace Kolm::USB
