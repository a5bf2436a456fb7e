// The progress accounting: job counts, block work, rate estimates.

#include <gtest/gtest.h>

#include <cfloat>

#include "framework/filemanager/queue/jobqueue.h"
#include "framework/filemanager/queue/jobs.h"
#include "framework/filemanager/queue/progress.h"
#include "framework/protocol/filetransfer/recordpool.h"

namespace FM = Kolm::FileManager;
namespace Q = Kolm::FileManager::Queue;
using FM::SFileId;

TEST(QueueProgress, WithoutSizedWorkTheQueueCountsJobs)
{
    Q::CProgress progress;
    // No job at all: no division by zero.
    EXPECT_EQ(progress.GetQueueProgress(0).queuePercent, 0.0);
    FM::CJobQueue queue(&progress);
    queue.PushBack(std::make_unique<Q::CBegin>(SFileId(1, -1, -1)));
    queue.PushBack(std::make_unique<Q::CRename>(SFileId(1, 0, 0), "A"));
    queue.PushBack(std::make_unique<Q::CPartState>(SFileId(1, -1, -1)));
    EXPECT_FALSE(progress.HasSizedWork());
    auto job = queue.PopFront();
    EXPECT_EQ(progress.GetQueueProgress(1).queuePercent, 33.0);
    const FM::SProgressInfo info = progress.GetProgress(*job, 50.0, 100.0);
    EXPECT_FALSE(info.estimateValid);
    EXPECT_EQ(info.queuePercent, 33.0);
    job = queue.PopFront();
    job = queue.PopFront();
    EXPECT_EQ(progress.GetQueueProgress(1).queuePercent, 100.0);
}

TEST(QueueProgress, FirstDownloadRateImpliesTheOtherRates)
{
    Q::CProgress progress;
    progress.SetBlockSize(2, 1024);
    FM::CJobQueue queue(&progress);
    queue.PushBack(std::make_unique<Q::CDownload>(SFileId(2, 0, 0), 100));
    queue.PushBack(std::make_unique<Q::CDelete>(SFileId(2, 0, 1), 7));
    // An upload job of 200 blocks, counted as work of type 5.
    struct CUpload : Q::CBlockBase, Q::CEntry
    {
        CUpload() : Q::CBlockBase(200), Q::CEntry(Q::JobUploadTempFile, SFileId(2, 0, 2)) {}
    };
    queue.PushBack(std::make_unique<CUpload>());
    EXPECT_TRUE(progress.HasSizedWork());
    auto job = queue.PopFront();
    const FM::SProgressInfo info = progress.GetProgress(*job, 50.0, 500.0);
    ASSERT_TRUE(info.estimateValid);
    // Half of 100 blocks at 500 KiB/s, then 200 blocks at 442/480 of it.
    const double upload = 442.0 / 480.0 * 500.0;
    EXPECT_NEAR(info.secondsLeft, 50.0 / 500.0 + 200.0 / upload, 1e-9);
    // 300 blocks entered; 50 + 200 remain.
    EXPECT_NEAR(info.queuePercent, 50.0 / 300.0 * 100.0, 1e-9);
    EXPECT_EQ(info.rate, 500.0);
}

TEST(QueueProgress, UnmeasuredRatesGiveNoEstimate)
{
    Q::CProgress progress;
    progress.SetBlockSize(0, 4096);
    FM::CJobQueue queue(&progress);
    queue.PushBack(std::make_unique<Q::CErase>(SFileId(0, -1, -1), 10));
    auto job = queue.PopFront();
    for (double rate : {DBL_MAX, 0.0, -3.0}) {
        const FM::SProgressInfo info = progress.GetProgress(*job, 10.0, rate);
        EXPECT_FALSE(info.estimateValid) << rate;
        EXPECT_NEAR(info.queuePercent, 10.0, 1e-9) << rate;
    }
}

