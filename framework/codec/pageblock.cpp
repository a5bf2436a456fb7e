#include "framework/codec/pageblock.h"

#include <algorithm>
#include <utility>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace Kolm::Codec {

namespace {

size_t RoundUp(size_t n, size_t unit)
{
    return (n + unit - 1) / unit * unit;
}

// A mapping of `bytes` (a multiple of kLargePage) starting on a multiple
// of it.
void* MapAligned(size_t bytes)
{
    const size_t span = bytes + CPageBlock::kLargePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = RoundUp(start, CPageBlock::kLargePage);
    if (aligned > start)
        munmap(raw, aligned - start);
    const uintptr_t end = aligned + bytes;
    if (start + span > end)
        munmap(reinterpret_cast<void*>(end), start + span - end);
#ifdef MADV_HUGEPAGE
    // A hint: without large pages the block works the same.
    (void)madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

} // namespace

CPageBlock::~CPageBlock()
{
    Free();
}

void CPageBlock::Free()
{
    if (m_mapped != 0)
        munmap(m_data, m_mapped);
    else
        std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_mapped = 0;
}

void CPageBlock::Swap(CPageBlock& other)
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_mapped, other.m_mapped);
}

void CPageBlock::Prefault()
{
#ifdef MADV_POPULATE_WRITE
    // One request maps every page instead of a fault per page as the writes
    // reach them; a kernel without it leaves the pages to be faulted in.
    if (m_mapped != 0) {
        (void)madvise(m_data, std::min(m_mapped, RoundUp(m_size, 4096)), MADV_POPULATE_WRITE);
        return;
    }
    // On the heap, the whole pages inside the block only: populating never
    // changes a byte, but a neighbour's page is not ours to commit. A fresh
    // worker-thread arena faulted each page of a stroke's coded blocks in
    // on its first write (most of an encode's page faults, measured).
    if (m_size < kPrefaultHeapFrom)
        return;
    const uintptr_t start = RoundUp(reinterpret_cast<uintptr_t>(m_data), 4096);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(m_data) + m_size) / 4096 * 4096;
    if (end > start)
        (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

void CPageBlock::Trim()
{
    if (m_mapped == 0)
        return;
    const size_t want = RoundUp(std::max<size_t>(m_size, 1), 4096);
    if (want >= m_mapped)
        return;
    void* cut = mremap(m_data, m_mapped, want, 0);
    if (cut != MAP_FAILED)
        m_mapped = want;
}

bool CPageBlock::Resize(size_t bytes)
{
    if (bytes == m_size)
        return true;
    if (m_mapped != 0) {
        if (bytes > m_size && bytes <= m_mapped) {
            m_size = bytes;
            return true;
        }
        // Steps of kLargePage while it grows; page by page when it is cut
        // to what it holds.
        const size_t want = bytes > m_mapped ? RoundUp(bytes, kLargePage) : RoundUp(std::max<size_t>(bytes, 1), 4096);
        if (want != m_mapped) {
            void* moved = mremap(m_data, m_mapped, want, MREMAP_MAYMOVE);
            if (moved == MAP_FAILED)
                return bytes <= m_mapped ? (m_size = bytes, true) : false;
            m_data = moved;
            m_mapped = want;
        }
        m_size = bytes;
        return true;
    }
    if (bytes >= kMappedFrom) {
        const size_t want = RoundUp(bytes, kLargePage);
        void* block = MapAligned(want);
        if (block == nullptr)
            return false;
        if (m_size > 0)
            std::memcpy(block, m_data, m_size);
        std::free(m_data);
        m_data = block;
        m_mapped = want;
        m_size = bytes;
        return true;
    }
    void* grown = std::realloc(m_data, std::max<size_t>(bytes, 1));
    if (grown == nullptr)
        return false;
    m_data = grown;
    m_size = bytes;
    return true;
}

} // namespace Kolm::Codec
