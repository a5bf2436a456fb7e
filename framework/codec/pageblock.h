#pragma once

#include <cstddef>

namespace Kolm {
namespace Codec {

// An uninitialised block of memory for the codec's large buffers (payloads,
// decoded strokes, coded output). Large blocks are mapped on their own,
// aligned to and asking for the processor's large pages: fresh memory is
// what a decode or encode mostly costs, and one large page is mapped in the
// time a few small ones take. Such a block grows and shrinks without moving
// its bytes; a small block lives on the heap. Where large pages are not to
// be had the block simply gets small ones.
//
// Threads: one thread at a time.
class CPageBlock
{
public:
    // From this size on a block is mapped on its own.
    static constexpr size_t kMappedFrom = size_t{1} << 20;
    static constexpr size_t kLargePage = size_t{2} << 20;

    CPageBlock() = default;
    CPageBlock(const CPageBlock&) = delete;
    CPageBlock& operator=(const CPageBlock&) = delete;
    ~CPageBlock();

    // The block becomes `bytes` long, keeping the bytes it held up to the
    // smaller length; new bytes are not cleared. False (block unchanged)
    // when the memory cannot be had.
    bool Resize(size_t bytes);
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

} // namespace Codec
} // namespace Kolm
