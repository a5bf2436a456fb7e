// The file manager against the simulated instrument: connection, records,
// the job queue with its brackets and recovery, the commands and notices.

#include <gtest/gtest.h>

#include <algorithm>

#include "fmharness.h"
#include "framework/filemanager/localfilecollection.h"
#include "framework/filemanager/queue/jobs.h"

using namespace FmTest;
using Kolm::Protocol::FileTransfer::TransferQueued;

namespace {

std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

std::vector<std::string> Texts(const std::vector<SStatus>& statuses, size_t from = 0)
{
    std::vector<std::string> t;
    for (size_t i = from; i < statuses.size(); ++i)
        t.push_back(std::to_string(statuses[i].status) + ":" + statuses[i].text);
    return t;
}

} // namespace

TEST(FileManagerConnect, FreshManagerHasDefaultRecordsAndIsNotConnected)
{
    FM::SFileManagerOptions options;
    options.uniqueNames = true;
    CFm f(10, options);
    EXPECT_FALSE(f.fm->IsConnected());
    EXPECT_EQ(f.fm->GetPartitionCount(), 0);
    for (int p = 0; p < 32; ++p) {
        ASSERT_NE(f.fm->GetPartition(p), nullptr);
        EXPECT_EQ(f.fm->GetPartition(p)->GetName(), "Undefined");
        EXPECT_TRUE(f.fm->GetPartition(p)->GetNameClash());
    }
    EXPECT_EQ(f.fm->GetPartition(-1), nullptr);
    EXPECT_EQ(f.fm->GetPartition(32), nullptr);
    EXPECT_EQ(f.fm->DownloadAutoAsync(FM::SLocation(), FM::CLocalFileCollection(), 0), 20);
}

struct SConnectCase
{
    uint32_t version;
    int contentResult; // of GetContentVersionAsync
    bool resetOnWire;
    bool cleanCancellable;
};

class FileManagerConnectVersions : public ::testing::TestWithParam<SConnectCase>
{};

TEST_P(FileManagerConnectVersions, ConnectsListsAndReportsContentVersion)
{
    const SConnectCase c = GetParam();
    FM::SFileManagerOptions options;
    options.uniqueNames = true;
    CFm f(c.version, options);
    f.hook.listReady = 0;
    ASSERT_EQ(f.fm->Register(0, &f.listener), 0);
    ASSERT_EQ(f.fm->SendResetAsync(), 0);
    ASSERT_FALSE(f.listener.statuses.empty());
    EXPECT_EQ(f.listener.statuses[0].status, FM::StatusConnected);
    EXPECT_EQ(f.listener.statuses[0].text, "Instrument connected.");
    EXPECT_TRUE(f.fm->IsConnected());
    // Until the list arrives the records stay default.
    EXPECT_EQ(f.fm->GetPartitionCount(), 0);
    EXPECT_EQ(f.fm->GetPartition(0)->GetName(), "Undefined");
    ASSERT_TRUE(f.Until([&] { return f.hook.listReady == 1; }));
    const int count = int(f.Store().PartitionCount());
    ASSERT_EQ(f.fm->GetPartitionCount(), count);
    EXPECT_TRUE(f.fm->IsIdle());
    const auto wire = f.Wire();
    EXPECT_EQ(std::count(wire.begin(), wire.end(), "CReqReset"), c.resetOnWire ? 1 : 0) << Join(wire);
    EXPECT_NE(std::find(wire.begin(), wire.end(), "CQryPartList"), wire.end());

    for (int p = 0; p < count; ++p) {
        EXPECT_EQ(f.fm->GetPartition(p)->GetName(), wxString(f.Part(p).name));
        EXPECT_TRUE(f.fm->GetPartition(p)->GetNameClash()) << "reconnect keeps the options' rule";
        ASSERT_EQ(f.fm->Register(p, &f.listener), 0);
    }
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->GetPartitionStatesAndFileListsAsync(), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready");
    for (int p = 0; p < count; ++p) {
        const FM::CPartition* rec = f.fm->GetPartition(p);
        EXPECT_TRUE(rec->IsStateValid());
        EXPECT_TRUE(rec->IsInSync());
        EXPECT_EQ(rec->GetFileCount(), f.Part(p).files.size()) << p;
        EXPECT_EQ(rec->GetSizes()[0], f.Part(p).files.size()) << p;
    }
    for (int s : f.listener.statusPartitions)
        EXPECT_EQ(s, FM::kAllPartitions);

    const size_t versions = f.hook.versions.size();
    EXPECT_EQ(f.fm->GetContentVersionAsync(), c.contentResult);
    ASSERT_TRUE(f.Until([&] { return f.hook.versions.size() > versions; }));
    if (c.contentResult == 20) {
        EXPECT_EQ(f.hook.versions.back(), 0);
    }
    EXPECT_TRUE(f.fm->IsIdle());
    EXPECT_EQ(f.fm->IsCancellable(FM::CommandClean), c.cleanCancellable);
    EXPECT_EQ(f.fm->IsCancellable(FM::CommandFormat), c.cleanCancellable);
    EXPECT_TRUE(f.fm->IsCancellable(FM::CommandDelete));
    EXPECT_FALSE(f.fm->IsCancellable(FM::CommandMove));
}

