// The file manager against the simulated instrument: connection, records,
// the job queue with its brackets and recovery, the commands and notices.

#include <gtest/gtest.h>

#include <algorithm>

#include "fmharness.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/queue/jobs.h"
#include "framework/filemanager/util/depinfo.h"
#include "support/consoleloop.h"

using namespace FmTest;
using Kolm::Protocol::FileTransfer::TransferQueued;

namespace {

// The separator is added once the string holds something, so {"a", "b"} gives "a b" and an empty
// list gives "". Wire sequences are compared in this form, which makes order and repeats count and
// shows the whole sequence when a check fails.
std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

// Each status becomes its number, a colon and its text, so status 0 with the text Ready reads
// "0:Ready". With a Mark() passed as `from`, element 0 is the first status after the mark; a mark
// at the end gives an empty list.
std::vector<std::string> Texts(const std::vector<SStatus>& statuses, size_t from = 0)
{
    std::vector<std::string> t;
    for (size_t i = from; i < statuses.size(); ++i)
        t.push_back(std::to_string(statuses[i].status) + ":" + statuses[i].text);
    return t;
}

} // namespace

// Nothing is connected or pumped here. The test pins down the state before the first connection,
// which differs from the state after an unplug: UnplugDisconnects expects null records where this
// test expects default ones.
TEST(FileManagerConnect, FreshManagerHasDefaultRecordsAndIsNotConnected)
{
    FM::SFileManagerOptions options;
    options.uniqueNames = true;
    CFm f(10, options);
    EXPECT_FALSE(f.fm->IsConnected());
    EXPECT_EQ(f.fm->GetPartitionCount(), 0);
    // Records 0 to 31 exist although the partition count is 0, so a record that is not null says
    // nothing about whether the instrument has that partition. The indexes just outside, -1 and
    // 32, give null.
    for (int p = 0; p < 32; ++p) {
        ASSERT_NE(f.fm->GetPartition(p), nullptr);
        EXPECT_EQ(f.fm->GetPartition(p)->GetName(), "Undefined");
        EXPECT_TRUE(f.fm->GetPartition(p)->GetNameClash());
    }
    EXPECT_EQ(f.fm->GetPartition(-1), nullptr);
    EXPECT_EQ(f.fm->GetPartition(32), nullptr);
    EXPECT_EQ(f.fm->DownloadAutoAsync(FM::SLocation(), FM::CLocalFileCollection(), 0), 20);
}

// One instrument version with the answers that depend on it. The values stand in the
// INSTANTIATE_TEST_SUITE_P below; a new version needs only a new row there.
struct SConnectCase
{
    uint32_t version;
    int contentResult; // of GetContentVersionAsync
    // True expects exactly one CReqReset among the messages sent, false expects none.
    // SendResetAsync must return 0 and connect in both cases.
    bool resetOnWire;
    // Checked for the clean and the format command alike. Delete (cancellable) and move (not
    // cancellable) are expected to be the same for every version in the table.
    bool cleanCancellable;
};

class FileManagerConnectVersions : public ::testing::TestWithParam<SConnectCase>
{};

// Walks through a whole connection: reset, connected status, partition list, then a listing of all
// states and files, and last the content version. The order matters, because each stage checks
// what the one before it left in the records.
TEST_P(FileManagerConnectVersions, ConnectsListsAndReportsContentVersion)
{
    const SConnectCase c = GetParam();
    FM::SFileManagerOptions options;
    options.uniqueNames = true;
    CFm f(c.version, options);
    // Zeroed before the reset so that the wait for exactly 1 below counts the list of this
    // connection alone.
    f.hook.listReady = 0;
    ASSERT_EQ(f.fm->Register(0, &f.listener), 0);
    ASSERT_EQ(f.fm->SendResetAsync(), 0);
    // Looked at without pumping the link: the connected status must have been given by the time
    // SendResetAsync returns, well before the partition list arrives.
    ASSERT_FALSE(f.listener.statuses.empty());
    EXPECT_EQ(f.listener.statuses[0].status, FM::StatusConnected);
    EXPECT_EQ(f.listener.statuses[0].text, "Instrument connected.");
    EXPECT_TRUE(f.fm->IsConnected());
    // Until the list arrives the records stay default.
    EXPECT_EQ(f.fm->GetPartitionCount(), 0);
    EXPECT_EQ(f.fm->GetPartition(0)->GetName(), "Undefined");
    // Pumps until the hook is told of the list. From here on the partition count and the names
    // must match the simulator's store, and no job may be left running.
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
        // Partition 0 was registered before the reset with this same listener, and registering it
        // again must still return 0. A different listener is refused, as
        // BusyInstrumentRefusesDirectCommandsAndAppendsQueuedOnes shows.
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
        // Element 0 of the sizes is the number of files. It comes with the partition's state,
        // while GetFileCount counts the records that the listing made, so the two lines check two
        // different answers against the store.
        EXPECT_EQ(rec->GetSizes()[0], f.Part(p).files.size()) << p;
    }
    for (int s : f.listener.statusPartitions)
        EXPECT_EQ(s, FM::kAllPartitions);

    // Counted before the call, so that a version handed to the hook while the call is still
    // running also ends the wait below.
    const size_t versions = f.hook.versions.size();
    EXPECT_EQ(f.fm->GetContentVersionAsync(), c.contentResult);
    ASSERT_TRUE(f.Until([&] { return f.hook.versions.size() > versions; }));
    // A version refused with 20 still gets an answer through the hook, with 0 as the content
    // version. A caller waiting for the hook therefore gets its answer whether or not the query
    // could be made.
    if (c.contentResult == 20) {
        EXPECT_EQ(f.hook.versions.back(), 0);
    }
    EXPECT_TRUE(f.fm->IsIdle());
    EXPECT_EQ(f.fm->IsCancellable(FM::CommandClean), c.cleanCancellable);
    EXPECT_EQ(f.fm->IsCancellable(FM::CommandFormat), c.cleanCancellable);
    EXPECT_TRUE(f.fm->IsCancellable(FM::CommandDelete));
    EXPECT_FALSE(f.fm->IsCancellable(FM::CommandMove));
}

// Version 10 answers the content query and takes the reset; 7 takes the reset but refuses the
// query with 20; 4 refuses the query, sends no reset message and cannot cancel a clean or a
// format.
INSTANTIATE_TEST_SUITE_P(Versions, FileManagerConnectVersions,
                         ::testing::Values(SConnectCase{10, 0, true, true}, SConnectCase{7, 20, true, true},
                                           SConnectCase{4, 20, false, false}));

// Deletes in two partitions are queued in one call and a third file of the first partition is
// added in a second call. The messages on the wire then show how the queue groups its work into
// brackets.
TEST(FileManagerQueue, DeleteBracketsEachPartitionAndAppendedWorkJoinsItsBracket)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int a = f.PartitionWithFiles(3);
    ASSERT_GE(a, 0);
    // The search starts behind a, so b is another partition and its delete needs a bracket of its
    // own.
    const int b = f.PartitionWithFiles(1, a + 1);
    ASSERT_GT(b, a);
    const auto filesA = f.FilesOf(a, 3);
    const auto fileB = f.FilesOf(b, 1)[0];
    // Taken before the delete, since the record drops the files when the command is queued and not
    // when the instrument answers. With two of partition a's files in the first call, the count
    // must be down by 2 at once.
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
    // Three deletes stand in the first bracket: two from the first call and the appended one,
    // although b's delete was queued before it. Each bracket asks for the partition's state once,
    // after its last delete and before its End.
    EXPECT_EQ(Join(f.Wire(wire)),
              "CReqBegin CReqFileDelete CReqFileDelete CReqFileDelete CQryPartState CReqEnd "
              "CReqBegin CReqFileDelete CQryPartState CReqEnd");
    EXPECT_EQ(f.Part(a).files.count({filesA[0].bank, filesA[0].location}), 0u);
    EXPECT_EQ(f.Part(b).files.count({fileB.bank, fileB.location}), 0u);
    // Back at 0 means that each Begin counted on the record was matched by an End. A count left
    // above 0 would make the next job's bracket nest and stay off the wire, as the next test
    // shows.
    EXPECT_EQ(f.fm->GetPartition(a)->GetOpenBeginCount(), 0);
    int deleteResults = 0;
    for (const auto& r : f.listener.results) {
        if (r.type == FM::CommandDelete) {
            ++deleteResults;
            EXPECT_EQ(r.message, "Delete completed successfully.");
        }
    }
    // One result for each file, not one for each call or bracket: 2 + 1 from the first call and 1
    // from the second make 4.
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
    // Sent through the transfer handler directly and not through the job queue, so the instrument
    // has an open bracket that the file manager's record does not count.
    ASSERT_EQ(f.fm->GetTransferHandler().BeginAsync(uint32_t(p)), 0);
    ASSERT_TRUE(f.Until([&] {
        return f.fm->GetTransferHandler().GetBegunPartition() == p && f.fm->GetTransferHandler().GetState() == 0;
    }));
    EXPECT_TRUE(f.fm->IsIdle());
    EXPECT_EQ(f.fm->GetPartition(p)->GetOpenBeginCount(), 0);
    // Set by hand because the dropped reply left the count at 0. With 1 on the record, the focus
    // job takes the bracket as open already.
    f.fm->GetPartition(p)->SetOpenBeginCount(1);
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->SetFocusAsync(f.FilesOf(p, 1)[0]), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready") << Join(Texts(f.listener.statuses, mark));
    const auto w = f.Wire(wire);
    // The first message is the handler's own Begin from above and the second is the focus request.
    // The job's Begin and End add nothing, so a count of 3 or 4 would mean that nesting had leaked
    // to the instrument.
    ASSERT_EQ(w.size(), 2u) << Join(w);
    EXPECT_EQ(w[0], "CReqBegin");
    EXPECT_NE(w[1].find("Focus"), std::string::npos) << w[1];
    // The job puts the count back to where it found it: the outer bracket is still open and
    // belongs to whoever began it.
    EXPECT_EQ(f.fm->GetPartition(p)->GetOpenBeginCount(), 1);
}

