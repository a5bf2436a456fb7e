#include "framework/protocolmanager/entryqueueprocessor.h"

#include <utility>

#include "framework/protocolmanager/iqueueprocessor.h"
#include "framework/protocolmanager/queueentry.h"

namespace Kolm::ProtocolManager {

EntryQueueProcessor::EntryQueueProcessor(OwningQueue queue, IQueueProcessor* processor)
    : m_queue(std::make_unique<OwningQueue>(std::move(queue))), m_processor(processor)
{}

EntryQueueProcessor::~EntryQueueProcessor()
{
    // Deleted from inside a call this runner made (a disconnect during a
    // request, say): the calls still on the stack must not touch it again.
    for (SGuard* guard = m_guard; guard; guard = guard->outer)
        guard->alive = false;
    Clear();
}

void EntryQueueProcessor::Clear()
{
    // An entry whose Execute is still running is deleted once it returns.
    if (m_executing && m_guard)
        m_guard->orphan = std::move(m_current);
    m_current.reset();
    m_queue.reset();
}

bool EntryQueueProcessor::Append(CQueueEntry* entry)
{
    if (!m_queue) {
        delete entry;
        return false;
    }
    m_queue->PushBack(entry);
    return true;
}

void EntryQueueProcessor::ProcessNext()
{
    if (m_executing) {
        // The request finished from inside its own Execute; remember it, as
        // no second report will come.
        m_completedWhileExecuting = true;
        return;
    }
    SGuard guard;
    guard.outer = m_guard;
    m_guard = &guard;
    Run(guard);
    if (guard.alive)
        m_guard = guard.outer;
}

void EntryQueueProcessor::Run(SGuard& guard)
{
    for (;;) {
        m_current.reset();
        if (!m_queue)
            return;
        if (m_queue->IsEmpty()) {
            Clear();
            const int result = m_failed ? IQueueProcessor::BatchFailed
                : m_cancelled           ? IQueueProcessor::BatchCancelled
                                        : IQueueProcessor::BatchDone;
            m_guard = guard.outer;
            guard.alive = false;
            // Last touch of this object: the processor may delete it.
            m_processor->OnBatchFinished(result);
            return;
        }
        m_current.reset(m_queue->PopFront());
        m_completedWhileExecuting = false;
        m_executing = true;
        const int started = m_current->Execute();
        if (!guard.alive)
            return;
        m_executing = false;
        if (!m_current)
            return; // the batch was dropped from inside the request
        if (started != 0) {
            m_failed = true;
            const SFailureTexts texts = m_current->GetFailureTexts();
            m_processor->OnEntryFailed(2, texts);
            if (!guard.alive)
                return;
            continue;
        }
        if (m_current->IsComplete() || m_completedWhileExecuting)
            continue;
        return;
    }
}

} // namespace Kolm::ProtocolManager