INSTANTIATE_TEST_SUITE_P(Versions, FileManagerConnectVersions,
                         ::testing::Values(SConnectCase{10, 0, true, true}, SConnectCase{7, 20, true, true},
                                           SConnectCase{4, 20, false, false}));

TEST(FileManagerQueue, DeleteBracketsEachPartitionAndAppendedWorkJoinsItsBracket)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int a = f.PartitionWithFiles(3);
    ASSERT_GE(a, 0);
    const int b = f.PartitionWithFiles(1, a + 1);
    ASSERT_GT(b, a);
    const auto filesA = f.FilesOf(a, 3);
    const auto fileB = f.FilesOf(b, 1)[0];
    const size_t before = f.fm->GetPartition(a)->GetFileCount();

    const size_t wire = f.WireCount();
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->DeleteAsync({filesA[0], filesA[1], fileB}), 0);
    // The records change at once.
    EXPECT_EQ(f.fm->GetPartition(a)->GetFileCount(), before - 2);
    // Appended while partition a's bracket is still queued: it joins it.
    ASSERT_EQ(f.fm->DeleteAsync({filesA[2]}), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready");
    EXPECT_EQ(Texts(f.listener.statuses, mark).front(), "1:Busy");
    EXPECT_EQ(Join(f.Wire(wire)), "CReqBegin CReqFileDelete CReqFileDelete CReqFileDelete CQryPartState CReqEnd "
                                  "CReqBegin CReqFileDelete CQryPartState CReqEnd");
    EXPECT_EQ(f.Part(a).files.count({filesA[0].bank, filesA[0].location}), 0u);
    EXPECT_EQ(f.Part(b).files.count({fileB.bank, fileB.location}), 0u);
    EXPECT_EQ(f.fm->GetPartition(a)->GetOpenBeginCount(), 0);
    int deleteResults = 0;
    for (const auto& r : f.listener.results) {
        if (r.type == FM::CommandDelete) {
            ++deleteResults;
            EXPECT_EQ(r.message, "Delete completed successfully.");
        }
    }
    EXPECT_EQ(deleteResults, 4);
}

TEST(FileManagerQueue, NestedBeginNeverReachesTheWire)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    // A bracket already open on the instrument (as after a failed End): the
    // Begin and End of the next job nest inside it. The handler's own Begin
    // reply arrives while the file manager awaits nothing and is dropped.
    const int p = f.PartitionWithFiles(1);
    ASSERT_GE(p, 0);
    const size_t wire = f.WireCount();
    ASSERT_EQ(f.fm->GetTransferHandler().BeginAsync(uint32_t(p)), 0);
    ASSERT_TRUE(f.Until([&] { return f.fm->GetTransferHandler().GetBegunPartition() == p &&
                                     f.fm->GetTransferHandler().GetState() == 0; }));
    EXPECT_TRUE(f.fm->IsIdle());
    EXPECT_EQ(f.fm->GetPartition(p)->GetOpenBeginCount(), 0);
    f.fm->GetPartition(p)->SetOpenBeginCount(1);
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->SetFocusAsync(f.FilesOf(p, 1)[0]), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready") << Join(Texts(f.listener.statuses, mark));
    const auto w = f.Wire(wire);
    ASSERT_EQ(w.size(), 2u) << Join(w);
    EXPECT_EQ(w[0], "CReqBegin");
    EXPECT_NE(w[1].find("Focus"), std::string::npos) << w[1];
    EXPECT_EQ(f.fm->GetPartition(p)->GetOpenBeginCount(), 1);
}