// Pairs a fault for the simulated instrument with the check that fits it. The check gets the
// harness, the status mark taken before the command and the name of the partition, which some of
// the texts contain.
struct SFaultCase
{
    // An action, a colon and the message it applies to: "fail:CReqEnd" makes the instrument answer
    // CReqEnd with a failure, and "silence:" in other tests makes it leave the message unanswered.
    const char* fault;
    // What the statuses after the failure must show.
    std::function<void(CFm&, size_t mark, const std::string& name)> check;
};

// The same one-file delete runs against three faults. A failed delete is recovered and ends in
// Ready (0), while a failed state query or a failed End cannot be recovered and reports status 6
// with advice to re-connect.
TEST(FileManagerRecovery, FailuresReportTheirTextsAndRecover)
{
    const std::vector<SFaultCase> cases = {
        {"fail:CReqFileDelete",
         [](CFm& f, size_t mark, const std::string&) {
             // Points into the listener's results, which is sound only because nothing pumps the
             // link while the check runs: a new result could move the vector's elements.
             const FM::SCommandResult* failed = nullptr;
             for (const auto& r : f.listener.results)
                 if (r.type == FM::CommandDelete && r.resultClass != 0)
                     failed = &r;
             ASSERT_NE(failed, nullptr);
             const std::string message = failed->message.ToStdString();
             // rfind with position 0 can match only at the start, so this is a test for a prefix.
             // The reply's own text after it may vary and is compared further down.
             EXPECT_EQ(message.rfind("Delete failed: CReqFileDelete failed: ", 0), 0u) << message;
             const auto t = Texts(f.listener.statuses, mark);
             // Busy, the stop with the reply's own text, the recovery, Ready.
             ASSERT_GE(t.size(), 4u) << Join(t);
             // Cutting "Delete failed: " off the result leaves the bare reason. The same words
             // must appear in the stop status, after its "5:", and as the last error text, so the
             // three places cannot drift apart.
             EXPECT_EQ(t[1], "5:" + message.substr(std::string("Delete failed: ").size()));
             EXPECT_EQ(f.fm->GetLastErrorText(), message.substr(std::string("Delete failed: ").size()));
             EXPECT_EQ(t.back(), "0:Ready");
             // The recovery read the partition's state and list again.
             const auto w = f.Wire();
             // Exactly one delete request: the recovery reads the partition again but does not try
             // the failed command a second time.
             EXPECT_EQ(std::count(w.begin(), w.end(), "CReqFileDelete"), 1);
             // The inner search finds the delete and the outer one starts there, so only a file
             // query sent after the failure counts. The queries of the connection's own listing
             // come earlier and would otherwise satisfy the check.
             EXPECT_NE(std::find(std::find(w.begin(), w.end(), "CReqFileDelete"), w.end(), "CQryFileIterate"), w.end());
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
             // Drops the two characters "5:" so that the reason of the stop can be looked for
             // inside the final text, which quotes it in brackets.
             const std::string stop = t[1].substr(2);
             EXPECT_EQ(t.back(),
                       "6:Unable to handle error (" + stop + ").\n\nPlease re-connect the USB-cable and try again.")
                 << Join(t);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // A new harness for each fault, because two of the cases leave the manager in a state it
        // cannot recover from.
        CFm f;
        ASSERT_TRUE(f.Connect());
        const int p = f.PartitionWithFiles(1);
        ASSERT_GE(p, 0);
        // Set only after connecting, since the connection's listing sends CQryPartState too and
        // the second case would then fail in Connect() rather than in the delete.
        f.Faults({c.fault});
        const size_t wire = f.WireCount();
        const size_t mark = f.Mark();
        ASSERT_EQ(f.fm->DeleteAsync(f.FilesOf(p, 1)), 0);
        ASSERT_TRUE(f.WaitEnd(mark)) << Join(Texts(f.listener.statuses, mark));
        c.check(f, mark, f.Part(p).name);
        // The bracket was closed (or its closing tried) after the failure. A
        // stop reported as unrecoverable can come before that End has crossed.
        f.Until([&] {
            // The result of this wait is left unchecked on purpose: if the End does not come, the
            // assertions below fail and print what was sent instead.
            const auto w = f.Wire(wire);
            return !w.empty() && w.back() == "CReqEnd";
        });
        const auto w = f.Wire(wire);
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w.back(), "CReqEnd") << Join(w);
    }
}

// No reply at all must end like a failed reply: a stop, then a recovery up to Ready. Only the
// reply timer can bring that about, so its wait for this one message is cut to 300 to keep the
// test short.
TEST(FileManagerRecovery, SilenceEndsWithinTheReplyTimeOut)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    ProtocolTest::ShortenReplyWaitOf(*f.link, f.fm->GetTransferHandler(), "CReqFileDelete", 300);
    const int p = f.PartitionWithFiles(1);
    f.Faults({"silence:CReqFileDelete"});
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->DeleteAsync(f.FilesOf(p, 1)), 0);
    ASSERT_TRUE(f.WaitEnd(mark)) << Join(Texts(f.listener.statuses, mark));
    const auto t = Texts(f.listener.statuses, mark);
    EXPECT_EQ(t[1].substr(0, 2), "5:") << Join(t);
    EXPECT_EQ(t.back(), "0:Ready") << Join(t);
    EXPECT_TRUE(f.fm->IsIdle());
    // The handler was reset: the next command runs.
    f.Faults({});
    // An empty list takes the fault away again. A handler still waiting for the lost reply would
    // refuse or hang here, so a plain focus query that reaches Ready shows that it was reset.
    const size_t mark2 = f.Mark();
    ASSERT_EQ(f.fm->GetFocusAsync(p), 0);
    ASSERT_TRUE(f.WaitEnd(mark2));
    EXPECT_EQ(f.LastStatusText(), "Ready");
}

// A listener may answer a stop by sending the next command from inside its callback. Such work
// would land in a queue that is being given up, so each attempt must be refused with 1.
TEST(FileManagerRecovery, NothingJoinsAQueueWhileItsStopIsReported)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = f.PartitionWithFiles(2);
    const auto files = f.FilesOf(p, 2);
    f.Faults({"fail:CReqFileDelete"});
    std::vector<int> answers;
    // Calls back into the manager while it is reporting. The queue pointer is tested first because
    // a status can arrive when no queue exists; the second condition also covers the statuses sent
    // during the recovery.
    f.listener.onStatus = [&](int status) {
        if (status == FM::StatusStopped || (f.fm->GetJobQueue() && f.fm->GetJobQueue()->IsRecovery()))
            answers.push_back(f.fm->DeleteAsync({files[1]}));
    };
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->DeleteAsync({files[0]}), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    // Taken off before the test ends: the function holds references to `files` and `answers`,
    // which are destroyed before the harness that holds the listener.
    f.listener.onStatus = nullptr;
    // Without this the loop below would pass even if the callback had never tried a delete.
    ASSERT_FALSE(answers.empty());
    for (int a : answers)
        EXPECT_EQ(a, 1);
    EXPECT_EQ(f.LastStatusText(), "Ready");
}

