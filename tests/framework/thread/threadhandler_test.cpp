/*
 * Tests a handler that runs a limited number of threads and reports each end to its owner. Jobs
 * held at a door fix how many are running at a given moment. TestLoop then waits until the shared
 * counters or the recording owner show the expected state. Reporting a job and deleting it are
 * waited for separately, since the deletion comes after the callback.
 */
#include "framework/thread/threadhandler.h"

#include <vector>

#include <gtest/gtest.h>

#include "framework/thread/ithreadhandler.h"
#include "testjobs.h"
#include "support/threadloop.h"

using Kolm::Thread::CThreadBase;
using Kolm::Thread::CThreadHandler;

namespace {

// Holds the index by value, because the thread object may be gone by the time a test reads the
// record.
struct SFinished
{
    int32_t result;
    int index;
};

class CRecordingOwner : public Kolm::Thread::IThreadHandler
{
public:
    void OnThreadFinished(int32_t result, CThreadBase* thread) override
    {
        // The thread must still be valid here: read its own data.
        finished.push_back({result, static_cast<CTestJob*>(thread)->Index()});
        // Deletes the handler from inside its own callback. The pointer is cleared afterwards,
        // which prevents a second delete and is also the sign a test waits for.
        if (deleteHandler) {
            delete deleteHandler;
            deleteHandler = nullptr;
        }
    }
    void OnAllThreadsFinished() override { ++allFinished; }

    std::vector<SFinished> finished;
    int allFinished = 0;
    CThreadHandler* deleteHandler = nullptr;
};

// wxThread::GetCPUCount gives -1 when the number is unknown; the expected limit is then 1.
int Processors()
{
    const int cpus = wxThread::GetCPUCount();
    return cpus > 0 ? cpus : 1;
}

} // namespace

// With 8 processors, requests of 0 and -5 both give 8, while 500 is cut to 128. No job is started,
// so the handler needs no owner.
TEST(ThreadHandler, LimitIsRequestedCountOrProcessorsCappedAt128)
{
    struct SCase
    {
        int requested;
        int expected;
        const char* label;
    } const cases[] = {
        {0, std::min(Processors(), 128), "0 means processors"},
        {-5, std::min(Processors(), 128), "negative means processors"},
        {1, 1, "one"},
        {4, 4, "four"},
        {128, 128, "at cap"},
        {500, 128, "capped"},
    };
    for (const SCase& c : cases) {
        CThreadHandler handler(c.requested, nullptr);
        EXPECT_EQ(handler.GetLimit(), c.expected) << c.label;
    }
}

// Fills a handler with blocked threads: it takes exactly its limit, refuses
// the next one (deleting it) and frees every slot again afterwards.
TEST(ThreadHandler, RunsAtMostTheLimitAtOnce)
{
    for (int requested : {0, 500}) {
        SJobStats stats;
        CDoor door;
        CRecordingOwner owner;
        {
            // The inner scope destroys the handler before allFinished is checked, so the check
            // covers its destructor as well.
            CThreadHandler handler(requested, &owner);
            const int limit = handler.GetLimit();
            for (int i = 0; i < limit; ++i) {
                ASSERT_TRUE(handler.CanStart());
                ASSERT_EQ(handler.Start(new CTestJob(stats, i, 0, &door)), 0);
            }
            EXPECT_FALSE(handler.CanStart());
            EXPECT_EQ(handler.Start(new CTestJob(stats, limit, 0, &door)), 2);
            EXPECT_EQ(handler.GetRunningCount(), limit);
            // A job raises ran after updating maxRunning and before it waits at the door. Once ran
            // equals the limit, all jobs are inside their work together, so the maximum must match
            // exactly and does not depend on timing.
            ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.ran == limit; }));
            EXPECT_EQ(stats.maxRunning, limit);

            door.Open();
            ASSERT_TRUE(TestLoop::RunUntil([&] { return int(owner.finished.size()) == limit; }));
            EXPECT_EQ(handler.GetRunningCount(), 0);
            EXPECT_TRUE(handler.CanStart());
            // The refused job plus every finished one are deleted.
            ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.destroyed == limit + 1; }));
        }
        EXPECT_EQ(owner.allFinished, 0) << "no StopAll, no all-finished notice";
    }
}

TEST(ThreadHandler, ReportsResultWithLiveThreadAndDeletesIt)
{
    SJobStats stats;
    CRecordingOwner owner;
    CThreadHandler handler(2, &owner);
    ASSERT_EQ(handler.Start(new CTestJob(stats, 7, 0)), 0);
    ASSERT_EQ(handler.Start(new CTestJob(stats, 8, 2)), 0);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return owner.finished.size() == 2; }));
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.destroyed == 2; }));
    // The two jobs may end in either order, so results are matched by index: job 7 returns 0 and
    // job 8 returns 2.
    for (const SFinished& f : owner.finished)
        EXPECT_EQ(f.result, f.index == 7 ? 0 : 2);
}