struct SFaultCase
{
    const char* fault;
    // What the statuses after the failure must show.
    std::function<void(CFm&, size_t mark, const std::string& name)> check;
};

TEST(FileManagerRecovery, FailuresReportTheirTextsAndRecover)
{
    const std::vector<SFaultCase> cases = {
        {"fail:CReqFileDelete",
         [](CFm& f, size_t mark, const std::string&) {
             const FM::SCommandResult* failed = nullptr;
             for (const auto& r : f.listener.results)
                 if (r.type == FM::CommandDelete && r.resultClass != 0)
                     failed = &r;
             ASSERT_NE(failed, nullptr);
             const std::string message = failed->message.ToStdString();
             EXPECT_EQ(message.rfind("Delete failed: CReqFileDelete failed: ", 0), 0u) << message;
             const auto t = Texts(f.listener.statuses, mark);
             // Busy, the stop with the reply's own text, the recovery, Ready.
             ASSERT_GE(t.size(), 4u) << Join(t);
             EXPECT_EQ(t[1], "5:" + message.substr(std::string("Delete failed: ").size()));
             EXPECT_EQ(f.fm->GetLastErrorText(), message.substr(std::string("Delete failed: ").size()));
             EXPECT_EQ(t.back(), "0:Ready");
             // The recovery read the partition's state and list again.
             const auto w = f.Wire();
             EXPECT_EQ(std::count(w.begin(), w.end(), "CReqFileDelete"), 1);
             EXPECT_NE(std::find(std::find(w.begin(), w.end(), "CReqFileDelete"), w.end(), "CQryFileIterate"),
                       w.end());
         }},
        {"fail:CQryPartState",
         [](CFm& f, size_t mark, const std::string& name) {
             const auto t = Texts(f.listener.statuses, mark);
             EXPECT_NE(std::find(t.begin(), t.end(),
                                 "6:Unable to synchronize " + name + " partition. Please re-connect USB cable."),
                       t.end())
                 << Join(t);
         }},
        {"fail:CReqEnd",
         [](CFm& f, size_t mark, const std::string&) {
             const auto t = Texts(f.listener.statuses, mark);
             ASSERT_GE(t.size(), 2u);
             const std::string stop = t[1].substr(2);
             EXPECT_EQ(t.back(), "6:Unable to handle error (" + stop +
                                     ").\n\nPlease re-connect the USB-cable and try again.")
                 << Join(t);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        CFm f;
        ASSERT_TRUE(f.Connect());
        const int p = f.PartitionWithFiles(1);
        ASSERT_GE(p, 0);
        f.Faults({c.fault});
        const size_t wire = f.WireCount();
        const size_t mark = f.Mark();
        ASSERT_EQ(f.fm->DeleteAsync(f.FilesOf(p, 1)), 0);
        ASSERT_TRUE(f.WaitEnd(mark)) << Join(Texts(f.listener.statuses, mark));
        c.check(f, mark, f.Part(p).name);
        // The bracket was closed (or its closing tried) after the failure.
        const auto w = f.Wire(wire);
        EXPECT_EQ(w.back(), "CReqEnd") << Join(w);
    }
}

TEST(FileManagerRecovery, SilenceEndsWithinTheReplyTimeOut)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    f.fm->GetTransferHandler().SetReplyTimeoutForTest(300);
    const int p = f.PartitionWithFiles(1);
    f.Faults({"silence:CReqFileDelete"});
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->DeleteAsync(f.FilesOf(p, 1)), 0);
    ASSERT_TRUE(f.WaitEnd(mark, 5000)) << Join(Texts(f.listener.statuses, mark));
    const auto t = Texts(f.listener.statuses, mark);
    EXPECT_EQ(t[1].substr(0, 2), "5:") << Join(t);
    EXPECT_EQ(t.back(), "0:Ready") << Join(t);
    EXPECT_TRUE(f.fm->IsIdle());
    // The handler was reset: the next command runs.
    f.Faults({});
    const size_t mark2 = f.Mark();
    ASSERT_EQ(f.fm->GetFocusAsync(p), 0);
    ASSERT_TRUE(f.WaitEnd(mark2));
    EXPECT_EQ(f.LastStatusText(), "Ready");
}