// Follows one delete through both ways out of a lock. UnlockQueue throws the collected work away
// and restores the records, while QueuePost sends it to the instrument.
TEST(FileManagerLock, UnlockRestoresAndPostRuns)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = f.PartitionWithFiles(1);
    const SFileId id = f.FilesOf(p, 1)[0];
    const size_t count = f.fm->GetPartition(p)->GetFileCount();

    ASSERT_TRUE(f.fm->LockQueue());
    EXPECT_TRUE(f.fm->IsQueueLocked());
    // Locks do not nest: a second lock is refused, so one UnlockQueue is enough to release the
    // queue.
    EXPECT_FALSE(f.fm->LockQueue());
    const size_t wire = f.WireCount();
    const size_t updates = f.listener.updates.size();
    ASSERT_EQ(f.fm->DeleteAsync({id}), 0);
    // The record shows the delete although nothing has been sent, so code that works under the
    // lock sees the effect of its own commands.
    EXPECT_EQ(f.fm->GetPartition(p)->GetFileCount(), count - 1);
    EXPECT_EQ(f.listener.updates.size(), updates) << "changes are not reported while locked";
    EXPECT_EQ(f.fm->GetFocusAsync(p), 1) << "direct commands wait for the lock";
    ASSERT_TRUE(f.fm->UnlockQueue());
    EXPECT_FALSE(f.fm->IsQueueLocked());
    EXPECT_EQ(f.fm->GetPartition(p)->GetFileCount(), count);
    ASSERT_GT(f.listener.updates.size(), updates);
    // Looks only at updates that came after the lock was taken. The partition's files came back,
    // so its listener has to be told, or it would go on showing the shortened list.
    EXPECT_NE(std::find(f.listener.updates.begin() + long(updates), f.listener.updates.end(), std::make_pair(p, true)),
              f.listener.updates.end());
    // Settling first gives a wrongly sent message time to cross; only then does an empty wire
    // prove that the dropped delete stayed at home.
    ASSERT_TRUE(f.Settle());
    EXPECT_TRUE(f.Wire(wire).empty());

    ASSERT_TRUE(f.fm->LockQueue());
    // The same file can be deleted again only because the unlock put it back into the record.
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
    // Read straight after QueuePost without pumping: with an empty queue the Ready is reported
    // before the call returns, and no Busy comes before it.
    EXPECT_EQ(Texts(f.listener.statuses, mark2), std::vector<std::string>{"0:Ready"});

    ASSERT_EQ(f.fm->GetFocusAsync(p), 0);
    EXPECT_FALSE(f.fm->LockQueue()) << "not while a job runs";
    // Waits from mark2 + 1 because the status at mark2 is the Ready of the empty post. Waiting
    // from mark2 would be satisfied by that one while the focus query is still running.
    ASSERT_TRUE(f.WaitEnd(mark2 + 1));
}

namespace {

// Runs one command to its end and returns the message of its last result of
// the type.
std::string RunCommand(CFm& f, const std::function<int()>& start, int type)
{
    // Both positions are taken before the command starts, so results and statuses given during the
    // call itself are counted as its own.
    const size_t results = f.listener.results.size();
    const size_t mark = f.Mark();
    const int r = start();
    EXPECT_EQ(r, 0);
    // A refused command reports no end, so waiting for one would only run into the time-out. The
    // returned text makes the caller's comparison fail with the code in sight.
    if (r != 0)
        return "refused " + std::to_string(r);
    EXPECT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready") << Join(Texts(f.listener.statuses, mark));
    // Later results overwrite earlier ones, so the last of the type wins. Callers that only want
    // the run to end pass -1 as the type, which leaves this empty, and ignore the return value.
    std::string message;
    for (size_t i = results; i < f.listener.results.size(); ++i)
        if (f.listener.results[i].type == type)
            message = f.listener.results[i].message.ToStdString();
    return message;
}

// Bank words of older seeds do not carry location counts: give the record
// the simulator's.
void UseStoreLocationCounts(CFm& f, int p)
{
    // Works on a copy of the partition's information and hands it back through SetInfo, so the
    // record changes in one step. The loop stops after 32 banks even if the record claims more.
    auto info = f.fm->GetPartition(p)->GetInfo();
    for (int b = 0; b < info.bankCount && b < 32; ++b)
        info.banks[b].number = int(f.Part(p).locationsPerBank);
    f.fm->GetPartition(p)->SetInfo(info);
}

} // namespace

// One long chain on two files: each command starts from what the last one left, both in the store
// and in the record. A step moved or taken out changes the places and names that the later ones
// rely on.
TEST(FileManagerCommands, FileCommandsReachTheInstrumentWithTheirResultTexts)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = f.PartitionWithFiles(2);
    ASSERT_GE(p, 0);
    const auto two = f.FilesOf(p, 2);
    const SFileId a = two[0], b = two[1];
    const std::string nameA = f.Part(p).files.at({a.bank, a.location}).name;
    const std::string nameB = f.Part(p).files.at({b.bank, b.location}).name;

    EXPECT_EQ(RunCommand(
                  f, [&] { return f.fm->SwapAsync({a}, {b}); }, FM::CommandSwap),
              "Swap completed successfully.");
    // After the swap a's place holds nameB and b's place holds nameA. That is why the file moved
    // away from b further down is expected to carry nameA.
    EXPECT_EQ(f.Part(p).files.at({a.bank, a.location}).name, nameB);
    FM::CPartition::CFile* file = nullptr;
    ASSERT_EQ(f.fm->GetPartition(p)->GetFile(a, &file), 0);
    EXPECT_EQ(file->GetName(), wxString(nameB));

    // Rename and category in one command: the category job comes first.
    const size_t results = f.listener.results.size();
    // The first argument picks what is set: the other calls pass 1 with names only and 2 with
    // categories only, and 3 asks for both. RunCommand returns the rename's text, while `order`
    // shows that two results came.
    EXPECT_EQ(RunCommand(
                  f, [&] { return f.fm->SetFilePropsAsync(3, {a}, wxArrayString(1, "Renamed One"), {3}); },
                  FM::CommandRename),
              "Rename completed successfully.");
    std::vector<int> order;
    for (size_t i = results; i < f.listener.results.size(); ++i)
        if (f.listener.results[i].type == FM::CommandRename || f.listener.results[i].type == FM::CommandSetCategory)
            order.push_back(f.listener.results[i].type);
    EXPECT_EQ(order, (std::vector<int>{FM::CommandSetCategory, FM::CommandRename}));
    EXPECT_EQ(f.Part(p).files.at({a.bank, a.location}).name, "Renamed One");
    EXPECT_EQ(f.Part(p).files.at({a.bank, a.location}).category, 3);
    // A name of 128 characters is refused with 5 before anything is queued, so the name set just
    // above stays in place.
    EXPECT_EQ(f.fm->SetFilePropsAsync(1, {a}, wxArrayString(1, wxString('x', 128)), {}), 5);
    EXPECT_EQ(f.fm->SetFilePropsAsync(1, {a, b}, wxArrayString(1, "Short"), {}), 5) << "one name for two files";

    int32_t freeLoc = -1;
    // Takes the lowest place in b's bank that the store has no file for. Asking the store rather
    // than the record makes sure that the instrument will accept the move.
    for (int32_t l = 0; l < int32_t(f.Part(p).locationsPerBank); ++l)
        if (f.Part(p).files.count({b.bank, l}) == 0) {
            freeLoc = l;
            break;
        }
    ASSERT_GE(freeLoc, 0);
    const SFileId moved(p, b.bank, freeLoc);
    EXPECT_EQ(RunCommand(
                  f, [&] { return f.fm->MoveAsync({b}, {moved}); }, FM::CommandMove),
              "Move completed successfully.");
    EXPECT_EQ(f.Part(p).files.count({b.bank, b.location}), 0u);
    EXPECT_EQ(f.Part(p).files.at({b.bank, freeLoc}).name, nameA);
    EXPECT_EQ(f.fm->GetPartition(p)->GetFile(moved, &file), 0);

    EXPECT_EQ(RunCommand(
                  f, [&] { return f.fm->SetFocusAsync(a); }, FM::CommandSelect),
              "Select completed successfully.");
    EXPECT_EQ(RunCommand(
                  f, [&] { return f.fm->GetFocusAsync(p); }, FM::CommandGetSelected),
              "Get Selected completed successfully.");
    EXPECT_TRUE(f.fm->GetPartition(p)->IsFileListStale()) << "the focus query marks the list for the next state job";

    // A link to a place outside the partition's banks is refused with "Argument error (location)",
    // so the record gets its location counts before the link to `moved` is built.
    UseStoreLocationCounts(f, p);
    FM::DepSpecList deps(1, FM::SDepSpec(moved));
    EXPECT_EQ(RunCommand(
                  f, [&] { return f.fm->SetDependencyAsync(a, deps); }, FM::CommandSetDependency),
              "Set dependency completed successfully.");
    EXPECT_EQ(RunCommand(
                  f, [&] { return f.fm->GetDependencyAsync({a}); }, FM::CommandGetDependency),
              "Get dependency completed successfully.");
    // The pointer is fetched again here rather than kept from the swap, since a listing replaces
    // the record's file objects and the focus query above has marked the list as stale.
    ASSERT_EQ(f.fm->GetPartition(p)->GetFile(a, &file), 0);
    ASSERT_EQ(file->GetDependencies().size(), 1u);
    EXPECT_EQ(file->GetDependencies()[0].location, freeLoc);

    const uint32_t version = f.Part(p).files.at({a.bank, a.location}).version;
    // Tells the simulator which version a convert produces. A value 100 above the present one
    // cannot be mistaken for the old version, so finding it in the record proves that the file was
    // read again.
    f.Store().GetPartition(p)->convertToVersion = version + 100;
    EXPECT_EQ(RunCommand(
                  f, [&] { return f.fm->ConvertAsync({a}); }, FM::CommandConvert),
              "Convert completed successfully.");
    // The file's information was read again after the convert.
    ASSERT_EQ(f.fm->GetPartition(p)->GetFile(a, &file), 0);
    EXPECT_EQ(uint32_t(file->GetVersion()), version + 100);

    EXPECT_EQ(RunCommand(
                  f, [&] { return f.fm->DeleteAsync({moved}); }, FM::CommandDelete),
              "Delete completed successfully.");
    EXPECT_EQ(f.Part(p).files.count({b.bank, freeLoc}), 0u);
}

