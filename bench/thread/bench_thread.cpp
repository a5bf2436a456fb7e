// Overhead of the worker-thread framework: no-op jobs through the multi-job
// runner, each on its own thread, with a given thread limit.
//
//   bench_thread [jobs = 10000] [thread limit = 2]
//
// Run it under "taskset -c 0,1" to see it on two cores.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "framework/thread/multithreadbase.h"
#include "framework/thread/threadbase.h"
#include "framework/thread/threadhandler.h"

namespace {

class CNoOpJob : public Kolm::Thread::CThreadBase
{
protected:
    int32_t DoWork() override { return 0; }
};

// Either ending, all jobs done or the run finished, sets ended and releases the loop in main; done
// counts only the jobs reported through OnJobDone.
class CRun : public Kolm::Thread::CMultiThreadBase
{
public:
    bool ended = false;
    int done = 0;

protected:
    Kolm::Thread::CThreadBase* CreateJob(int) override { return new CNoOpJob; }
    void OnJobDone(Kolm::Thread::CThreadBase*) override { ++done; }
    void OnAllJobsDone() override { ended = true; }
    bool OnJobFailed(Kolm::Thread::CThreadBase*) override { return false; }
    void OnFinished(int32_t) override { ended = true; }
};

} // namespace

int main(int argc, char** argv)
{
    const int jobs = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int limit = argc > 2 ? std::atoi(argv[2]) : 2;
    wxInitializer init;
    wxEventLoop loop;
    // main runs its own loop instead of the toolkit's, so it has to name the active one itself.
    wxEventLoopBase::SetActive(&loop);

    CRun run;
    // Taken before Init, so the figure includes setting up the run as well as the jobs.
    const auto start = std::chrono::steady_clock::now();
    run.Init(jobs, limit);
    if (!run.StartJobs()) {
        std::fprintf(stderr, "a job could not be started\n");
        return 1;
    }
    while (!run.ended) {
        // Waits 10 ms at most for an event, so that ended is looked at again even when none comes.
        loop.DispatchTimeout(10);
        wxTheApp->ProcessPendingEvents();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 10000 jobs in 0.5 s print as 50.0 us per job; the limit shown is the handler's own, not the
    // argument.
    std::printf("%d no-op jobs, limit %d (%d processors): %.3f s, %.1f us per job, %d done\n", jobs,
                run.GetHandler()->GetLimit(), wxThread::GetCPUCount(), seconds, seconds * 1e6 / jobs, run.done);
    // The loop is a local of main, so the toolkit must not keep pointing at it.
    wxEventLoopBase::SetActive(nullptr);
    Kolm::Thread::CThreadBase::WaitForWorkers(5000);
    return run.done == jobs ? 0 : 1;
}
