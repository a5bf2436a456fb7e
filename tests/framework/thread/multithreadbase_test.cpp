#include "framework/thread/multithreadbase.h"

#include <chrono>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "framework/thread/threadhandler.h"
#include "testjobs.h"
#include "support/threadloop.h"

using Kolm::Thread::CMultiThreadBase;
using Kolm::Thread::CThreadBase;
using Clock = std::chrono::steady_clock;

namespace {

long MsSince(Clock::time_point t)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A run whose jobs and callbacks are scripted by the test.
class CRun : public CMultiThreadBase
{
public:
    // Jobs use the stats and the door, which therefore outlive the run.
    CRun(SJobStats& s, CDoor& d) : stats(s), door(d) {}

    SJobStats& stats;
    CDoor& door;
    std::function<int32_t(int)> resultOf = [](int) { return 0; };
    std::function<bool(int)> blocks = [](int) { return false; };
    std::function<bool(int)> failsToStart = [](int) { return false; };
    bool honourStop = true;
    bool cancelOnFailure = true;
    bool deleteSelfWhenDone = false;
    bool* deleted = nullptr;

    std::vector<int> created;
    std::vector<int> finishedAtCreate; // jobs done when each job was created
    std::vector<int> done;
    std::vector<int> failed;
    int allDone = 0;
    std::vector<int32_t> stopResults;
    Clock::time_point lastJobEnded;
    Clock::time_point endedAt;

    ~CRun() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }

    bool Ended() const { return allDone + int(stopResults.size()) > 0; }

protected:
    CThreadBase* CreateJob(int index) override
    {
        created.push_back(index);
        finishedAtCreate.push_back(GetFinishedCount());
        auto* job = new CTestJob(stats, index, resultOf(index), blocks(index) ? &door : nullptr, honourStop);
        job->m_failCreate = failsToStart(index);
        return job;
    }
    void OnJobDone(CThreadBase* thread) override
    {
        lastJobEnded = Clock::now();
        done.push_back(static_cast<CTestJob*>(thread)->Index());
    }
    void OnAllJobsDone() override
    {
        ++allDone;
        endedAt = Clock::now();
        if (deleteSelfWhenDone)
            delete this;
    }
    bool OnJobFailed(CThreadBase* thread) override
    {
        lastJobEnded = Clock::now();
        failed.push_back(static_cast<CTestJob*>(thread)->Index());
        if (cancelOnFailure)
            Cancel(resultOf(static_cast<CTestJob*>(thread)->Index()));
        return true;
    }
    void OnFinished(int32_t result) override
    {
        stopResults.push_back(result);
        endedAt = Clock::now();
        if (deleteSelfWhenDone)
            delete this;
    }
};

} // namespace

TEST(MultiThreadBase, TenJobsOnFourThreadsStartInOrderAndEndWithAllJobsDone)
{
    SJobStats stats;
    CDoor door;
    CRun run(stats, door);
    run.Init(10, 4);
    EXPECT_TRUE(run.StartJobs());
    EXPECT_EQ(run.GetStartedCount(), 4);

    ASSERT_TRUE(TestLoop::RunUntil([&] { return run.Ended(); }));
    ASSERT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_EQ(run.allDone, 1);
    EXPECT_TRUE(run.stopResults.empty());
    EXPECT_EQ(run.done.size(), 10u);
    EXPECT_LE(stats.maxRunning, 4);
    ASSERT_EQ(run.created.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(run.created[i], i);
        // The first four start at once, each later one only after a job ended.
        EXPECT_EQ(run.finishedAtCreate[i], i < 4 ? 0 : i - 3) << "job " << i;
    }
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.destroyed == 10; }));
}

TEST(MultiThreadBase, ZeroJobsStillEndWithAllJobsDone)
{
    SJobStats stats;
    CDoor door;
    CRun run(stats, door);
    run.Init(0);
    EXPECT_TRUE(run.StartJobs());
    EXPECT_EQ(run.allDone, 0) << "reported from the event loop, not inside StartJobs";
    ASSERT_TRUE(TestLoop::RunUntil([&] { return run.Ended(); }));
    ASSERT_TRUE(TestLoop::RunPast(CMultiThreadBase::SettleMs));
    EXPECT_EQ(run.allDone, 1);
    EXPECT_TRUE(run.stopResults.empty());
}

// Job 1 fails while jobs 0 and 2 are still blocked; the failure cancels the
// run with the job's result. No job starts after that, the blocked jobs are
// asked to stop, and OnFinished alone ends the run 50 ms after the last of
// them has ended.
TEST(MultiThreadBase, FailedJobCancelsRunAndFinishesAfterLastJob)
{
    SJobStats stats;
    CDoor door;
    CRun run(stats, door);
    run.resultOf = [](int i) { return i == 1 ? 2 : 0; };
    run.blocks = [](int i) { return i != 1; };
    run.Init(6, 3);
    ASSERT_TRUE(run.StartJobs());

    ASSERT_TRUE(TestLoop::RunUntil([&] { return run.Ended(); }));
    const long settle =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(run.endedAt - run.lastJobEnded).count());
    ASSERT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_EQ(run.stopResults, std::vector<int32_t>{2});
    EXPECT_EQ(run.allDone, 0);
    EXPECT_EQ(run.failed, std::vector<int>{1});
    EXPECT_EQ(run.created, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(stats.sawStop, 2);
    EXPECT_GE(settle, 45);
    EXPECT_LT(settle, 2000);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.destroyed == 3; }));
}