// Clean and format run on the same partition, clean first: it needs deleted space to work on, and
// a format removes the files as well.
TEST(FileManagerCommands, CleanAndFormatReportTheirWork)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    int p = -1;
    // The condition p < 0 ends the loop at the first partition with deleted space, which is
    // element 3 of the sizes.
    for (int i = 0; i < f.fm->GetPartitionCount() && p < 0; ++i)
        if (f.fm->GetPartition(i)->GetSizes()[3] > 0)
            p = i;
    ASSERT_GE(p, 0) << "the seed has deleted space somewhere";
    EXPECT_EQ(RunCommand(
                  f, [&] { return f.fm->EraseAsync(p); }, FM::CommandClean),
              "Clean completed successfully.");
    EXPECT_EQ(f.fm->GetPartition(p)->GetSizes()[3], 0u);
    // Turns true once a clean command with the text "Cleaning..." has been reported to the
    // listener and stays true, whatever commands are reported after it.
    bool cleaning = false;
    for (const auto& c : f.listener.commands)
        cleaning = cleaning || c == std::make_pair(int(FM::CommandClean), std::string("Cleaning..."));
    EXPECT_TRUE(cleaning);

    EXPECT_EQ(RunCommand(
                  f, [&] { return f.fm->FormatAsync(p); }, FM::CommandFormat),
              "Format completed successfully.");
    EXPECT_EQ(f.fm->GetPartition(p)->GetFileCount(), 0u);
    EXPECT_TRUE(f.Part(p).files.empty());
}

// The listener asks for the cancel while the erase is under way, and the queue must then treat it
// like a failure: stop with the text "Cancelled", recover, and end in Ready.
TEST(FileManagerCommands, CancellingACleanStopsWithCancelled)
{
    Sim::SInstrumentOptions sim;
    // Slows the simulated erase down so that it is still running when the listener is asked
    // whether to cancel. At full speed the clean could be over before the first question.
    sim.eraseUnitsPerSecond = 20;
    CFm f(5, FM::SFileManagerOptions(), sim);
    ASSERT_TRUE(f.Connect());
    int p = -1;
    for (int i = 0; i < f.fm->GetPartitionCount() && p < 0; ++i)
        if (f.fm->GetPartition(i)->GetSizes()[3] > 0)
            p = i;
    ASSERT_GE(p, 0);
    EXPECT_TRUE(f.fm->IsCancellable(FM::CommandClean));
    // Says yes for the clean alone. A function that agreed for each type could cancel the recovery
    // as well, and the Ready expected at the end would not come.
    f.listener.cancel = [](int type) { return type == FM::CommandClean; };
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->EraseAsync(p), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    f.listener.cancel = nullptr;
    const auto t = Texts(f.listener.statuses, mark);
    EXPECT_NE(std::find(t.begin(), t.end(), "5:Cancelled"), t.end()) << Join(t);
    EXPECT_EQ(t.back(), "0:Ready");
    EXPECT_EQ(f.fm->GetLastErrorText(), "Operation was cancelled by user");
    EXPECT_TRUE(f.fm->GetPartition(p)->IsInSync()) << "the recovery read the partition again";
}