TEST(QueueProgress, CleanWorkTakenOutUnrunLowersRowAndTotal)
{
    Q::CProgress progress;
    progress.SetBlockSize(3, 512);
    FM::CJobQueue queue(&progress);
    queue.PushBack(std::make_unique<Q::CErase>(SFileId(3, -1, -1), 10));
    queue.PushBack(std::make_unique<Q::CErase>(SFileId(3, -1, -1), 30));
    auto first = queue.PopFront();
    EXPECT_EQ(progress.GetBlocks(Q::JobErase, 3), 30);
    EXPECT_EQ(progress.GetTotalBlocks(3), 40);
    const double before = progress.GetProgress(*first, 100.0, 400.0).queuePercent;
    EXPECT_NEAR(before, 25.0, 1e-9);
    // The first clean reclaimed everything: the second leaves without running.
    ASSERT_TRUE(queue.Remove(queue.GetAt(0)));
    EXPECT_EQ(progress.GetBlocks(Q::JobErase, 3), 0);
    EXPECT_EQ(progress.GetTotalBlocks(3), 10);
    EXPECT_NEAR(progress.GetProgress(*first, 100.0, 400.0).queuePercent, 100.0, 1e-9);
    // A partial reclaim.
    queue.PushBack(std::make_unique<Q::CErase>(SFileId(3, -1, -1), 20));
    progress.ReduceErase(3, 5);
    EXPECT_EQ(progress.GetBlocks(Q::JobErase, 3), 15);
    EXPECT_EQ(progress.GetTotalBlocks(3), 25);
}

