#pragma once

#include <memory>

#include "framework/protocolmanager/owningqueue.h"

namespace Kolm::ProtocolManager {

class CQueueEntry;
class IQueueProcessor;

// Runs one batch: starts its entries one at a time, goes straight on past an
// entry that is done at once, and otherwise waits until the protocol manager
// reports the current entry's work done with ProcessNext. An entry that
// cannot start is reported and the batch goes on. GUI thread only.
class EntryQueueProcessor
{
public:
    // Takes the queue; nothing runs until ProcessNext.
    EntryQueueProcessor(OwningQueue queue, IQueueProcessor* processor);
    EntryQueueProcessor(const EntryQueueProcessor&) = delete;
    EntryQueueProcessor& operator=(const EntryQueueProcessor&) = delete;
    // Drops whatever is left without a report. Also safe from inside an
    // entry's Execute or a report of this runner.
    ~EntryQueueProcessor();

    // Starts the batch, and reports the current entry's work done. A report
    // that arrives while the entry's Execute is still running is kept and
    // acted on once Execute has returned, so a completion given from inside
    // the request is never lost.
    void ProcessNext();
    // Both only mark the batch; failed outranks cancelled in the result.
    void Cancel() { m_cancelled = true; }
    void SetFailed() { m_failed = true; }
    // Deletes the current entry and every queued one.
    void Clear();

    // Appends to the running batch (the protocol manager's deferred statuses);
    // false, and the entry deleted, once the batch has ended.
    bool Append(CQueueEntry* entry);

    bool HasEnded() const { return !m_queue; }
    // The entry started last, while the batch runs; null otherwise.
    CQueueEntry* GetCurrent() const { return m_current.get(); }

private:
    // One per ProcessNext on the stack, so that a runner deleted (or
    // cleared) from inside an entry's Execute or a report is not touched
    // again, and the running entry outlives its own Execute.
    struct SGuard
    {
        bool alive = true;
        SGuard* outer = nullptr;
        std::unique_ptr<CQueueEntry> orphan;
    };
    void Run(SGuard& guard);

    std::unique_ptr<OwningQueue> m_queue;
    std::unique_ptr<CQueueEntry> m_current;
    IQueueProcessor* m_processor; // not owned
    bool m_failed = false;
    bool m_cancelled = false;
    bool m_executing = false;
    bool m_completedWhileExecuting = false;
    SGuard* m_guard = nullptr;
};

} // namespace Kolm::ProtocolManager