// Calls that must be refused before anything is queued, with the code and, where given, the last
// error text. Afterwards the wire must be empty and the record must still match the store.
TEST(FileManagerCommands, RefusedArguments)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int count = f.fm->GetPartitionCount();
    const int p = f.PartitionWithFiles(1);
    const SFileId a = f.FilesOf(p, 1)[0];
    // The first index past the instrument's partitions, which is the nearest wrong value and the
    // one that an off-by-one check would let through.
    const SFileId outside(count, 0, 0);
    const int other = p == 0 ? 1 : 0;
    // A link by name whose name is empty. It also goes into the case without a location, where the
    // error expected is "(spec)" and not "(name)": the file that gets the link is checked before
    // the link itself.
    FM::SDepSpec byName;
    byName.status = 0;
    byName.depType = 0;
    byName.name[0] = '\0';
    // Three links with one wrong part each: a bank beyond the partition's, a negative location,
    // and a partition 3 past the count. `notSet` keeps its default values and must fail on its
    // status.
    FM::SDepSpec farBank(SFileId(p, 40, 0));
    FM::SDepSpec negative(SFileId(p, 0, -3));
    FM::SDepSpec notSet;
    FM::SDepSpec badPartition(SFileId(count + 3, 0, 0));
    struct SCase
    {
        const char* label;
        std::function<int()> call;
        int expected;
        const char* lastError; // null: not checked
    };
    // In the case of a delete with one good and one bad place, the whole call is refused: the good
    // file `a` must stay, which the file count after the loop confirms. Where a case gives two
    // reasons to refuse, its expected code fixes which check comes first.
    const std::vector<SCase> cases = {
        {"delete nothing", [&] { return f.fm->DeleteAsync({}); }, 5, nullptr},
        {"delete outside the partitions",
         [&] {
             return f.fm->DeleteAsync({a, outside});
         },
         5, nullptr},
        {"swap lists of different lengths", [&] { return f.fm->SwapAsync({a}, {}); }, 5,
         "Internal Error: Either no files to move, or different source and destination list sizes."},
        {"swap across partitions", [&] { return f.fm->SwapAsync({a}, {SFileId(other, 0, 0)}); }, 12, nullptr},
        {"move two to one",
         [&] {
             return f.fm->MoveAsync({a, a}, {a});
         },
         5, "Internal Error: Either no files to move, or different source and destination list sizes."},
        {"move across partitions", [&] { return f.fm->MoveAsync({a}, {SFileId(other, 0, 0)}); }, 12, nullptr},
        {"props of nothing", [&] { return f.fm->SetFilePropsAsync(1, {}, wxArrayString(), {}); }, 5, nullptr},
        {"props over partitions",
         [&] {
             return f.fm->SetFilePropsAsync(2, {a, SFileId(other, 0, 0)}, wxArrayString(), {1, 2});
         },
         12, nullptr},
        {"props without a location", [&] { return f.fm->SetFilePropsAsync(2, {SFileId(p, 0, -1)}, {}, {1}); }, 5,
         nullptr},
        {"category list too short", [&] { return f.fm->SetFilePropsAsync(2, {a}, wxArrayString(), {}); }, 5, nullptr},
        {"dependencies over partitions",
         [&] {
             return f.fm->GetDependencyAsync({a, SFileId(other, 0, 0)});
         },
         12, nullptr},
        {"dependencies of partition 32", [&] { return f.fm->GetDependencyAsync({SFileId(32, 0, 0)}); }, 5, nullptr},
        {"no dependencies", [&] { return f.fm->SetDependencyAsync(a, {}); }, 5, "Argument error (no deps)"},
        {"dependency of no location", [&] { return f.fm->SetDependencyAsync(SFileId(p, 0, -1), {byName}); }, 5,
         "Argument error (spec)"},
        {"dependency without a name", [&] { return f.fm->SetDependencyAsync(a, {byName}); }, 5,
         "Argument error (name)"},
        {"dependency beyond the banks", [&] { return f.fm->SetDependencyAsync(a, {farBank}); }, 5,
         "Argument error (location)"},
        {"dependency at a negative location", [&] { return f.fm->SetDependencyAsync(a, {negative}); }, 5,
         "Argument error (location)"},
        {"dependency not set", [&] { return f.fm->SetDependencyAsync(a, {notSet}); }, 5, "Argument error (status)"},
        {"dependency outside the partitions", [&] { return f.fm->SetDependencyAsync(a, {badPartition}); }, 5,
         "Argument error (partition)"},
        {"clean partition 32", [&] { return f.fm->EraseAsync(32); }, 5, nullptr},
        {"format below 0", [&] { return f.fm->FormatAsync(-1); }, 5, nullptr},
        {"list partition count", [&] { return f.fm->GetPartitionStateAndFileListAsync(count); }, 5, nullptr},
        {"focus outside", [&] { return f.fm->SetFocusAsync(outside); }, 5, nullptr},
        {"invalidate nothing", [&] { return f.fm->InvalidateFileAsync({}); }, 5, nullptr},
        {"download nothing", [&] { return f.fm->DownloadAsync(FM::SLocation(p, 0, 0), FM::CLocalFileCollection(), 0); },
         5, "Internal Error: No files to download"},
        {"upload into no folder", [&] { return f.fm->UploadAsync({a}, 0, "/nonexistent/folder"); }, 10, nullptr},
        {"upload into no stream", [&] { return f.fm->UploadStreamAsync(a, nullptr); }, 5, nullptr},
        {"copy two to one",
         [&] {
             return f.fm->CopyAsync({a, a}, {a});
         },
         5, "Internal Error: Either no files to copy, or different source and destination list sizes."},
        {"copy across partitions", [&] { return f.fm->CopyAsync({a}, {SFileId(other, 0, -1)}); }, 12,
         "Internal Error: Files to copy are spread over different partitions."},
        {"bank download of nothing", [&] { return f.fm->DownloadBankAsync(FM::CLocalFileCollection(), p, 0); }, 5,
         "Internal Error: No files to download."},
    };
    const size_t wire = f.WireCount();
    for (const auto& c : cases) {
        // The call is made once and its result kept, because the last error read below belongs to
        // the latest call.
        const int r = c.call();
        EXPECT_EQ(r, c.expected) << c.label;
        if (c.lastError) {
            EXPECT_EQ(f.fm->GetLastErrorText(), c.lastError) << c.label;
        }
        EXPECT_TRUE(f.fm->IsIdle()) << c.label << ": nothing was queued";
    }
    wxString text;
    // Nothing to check is accepted, a partition the instrument lacks is not.
    EXPECT_TRUE(f.fm->CanDownloadTo(p, FM::CLocalFileCollection(), &text));
    EXPECT_FALSE(f.fm->CanDownloadTo(f.fm->GetPartitionCount(), FM::CLocalFileCollection(), &text));
    ASSERT_TRUE(f.Settle());
    EXPECT_TRUE(f.Wire(wire).empty()) << Join(f.Wire(wire));
    // Commands change the record as soon as they are queued, so a refused delete or move that had
    // altered it first would show up here even with an empty wire.
    EXPECT_EQ(f.fm->GetPartition(p)->GetFileCount(), f.Part(p).files.size());
}

// The focus job keeps the manager busy for the checks that follow. Commands that go straight to
// the instrument, and registering, answer 1, while a delete is accepted and runs behind the focus
// job.
TEST(FileManagerCommands, BusyInstrumentRefusesDirectCommandsAndAppendsQueuedOnes)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = f.PartitionWithFiles(2);
    const auto files = f.FilesOf(p, 2);
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->SetFocusAsync(files[1]), 0);
    EXPECT_EQ(f.fm->EraseAsync(p), 1);
    EXPECT_EQ(f.fm->Register(p, &f.listener), 1);
    EXPECT_EQ(f.fm->EnableInvalidateAsync(), 1);
    CListener other;
    EXPECT_EQ(f.fm->DeleteAsync({files[0]}), 0) << "appends to the running queue";
    ASSERT_TRUE(f.WaitEnd(mark));
    // Asked only after the queue has ended: while it runs, Register answers 1 for the listener
    // already registered, which would hide the refusal with 5 for a second listener.
    EXPECT_EQ(f.fm->Register(p, &other), 5) << "one listener only";
    EXPECT_EQ(f.Part(p).files.count({files[0].bank, files[0].location}), 0u);
}

// The name is the partition's name, a slash and the bank's label, so a partition "P" with a bank
// "A/B" gives "P/A_B". Bad indexes give a fixed error text instead of a failure code.
TEST(FileManagerCommands, SubFolderNames)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = 0;
    const auto& info = f.fm->GetPartition(p)->GetInfo();
    const wxString name = info.name;
    wxString label = info.banks[0].GetLabel();
    // A slash inside the label would read as one more folder level, so the expected name has an
    // underscore in its place.
    label.Replace("/", "_");
    EXPECT_EQ(f.fm->GetSubFolderName(0, p, 0), name + "/" + label);
    EXPECT_EQ(f.fm->GetSubFolderName(0, -1, 0), "GetSubFolderNameError");
    EXPECT_EQ(f.fm->GetSubFolderName(0, p, -1), "GetSubFolderNameError");
    EXPECT_EQ(f.fm->GetSubFolderName(0, p, info.bankCount + 1), "GetSubFolderNameError");
    // The slot after the last bank still gives a name.
    if (info.bankCount < 32) {
        EXPECT_NE(f.fm->GetSubFolderName(1, p, info.bankCount), "GetSubFolderNameError");
    }
}

// The counts read ahead of a listing change no record and tell no listener
// (a record emptied meanwhile would be checked and shown as broken), and a
// listing of every partition counts its files up to the instrument's.
TEST(FileManagerProgress, ListingCountsUpToTheCountsReadAhead)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    // Added up from the simulator's store and not from the records, so the progress is measured
    // against what the instrument holds.
    size_t total = 0;
    for (int p = 0; p < f.fm->GetPartitionCount(); ++p)
        total += f.Part(p).files.size();
    ASSERT_GT(total, 0u);
    const size_t updates = f.listener.updates.size();
    size_t mark = f.Mark();
    ASSERT_EQ(f.fm->GetPartitionStatesAsync(), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready");
    // Reading the counts ahead must tell no listener: the number of updates stays what it was
    // before the call.
    EXPECT_EQ(f.listener.updates.size(), updates);
    const std::vector<std::string> wire = f.Wire();
    EXPECT_EQ(std::count(wire.begin(), wire.end(), "CQryPartState"), 2 * f.fm->GetPartitionCount())
        << "once at the connect's listing, once for the counts";
    EXPECT_FALSE(f.fm->GetListingProgress().running);

    mark = f.Mark();
    std::vector<FM::SListingProgress> seen;
    // Sampled as each frame comes in: the in-process instrument answers at
    // once, and a whole listing may pass within one pump of the link.
    const auto sample = [&] {
        // Keeps a snapshot only while a listing runs and only when the number of files read has
        // changed, so neighbours in `seen` differ.
        const FM::SListingProgress now = f.fm->GetListingProgress();
        if (now.running && (seen.empty() || now.filesRead != seen.back().filesRead))
            seen.push_back(now);
    };
    f.link->onFrame = sample;
    // Gone before `seen` is, whichever way the test ends.
    struct SUnhook
    {
        ProtocolTest::CSimLink& link;
        ~SUnhook() { link.onFrame = nullptr; }
    } unhook{*f.link};
    ASSERT_EQ(f.fm->GetPartitionStatesAndFileListsAsync(), 0);
    // Stands in for WaitEnd so that a sample is also taken on each pass. The end is a Ready after
    // the mark together with an idle manager.
    ASSERT_TRUE(f.Until([&] {
        sample();
        for (size_t i = mark; i < f.listener.statuses.size(); ++i)
            if (f.listener.statuses[i].status == FM::StatusReady)
                return f.fm->IsIdle();
        return false;
    }));
    ASSERT_GE(seen.size(), 1u);
    for (size_t i = 0; i < seen.size(); ++i) {
        // The total is known from the first sample on, because the counts were read ahead; it must
        // not grow while the listing goes on.
        EXPECT_EQ(seen[i].fileCount, total) << i;
        if (i > 0) {
            EXPECT_GT(seen[i].filesRead, seen[i - 1].filesRead) << i;
            // `listed` is a set of bits. The AND keeps the earlier sample's bits only if the later
            // one has them too: 0b011 & 0b001 gives 0b001 and passes, while 0b010 & 0b001 gives 0
            // and fails.
            EXPECT_EQ(seen[i].listed & seen[i - 1].listed, seen[i - 1].listed) << i;
        }
    }
    EXPECT_FALSE(f.fm->GetListingProgress().running);
}

