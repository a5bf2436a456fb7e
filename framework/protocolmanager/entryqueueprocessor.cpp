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
    Clear();
}

void EntryQueueProcessor::Clear()
{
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

void EntryQueueProcessor::FailWaiting()
{
    m_failed = true;
    ProcessNext();
}

void EntryQueueProcessor::ProcessNext()
{
    if (m_executing) {
        // The request finished from inside its own Execute; remember it, as
        // no second report will come.
        m_completedWhileExecuting = true;
        return;
    }
    for (;;) {
        m_current.reset();
        if (!m_queue)
            return;
        if (m_queue->IsEmpty()) {
            Clear();
            const int result = m_failed ? IQueueProcessor::BatchFailed
                : m_cancelled           ? IQueueProcessor::BatchCancelled
                                        : IQueueProcessor::BatchDone;
            // Last touch of this object: the processor may delete it.
            m_processor->OnBatchFinished(result);
            return;
        }
        m_current.reset(m_queue->PopFront());
        m_completedWhileExecuting = false;
        m_executing = true;
        const int started = m_current->Execute();
        m_executing = false;
        if (started != 0) {
            m_failed = true;
            const SFailureTexts texts = m_current->GetFailureTexts();
            m_processor->OnEntryFailed(2, texts);
            continue;
        }
        if (m_current->IsComplete() || m_completedWhileExecuting)
            continue;
        return;
    }
}

} // namespace Kolm::ProtocolManager