TEST(ThreadHandler, FailedStartGivesSlotBackAndDeletesThread)
{
    SJobStats stats;
    CRecordingOwner owner;
    CThreadHandler handler(1, &owner);
    auto* job = new CTestJob(stats, 0);
    job->m_failCreate = true;
    EXPECT_EQ(handler.Start(job), 2);
    // Checked without running the loop: the job must already be deleted when Start returns, as no
    // thread exists to report its end.
    EXPECT_EQ(stats.destroyed, 1);
    EXPECT_EQ(handler.GetRunningCount(), 0);
    EXPECT_TRUE(handler.CanStart());

    // The slot is usable again.
    ASSERT_EQ(handler.Start(new CTestJob(stats, 1)), 0);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return owner.finished.size() == 1; }));
    EXPECT_EQ(owner.finished[0].index, 1);
    // The only slot is free again here, so the 2 comes from the null job and not from the limit.
    EXPECT_EQ(handler.Start(nullptr), 2);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.destroyed == 2; }));
}

TEST(ThreadHandler, StopAllAsksThreadsToStopAndReportsOnceWhenAllEnded)
{
    SJobStats stats;
    CDoor door; // never opened: jobs end only because they are asked to
    CRecordingOwner owner;
    CThreadHandler handler(3, &owner);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(handler.Start(new CTestJob(stats, i, 0, &door)), 0);
    // Waits until all three are inside their work, so that each one meets the stop at the door.
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.ran == 3; }));

    handler.StopAll();
    EXPECT_FALSE(handler.CanStart());
    EXPECT_EQ(handler.Start(new CTestJob(stats, 9)), 2);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return owner.allFinished > 0; }));
    ASSERT_TRUE(TestLoop::RunUntilWorkersEnded());
    // Three started jobs plus the one refused after StopAll. The refused job is deleted but never
    // reported, so finished holds only 3.
    EXPECT_EQ(stats.destroyed, 4);
    EXPECT_EQ(owner.allFinished, 1);
    EXPECT_EQ(owner.finished.size(), 3u);
    EXPECT_EQ(stats.sawStop, 3);
    EXPECT_FALSE(handler.CanStart()) << "stopping is permanent";
}

// Destroying a handler with threads inside their job: they are asked to
// stop, nothing reaches the deleted handler or its owner, and every thread
// object is deleted once its job returns.
TEST(ThreadHandler, DestroyWhileRunningIsSafe)
{
    SJobStats stats;
    CDoor door;
    CRecordingOwner owner;
    auto* handler = new CThreadHandler(4, &owner);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(handler->Start(new CTestJob(stats, i, 0, &door, /*honourStop=*/false)), 0);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.ran == 4; }));
    // The door is still shut and these jobs ignore the stop there, so the delete has to return
    // without waiting for them to end. The counters and the door stay alive on the test's stack
    // until the jobs are done.
    delete handler;

    door.Open();
    ASSERT_TRUE(TestLoop::RunUntilWorkersEnded());
    EXPECT_EQ(stats.destroyed, 4);
    EXPECT_EQ(stats.sawStop, 4);
    EXPECT_TRUE(owner.finished.empty());
    EXPECT_EQ(owner.allFinished, 0);
}

// An owner may delete the handler from its finished callback (another
// thread still running); the rest is released and nothing else is called.
TEST(ThreadHandler, OwnerMayDeleteHandlerInCallback)
{
    SJobStats stats;
    CDoor door;
    CRecordingOwner owner;
    auto* handler = new CThreadHandler(2, &owner);
    owner.deleteHandler = handler;
    ASSERT_EQ(handler->Start(new CTestJob(stats, 0)), 0);
    ASSERT_EQ(handler->Start(new CTestJob(stats, 1, 0, &door, /*honourStop=*/false)), 0);
    // Stopping first makes an all-finished notice due once both jobs end. Job 0 has no door and
    // ends by itself; its callback deletes the handler while job 1 is still held, so neither job
    // 1's result nor that notice may reach the owner.
    handler->StopAll();
    ASSERT_TRUE(TestLoop::RunUntil([&] { return owner.deleteHandler == nullptr; }));
    door.Open();
    ASSERT_TRUE(TestLoop::RunUntilWorkersEnded());
    EXPECT_EQ(stats.destroyed, 2);
    ASSERT_EQ(owner.finished.size(), 1u);
    EXPECT_EQ(owner.finished[0].index, 0);
    EXPECT_EQ(owner.allFinished, 0);
}