// A queue made of state and list jobs has no time estimate and reports its share of finished jobs
// instead, once for each job and once more at the end.
TEST(FileManagerProgress, QueueOfStatesReportsByJobCount)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    // Reports from connecting are dropped, since the test counts the reports of this one queue
    // exactly.
    f.listener.progress.clear();
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->GetPartitionStatesAndFileListsAsync(), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    // Three jobs for each partition. The report count below is one higher because the end of the
    // queue brings one more report at 100.
    const int jobs = 3 * f.fm->GetPartitionCount();
    ASSERT_EQ(int(f.listener.progress.size()), jobs + 1);
    // Starts below 0 so that the first report passes the comparison even at 0 percent.
    double last = -1;
    for (size_t i = 0; i < f.listener.progress.size(); ++i) {
        const auto& pr = f.listener.progress[i];
        EXPECT_EQ(pr.first, 12);
        EXPECT_FALSE(pr.second.estimateValid);
        EXPECT_GE(pr.second.queuePercent, last);
        last = pr.second.queuePercent;
        if (i + 1 < f.listener.progress.size()) {
            // Cut down to whole percent, not rounded: with 24 jobs the first three reports are 4,
            // 8 and 12, from 4.17, 8.33 and 12.5. The last report is left out here because its
            // index would give more than 100.
            EXPECT_EQ(pr.second.queuePercent, double(int((i + 1) * 100.0 / jobs)));
        }
    }
    EXPECT_EQ(last, 100.0);
}

// Changes made on the instrument's own side must reach the hook without a command from the
// manager. Invalidation is switched on first, and its run must end before the simulator is told to
// change anything.
TEST(FileManagerNotices, InstrumentNoticesReachTheHook)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = f.PartitionWithFiles(1);
    const SFileId a = f.FilesOf(p, 1)[0];
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->EnableInvalidateAsync(), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready");
    EXPECT_TRUE(f.fm->GetPartition(p)->IsInvalidationEnabled());
    std::string reply;
    ASSERT_TRUE(f.link->Instrument().Command(
        "change-file " + std::to_string(p) + " " + std::to_string(a.bank) + " " + std::to_string(a.location), reply))
        << reply;
    ASSERT_TRUE(f.Until([&] { return !f.hook.files.empty(); }));
    EXPECT_EQ(f.hook.files[0], a);
    // A changed bank arrives as a notice for its whole partition, so it adds p to the same list
    // that the partition change below adds to. That is why the final list is {p, p}.
    ASSERT_TRUE(f.link->Instrument().Command("change-bank " + std::to_string(p) + " 0", reply)) << reply;
    ASSERT_TRUE(f.Until([&] { return !f.hook.partitions.empty(); }));
    ASSERT_TRUE(f.link->Instrument().Command("change-partition " + std::to_string(p), reply)) << reply;
    ASSERT_TRUE(f.Until([&] { return f.hook.partitions.size() == 2; }));
    EXPECT_EQ(f.hook.partitions, (std::vector<int>{p, p}));
}

// The places are given as a0, a1, b0, a2. Only neighbours of one partition share a bracket, so a2
// gets its own although the first bracket was for the same partition.
TEST(FileManagerNotices, InvalidatedFilesAreReadInOneGroupPerRun)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p1 = f.PartitionWithFiles(3);
    const int p2 = f.PartitionWithFiles(1, p1 + 1);
    ASSERT_GE(p1, 0);
    ASSERT_GT(p2, p1);
    const auto a = f.FilesOf(p1, 3);
    const auto b = f.FilesOf(p2, 1);
    const size_t wire = f.WireCount();
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->InvalidateFileAsync({a[0], a[1], b[0], a[2]}), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready");
    auto w = f.Wire(wire);
    // Files of dependency partitions also have their dependency lists read.
    w.erase(std::remove(w.begin(), w.end(), "CQryFileGetDependency"), w.end());
    EXPECT_EQ(Join(w),
              "CReqBegin CQryFileInfo CQryFileInfo CQryPartState CReqEnd "
              "CReqBegin CQryFileInfo CQryPartState CReqEnd "
              "CReqBegin CQryFileInfo CQryPartState CReqEnd");
}

// The cable goes while a delete is queued. The manager must end with the disconnected status
// rather than a recovery, and give up its records.
TEST(FileManagerConnect, UnplugDisconnects)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = f.PartitionWithFiles(1);
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->DeleteAsync(f.FilesOf(p, 1)), 0);
    f.link->Unplug();
    ASSERT_TRUE(f.WaitStatus(FM::StatusDisconnected, mark));
    EXPECT_EQ(f.LastStatusText(), "Instrument disconnected.");
    EXPECT_FALSE(f.fm->IsConnected());
    EXPECT_EQ(f.fm->GetPartitionCount(), 0);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(f.fm->GetPartition(i), nullptr);
    // The two refusals differ: with no partitions left, the place given to the delete is a wrong
    // argument (5), while the focus query reports that the manager cannot take the command (1).
    EXPECT_EQ(f.fm->DeleteAsync({SFileId(0, 0, 0)}), 5);
    EXPECT_EQ(f.fm->GetFocusAsync(0), 1);
}

// Connecting and the content version query do not run as jobs, so each needs its own end when no
// reply comes. Both parts check that the end comes, and the first that it comes only once.
TEST(FileManagerRecovery, SilentConnectionPhasesEndWithTheirCompletion)
{
    {
        CFm f;
        // Set before the reset, since the partition list is asked for while connecting. This is
        // why the steps of the connection are called one by one here.
        f.Faults({"silence:CQryPartList"});
        ProtocolTest::ShortenReplyWaitOf(*f.link, f.fm->GetTransferHandler(), "CQryPartList", 300);
        ASSERT_EQ(f.fm->Register(0, &f.listener), 0);
        ASSERT_EQ(f.fm->SendResetAsync(), 0);
        // The hook is told that the list is ready even though none came; a caller finds out from
        // the partition count of 0 and the stopped status.
        ASSERT_TRUE(f.Until([&] { return f.hook.listReady == 1; }));
        EXPECT_EQ(f.fm->GetPartitionCount(), 0);
        EXPECT_TRUE(f.fm->IsIdle());
        EXPECT_EQ(f.listener.statuses.back().status, FM::StatusStopped);
        // A second end from a reply timer would come before one as long.
        ASSERT_TRUE(f.Settle());
        // Waits once more for as long as the shortened reply wait. A timer left running would fire
        // within that time and raise listReady to 2.
        ASSERT_TRUE(OrvanneTest::PumpPast(300, [&] { f.link->Pump(1); }));
        EXPECT_EQ(f.hook.listReady, 1) << "one completion only";
    }
    {
        CFm f;
        ASSERT_TRUE(f.Connect());
        f.Faults({"silence:CQryContentVersion"});
        ProtocolTest::ShortenReplyWaitOf(*f.link, f.fm->GetTransferHandler(), "CQryContentVersion", 300);
        const size_t mark = f.Mark();
        ASSERT_EQ(f.fm->GetContentVersionAsync(), 0);
        ASSERT_TRUE(f.WaitEnd(mark));
        const auto t = Texts(f.listener.statuses, mark);
        // Just the stop and the Ready: no Busy comes first here, unlike with a job queue, where
        // index 0 is Busy and the stop stands at index 1.
        ASSERT_EQ(t.size(), 2u) << Join(t);
        EXPECT_EQ(t[0].substr(0, 2), "5:");
        EXPECT_EQ(t[1], "0:Ready");
        // On silence the hook gets no version, while a version that the instrument cannot report
        // is answered with 0.
        EXPECT_TRUE(f.hook.versions.empty());
    }
}

