/*
 * Works through a counted list of jobs, several at a time. StartJobs fills the handler's free
 * places, and a job that succeeds makes room for the next until the last one ends the run. A stop
 * goes through StopRun instead, which leaves the end to the timer. Init must come first, and
 * m_ended keeps the end from being reported twice.
 */
#include "framework/thread/multithreadbase.h"

#include "framework/thread/threadbase.h"
#include "framework/thread/threadhandler.h"

namespace Kolm::Thread {

CMultiThreadBase::CMultiThreadBase() = default;

CMultiThreadBase::~CMultiThreadBase()
{
    // OnThreadFinished may be further up the stack; the flag tells it not to touch members any
    // more.
    if (m_destroyed != nullptr)
        *m_destroyed = true;
    m_timer.Stop();
    delete m_handler;
}

void CMultiThreadBase::Init(int jobCount, int maxThreads)
{
    m_timer.Stop();
    delete m_handler;
    m_handler = new CThreadHandler(maxThreads, this);
    m_jobCount = jobCount > 0 ? jobCount : 0;
    m_started = 0;
    m_finished = 0;
    m_startFailed = false;
    m_result = 0;
    m_stopped = false;
    m_ended = false;
}

bool CMultiThreadBase::StartOne()
{
    CThreadBase* job = CreateJob(m_started);
    if (m_handler->Start(job) != 0) {
        m_startFailed = true;
        StopRun(-1);
        return false;
    }
    ++m_started;
    return true;
}

bool CMultiThreadBase::StartJobs()
{
    if (m_handler == nullptr || m_stopped)
        return !m_startFailed;
    if (m_jobCount == 0) {
        // Nothing to run; end from the event loop so that the caller sees
        // StartJobs return before the run's end is reported.
        m_timer.StartOnce(0);
        return true;
    }
    // With 10 jobs and a limit of 4, jobs 0 to 3 start here and the other six follow from
    // OnThreadFinished.
    while (m_started < m_jobCount && m_handler->CanStart()) {
        if (!StartOne())
            return false;
    }
    return true;
}

void CMultiThreadBase::Cancel(int32_t result)
{
    StopRun(result);
}

void CMultiThreadBase::StopRun(int32_t result)
{
    if (m_stopped || m_ended)
        return;
    m_stopped = true;
    m_result = result;
    if (m_handler == nullptr || m_handler->GetRunningCount() == 0) {
        // Nothing runs that could still report: settle at once.
        if (m_handler != nullptr)
            m_handler->StopAll();
        m_timer.StartOnce(SettleMs);
        return;
    }
    m_handler->StopAll();
    // The longest wait; OnAllThreadsFinished cuts it to SettleMs once the last job has ended.
    m_timer.StartOnce(GraceMs);
}

void CMultiThreadBase::OnThreadFinished(int32_t result, CThreadBase* thread)
{
    if (m_ended)
        return;
    ++m_finished;
    if (result != 0) {
        OnJobFailed(thread);
        return;
    }

    bool destroyed = false;
    // Callbacks can nest if OnJobDone runs an event loop, so the outer flag is saved and, on
    // destruction, set as well.
    bool* outer = m_destroyed;
    m_destroyed = &destroyed;
    OnJobDone(thread);
    if (destroyed) {
        if (outer != nullptr)
            *outer = true;
        return;
    }
    m_destroyed = outer;

    // A stopped run ends with OnFinished alone.
    if (m_stopped || m_ended)
        return;
    if (m_finished < m_jobCount) {
        if (m_started < m_jobCount && m_handler->CanStart())
            StartOne();
        return;
    }
    m_ended = true;
    OnAllJobsDone();
}

void CMultiThreadBase::OnAllThreadsFinished()
{
    if (m_timer.IsRunning())
        m_timer.StartOnce(SettleMs);
}

void CMultiThreadBase::OnEndTimer()
{
    if (m_ended)
        return;
    m_ended = true;
    // Without a stop, only the zero-job run of StartJobs gets here.
    if (m_stopped)
        OnFinished(m_result);
    else
        OnAllJobsDone();
}

} // namespace Kolm::Thread
