#include "framework/protocol/filetransfer/recordpool.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>

// Under a memory sanitizer every record keeps an allocation of its own,
// which the sanitizer watches. The thread sanitizer keeps the pool: what it
// checks is the pool's own locking, between the thread that makes blocks
// ready and those that make and free records.
#if defined(__SANITIZE_ADDRESS__)
#define ORVANNE_RECORD_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define ORVANNE_RECORD_POOL 0
#endif
#endif
#ifndef ORVANNE_RECORD_POOL
#define ORVANNE_RECORD_POOL 1
#endif

namespace Kolm::Protocol::FileTransfer::RecordPool {

#if ORVANNE_RECORD_POOL

namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = kLargest / kGrain + 1;

struct SFree
{
    SFree* next;
};

// At the start of each block, which is aligned to its size: an object's
// block is its address rounded down.
struct alignas(64) SBlock
{
    SBlock* prev = nullptr; // in its size's list of blocks with room
    SBlock* next = nullptr;
    bool listed = false;
    std::size_t objectSize = 0;
    std::size_t live = 0;
    SFree* free = nullptr; // objects given back
    char* bump = nullptr;  // never used yet, up to the block's end
};

struct SClass
{
    SBlock* withRoom = nullptr;
};

// Blocks kept ready for the next to be needed, their pages touched: the
// first write to a fresh page costs far more than the write, and a listing
// would pay it for every page of its records in the window's turn.
constexpr std::size_t kReady = 4;

struct SPool
{
    std::mutex lock;
    SClass classes[kClasses];
    std::size_t blocks = 0; // in use
    std::vector<void*> ready;
    std::condition_variable wanted;
    bool preparing = false; // the thread that fills `ready` runs
};

SPool& Pool()
{
    // Never destroyed: records may be freed during the program's exit.
    static SPool* pool = new SPool;
    return *pool;
}

char* BlockEnd(SBlock* block)
{
    return reinterpret_cast<char*>(block) + kBlockSize;
}

bool HasRoom(SBlock* block)
{
    return block->free || std::size_t(BlockEnd(block) - block->bump) >= block->objectSize;
}

void Link(SClass& cls, SBlock* block)
{
    block->prev = nullptr;
    block->next = cls.withRoom;
    if (cls.withRoom)
        cls.withRoom->prev = block;
    cls.withRoom = block;
    block->listed = true;
}

void Unlink(SClass& cls, SBlock* block)
{
    if (block->prev)
        block->prev->next = block->next;
    else
        cls.withRoom = block->next;
    if (block->next)
        block->next->prev = block->prev;
    block->prev = block->next = nullptr;
    block->listed = false;
}

// A block's memory, aligned to its size, or null.
void* MapBlock()
{
    // Twice the size mapped, to cut an aligned block out of it.
    void* raw = mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kBlockSize - 1) & ~(std::uintptr_t(kBlockSize) - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    if (const std::uintptr_t tail = start + 2 * kBlockSize - (aligned + kBlockSize))
        munmap(reinterpret_cast<void*>(aligned + kBlockSize), tail);
    return reinterpret_cast<void*>(aligned);
}

void Touch(void* memory)
{
    constexpr std::size_t kPage = 4096;
    auto* bytes = static_cast<volatile char*>(memory);
    for (std::size_t at = 0; at < kBlockSize; at += kPage)
        bytes[at] = 0;
}

void Prepare(SPool& pool)
{
    std::unique_lock<std::mutex> guard(pool.lock);
    for (;;) {
        pool.wanted.wait(guard, [&pool] { return pool.ready.size() < kReady; });
        guard.unlock();
        void* memory = MapBlock();
        if (memory)
            Touch(memory);
        guard.lock();
        if (!memory) {
            pool.preparing = false;
            return;
        }
        pool.ready.push_back(memory);
    }
}

// Called with the pool locked.
SBlock* MakeBlock(SPool& pool, std::size_t objectSize)
{
    void* memory = nullptr;
    if (!pool.ready.empty()) {
        memory = pool.ready.back();
        pool.ready.pop_back();
    } else {
        memory = MapBlock();
        if (!memory)
            return nullptr;
    }
    if (!pool.preparing) {
        try {
            std::thread(Prepare, std::ref(pool)).detach();
            pool.preparing = true;
        } catch (const std::system_error&) {
            // Without the thread, blocks are made as they are needed.
        }
    }
    pool.wanted.notify_one();
    auto* block = new (memory) SBlock;
    block->objectSize = objectSize;
    block->bump = reinterpret_cast<char*>(block) + sizeof(SBlock);
    return block;
}

} // namespace

void* Allocate(std::size_t size)
{
    if (size > kLargest)
        return ::operator new(size);
    const std::size_t index = (size + kGrain - 1) / kGrain;
    const std::size_t objectSize = index * kGrain;
    SPool& pool = Pool();
    std::lock_guard<std::mutex> guard(pool.lock);
    SClass& cls = pool.classes[index];
    SBlock* block = cls.withRoom;
    if (!block) {
        block = MakeBlock(pool, objectSize);
        if (!block)
            throw std::bad_alloc();
        ++pool.blocks;
        Link(cls, block);
    }
    void* memory;
    if (block->free) {
        memory = block->free;
        block->free = block->free->next;
    } else {
        memory = block->bump;
        block->bump += objectSize;
    }
    ++block->live;
    if (!HasRoom(block))
        Unlink(cls, block);
    return memory;
}

void Release(void* memory, std::size_t size) noexcept
{
    if (!memory)
        return;
    if (size > kLargest) {
        ::operator delete(memory);
        return;
    }
    auto* block =
        reinterpret_cast<SBlock*>(reinterpret_cast<std::uintptr_t>(memory) & ~(std::uintptr_t(kBlockSize) - 1));
    SPool& pool = Pool();
    std::lock_guard<std::mutex> guard(pool.lock);
    SClass& cls = pool.classes[block->objectSize / kGrain];
    auto* object = static_cast<SFree*>(memory);
    object->next = block->free;
    block->free = object;
    --block->live;
    if (!block->listed)
        Link(cls, block);
    // An empty block goes, unless it is the last with room: a list emptied
    // and filled again keeps one. Its touched pages are kept ready for the
    // next block needed, of any size, when fewer are.
    if (block->live == 0 && (block->prev || block->next)) {
        Unlink(cls, block);
        block->~SBlock();
        --pool.blocks;
        if (pool.ready.size() < kReady)
            pool.ready.push_back(block);
        else
            munmap(block, kBlockSize);
    }
}

std::size_t BlockCount()
{
    SPool& pool = Pool();
    std::lock_guard<std::mutex> guard(pool.lock);
    return pool.blocks;
}

bool Enabled()
{
    return true;
}

#else

void* Allocate(std::size_t size)
{
    return ::operator new(size);
}

void Release(void* memory, std::size_t) noexcept
{
    ::operator delete(memory);
}

std::size_t BlockCount()
{
    return 0;
}

bool Enabled()
{
    return false;
}

#endif

} // namespace Kolm::Protocol::FileTransfer::RecordPool