// The old files stay in the record when their new list cannot be read, but the record is marked as
// out of step with the instrument. Callers must look at those marks before they trust the files.
TEST(FileManagerRecovery, AFailedListingKeepsTheRecordsFiles)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = f.PartitionWithFiles(2);
    const size_t files = f.fm->GetPartition(p)->GetFileCount();
    f.Faults({"fail:CQryFileIterate"});
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->GetPartitionStateAndFileListAsync(p), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.fm->GetPartition(p)->GetFileCount(), files);
    EXPECT_FALSE(f.fm->GetPartition(p)->IsInSync());
    EXPECT_FALSE(f.fm->GetPartition(p)->IsStateValid());
    // The status at the mark is Busy, so the stop is the one after it.
    EXPECT_EQ(f.listener.statuses[mark + 1].status, FM::StatusStopped) << Join(Texts(f.listener.statuses, mark));
}

// The listener agrees to cancel at the first progress report, while the partition's bracket is
// open. The queue must stop between two jobs and the recovery must still send the End.
TEST(FileManagerProgress, CancelBetweenJobsStopsTheQueue)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    // 12 is the type that the queue's progress reports carry in QueueOfStatesReportsByJobCount.
    f.listener.cancel = [](int type) { return type == 12; };
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->GetPartitionStatesAndFileListsAsync(), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    f.listener.cancel = nullptr;
    const auto t = Texts(f.listener.statuses, mark);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[1], "5:Cancelled");
    EXPECT_EQ(t.back(), "0:Ready") << "the recovery closed the open bracket; its progress is not cancelled";
    EXPECT_EQ(f.fm->GetPartition(0)->GetOpenBeginCount(), 0);
    EXPECT_EQ(f.fm->GetLastErrorText(), "Operation was cancelled by user");
}

// Runs without a connection: the cache settings and the notice for large files do not need an
// instrument.
TEST(FileManagerSettings, CacheSettingsAndLargeFiles)
{
    CFm f;
    FM::SCacheSettings s;
    f.fm->GetCacheSettings(&s);
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.folder, wxString(f.tempDir + "/cache"));
    FM::SCacheSettings wanted;
    wanted.enabled = true;
    wanted.folder = f.tempDir + "/cache2";
    wanted.maxMB = 300;
    EXPECT_TRUE(f.fm->SetCacheSettings(wanted));
    f.fm->GetCacheSettings(&s);
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(f.fm->IsCacheOn());
    EXPECT_EQ(s.folder, wanted.folder);
    EXPECT_EQ(s.maxMB, 300u);
    EXPECT_EQ(s.usedMB, 0u);
    // A refused setting must change nothing, so the 300 set before is still there afterwards.
    wanted.maxMB = 20000;
    EXPECT_FALSE(f.fm->SetCacheSettings(wanted)) << "above the cache's limit";
    f.fm->GetCacheSettings(&s);
    EXPECT_EQ(s.maxMB, 300u);

    int changed = 0;
    struct CCount : CListener
    {
        // Points to a counter outside the class, so the test reads the number of calls without
        // asking the listener.
        int* n;
        void OnFileChanged(int, const Kolm::Protocol::FileTransfer::CFile&) override { ++*n; }
    };
    FM::CFileManager::CFile file(SFileId(1, 0, 0));
    file.SetPartition(1);
    CFm g;
    CCount counter;
    counter.n = &changed;
    ASSERT_EQ(g.fm->Register(0, &counter), 0);
    // 131072 is 128 * 1024 and is not yet large; one byte more is. The two sizes pin the limit
    // down to the byte.
    file.SetSize(131072);
    g.fm->NotifyLargeFile(file);
    EXPECT_EQ(changed, 0);
    file.SetSize(131073);
    g.fm->NotifyLargeFile(file);
    // The listener was registered for partition 0 and the file is in partition 1, yet it is told
    // of the change.
    EXPECT_EQ(changed, 1);
}

namespace {

using Pryd::Protocol::FileTransfer::DepByLocation;
using Pryd::Protocol::FileTransfer::DepByName;
using Pryd::Protocol::FileTransfer::DepMissing;
using Pryd::Protocol::FileTransfer::DepResolved;

// A read link of a record, by the place of its file and its index.
struct SLinkAt
{
    SFileId user;
    size_t index = 0;
};

// Every read link whose status in the records is not what a look in the
// records finds now, as "partition:bank:location#index".
std::vector<std::string> LinksThatDisagree(FM::CFileManager& fm)
{
    // Goes through the records alone and asks the instrument nothing. An empty result means that
    // the stored status of each link that was checked agrees with a fresh look.
    std::vector<std::string> wrong;
    for (int p = 0; p < fm.GetPartitionCount(); ++p) {
        FM::CPartition* rec = fm.GetPartition(p);
        if (!rec->GetFlag(FM::PartFlagDependencies))
            continue;
        for (auto it = rec->FilesBegin(); it != rec->FilesEnd(); ++it) {
            // Files whose links have not been read have no status worth comparing.
            if (it->second->GetDependencyState() != Kolm::Protocol::FileTransfer::DependenciesRead)
                continue;
            const auto& deps = it->second->GetDependencies();
            for (size_t k = 0; k < deps.size(); ++k) {
                const FM::SDepSpec& dep = deps[k];
                // Skips links that are neither found nor missing, and links by name without a
                // name, for which there is nothing to look up.
                if ((dep.status != DepResolved && dep.status != DepMissing) ||
                    (dep.depType == DepByName && dep.name[0] == '\0'))
                    continue;
                FM::SDepSpec probe = dep;
                // The look is made with a copy marked as found, so that a link stored as missing
                // is searched for like any other and the record itself stays as it is.
                probe.status = DepResolved;
                const bool found = FM::Util::CDepInfo::FindTarget(&fm, probe) != nullptr;
                // Catches both directions: a link called missing whose file is there, and a link
                // called found whose file is gone.
                if (found != (dep.status == DepResolved))
                    wrong.push_back(std::to_string(it->first.partition) + ":" + std::to_string(it->first.bank) + ":" +
                                    std::to_string(it->first.location) + "#" + std::to_string(k));
            }
        }
    }
    return wrong;
}

// The first found link of the kind, into another file than its user's own.
bool FindLink(FM::CFileManager& fm, int depType, SLinkAt* at, SFileId* target)
{
    // Partitions are searched in order and the first fit is taken. If there is none, the result is
    // false and neither output is touched.
    for (int p = 0; p < fm.GetPartitionCount(); ++p) {
        FM::CPartition* rec = fm.GetPartition(p);
        if (!rec->GetFlag(FM::PartFlagDependencies))
            continue;
        for (auto it = rec->FilesBegin(); it != rec->FilesEnd(); ++it) {
            const auto& deps = it->second->GetDependencies();
            for (size_t k = 0; k < deps.size(); ++k) {
                if (deps[k].depType != depType || deps[k].status != DepResolved)
                    continue;
                FM::CPartition::CFile* found = FM::Util::CDepInfo::FindTarget(&fm, deps[k]);
                // A file that links to itself is passed over, because the test moves the file
                // found and the file holding the link in separate steps.
                if (!found || found == it->second.get())
                    continue;
                *at = {it->first, k};
                *target = SFileId(deps[k].partition, found->GetBank(), found->GetLocation());
                return true;
            }
        }
    }
    return false;
}

// Gives -1 when the file is no longer at that place or has fewer links than the index needs. The
// steps do not expect -1, so a lost file shows up as a failure.
int StatusOf(FM::CFileManager& fm, const SLinkAt& at)
{
    FM::CPartition::CFile* file = nullptr;
    if (fm.GetPartition(at.user.partition)->GetFile(at.user, &file) != 0 || at.index >= file->GetDependencies().size())
        return -1;
    return file->GetDependencies()[at.index].status;
}

// A place of the file's bank that holds no file.
SFileId FreePlaceBeside(CFm& f, const SFileId& id)
{
    // Looks in the simulator's store, so the place is free on the instrument itself. A full bank
    // gives location -1, which callers have to test for.
    for (int32_t l = 0; l < int32_t(f.Part(id.partition).locationsPerBank); ++l)
        if (f.Part(id.partition).files.count({id.bank, l}) == 0)
            return SFileId(id.partition, id.bank, l);
    return SFileId(id.partition, id.bank, -1);
}

} // namespace

