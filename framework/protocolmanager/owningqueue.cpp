/*
 * Holds raw entry pointers that belong to the queue until PopFront hands one out; what remains is
 * deleted on Clear, on move assignment and on destruction.
 */
#include "framework/protocolmanager/owningqueue.h"

#include <utility>

#include "framework/protocolmanager/queueentry.h"

namespace Kolm::ProtocolManager {

OwningQueue::OwningQueue(OwningQueue&& other) noexcept : m_entries(std::move(other.m_entries))
{
    // A moved-from deque is not guaranteed to be empty, and a leftover pointer would be deleted by
    // both queues.
    other.m_entries.clear();
}

OwningQueue& OwningQueue::operator=(OwningQueue&& other) noexcept
{
    if (this != &other) {
        Clear();
        m_entries = std::move(other.m_entries);
        other.m_entries.clear();
    }
    return *this;
}

OwningQueue::~OwningQueue()
{
    Clear();
}

void OwningQueue::PushBack(CQueueEntry* entry)
{
    // Null is dropped, so the count covers real entries.
    if (entry)
        m_entries.push_back(entry);
}

CQueueEntry* OwningQueue::PopFront()
{
    CQueueEntry* entry = m_entries.front();
    m_entries.pop_front();
    return entry;
}

void OwningQueue::Clear()
{
    // An entry's destructor must not see itself still queued.
    std::deque<CQueueEntry*> entries;
    entries.swap(m_entries);
    for (CQueueEntry* entry : entries)
        delete entry;
}

} // namespace Kolm::ProtocolManager
