#pragma once

#include <cstdint>

#include <wx/timer.h>

#include "framework/thread/ithreadhandler.h"

namespace Kolm::Thread {

class CThreadBase;
class CThreadHandler;

// Runs a counted list of jobs on a thread handler, starting a new job as
// soon as one ends, with failure stop, cancel and a grace period.
//
// Threads: every member and every callback below belongs to the
// user-interface thread; only the jobs' DoWork runs on workers, and results
// come back as the handler's events.
//
// A run ends exactly once: with OnAllJobsDone when every job succeeded, or
// with OnFinished after Cancel or a start failure (never both). OnFinished
// comes 50 ms after the last running job has ended, or 5000 ms after the
// stop at the latest; jobs that end after that are not reported any more.
// The owner may destroy the object from inside any callback.
// The settle and grace timer is a member, not a base: a base timer's
// virtual Start would be hidden by every runner's own Start.
class CMultiThreadBase : public IThreadHandler
{
public:
    static constexpr int GraceMs = 5000;
    static constexpr int SettleMs = 50;

    CMultiThreadBase();
    // Stops the timer (a pending OnFinished is dropped) and deletes the
    // handler, which asks jobs still running to stop and lets them end.
    ~CMultiThreadBase() override;

    CMultiThreadBase(const CMultiThreadBase&) = delete;
    CMultiThreadBase& operator=(const CMultiThreadBase&) = delete;

    // Prepares a run of `jobCount` jobs on a handler limited to the
    // processor count (`maxThreads` overrides that limit, 0 = processors).
    void Init(int jobCount, int maxThreads = 0);

    // Starts as many jobs as the handler allows; false after a start failure
    // (the run is then stopped with the result -1). A run of zero jobs ends
    // with OnAllJobsDone from the event loop.
    bool StartJobs();

    // Stops the run: no job starts afterwards, running jobs are asked to
    // stop, and OnFinished(result) ends the run. The first stop's result is
    // kept; later calls change nothing.
    void Cancel(int32_t result);

    int GetStartedCount() const { return m_started; }
    int GetFinishedCount() const { return m_finished; }
    const CThreadHandler* GetHandler() const { return m_handler; }

protected:
    // A new job object for job `index` (0 <= index < job count).
    virtual CThreadBase* CreateJob(int index) = 0;
    // A job ended with result 0.
    virtual void OnJobDone(CThreadBase* thread) = 0;
    // The last job ended with result 0 and the run was not stopped.
    virtual void OnAllJobsDone() = 0;
    // A job ended with a non-zero result; no further job is started for it.
    // Users normally call Cancel with the job's result from here. The
    // returned value is not used by the framework.
    virtual bool OnJobFailed(CThreadBase* thread) = 0;
    // The run ended after Cancel or after a start failure.
    virtual void OnFinished(int32_t result) = 0;

private:
    class CEndTimer : public wxTimer
    {
    public:
        explicit CEndTimer(CMultiThreadBase& owner) : m_owner(owner) {}
        void Notify() override { m_owner.OnEndTimer(); }

    private:
        CMultiThreadBase& m_owner;
    };

    // The run's end, from the settle or grace timer.
    void OnEndTimer();
    void OnThreadFinished(int32_t result, CThreadBase* thread) override;
    void OnAllThreadsFinished() override;

    // Starts one job; false when the handler refused it.
    bool StartOne();
    void StopRun(int32_t result);

    CEndTimer m_timer{*this};
    CThreadHandler* m_handler = nullptr;
    int m_jobCount = 0;
    int m_started = 0;
    int m_finished = 0;
    bool m_startFailed = false;
    int32_t m_result = 0;
    bool m_stopped = false;
    bool m_ended = false;
    // Points at a local of the callback in progress, so that an owner that
    // destroys this object from a callback is noticed.
    bool* m_destroyed = nullptr;
};

} // namespace Kolm::Thread
