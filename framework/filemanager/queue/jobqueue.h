#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "framework/filemanager/queue/entry.h"
#include "framework/filemanager/queue/iprogress.h"

namespace Kolm::FileManager {

// The file manager's queue of jobs (front = next job), or the temporary list
// of a job batch (without progress accounting). Every job that enters or
// leaves is told to the progress accounting.
class CJobQueue
{
public:
    using JobPtr = std::unique_ptr<Queue::CEntry>;

    explicit CJobQueue(Queue::IProgress* progress = nullptr);
    ~CJobQueue();
    CJobQueue(const CJobQueue&) = delete;
    CJobQueue& operator=(const CJobQueue&) = delete;

    void PushBack(JobPtr job);
    void PushFront(JobPtr job);
    // Takes the head job out (it is about to run) and notes its type and
    // partition.
    JobPtr PopFront();
    // The head job; the queue must not be empty.
    Queue::CEntry& Front() const { return *m_jobs.front(); }
    Queue::CEntry* GetAt(size_t index) const { return index < m_jobs.size() ? m_jobs[index].get() : nullptr; }
    size_t GetCount() const { return m_jobs.size(); }
    // Puts the job before the first queued job of the type and of the job's
    // partition; false (and the job is deleted) when there is none.
    bool InsertBefore(int type, JobPtr& job);
    bool InsertBeforeEnd(JobPtr& job) { return InsertBefore(Queue::JobEnd, job); }
    // Before the partition's state job, else before its state-and-list job.
    bool InsertBeforePartState(JobPtr& job);
    // The jobs of one partition, in order, where InsertBeforePartState would
    // put each in turn, with one look through the queue for them all; false
    // (and the jobs stay in the list) when the partition has no state job.
    // A state or end job in the list must go alone: it may become the place
    // of the jobs after it.
    bool InsertBeforePartState(std::vector<JobPtr>& jobs);
    // The first job with the identity, or null.
    Queue::CEntry* Find(const SFileId& id) const;
    // The first job of the type with the identity, or null.
    Queue::CEntry* Find(int type, const SFileId& id) const;
    // Deletes the job (it leaves without having run); false when absent.
    bool Remove(const Queue::CEntry* job);
    // Hands every job over, in order, emptying this list.
    std::vector<JobPtr> TakeAll();
    bool IsEmpty() const { return m_jobs.empty(); }
    void Clear();

    int GetLastType() const { return m_lastType; }
    int GetLastPartition() const { return m_lastPartition; }
    bool IsStarted() const { return m_started; }
    bool IsRecovery() const { return m_recovery; }
    int GetRecoveryDepth() const { return m_depth; }
    void SetRecovery(int depth)
    {
        m_recovery = true;
        m_depth = depth;
    }
    bool HasDownloads() const { return m_download; }
    void SetDownloads(bool value) { m_download = value; }

private:
    std::deque<JobPtr>::iterator FindFirst(int type, int partition);

    // A deque: the head job leaves as each job runs, and a whole
    // instrument's request queues near 100,000; a vector would move every
    // job behind it each time.
    std::deque<JobPtr> m_jobs;
    int m_lastType = Queue::JobNone;
    int m_lastPartition = -1;
    bool m_started = false;
    bool m_recovery = false;
    bool m_download = false;
    int m_depth = 0;
    Queue::IProgress* m_progress; // not owned
};

} // namespace Kolm::FileManager