// Links are looked up again only where a partition they point into changed:
// after each change, of the files links find or of the files that hold them,
// every link says what a look finds.
TEST(FileManagerLinks, AfterEveryChangeEachLinkSaysWhatALookFinds)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    SLinkAt byPlace, byName;
    SFileId placed, named;
    ASSERT_TRUE(FindLink(*f.fm, DepByLocation, &byPlace, &placed));
    ASSERT_TRUE(FindLink(*f.fm, DepByName, &byName, &named));
    EXPECT_TRUE(LinksThatDisagree(*f.fm).empty());
    // Both partitions take part in moves, so both records get the store's location counts before
    // the first step.
    for (int p : {placed.partition, byPlace.user.partition})
        UseStoreLocationCounts(f, p);
    const SFileId away = FreePlaceBeside(f, placed);
    ASSERT_GE(away.location, 0);

    struct SStep
    {
        const char* label;
        std::function<int()> start;
        // The command type whose result RunCommand looks for, or -1 for a listing, where only the
        // end of the run matters.
        int type;
        // The statuses that the two followed links must show after the step. They are written out
        // because LinksThatDisagree alone would not notice a step that had changed nothing.
        int byPlaceStatus, byNameStatus;
    };
    // The present place of the file holding the link. The second step changes it from inside its
    // function, and the later steps read it when they run, not when the list is built.
    SFileId user = byPlace.user;
    // The steps build on each other. The link by place goes from missing back to found when its
    // file returns in step 4; the link by name is found until step 6 renames its file, and missing
    // from then on.
    const std::vector<SStep> steps = {
        {"the file found by place moves away", [&] { return f.fm->MoveAsync({placed}, {away}); }, FM::CommandMove,
         DepMissing, DepResolved},
        {"the file holding the link moves",
         [&] {
             const SFileId to = FreePlaceBeside(f, user);
             const SFileId from = user;
             user = to;
             return to.location < 0 ? -1 : f.fm->MoveAsync({from}, {to});
         },
         FM::CommandMove, DepMissing, DepResolved},
        {"the partition of the links is listed again",
         [&] { return f.fm->GetPartitionStateAndFileListAsync(user.partition); }, -1, DepMissing, DepResolved},
        {"the file found by place comes back", [&] { return f.fm->MoveAsync({away}, {placed}); }, FM::CommandMove,
         DepResolved, DepResolved},
        {"the partition of the links is listed again, unchanged",
         [&] { return f.fm->GetPartitionStateAndFileListAsync(user.partition); }, -1, DepResolved, DepResolved},
        {"the file found by name is renamed",
         [&] {
             // Short enough for any partition's names.
             return f.fm->SetFilePropsAsync(1, {named}, wxArrayString(1, "Zq9"), {});
         },
         FM::CommandRename, DepResolved, DepMissing},
        // The listing says the link finds nothing; the records, not told of
        // the loss, still hold the file, and a look finds it there.
        {"the instrument loses the file found by place unseen, and the partition of the links is listed again",
         [&] {
             return f.Store().DeleteFile(placed.partition, placed.bank, placed.location)
                 ? f.fm->GetPartitionStateAndFileListAsync(user.partition)
                 : -1;
         },
         -1, DepResolved, DepMissing},
        {"the partition of the file found by place is listed again",
         [&] { return f.fm->GetPartitionStateAndFileListAsync(placed.partition); }, -1, DepMissing, DepMissing},
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.label);
        // Asked before the step, because the place in byPlace is updated right after it. If one
        // file holds both links, the move takes both along and byName must follow.
        const bool sameFile = byName.user == byPlace.user;
        RunCommand(f, step.start, step.type);
        byPlace.user = user;
        if (sameFile)
            byName.user = user;
        EXPECT_EQ(StatusOf(*f.fm, byPlace), step.byPlaceStatus);
        EXPECT_EQ(StatusOf(*f.fm, byName), step.byNameStatus);
        EXPECT_EQ(LinksThatDisagree(*f.fm), std::vector<std::string>());
    }
}

// A listing's turn hands out the new records and leaves the old ones to be
// freed after the queue ends, each listing's in a later turn than the
// queue's last: none outlives its queue for longer than that.
TEST(FileManagerLinks, RecordsListingsReplaceAreFreedSoonAfterTheirQueueEnds)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    // Two partitions listed again in one queue: two listings to free.
    const int p = f.PartitionWithFiles(1);
    ASSERT_GE(p, 0);
    const SFileId id = f.FilesOf(p, 1)[0];
    // Each record shares its name with its copies only, unless a link names
    // it too: the name's count tells whether the replaced record still lives.
    std::shared_ptr<const wxString> name = f.fm->GetPartition(p)->GetFileMap().at(id)->GetSharedName();
    ASSERT_TRUE(name);
    // One holder is the record and the other is this variable. A higher count would mean that a
    // link shares the name, and the counts below would no longer tell when the record is freed.
    ASSERT_EQ(name.use_count(), 2);
    std::shared_ptr<const wxString> otherName;
    // The inner break leaves only the files of one partition; the condition on otherName ends the
    // outer loop. A count of 1 means that the record alone holds the name, and the copy made here
    // raises it to 2.
    for (int q = p + 1; q < f.fm->GetPartitionCount() && !otherName; ++q)
        for (const auto& entry : f.fm->GetPartition(q)->GetFileMap())
            if (entry.second->GetSharedName().use_count() == 1) {
                otherName = entry.second->GetSharedName();
                break;
            }
    ASSERT_TRUE(otherName) << "no file of a later partition whose name no link shares";
    long inItsTurn = 0;
    // Samples the count at the moment the listing hands out partition p's new records. It must
    // still be 2 there, which means that the replaced record is alive.
    f.listener.onUpdated = [&](int partition) {
        if (partition == p)
            inItsTurn = name.use_count();
    };
    long atTheEnd = 0, otherAtTheEnd = 0;
    // The second sample is taken at the queue's Ready, for both partitions: the old records may
    // not have gone by then either.
    f.listener.onStatus = [&](int status) {
        if (status == FM::StatusReady) {
            atTheEnd = name.use_count();
            otherAtTheEnd = otherName.use_count();
        }
    };
    const size_t updates = f.listener.updates.size();
    // The name compared below is the one taken before this run, so after the listing it belongs to
    // a replaced record.
    RunCommand(
        f, [&] { return f.fm->GetPartitionStatesAndFileListsAsync(); }, -1);
    // Both functions refer to local variables, so they are taken off before the pumping below can
    // call them again.
    f.listener.onUpdated = nullptr;
    f.listener.onStatus = nullptr;
    ASSERT_GT(f.listener.updates.size(), updates);
    EXPECT_EQ(inItsTurn, 2) << "the replaced record is freed in the listing's turn";
    EXPECT_EQ(atTheEnd, 2) << "the replaced records are freed in the queue's last turn";
    EXPECT_EQ(otherAtTheEnd, 2) << "the replaced records are freed in the queue's last turn";
    // A count of 1 leaves only the test's own copy, so the old record is gone. Further turns of
    // the loop are needed, since the records are freed after the queue has ended.
    EXPECT_TRUE(f.Until([&] { return name.use_count() == 1 && otherName.use_count() == 1; }))
        << "a replaced record outlives its queue: " << name.use_count() << ", " << otherName.use_count();
    // The new records are the listings' own, with the same names.
    EXPECT_NE(f.fm->GetPartition(p)->GetFileMap().at(id)->GetSharedName(), name);
    EXPECT_EQ(f.fm->GetPartition(p)->GetFileMap().at(id)->GetNameRef(), *name);
}