TEST(FileManagerRecovery, NothingJoinsAQueueWhileItsStopIsReported)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = f.PartitionWithFiles(2);
    const auto files = f.FilesOf(p, 2);
    f.Faults({"fail:CReqFileDelete"});
    std::vector<int> answers;
    f.listener.onStatus = [&](int status) {
        if (status == FM::StatusStopped || (f.fm->GetJobQueue() && f.fm->GetJobQueue()->IsRecovery()))
            answers.push_back(f.fm->DeleteAsync({files[1]}));
    };
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->DeleteAsync({files[0]}), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    f.listener.onStatus = nullptr;
    ASSERT_FALSE(answers.empty());
    for (int a : answers)
        EXPECT_EQ(a, 1);
    EXPECT_EQ(f.LastStatusText(), "Ready");
}

TEST(FileManagerLock, UnlockRestoresAndPostRuns)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = f.PartitionWithFiles(1);
    const SFileId id = f.FilesOf(p, 1)[0];
    const size_t count = f.fm->GetPartition(p)->GetFileCount();

    ASSERT_TRUE(f.fm->LockQueue());
    EXPECT_TRUE(f.fm->IsQueueLocked());
    EXPECT_FALSE(f.fm->LockQueue());
    const size_t wire = f.WireCount();
    const size_t updates = f.listener.updates.size();
    ASSERT_EQ(f.fm->DeleteAsync({id}), 0);
    EXPECT_EQ(f.fm->GetPartition(p)->GetFileCount(), count - 1);
    EXPECT_EQ(f.listener.updates.size(), updates) << "changes are not reported while locked";
    EXPECT_EQ(f.fm->GetFocusAsync(p), 1) << "direct commands wait for the lock";
    ASSERT_TRUE(f.fm->UnlockQueue());
    EXPECT_FALSE(f.fm->IsQueueLocked());
    EXPECT_EQ(f.fm->GetPartition(p)->GetFileCount(), count);
    ASSERT_GT(f.listener.updates.size(), updates);
    EXPECT_NE(std::find(f.listener.updates.begin() + long(updates), f.listener.updates.end(), std::make_pair(p, true)),
              f.listener.updates.end());
    f.Until([] { return false; }, 200);
    EXPECT_TRUE(f.Wire(wire).empty());

    ASSERT_TRUE(f.fm->LockQueue());
    ASSERT_EQ(f.fm->DeleteAsync({id}), 0);
    const size_t mark = f.Mark();
    ASSERT_TRUE(f.fm->QueuePost());
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready");
    EXPECT_EQ(f.Part(p).files.count({id.bank, id.location}), 0u);

    // Nothing collected still ends with Ready: the caller waits for it.
    ASSERT_TRUE(f.fm->LockQueue());
    const size_t mark2 = f.Mark();
    ASSERT_TRUE(f.fm->QueuePost());
    EXPECT_EQ(Texts(f.listener.statuses, mark2), std::vector<std::string>{"0:Ready"});

    ASSERT_EQ(f.fm->GetFocusAsync(p), 0);
    EXPECT_FALSE(f.fm->LockQueue()) << "not while a job runs";
    ASSERT_TRUE(f.WaitEnd(mark2 + 1));
}
