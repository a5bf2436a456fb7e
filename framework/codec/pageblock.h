#pragma once

#include <cstddef>

namespace Kolm::Codec {

// An uninitialised block of memory for the codec's large buffers (payloads,
// decoded strokes, coded output). Fresh memory is what a decode or encode
// mostly costs: a large block is mapped on its own, grows and shrinks
// without moving its bytes, and a caller that is about to fill it whole has
// its pages mapped in one request (Prefault) instead of a fault per page. A
// small block lives on the heap. A mapped block asks for large pages: where
// the system makes them only on request, the first touch of each small page
// cost more than the decoding itself (many times more in a virtual machine,
// measured), and one fault per 2 MiB avoids it; a request that stalls on
// compaction was never slower than the small pages in the same runs.
//
// Threads: one thread at a time.
class CPageBlock
{
public:
    // From this size on a block is mapped on its own.
    static constexpr size_t kMappedFrom = size_t{1} << 20;
    // The step in which a mapped block grows.
    static constexpr size_t kLargePage = size_t{2} << 20;
    // The smallest heap block that Prefault maps at once.
    static constexpr size_t kPrefaultHeapFrom = size_t{64} << 10;

    CPageBlock() = default;
    CPageBlock(const CPageBlock&) = delete;
    CPageBlock& operator=(const CPageBlock&) = delete;
    ~CPageBlock();

    // The block becomes `bytes` long, keeping the bytes it held up to the
    // smaller length; new bytes are not cleared. False (block unchanged)
    // when the memory cannot be had.
    bool Resize(size_t bytes);
    // Maps the block's pages now, in one request (for a block about to be
    // filled whole); a heap block below kPrefaultHeapFrom is left to fault
    // its few pages in.
    void Prefault();
    // Gives back the mapped room beyond the block's length.
    void Trim();
    void Free();
    void Swap(CPageBlock& other);

    void* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    void* m_data = nullptr;
    size_t m_size = 0;
    size_t m_mapped = 0; // bytes mapped (0: on the heap)
};

} // namespace Kolm::Codec