TEST(QueueProgress, RateClasses)
{
    const std::pair<int, int> cases[] = {
        {Q::JobUploadTempFile, 0}, {Q::JobUploadStream, 0}, {Q::JobDownload, 1}, {Q::JobErase, 2},
        {Q::JobFormat, 3},         {Q::JobDelete, 4},       {Q::JobBegin, 4},    {99, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(Q::CProgress::RateClassOf(c.first), c.second) << c.first;
    // A job without a rate class never touches the rate table.
    Q::CProgress progress;
    Q::CDelete del(SFileId(31, 0, 0), 5);
    const FM::SProgressInfo info = progress.GetProgress(del, 10.0, 123.0);
    EXPECT_FALSE(info.estimateValid);
}

TEST(JobQueue, InsertFindAndRemove)
{
    FM::CJobQueue queue;
    queue.PushBack(std::make_unique<Q::CBegin>(SFileId(1, -1, -1)));
    queue.PushBack(std::make_unique<Q::CPartState>(SFileId(1, -1, -1)));
    queue.PushBack(std::make_unique<Q::CEnd>(SFileId(1, -1, -1)));
    FM::CJobQueue::JobPtr job = std::make_unique<Q::CDelete>(SFileId(1, 0, 4), 3);
    EXPECT_TRUE(queue.InsertBeforePartState(job));
    EXPECT_EQ(queue.GetAt(1)->GetType(), Q::JobDelete);
    FM::CJobQueue::JobPtr other = std::make_unique<Q::CDelete>(SFileId(2, 0, 4), 3);
    EXPECT_FALSE(queue.InsertBeforeEnd(other)) << "no bracket of partition 2";
    queue.PushFront(std::make_unique<Q::CDownload>(SFileId(1, 0, 4), 9));
    // By id the first job; by type the download.
    EXPECT_EQ(queue.Find(SFileId(1, 0, 4))->GetType(), Q::JobDownload);
    queue.PushFront(std::make_unique<Q::CDelete>(SFileId(1, 0, 4), 1));
    EXPECT_EQ(queue.Find(SFileId(1, 0, 4))->GetType(), Q::JobDelete);
    EXPECT_EQ(queue.Find(Q::JobDownload, SFileId(1, 0, 4))->GetType(), Q::JobDownload);
    EXPECT_TRUE(queue.Remove(queue.Find(Q::JobDownload, SFileId(1, 0, 4))));
    EXPECT_EQ(queue.Find(Q::JobDownload, SFileId(1, 0, 4)), nullptr);
    EXPECT_FALSE(queue.Remove(nullptr));
    auto head = queue.PopFront();
    EXPECT_TRUE(queue.IsStarted());
    EXPECT_EQ(queue.GetLastType(), Q::JobDelete);
    EXPECT_EQ(queue.GetLastPartition(), 1);
}

// A whole instrument's request queues jobs by the ten thousand: they come from
// the records' pool and go back to it when the queue lets them go, whether
// the job's base is its first (a rename) or its second (a download).
TEST(JobQueue, JobsLeaveThePoolAsTheyFoundIt)
{
    namespace Pool = Kolm::Protocol::FileTransfer::RecordPool;
    if (!Pool::Enabled())
        GTEST_SKIP() << "this build gives each object an allocation of its own";
    const std::size_t before = Pool::BlockCount();
    {
        FM::CJobQueue queue;
        const int count = int(3 * Pool::kBlockSize / sizeof(Q::CDownload)) + 1;
        for (int i = 0; i < count; ++i) {
            queue.PushBack(std::make_unique<Q::CDownload>(SFileId(1, 0, i), 1));
            queue.PushBack(std::make_unique<Q::CRename>(SFileId(1, 0, i), "a"));
        }
        EXPECT_GE(Pool::BlockCount(), before + 3);
        // Some leave through the head as they run; the rest with the queue.
        for (int i = 0; i < count; ++i)
            queue.PopFront();
    }
    // At most the one block each size keeps.
    EXPECT_LE(Pool::BlockCount(), before + 2);
}

// A run of jobs goes where each would go alone, in order: before the
// partition's first state job, else its first state-and-list job; with
// neither the run stays whole in the caller's list.
TEST(JobQueue, RunGoesWhereEachJobWouldGo)
{
    using Jobs = std::vector<FM::CJobQueue::JobPtr>;
    const auto queueOf = [](bool state) {
        auto queue = std::make_unique<FM::CJobQueue>();
        for (int p : {1, 2}) {
            queue->PushBack(std::make_unique<Q::CBegin>(SFileId(p, -1, -1)));
            queue->PushBack(std::make_unique<Q::CRename>(SFileId(p, 0, 9), "old"));
            if (state)
                queue->PushBack(std::make_unique<Q::CPartState>(SFileId(p, -1, -1)));
            queue->PushBack(std::make_unique<Q::CPartStateAndFileList>(SFileId(p, -1, -1)));
            queue->PushBack(std::make_unique<Q::CEnd>(SFileId(p, -1, -1)));
        }
        return queue;
    };
    const auto run = [](int partition, int count) {
        Jobs jobs;
        for (int i = 0; i < count; ++i)
            jobs.push_back(std::make_unique<Q::CDelete>(SFileId(partition, 0, i), 1));
        return jobs;
    };
    const auto order = [](const FM::CJobQueue& queue) {
        std::vector<std::string> seen;
        for (size_t i = 0; i < queue.GetCount(); ++i)
            seen.push_back(std::to_string(queue.GetAt(i)->GetType()) + "/" +
                           std::to_string(queue.GetAt(i)->GetPartition()) + "/" +
                           std::to_string(queue.GetAt(i)->GetFileId().location));
        return seen;
    };
    for (bool state : {true, false}) {
        for (int partition : {1, 2}) {
            const auto one = queueOf(state);
            Jobs single = run(partition, 3);
            for (auto& job : single)
                ASSERT_TRUE(one->InsertBeforePartState(job));
            const auto all = queueOf(state);
            Jobs jobs = run(partition, 3);
            ASSERT_TRUE(all->InsertBeforePartState(jobs));
            EXPECT_TRUE(jobs.empty());
            EXPECT_EQ(order(*all), order(*one)) << state << " " << partition;
        }
    }
    const auto queue = queueOf(true);
    Jobs stray = run(3, 2);
    EXPECT_FALSE(queue->InsertBeforePartState(stray)) << "no bracket of partition 3";
    ASSERT_EQ(stray.size(), 2u);
    EXPECT_EQ(stray[1]->GetFileId().location, 1);
    EXPECT_EQ(queue->GetCount(), 10u);
}