// A cancel from outside while jobs run, after which every job succeeds: the
// run still ends with OnFinished alone, and a second cancel changes nothing.
TEST(MultiThreadBase, CancelledRunNeverEndsWithAllJobsDone)
{
    SJobStats stats;
    CDoor door;
    CRun run(stats, door);
    run.blocks = [](int) { return true; };
    run.honourStop = false;
    run.Init(3, 3);
    ASSERT_TRUE(run.StartJobs());
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.ran == 3; }));

    run.Cancel(7);
    run.Cancel(9);
    door.Open();
    ASSERT_TRUE(TestLoop::RunUntil([&] { return run.Ended(); }));
    ASSERT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_EQ(run.stopResults, std::vector<int32_t>{7});
    EXPECT_EQ(run.allDone, 0);
    EXPECT_EQ(run.done.size(), 3u);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.destroyed == 3; }));
}

// A job that ignores the stop: OnFinished comes after the 5000 ms grace, and
// the job's late end is not reported any more.
TEST(MultiThreadBase, CancelWithHungJobFinishesAfterGracePeriod)
{
    SJobStats stats;
    CDoor door;
    CRun run(stats, door);
    run.blocks = [](int) { return true; };
    run.honourStop = false;
    run.Init(1, 1);
    ASSERT_TRUE(run.StartJobs());
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.ran == 1; }));

    const auto cancelled = Clock::now();
    run.Cancel(3);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return run.Ended(); }));
    const long waited = MsSince(cancelled);
    EXPECT_GE(waited, 4950);
    EXPECT_LT(waited, 6500);
    EXPECT_EQ(run.stopResults, std::vector<int32_t>{3});

    door.Open();
    ASSERT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_EQ(stats.destroyed, 1);
    EXPECT_TRUE(run.done.empty());
    EXPECT_EQ(run.allDone, 0);
    EXPECT_EQ(run.stopResults.size(), 1u);
}

// Job 2 cannot be started: StartJobs gives false, the run is stopped with -1
// and the two running jobs are asked to stop.
TEST(MultiThreadBase, StartFailureStopsRunWithMinusOne)
{
    SJobStats stats;
    CDoor door;
    CRun run(stats, door);
    run.blocks = [](int) { return true; };
    run.failsToStart = [](int i) { return i == 2; };
    run.Init(5, 4);
    EXPECT_FALSE(run.StartJobs());
    EXPECT_EQ(run.GetStartedCount(), 2);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return run.Ended(); }));
    ASSERT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_EQ(run.stopResults, std::vector<int32_t>{-1});
    EXPECT_EQ(run.allDone, 0);
    EXPECT_EQ(run.created, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(stats.sawStop, 2);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.destroyed == 3; }));
}

TEST(MultiThreadBase, CancelWithoutRunReportsFinished)
{
    SJobStats stats;
    CDoor door;
    CRun run(stats, door);
    run.Cancel(4);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return run.Ended(); }));
    ASSERT_TRUE(TestLoop::RunPast(CMultiThreadBase::SettleMs));
    EXPECT_EQ(run.stopResults, std::vector<int32_t>{4});
}

// Destroying a run while jobs are inside their work, and a run deleting
// itself from OnAllJobsDone: no callback reaches the deleted object, and all
// job objects are deleted once their work returns.
TEST(MultiThreadBase, DestroyingRunIsSafe)
{
    SJobStats stats;
    CDoor door;
    bool deleted = false;
    auto* run = new CRun(stats, door);
    run->deleted = &deleted;
    run->blocks = [](int) { return true; };
    run->honourStop = false;
    run->Init(4, 2);
    ASSERT_TRUE(run->StartJobs());
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.ran == 2; }));
    delete run;
    door.Open();
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats.destroyed == 2; }));
    EXPECT_EQ(stats.ran, 2) << "no job starts after the run is gone";
    ASSERT_TRUE(TestLoop::RunUntilSettled());

    SJobStats stats2;
    CDoor door2;
    bool deleted2 = false;
    auto* run2 = new CRun(stats2, door2);
    run2->deleted = &deleted2;
    run2->deleteSelfWhenDone = true;
    run2->Init(3, 2);
    ASSERT_TRUE(run2->StartJobs());
    ASSERT_TRUE(TestLoop::RunUntil([&] { return deleted2; }));
    ASSERT_TRUE(TestLoop::RunUntil([&] { return stats2.destroyed == 3; }));
    ASSERT_TRUE(TestLoop::RunUntilSettled());

    // Deleting itself from the end reported by its timer: a run of zero jobs
    // and a cancelled run.
    for (bool cancel : {false, true}) {
        SJobStats stats3;
        CDoor door3;
        bool deleted3 = false;
        auto* run3 = new CRun(stats3, door3);
        run3->deleted = &deleted3;
        run3->deleteSelfWhenDone = true;
        run3->Init(cancel ? 2 : 0, 2);
        ASSERT_TRUE(run3->StartJobs());
        if (cancel)
            run3->Cancel(5);
        ASSERT_TRUE(TestLoop::RunUntil([&] { return deleted3; })) << cancel;
        ASSERT_TRUE(TestLoop::RunUntil([&] { return stats3.destroyed == (cancel ? 2 : 0); }));
        ASSERT_TRUE(TestLoop::RunUntilSettled());
    }
}
