#pragma once

#include <cstddef>
#include <deque>

namespace Kolm::ProtocolManager {

class CQueueEntry;

// The entries of a batch not yet started, in order. Owns them.
class OwningQueue
{
public:
    OwningQueue() = default;
    OwningQueue(OwningQueue&& other) noexcept;
    OwningQueue& operator=(OwningQueue&& other) noexcept;
    OwningQueue(const OwningQueue&) = delete;
    OwningQueue& operator=(const OwningQueue&) = delete;
    ~OwningQueue();

    // Takes ownership.
    void PushBack(CQueueEntry* entry);
    // Only on a queue that is not empty; the caller owns the entry.
    CQueueEntry* PopFront();
    bool IsEmpty() const { return m_entries.empty(); }
    std::size_t GetCount() const { return m_entries.size(); }
    // The entry at index, still owned by the queue.
    CQueueEntry* At(std::size_t index) const { return m_entries[index]; }
    // Deletes every entry still queued.
    void Clear();

private:
    std::deque<CQueueEntry*> m_entries;
};

} // namespace Kolm::ProtocolManager
