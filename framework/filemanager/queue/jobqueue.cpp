/*
 * Holds the waiting jobs in a deque that owns them and reports arrivals and departures to an
 * optional progress listener. Jobs enter at either end or ahead of a chosen job of their
 * partition, and leave by being popped to run, removed, handed over or cleared. Popping reports
 * the job as run; the other exits report notRun, which also takes a sized job's blocks out of the
 * totals.
 */
#include "framework/filemanager/queue/jobqueue.h"

#include <algorithm>
#include <iterator>

#include "framework/filemanager/queue/jobs.h"

namespace Kolm::FileManager {

namespace Queue {

int32_t BlocksOf(const CEntry& job)
{
    // A cross-cast, since CBlockBase and CEntry are sibling bases of the jobs that carry blocks.
    // Delete jobs carry blocks too, though IsSizedType leaves them out.
    const auto* sized = dynamic_cast<const CBlockBase*>(&job);
    return sized ? sized->GetBlocks() : 0;
}

bool IsSizedType(int type)
{
    return type == JobDownload || type == JobUploadTempFile || type == JobUploadStream || type == JobErase ||
        type == JobFormat;
}

} // namespace Queue

CJobQueue::CJobQueue(Queue::IProgress* progress) : m_progress(progress)
{
    if (m_progress)
        m_progress->Reset();
}

CJobQueue::~CJobQueue()
{
    Clear();
}

void CJobQueue::PushBack(JobPtr job)
{
    // Reported before the move, which leaves job null.
    if (m_progress)
        m_progress->OnJobAdded(*job);
    m_jobs.push_back(std::move(job));
}

void CJobQueue::PushFront(JobPtr job)
{
    if (m_progress)
        m_progress->OnJobAdded(*job);
    m_jobs.push_front(std::move(job));
}

CJobQueue::JobPtr CJobQueue::PopFront()
{
    // The queue must not be empty, as front() is undefined then.
    JobPtr job = std::move(m_jobs.front());
    m_jobs.pop_front();
    if (m_progress)
        m_progress->OnJobRemoved(*job, false);
    m_lastType = job->GetType();
    m_lastPartition = job->GetPartition();
    m_started = true;
    return job;
}

std::deque<CJobQueue::JobPtr>::iterator CJobQueue::FindFirst(int type, int partition)
{
    return std::find_if(m_jobs.begin(), m_jobs.end(),
                        [&](const JobPtr& j) { return j->GetType() == type && j->GetPartition() == partition; });
}

bool CJobQueue::InsertBefore(int type, JobPtr& job)
{
    // When no place is found the job stays with the caller, which lets InsertBeforePartState try a
    // second type.
    const auto it = FindFirst(type, job->GetPartition());
    if (it == m_jobs.end())
        return false;
    if (m_progress)
        m_progress->OnJobAdded(*job);
    m_jobs.insert(it, std::move(job));
    return true;
}

bool CJobQueue::InsertBeforePartState(JobPtr& job)
{
    return InsertBefore(Queue::JobPartState, job) || InsertBefore(Queue::JobPartStateAndFileList, job);
}

bool CJobQueue::InsertBeforePartState(std::vector<JobPtr>& jobs)
{
    if (jobs.empty())
        return true;
    // The first job's partition stands for the whole list.
    const int partition = jobs.front()->GetPartition();
    auto it = FindFirst(Queue::JobPartState, partition);
    if (it == m_jobs.end())
        it = FindFirst(Queue::JobPartStateAndFileList, partition);
    if (it == m_jobs.end())
        return false;
    // This has to precede the insert, which leaves the pointers in the list null.
    if (m_progress)
        for (const JobPtr& j : jobs)
            m_progress->OnJobAdded(*j);
    m_jobs.insert(it, std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
    jobs.clear();
    return true;
}

Queue::CEntry* CJobQueue::Find(const SFileId& id) const
{
    for (const auto& j : m_jobs)
        if (j->GetFileId() == id)
            return j.get();
    return nullptr;
}

Queue::CEntry* CJobQueue::Find(int type, const SFileId& id) const
{
    for (const auto& j : m_jobs)
        if (j->GetType() == type && j->GetFileId() == id)
            return j.get();
    return nullptr;
}

bool CJobQueue::Remove(const Queue::CEntry* job)
{
    for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
        if (it->get() == job) {
            // Reported first, because the erase destroys the job.
            if (m_progress)
                m_progress->OnJobRemoved(**it, true);
            m_jobs.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<CJobQueue::JobPtr> CJobQueue::TakeAll()
{
    std::vector<JobPtr> jobs(std::make_move_iterator(m_jobs.begin()), std::make_move_iterator(m_jobs.end()));
    m_jobs.clear();
    if (m_progress)
        for (const auto& j : jobs)
            m_progress->OnJobRemoved(*j, true);
    return jobs;
}

void CJobQueue::Clear()
{
    while (!m_jobs.empty()) {
        // The job is out of the deque before it is reported, and is destroyed at the end of each
        // turn.
        JobPtr job = std::move(m_jobs.back());
        m_jobs.pop_back();
        if (m_progress)
            m_progress->OnJobRemoved(*job, true);
    }
}

} // namespace Kolm::FileManager
