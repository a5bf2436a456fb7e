// File-transfer handler: request checks, replies of single requests, errors,
// time-outs, notices and the port's open and close.

#include <gtest/gtest.h>

#include "eventloop.h"
#include "ftharness.h"

using namespace ProtocolTest;
using FT::CFileTransfer;
using FT::SFileId;

namespace {

// Walks one handler through the reasons for refusing a request. Result 3 means that the state does
// not allow it, and 4 that the partition is out of range or not the begun one. The steps build on
// each other, so their order matters.
TEST(FileTransferRequests, RefusesWhileBusyClosedOrOutsideTheBegunPartition)
{
    CFtHarness h;
    CFileTransfer& ft = *h.ft;

    // Before any begin every file operation names no begun partition.
    EXPECT_EQ(ft.DeleteAsync(SFileId(0, 0, 0)), 4);
    EXPECT_EQ(ft.EndAsync(0), 4);
    EXPECT_EQ(ft.GetPartStateAsync(0), 4);

    // Partitions run from 0 to 31, so 32 is the first one refused. The largest unsigned value is
    // tried as well, because as a signed number it is -1, the value that marks no begun partition.
    EXPECT_EQ(ft.BeginAsync(32), 4);
    EXPECT_EQ(ft.BeginAsync(uint32_t(-1)), 4);
    EXPECT_EQ(h.SentCount(), 0u);
    ASSERT_EQ(ft.BeginAsync(31), 0);
    EXPECT_EQ(h.Request<PFT::CReqBegin>().m_partition, 31);
    EXPECT_EQ(ft.BeginAsync(1), 3) << "one request at a time";
    // The partition counts as begun once this reply has arrived; the rows below depend on 31 being
    // the one.
    h.Reply<PFT::CAckBegin>([](PFT::CAckBegin& m) { m.m_partition = 31; });
    EXPECT_EQ(ft.GetBegunPartition(), 31);

    const size_t sent = h.SentCount();
    struct Row
    {
        const char* label;
        std::function<int()> call;
        int expected;
    };
    // The rows name partitions other than 31, so each expects 4. The calls are stored and run in
    // the loop below, after the number of sent messages has been noted.
    const Row rows[] = {
        {"delete elsewhere", [&] { return ft.DeleteAsync(SFileId(3, 0, 0)); }, 4},
        {"info elsewhere", [&] { return ft.GetFileInfoAsync(SFileId(0, 0, 0)); }, 4},
        {"end of another", [&] { return ft.EndAsync(2); }, 4},
        {"state of another", [&] { return ft.GetPartStateAndFileListAsync(0); }, 4},
        {"focus of another", [&] { return ft.GetFocusAsync(1); }, 4},
        {"download elsewhere",
         [&] {
             FT::CFile f(SFileId(2, 0, 0));
             // An empty input is enough, since the call is expected to be refused because of the
             // partition.
             OrvanneTest::Bytes none;
             CMemInput in(none);
             return ft.DownloadAsync(f, in);
         },
         4},
        {"erase elsewhere", [&] { return ft.EraseAsync(0, 1); }, 4},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.call(), r.expected) << r.label;
    EXPECT_EQ(h.SentCount(), sent) << "a refused request sends nothing";

    // Swap, move and copy look at the first id only.
    ASSERT_EQ(ft.SwapAsync(SFileId(31, 0, 1), SFileId(5, 0, 2)), 0);
    // The failure status does double duty: it checks the error text and leaves the handler in the
    // error state needed by the next step.
    h.Reply<PFT::CAckFileSwap>([](PFT::CAckFileSwap& m) { m.m_status = 9; });
    EXPECT_EQ(h.log.Last(), "SwapCompleted 1 CReqFileSwap failed: File write error (9)");

    // The error state refuses everything until the owner aborts.
    EXPECT_EQ(ft.GetState(), 2);
    // This request names no partition, so the refusal can come from the state alone. After the
    // abort the same call goes through.
    EXPECT_EQ(ft.GetContentVersionAsync(), 3);
    ft.AbortRequest();
    EXPECT_EQ(ft.GetContentVersionAsync(), 0);
    EXPECT_EQ(h.SentIds().back(), PFT::CQryContentVersion::Id);

    // A closed port refuses too, and an abort does not reopen it.
    h.port.NotifyClose();
    EXPECT_EQ(h.log.Last(), "Disconnected");
    ft.AbortRequest();
    // State 4 is the closed port and has nothing to do with result 4, the partition error. Staying
    // in it keeps requests refused with 3 until the port opens again.
    EXPECT_EQ(ft.GetState(), 4);
    EXPECT_EQ(ft.GetPartitionListAsync(), 3);
    EXPECT_EQ(CFileTransfer::ResultText(4), "Partition error");
    EXPECT_EQ(CFileTransfer::ResultText(7), "Unknown error");
}

// One row per single request: how to start it, the request it sends, and
// how the reply is reported for status 0 and for a failure status.
struct SSingle
{
    const char* label;
    std::function<int(CFileTransfer&)> start;
    uint32_t requestId;
    // Takes the status as an argument, so that one row can serve both the successful and the
    // failing run.
    std::function<void(CFtHarness&, uint32_t status)> reply;
    const char* success;
    const char* failure; // with status 21, "Not supported"
    // Most failures leave the handler in error state 2. The invalidation and dependency rows
    // expect 0, so after those two the owner can go on without an abort.
    int stateAfterFailure;
};

// Builds the reply for messages that carry one file key. The bank and location are copied into the
// returned function, because it runs long after this call has ended. A row may pass a key other
// than the requested one to show that the report takes it from the reply.
template <class M> std::function<void(CFtHarness&, uint32_t)> KeyReply(int32_t bank, int32_t loc)
{
    return [=](CFtHarness& h, uint32_t status) {
        h.Reply<M>([&](M& m) {
            m.m_status = status;
            m.m_key.bank = bank;
            m.m_key.location = loc;
        });
    };
}

// For move and copy, whose replies carry two keys. The keys differ so that the report shows which
// one is used: the expected "0/1/7" comes from the second.
template <class M> std::function<void(CFtHarness&, uint32_t)> TwoKeyReply()
{
    return [](CFtHarness& h, uint32_t status) {
        h.Reply<M>([&](M& m) {
            m.m_status = status;
            m.m_first = {0, 1};
            m.m_second = {1, 7};
        });
    };
}

// For replies in which the status is the sole field that matters to the test.
template <class M> std::function<void(CFtHarness&, uint32_t)> StatusReply()
{
    return [](CFtHarness& h, uint32_t status) { h.Reply<M>([&](M& m) { m.m_status = status; }); };
}

// Runs each row twice, with status 0 and with 21, and compares the request sent, the line reported
// and the state left behind.
TEST(FileTransferRequests, SingleRequestsReportSuccessAndFailure)
{
    // Partition 0, bank 1, location 2, which the reports print as "0/1/2". Convert is answered
    // with location 9 instead, so its report must say "0/1/9".
    const SFileId f(0, 1, 2);
    const SSingle rows[] = {
        {"delete", [&](CFileTransfer& ft) { return ft.DeleteAsync(f); }, PFT::CReqFileDelete::Id,
         KeyReply<PFT::CAckFileDelete>(1, 2), "DeleteCompleted 0 Success",
         "DeleteCompleted 1 CReqFileDelete failed: Not supported (21)", 2},
        {"move", [&](CFileTransfer& ft) { return ft.MoveAsync(f, SFileId(0, 1, 7)); }, PFT::CReqFileMove::Id,
         TwoKeyReply<PFT::CAckFileMove>(), "MoveCompleted 0 0/1/7 Success",
         "MoveCompleted 1 0/1/7 CReqFileMove failed: Not supported (21)", 2},
        {"copy", [&](CFileTransfer& ft) { return ft.CopyAsync(f, SFileId(0, 1, 7)); }, PFT::CReqFileCopy::Id,
         TwoKeyReply<PFT::CAckFileCopy>(), "CopyCompleted 0 0/1/7 Success",
         "CopyCompleted 1 0/1/7 CReqFileCopy failed: Not supported (21)", 2},
        {"rename", [&](CFileTransfer& ft) { return ft.RenameAsync(f, "Soft Bells"); }, PFT::CReqFileRename::Id,
         KeyReply<PFT::CAckFileRename>(1, 2), "RenameCompleted 0 0/1/2 Success",
         "RenameCompleted 1 0/1/2 CReqFileRename failed: Not supported (21)", 2},
        {"set dependency", [&](CFileTransfer& ft) { return ft.SetDependencyAsync(f, FT::DepList(2)); },
         PFT::CReqFileSetDependency::Id, KeyReply<PFT::CAckFileSetDependency>(1, 2), "SetDependency 0 0/1/2 Success",
         "SetDependency 1 0/1/2 CReqFileSetDependency failed: Not supported (21)", 2},
        {"set focus", [&](CFileTransfer& ft) { return ft.SetFocusAsync(f); }, PFT::CReqFileSetFocus::Id,
         KeyReply<PFT::CAckFileSetFocus>(1, 2), "SetFocus 0 Success",
         "SetFocus 1 CReqFileSetFocus failed: Not supported (21)", 2},
        {"get focus", [&](CFileTransfer& ft) { return ft.GetFocusAsync(0); }, PFT::CQryFileGetFocus::Id,
         KeyReply<PFT::CRpyFileGetFocus>(3, 4), "GetFocus 0 0/3/4 Success",
         "GetFocus 1 0/3/4 CQryFileGetFocus failed: Not supported (21)", 2},
        {"category", [&](CFileTransfer& ft) { return ft.SetCategoryAsync(f, 5); }, PFT::CReqFileSetCategory::Id,
         KeyReply<PFT::CAckFileSetCategory>(1, 2), "SetCategory 0 Success",
         "SetCategory 1 CReqFileSetCategory failed: Not supported (21)", 2},
        {"convert", [&](CFileTransfer& ft) { return ft.ConvertAsync(f); }, PFT::CReqFileConvert::Id,
         KeyReply<PFT::CAckFileConvert>(1, 9), "ConvertCompleted 0 0/1/9 Success",
         "ConvertCompleted 1 0/1/9 CReqFileConvert failed: Not supported (21)", 2},
        {"reset", [](CFileTransfer& ft) { return ft.SendResetAsync(); }, PFT::CReqReset::Id,
         StatusReply<PFT::CAckReset>(), "ResetSent 0 Success", "ResetSent 1 CReqReset failed: Not supported (21)", 2},
        {"end", [](CFileTransfer& ft) { return ft.EndAsync(0); }, PFT::CReqEnd::Id, StatusReply<PFT::CAckEnd>(),
         "EndSent 0 0 Success", "EndSent 1 0 CReqEnd failed: Not supported (21)", 2},
        {"invalidation", [](CFileTransfer& ft) { return ft.InvalidateEnableAsync(0, 1); },
         PFT::CReqInvalidateEnable::Id,
         [](CFtHarness& h, uint32_t status) {
             h.Reply<PFT::CAckInvalidateEnable>([&](PFT::CAckInvalidateEnable& m) {
                 m.m_status = status;
                 m.m_partition = 0;
             });
         },
         "InvalidateEnable 0 0", "InvalidateEnable 1 0", 0},
        {"dependency", [&](CFileTransfer& ft) { return ft.GetDependencyAsync(f); }, PFT::CQryFileGetDependency::Id,
         [](CFtHarness& h, uint32_t status) {
             h.Reply<PFT::CRpyFileGetDependency>([&](PFT::CRpyFileGetDependency& m) {
                 m.m_status = status;
                 m.m_key = {1, 2};
                 // The count is filled in for the failing run too. The report must then say 0 and
                 // not 3, so the dependencies of a failed reply are not taken over.
                 m.m_depCount = 3;
             });
         },
         "GetDependency 0 0/1/2 3 Success", "GetDependency 1 0/1/2 0 CQryFileGetDependency failed: Not supported (21)",
         0},
    };
    for (const SSingle& row : rows) {
        for (uint32_t status : {0u, 21u}) {
            SCOPED_TRACE(std::string(row.label) + (status ? " failing" : ""));
            // A new harness for each run keeps the error state of a failing row from refusing the
            // next request.
            CFtHarness h;
            h.Setup();
            ASSERT_EQ(row.start(*h.ft), 0);
            EXPECT_EQ(h.SentIds().back(), row.requestId);
            row.reply(h, status);
            EXPECT_EQ(h.log.Last(), status ? row.failure : row.success);
            EXPECT_EQ(h.ft->GetState(), status ? row.stateAfterFailure : 0);
        }
    }
}

TEST(FileTransferRequests, BeginEndAndStartedCallbacks)
{
    CFtHarness h;
    h.Setup();
    // The started callback comes before the request.
    ASSERT_EQ(h.ft->DeleteAsync(SFileId(0, 0, 1)), 0);
    EXPECT_EQ(h.log.lines, std::vector<std::string>{"DeleteStarted"});
    // The delete has to be answered first, or the end below would be refused as busy.
    h.Reply<PFT::CAckFileDelete>();

    // A failed end still ends the partition.
    ASSERT_EQ(h.ft->EndAsync(0), 0);
    h.Reply<PFT::CAckEnd>([](PFT::CAckEnd& m) { m.m_status = 18; });
    EXPECT_EQ(h.log.Last(), "EndSent 1 0 CReqEnd failed: Internal error (18)");
    EXPECT_EQ(h.ft->GetBegunPartition(), -1);

    // A failed begin clears the begun partition; so does a begin answered
    // for a partition the records cannot hold.
    h.ft->AbortRequest();
    // Idle again after the abort, so the begin is accepted. Its reply keeps the default status but
    // names partition 40, so the range check alone must turn it into a failure.
    ASSERT_EQ(h.ft->BeginAsync(0), 0);
    h.Reply<PFT::CAckBegin>([](PFT::CAckBegin& m) { m.m_partition = 40; });
    EXPECT_EQ(h.ft->GetBegunPartition(), -1);
    EXPECT_EQ(h.log.Last(), "BeginSent 1 40 CReqBegin failed: partition 40 out of range");
    // The result is 3 rather than 4: the handler is in the error state, and the state is checked
    // before the partition.
    EXPECT_EQ(h.ft->DeleteAsync(SFileId(40, 0, 0)), 3);
}

TEST(FileTransferRequests, RenameAndDependencyFieldsTravelWithinTheirLimits)
{
    CFtHarness h;
    h.Setup();
    // The text has 205 characters: "Café", a space and 200 times x. It exceeds the name field, and
    // its accented letter takes two bytes in UTF-8 but must become the single byte 0xE9 at index
    // 3.
    ASSERT_EQ(h.ft->RenameAsync(SFileId(0, 0, 3), wxString::FromUTF8("Caf\xc3\xa9 ") + wxString('x', 200)), 0);
    const auto& rename = h.Request<PFT::CReqFileRename>();
    EXPECT_EQ(static_cast<uint8_t>(rename.m_name[3]), 0xE9) << "8-bit Windows-1252 text";
    // A length of 127 within 128 bytes shows that the cut name still leaves room for its
    // terminating zero.
    EXPECT_EQ(strnlen(rename.m_name, 128), 127u);
    h.Reply<PFT::CAckFileRename>();

    // Ten records are given and eight fit. Each bank number equals its index, so finding 7 in the
    // last record shows that the first eight were kept in order.
    FT::DepList deps(10);
    for (int i = 0; i < 10; ++i)
        deps[i].bank = i;
    ASSERT_EQ(h.ft->SetDependencyAsync(SFileId(0, 0, 3), deps), 0);
    const auto& set = h.Request<PFT::CReqFileSetDependency>();
    EXPECT_EQ(set.m_depCount, 8u) << "the count matches the records that travel";
    EXPECT_EQ(set.m_deps[7].bank, 7);
}

// The steps share one handler and one log. An abort comes between those that need the idle state,
// and the state number in each message shows where the handler stood when the reply arrived.
TEST(FileTransferRequests, UnexpectedRepliesTimeoutsAndPortErrors)
{
    CFtHarness h;
    h.Setup();
    // A short limit lets the real reply timer run out within the test's waiting time.
    h.ft->SetReplyTimeoutForTest(30);

    // A reply nobody asked for.
    h.Reply<PFT::CAckFileCopy>();
    EXPECT_EQ(h.log.Last(), "Error Unexpected message: CAckFileCopy (m_state == 0)");
    EXPECT_EQ(h.ft->GetState(), 2);
    h.ft->AbortRequest();

    // A port error while idle is ignored; while a request waits it is
    // reported and the reply timer keeps running.
    h.port.NotifyError({3, 0});
    // The one line is the unexpected reply from above, so the error while idle has added nothing.
    EXPECT_TRUE(h.log.lines.size() == 1);
    ASSERT_EQ(h.ft->GetContentVersionAsync(), 0);
    h.port.NotifyError({2, 0});
    EXPECT_EQ(h.log.Last(), "Error Message CRC error");
    // The handler still waits in state 6 after the port error; it is the timer that ends the
    // request.
    EXPECT_EQ(h.ft->GetState(), 6);
    // The timer needs a running event loop, so the loop is pumped until the error state shows that
    // the time-out has fired.
    ASSERT_TRUE(PumpUntil([&] { return h.ft->GetState() == 2; }, kWaitMs));
    EXPECT_EQ(h.log.Last(), "Error Timeout: No reply from synth");

    // The reply that comes after its time-out is unexpected.
    h.Reply<PFT::CRpyContentVersion>([](PFT::CRpyContentVersion& m) { m.m_contentVersion = 4; });
    EXPECT_EQ(h.log.Last(), "Error Unexpected message: CRpyContentVersion (m_state == 2)");

    // The erase replies carry their own names.
    h.ft->AbortRequest();
    // The reported name differs from the message type, so a search for the type's name will not
    // find this line in a log. The same holds for the erase status reply below.
    h.Reply<PFT::CAckEraseAll>();
    EXPECT_EQ(h.log.Last(), "Error Unexpected message: CAckFormat (m_state == 0)");
    h.ft->AbortRequest();
    h.Reply<PFT::CRpyEraseStatus>();
    EXPECT_EQ(h.log.Last(), "Error Unexpected message: CRpyStatusErase (m_state == 0)");
}

TEST(FileTransferRequests, NoticesPassAtAnyTimeAndChangeNothing)
{
    CFtHarness h;
    h.Setup();
    // A request is left waiting in state 11 on purpose, so the three notices arrive in the middle
    // of an exchange.
    ASSERT_EQ(h.ft->GetPartStateAsync(0), 0);
    h.Reply<PFT::CInvalidatePart>([](PFT::CInvalidatePart& m) { m.m_partition = 2; });
    h.Reply<PFT::CInvalidateBank>([](PFT::CInvalidateBank& m) {
        m.m_partition = 2;
        m.m_bank = 3;
    });
    h.Reply<PFT::CInvalidateFile>([](PFT::CInvalidateFile& m) {
        m.m_partition = 2;
        m.m_bank = 3;
        m.m_location = 4;
    });
    EXPECT_EQ(h.log.lines,
              (std::vector<std::string>{"InvalidatePartition 2", "InvalidateBank 2 3", "InvalidateFile 2 3 4"}));
    // Still in the same state, so the reply below is accepted as the answer to the request made
    // before the notices.
    EXPECT_EQ(h.ft->GetState(), 11);
    h.Reply<PFT::CRpyPartState>([](PFT::CRpyPartState& m) {
        // Distinct values per word, 10 to 14, let the check of index 3 against 13 catch a wrong
        // order.
        for (int i = 0; i < 5; ++i)
            m.m_state[i] = uint32_t(10 + i);
    });
    EXPECT_EQ(h.log.Last(), "PartitionState 0 Success");
    EXPECT_EQ(h.log.record.state[3], 13u);
}

TEST(FileTransferRequests, ContentVersionAndReopen)
{
    CFtHarness h;
    // There is no setup here, so no partition has been begun; the content version can be asked for
    // regardless.
    ASSERT_EQ(h.ft->GetContentVersionAsync(), 0);
    h.Reply<PFT::CRpyContentVersion>([](PFT::CRpyContentVersion& m) { m.m_contentVersion = 77; });
    EXPECT_EQ(h.log.Last(), "ContentVersion 77");

    // Reopening returns any state to idle.
    ASSERT_EQ(h.ft->GetPartitionListAsync(), 0);
    // The port closes while the partition list is still unanswered. After it opens again, the
    // waiting request must be forgotten and the handler idle, without a call to abort.
    h.port.NotifyClose();
    h.port.NotifyOpen();
    EXPECT_EQ(h.log.Last(), "ResetProgress");
    EXPECT_EQ(h.ft->GetState(), 0);
}

} // namespace
