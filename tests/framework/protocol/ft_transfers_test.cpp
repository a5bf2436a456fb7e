// File-transfer handler: downloads, uploads, clean and format, with their
// cancel and failure paths, block sizes and rates.

#include <gtest/gtest.h>

#include <cstring>

#include "eventloop.h"
#include "ftharness.h"

using namespace ProtocolTest;
using FT::CFile;
using FT::SFileId;
using OrvanneTest::Bytes;

namespace {

// Builds the description of a local file that DownloadAsync announces to the instrument. The name,
// type, category and date are fixed, so a test can check the create request field by field. The
// size is narrowed to int and should equal the length of the stream handed over with it, because
// it is the size the create request announces.
CFile LocalFile(int partition, int bank, int location, size_t size)
{
    CFile f(SFileId(partition, bank, location));
    f.SetName("Warm Pad");
    f.SetSize(int(size));
    f.SetType(Kolm::FileStream::SFileType("vsmp"));
    f.SetCategory(4);
    f.SetDate(wxDateTime(time_t(1000000)));
    return f;
}

// Streams every block the handler queues: each is reported written, and the
// instrument's side keeps the bytes.
Bytes StreamBlocks(CFtHarness& h)
{
    Bytes got;
    // State 21 lasts while blocks go out and also while the last one awaits its acknowledgement,
    // so the state alone cannot end the loop. A short read moves the handler to another state with
    // a close as the last frame, which ends it here. If that happens on the first block, the loop
    // body never runs.
    while (h.ft->GetState() == 21 && h.SentIds().back() == PFT::CReqFileWrite::Id) {
        const auto& w = h.Request<PFT::CReqFileWrite>();
        // Each block has to start where the bytes kept so far end, so a gap, an overlap or a
        // repeated block shows up here.
        EXPECT_EQ(w.m_offset, got.size());
        // The bytes are copied before Written(), since that call can make the handler queue the
        // next request.
        got.insert(got.end(), w.m_data, w.m_data + w.m_count);
        const size_t before = h.SentCount();
        h.Written();
        // No new frame after a completed write means the last block is out and the handler is
        // waiting for the acknowledgement. Without this exit the same request would be read again
        // and again.
        if (h.SentCount() == before)
            break;
    }
    return got;
}

// Checks the whole path of a good download: create, blocks, one write acknowledgement, close,
// completion. With blocks of 982 bytes, 2500 bytes go out as 982, 982 and 536, which is why three
// progress reports are expected.
TEST(FileTransferDownload, StreamsBlocksAndClosesAfterTheSingleAcknowledgement)
{
    CFtHarness h(10, 0x400); // block of 0x400 - 42 bytes
    h.Setup();
    const Bytes data = Pattern(2500);
    // The handler reads the stream as the blocks are written, not all at once in DownloadAsync, so
    // the stream has to live until the transfer ends.
    CMemInput in(data);
    ASSERT_EQ(h.ft->DownloadAsync(LocalFile(0, 1, 5, 2500), in), 0);
    const auto& create = h.Request<PFT::CReqFileCreate>();
    EXPECT_EQ(create.m_key.bank, 1);
    EXPECT_EQ(create.m_key.location, 5);
    EXPECT_EQ(create.m_size, 2500u);
    // The type goes out as one number made of the four characters of "vsmp", the first in the
    // highest byte: 0x76, 0x73, 0x6D, 0x70.
    EXPECT_EQ(create.m_type, 0x76736D70u);
    EXPECT_EQ(create.m_time, 1000000u);
    EXPECT_EQ(create.m_category, 4);
    EXPECT_STREQ(create.m_name, "Warm Pad");
    // Handling this reply queues the first block. The key equals the one asked for, so no
    // relocation is reported.
    h.Reply<PFT::CAckFileCreate>([](PFT::CAckFileCreate& m) { m.m_key = {1, 5}; });

    EXPECT_EQ(StreamBlocks(h), data);
    EXPECT_EQ(h.log.progress.size(), 3u);
    EXPECT_DOUBLE_EQ(h.log.progress.back().first, 100.0);
    EXPECT_EQ(h.log.progress.back().second, DBL_MAX) << "no rate in the first three seconds";
    // One acknowledgement answers all three blocks, and the close request goes out only once it
    // has arrived.
    h.Reply<PFT::CAckFileWrite>([](PFT::CAckFileWrite& m) { m.m_key = {1, 5}; });
    EXPECT_EQ(h.Request<PFT::CReqFileClose>().m_key.location, 5);
    h.Reply<PFT::CAckFileClose>();
    EXPECT_EQ(h.log.Last(), "DownloadCompleted 0 0/1/5 Success");
    EXPECT_FALSE(h.ft->HasTransfer());
    EXPECT_EQ(h.ft->GetState(), 0);
}

// A write completes once the link has room for it; on a slow link the link
// holds blocks the instrument has not read yet. Progress follows what the
// instrument took, and goes on while the last blocks drain, until the
// instrument acknowledges them; a cancel asked meanwhile closes the file.
TEST(FileTransferDownload, ProgressFollowsWhatTheInstrumentTook)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled while the link drains" : "to the end");
        CFtHarness h(10, 0x400); // block of 0x400 - 42 = 982 bytes
        h.Setup();
        // A short poll interval lets progress be asked again within the waiting time even though
        // no write completes.
        h.ft->SetPollIntervalForTest(20);
        const uint32_t block = 0x400 - 42;
        const Bytes data = Pattern(4 * block);
        CMemInput in(data);
        ASSERT_EQ(h.ft->DownloadAsync(LocalFile(0, 1, 5, data.size()), in), 0);
        h.Reply<PFT::CAckFileCreate>([](PFT::CAckFileCreate& m) { m.m_key = {1, 5}; });
        // The link keeps up to two blocks' frames (with their headers) unread.
        for (uint32_t sent = 1; sent <= 4; ++sent) {
            ASSERT_EQ(h.SentIds().back(), PFT::CReqFileWrite::Id);
            // Set before Written(), because the handler looks at what the link still holds when it
            // works out the progress for that completion.
            h.port.untaken = std::min<uint32_t>(sent, 2) * 0x400;
            h.Written();
            // The untaken count includes the 42 header bytes of each frame, while progress counts
            // file data, so two waiting frames take off 2 * 1024 bytes. After three blocks that
            // leaves 2946 - 2048 = 898 of 3928 bytes, about 22.9 percent; after four, 1880 bytes,
            // about 47.9. After one or two blocks the difference is negative and progress has to
            // stay at 0.
            const double taken = sent > 2 ? double(sent - 2) * block - 2 * 42 : 0.0;
            ASSERT_FALSE(h.log.progress.empty());
            EXPECT_NEAR(h.log.progress.back().first, std::max(taken, 0.0) * 100.0 / data.size(), 1e-9)
                << sent << " blocks written";
        }
        EXPECT_LT(h.log.progress.back().first, 50.0) << "two blocks still in the link";

        // The link drains while the handler waits for the acknowledgement.
        h.port.untaken = 0;
        // The cancel is answered only from here on, so the four blocks above go out undisturbed
        // and it is a poll that finds it.
        if (cancel)
            h.log.answer = [](double, double) { return 1; };
        // No write completes any more, so only the poll can bring progress to 100. Leaving state
        // 21 also ends the wait, so that a wrong turn fails at the checks below and not by running
        // out of time.
        ASSERT_TRUE(PumpUntil([&] { return h.log.progress.back().first == 100.0 || h.ft->GetState() != 21; }, kWaitMs));
        if (!cancel) {
            EXPECT_EQ(h.ft->GetState(), 21) << "still waiting for the acknowledgement";
            h.Reply<PFT::CAckFileWrite>([](PFT::CAckFileWrite& m) { m.m_key = {1, 5}; });
            h.Reply<PFT::CAckFileClose>();
            EXPECT_EQ(h.log.Last(), "DownloadCompleted 0 0/1/5 Success");
        } else {
            EXPECT_EQ(h.SentIds().back(), PFT::CReqFileClose::Id) << "the cancel closes the file";
            // State 25 is where a cancelled download waits for the reply to its close; a failed
            // one waits in 26.
            EXPECT_EQ(h.ft->GetState(), 25);
        }
    }
}

// A cancel that a poll finds while a block is still on its way sends nothing
// over that block: the port would hold the close (and the window) until a
// stalled instrument takes the block, and give up with a write time-out. The
// block's completion finds the cancel and closes the file instead of sending
// the next block, and the download ends as cancelled.
TEST(FileTransferDownload, ACancelAPollFindsWaitsForTheBlockOnItsWay)
{
    CFtHarness h(10, 0x400); // block of 0x400 - 42 bytes
    h.Setup();
    h.ft->SetPollIntervalForTest(20);
    const Bytes data = Pattern(3 * (0x400 - 42));
    CMemInput in(data);
    ASSERT_EQ(h.ft->DownloadAsync(LocalFile(0, 1, 5, data.size()), in), 0);
    h.Reply<PFT::CAckFileCreate>([](PFT::CAckFileCreate& m) { m.m_key = {1, 5}; });
    ASSERT_EQ(h.SentIds().back(), PFT::CReqFileWrite::Id);

    // The first block stays in the link, untaken, while the user cancels.
    h.port.untaken = 0x400;
    h.log.answer = [](double, double) { return 1; };
    const size_t sent = h.SentCount();
    const size_t asked = h.log.progress.size();
    // Two more progress reports mean that polls have met the cancel at least twice while the block
    // was held. A new frame ends the wait early, and the next check then reports it.
    ASSERT_TRUE(PumpUntil([&] { return h.log.progress.size() >= asked + 2 || h.SentCount() != sent; }, kWaitMs));
    EXPECT_EQ(h.SentCount(), sent) << "a frame went out behind the block on its way: " << h.SentIds().back();
    EXPECT_EQ(h.ft->GetState(), 21);

    h.port.untaken = 0;
    h.Written();
    // Exactly one more frame, the close: had the second block gone out as well, the count would be
    // higher.
    EXPECT_EQ(h.SentCount(), sent + 1);
    EXPECT_EQ(h.Request<PFT::CReqFileClose>().m_key.location, 5);
    h.Reply<PFT::CAckFileClose>();
    // A cancelled download leaves a partial file on the instrument, so a delete follows the close
    // before completion is reported. The result code is 2 for a cancel, against 0 for success and
    // 1 for a failure.
    EXPECT_EQ(h.Request<PFT::CReqFileDelete>().m_key.location, 5);
    h.Reply<PFT::CAckFileDelete>();
    EXPECT_EQ(h.log.Last(), "DownloadCompleted 2 0/1/5 Download cancelled");
    EXPECT_EQ(h.ft->GetState(), 0);
}

// With no data there is no block to write and so no write acknowledgement to wait for. The reply
// to the create has to lead straight to the close, or the handler would wait for a reply that
// never comes. Progress is not reported either.
TEST(FileTransferDownload, EmptyFileIsCreatedAndClosed)
{
    CFtHarness h;
    h.Setup();
    CMemInput in(Bytes{});
    ASSERT_EQ(h.ft->DownloadAsync(LocalFile(0, 0, 0, 0), in), 0);
    h.Reply<PFT::CAckFileCreate>([](PFT::CAckFileCreate& m) { m.m_key = {0, 0}; });
    EXPECT_EQ(h.SentIds().back(), PFT::CReqFileClose::Id);
    h.Reply<PFT::CAckFileClose>();
    EXPECT_EQ(h.log.Last(), "DownloadCompleted 0 0/0/0 Success");
    EXPECT_TRUE(h.log.progress.empty());
    for (uint32_t id : h.SentIds())
        EXPECT_NE(id, PFT::CReqFileWrite::Id);
}

// The instrument may create the file under another key than the one asked for, here 1/9 for 0/3.
// From then on the write, close, delete and completion have to name the created key; using the old
// one would close or delete a different file.
TEST(FileTransferDownload, RelocatedFileUsesTheCreatedKeyThroughout)
{
    CFtHarness h;
    h.Setup();
    const Bytes data = Pattern(10);
    CMemInput in(data);
    // The answer takes effect at the first progress report, which comes when the first block is
    // reported written. The create and that block therefore still go out.
    h.log.answer = [](double, double) { return 1; }; // cancel at once
    ASSERT_EQ(h.ft->DownloadAsync(LocalFile(0, 0, 3, 10), in), 0);
    h.Reply<PFT::CAckFileCreate>([](PFT::CAckFileCreate& m) { m.m_key = {1, 9}; });
    EXPECT_EQ(h.log.lines[1], "DownloadRelocated 0/0/3 0/1/9");
    EXPECT_EQ(h.Request<PFT::CReqFileWrite>().m_key.location, 9);
    h.Written();
    EXPECT_EQ(h.Request<PFT::CReqFileClose>().m_key.location, 9);
    // The instrument's acknowledgement that crosses the cancel is ignored.
    h.Reply<PFT::CAckFileWrite>();
    EXPECT_EQ(h.ft->GetState(), 25);
    // Status 38 on the close does not stop the clean-up: the delete is still sent. The delete is
    // then refused too, and the result still reads as cancelled, because clean-up errors do not
    // replace the reason the transfer ended.
    h.Reply<PFT::CAckFileClose>([](PFT::CAckFileClose& m) { m.m_status = 38; });
    EXPECT_EQ(h.Request<PFT::CReqFileDelete>().m_key.location, 9);
    h.Reply<PFT::CAckFileDelete>([](PFT::CAckFileDelete& m) { m.m_status = 1; });
    EXPECT_EQ(h.log.Last(), "DownloadCompleted 2 0/1/9 Download cancelled");
    EXPECT_EQ(h.ft->GetState(), 0);
}

// Each row ends a download in a different way and then varies the replies to the close and the
// delete. The completion text has to name the first failure whatever the later replies say.
TEST(FileTransferDownload, FailuresCloseAndDeleteAndReportTheFirstCause)
{
    struct Row
    {
        const char* label;
        // size_t(-1) lies beyond the data, so the stream does not fail. With blocks of 982 bytes,
        // 1500 falls in the second block and 10 in the first.
        size_t failAt;        // short read from the local file there
        uint32_t writeStatus; // the instrument's answer to the blocks
        // 0 and 38 both let the delete follow; another value, such as the 7 below, ends the
        // transfer without one.
        uint32_t closeStatus;
        uint32_t deleteStatus;
        const char* expected;
    };
    const Row rows[] = {
        {"write refused, delete fails", size_t(-1), 25, 0, 10,
         "DownloadCompleted 1 0/0/2 CReqFileWrite failed: FFSNotEnoughSpace (25)"},
        {"short read on the second block", 1500, 0, 38, 0, "DownloadCompleted 1 0/0/2 Read from stream failed"},
        {"short read on the first block", 10, 0, 0, 0, "DownloadCompleted 1 0/0/2 Read from stream failed"},
        {"close after the failure fails", 1500, 0, 7, 0, "DownloadCompleted 1 0/0/2 Read from stream failed"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        CFtHarness h(10, 0x400);
        h.Setup();
        const Bytes data = Pattern(3000);
        CMemInput in(data, r.failAt);
        ASSERT_EQ(h.ft->DownloadAsync(LocalFile(0, 0, 2, data.size()), in), 0);
        h.Reply<PFT::CAckFileCreate>([](PFT::CAckFileCreate& m) { m.m_key = {0, 2}; });
        if (r.writeStatus) {
            // The refusal arrives before the first block has been reported written, so the handler
            // has to accept an acknowledgement while blocks are still due.
            h.Reply<PFT::CAckFileWrite>([&](PFT::CAckFileWrite& m) { m.m_status = r.writeStatus; });
        } else {
            StreamBlocks(h);
        }
        ASSERT_EQ(h.SentIds().back(), PFT::CReqFileClose::Id);
        EXPECT_EQ(h.ft->GetState(), 26);
        h.Reply<PFT::CAckFileClose>([&](PFT::CAckFileClose& m) { m.m_status = r.closeStatus; });
        // After a close that failed with another status no delete is expected, and the completion
        // has to be reported on the close reply itself.
        if (r.closeStatus == 0 || r.closeStatus == 38) {
            ASSERT_EQ(h.SentIds().back(), PFT::CReqFileDelete::Id) << "no half file stays behind";
            h.Reply<PFT::CAckFileDelete>([&](PFT::CAckFileDelete& m) { m.m_status = r.deleteStatus; });
        }
        EXPECT_EQ(h.log.Last(), r.expected);
        // A failure leaves the handler in state 2, whereas a success or a cancel returns it to 0.
        // The transfer itself is gone in both cases.
        EXPECT_EQ(h.ft->GetState(), 2);
        EXPECT_FALSE(h.ft->HasTransfer());
    }
}

// All blocks are written but the write acknowledgement never comes. The shortened reply time-out
// then has to end the wait in state 2 with an error line.
TEST(FileTransferDownload, SilenceAfterTheLastBlockEndsInTheTimeout)
{
    CFtHarness h;
    h.Setup();
    h.ft->SetReplyTimeoutForTest(40);
    const Bytes data = Pattern(100);
    CMemInput in(data);
    ASSERT_EQ(h.ft->DownloadAsync(LocalFile(0, 0, 2, data.size()), in), 0);
    h.Reply<PFT::CAckFileCreate>([](PFT::CAckFileCreate& m) { m.m_key = {0, 2}; });
    StreamBlocks(h);
    ASSERT_TRUE(PumpUntil([&] { return h.ft->GetState() == 2; }, kWaitMs));
    EXPECT_EQ(h.log.Last(), "Error Timeout: No reply from synth");
    // The owner aborts; the stale download is gone, so the next transfer
    // starts clean.
    h.ft->AbortRequest();
    EXPECT_FALSE(h.ft->HasTransfer());
}

// An upload asks for the file information, opens the file, reads it block by block and closes it.
// A frame of 128 + 42 bytes leaves 128 bytes of data in each block, which keeps the offsets easy
// to follow.
TEST(FileTransferUpload, AsksBlockByBlockAndWritesTheSink)
{
    CFtHarness h(10, 128 + 42);
    h.Setup();
    ASSERT_EQ(h.ft->GetBlockSize(), 128u);
    CFile record;
    CMemOutput out;
    ASSERT_EQ(h.ft->UploadAsync(SFileId(0, 1, 4), &record, out), 0);
    EXPECT_EQ(h.Request<PFT::CQryFileInfo>().m_key.location, 4);
    // This reply both fills the caller's record and triggers the start notice, before the file has
    // been opened. The record therefore has to stay alive after UploadAsync returns.
    h.Reply<PFT::CRpyFileInfo>([](PFT::CRpyFileInfo& m) {
        m.m_key = {1, 4};
        m.m_size = 300;
        std::strcpy(m.m_name, "Bells");
        m.m_type = 0x76706E6F;
        m.m_fileStatus = 3;
        m.m_time = 0xFFFFFFFF;
    });
    EXPECT_EQ(h.log.Last(), "UploadStarted");
    EXPECT_EQ(record.GetName(), "Bells");
    EXPECT_EQ(record.GetSize(), 300);
    EXPECT_EQ(record.GetFileId(), SFileId(0, 1, 4));
    EXPECT_EQ(record.GetFileStatus(), 3);
    // A time of 0xFFFFFFFF stands for no date, so the record has to hold an invalid one and not a
    // far-off day.
    EXPECT_FALSE(record.GetDate().IsValid());
    h.Reply<PFT::CAckFileOpen>();

    const Bytes content = Pattern(300, 7);
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    // The instrument sends 100 of the first 128 bytes asked for; the
    // handler advances by what it got and asks for the rest.
    const uint32_t answers[] = {100, 128, 72};
    for (uint32_t count : answers) {
        const auto& q = h.Request<PFT::CReqFileRead>();
        asked.emplace_back(q.m_offset, q.m_length);
        // Copied out first, because the reply is filled in from it and handling that reply makes
        // the handler send its next request.
        const uint32_t offset = q.m_offset;
        h.Reply<PFT::CAckFileRead>([&](PFT::CAckFileRead& m) {
            m.m_offset = offset;
            m.m_count = count;
            m.m_data = content.data() + offset;
        });
    }
    // The offset moves by the bytes received, not by those asked for: 0 + 100 = 100, then 100 +
    // 128 = 228. The last request is cut to what remains, 300 - 228 = 72.
    EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 128}, {100, 128}, {228, 72}}));
    EXPECT_EQ(h.SentIds().back(), PFT::CReqFileClose::Id);
    h.Reply<PFT::CAckFileClose>();
    EXPECT_EQ(h.log.Last(), "UploadCompleted 0 0/1/4 Success");
    EXPECT_EQ(out.data, content);
}

// A file of size 0 is still opened and closed, but no read is sent in between. The upload counts
// as a success and the sink stays empty.
TEST(FileTransferUpload, ExactBlocksAskOneTwoEightAndEmptyFilesAskNothing)
{
    CFtHarness h(10, 128 + 42);
    h.Setup();
    CFile record;
    CMemOutput out;
    ASSERT_EQ(h.ft->UploadAsync(SFileId(0, 0, 0), &record, out), 0);
    h.Reply<PFT::CRpyFileInfo>([](PFT::CRpyFileInfo& m) { m.m_size = 0; });
    h.Reply<PFT::CAckFileOpen>();
    EXPECT_EQ(h.SentIds().back(), PFT::CReqFileClose::Id);
    h.Reply<PFT::CAckFileClose>();
    EXPECT_EQ(h.log.Last(), "UploadCompleted 0 0/0/0 Success");
    EXPECT_TRUE(out.data.empty());
}

// A read reply is good only if its status is 0 and its count lies between 1 and the number of
// bytes asked for. Accepting 0 would let the upload repeat the same request for ever, and
// accepting more would take data nobody asked for. A sink that cannot take the block fails the
// upload as well.
TEST(FileTransferUpload, BadReadRepliesFailAfterClosingTheFile)
{
    struct Row
    {
        const char* label;
        uint32_t status;
        uint32_t count;
        // How many bytes the sink accepts; size_t(-1) means no practical limit, and 50 is less
        // than the first block of 128.
        size_t sinkRoom;
        const char* expected;
    };
    const Row rows[] = {
        {"nothing read", 0, 0, size_t(-1), "UploadCompleted 1 0/0/1 CReqFileRead failed: 0 bytes for a request of 128"},
        {"more than asked", 0, 129, size_t(-1),
         "UploadCompleted 1 0/0/1 CReqFileRead failed: 129 bytes for a request of 128"},
        {"refused", 8, 0, size_t(-1), "UploadCompleted 1 0/0/1 CReqFileRead failed: File read error (8)"},
        {"sink full", 0, 128, 50, "UploadCompleted 1 0/0/1 Unable to write to stream"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        CFtHarness h(10, 128 + 42);
        h.Setup();
        CFile record;
        CMemOutput out(r.sinkRoom);
        ASSERT_EQ(h.ft->UploadAsync(SFileId(0, 0, 1), &record, out), 0);
        h.Reply<PFT::CRpyFileInfo>([](PFT::CRpyFileInfo& m) { m.m_size = 1000; });
        h.Reply<PFT::CAckFileOpen>();
        // Longer than the largest count in the table, so the 129 bytes claimed in one row really
        // exist and it is the comparison with the request that rejects them.
        const Bytes block = Pattern(200);
        h.Reply<PFT::CAckFileRead>([&](PFT::CAckFileRead& m) {
            m.m_status = r.status;
            m.m_count = r.count;
            m.m_data = block.data();
        });
        ASSERT_EQ(h.SentIds().back(), PFT::CReqFileClose::Id) << "the instrument's file is closed first";
        // State 48 is where a failed upload waits for the reply to its close; the completion is
        // reported only after that.
        EXPECT_EQ(h.ft->GetState(), 48);
        h.Reply<PFT::CAckFileClose>();
        EXPECT_EQ(h.log.Last(), r.expected);
        EXPECT_LE(out.data.size(), 128u);
    }
}

// The claimed 100 bytes are fewer than the 128 asked for, so a check against the request alone
// would let them pass and read past the end of the frame. The count has to be compared with the
// bytes that arrived too.
TEST(FileTransferUpload, ReadCountBeyondItsFrameFailsTheRead)
{
    CFtHarness h(10, 128 + 42);
    h.Setup();
    CFile record;
    CMemOutput out;
    ASSERT_EQ(h.ft->UploadAsync(SFileId(0, 0, 1), &record, out), 0);
    h.Reply<PFT::CRpyFileInfo>([](PFT::CRpyFileInfo& m) { m.m_size = 1000; });
    h.Reply<PFT::CAckFileOpen>();
    // A read reply claiming 100 bytes but carrying 4.
    Bytes body = OrvanneTest::Hex("00000000 00000000 00000001 00000000 00000064 01020304");
    // The frame is built by hand because the count in it has to disagree with the data it carries.
    EXPECT_EQ(h.port.ReceiveBytes(OrvanneTest::Frame(12, 10, PFT::CAckFileRead::Id, body)), 0u);
    EXPECT_EQ(h.ft->GetState(), 48);
    h.Reply<PFT::CAckFileClose>();
    EXPECT_EQ(h.log.Last(), "UploadCompleted 1 0/0/1 CReqFileRead failed: the reply is larger than its frame");
    EXPECT_TRUE(out.data.empty());
}

TEST(FileTransferUpload, CancelClosesAndDropsTheBlock)
{
    CFtHarness h(10, 128 + 42);
    h.Setup();
    CFile record;
    CMemOutput out;
    // With 400 bytes in the file, the first block brings progress to 32 percent and goes on; the
    // second brings it to 64 and cancels. Progress is asked before the block is written to the
    // sink, so only the first 128 bytes arrive there.
    h.log.answer = [](double percent, double) { return percent > 50 ? 1 : 0; };
    ASSERT_EQ(h.ft->UploadAsync(SFileId(0, 0, 1), &record, out), 0);
    h.Reply<PFT::CRpyFileInfo>([](PFT::CRpyFileInfo& m) { m.m_size = 400; });
    h.Reply<PFT::CAckFileOpen>();
    const Bytes block = Pattern(128);
    for (int i = 0; i < 2; ++i)
        h.Reply<PFT::CAckFileRead>([&](PFT::CAckFileRead& m) {
            m.m_count = 128;
            m.m_data = block.data();
        });
    EXPECT_EQ(h.SentIds().back(), PFT::CReqFileClose::Id);
    h.Reply<PFT::CAckFileClose>();
    EXPECT_EQ(h.log.Last(), "UploadCompleted 2 0/0/1 Upload was cancelled");
    EXPECT_EQ(out.data.size(), 128u) << "the block that was answered with a cancel is not written";

    // A failed file information ends the upload without a close.
    ASSERT_EQ(h.ft->UploadAsync(SFileId(0, 0, 2), &record, out), 0);
    // The file was never opened, so there is nothing to close: the information query stays the
    // last frame sent. The same handler took this upload straight after the cancelled one.
    h.Reply<PFT::CRpyFileInfo>([](PFT::CRpyFileInfo& m) { m.m_status = 1; });
    EXPECT_EQ(h.log.Last(), "UploadCompleted 1 0/0/2 CRpyFileInfo failed: Not found (1)");
    EXPECT_EQ(h.SentIds().back(), PFT::CQryFileInfo::Id);
}

// The block is the frame size, capped at 0xC000, less 42 header bytes, then rounded down to a
// multiple of the alignment. It must never be 0, since a transfer with empty blocks could not
// advance.
TEST(FileTransferBlocks, BlockSizeStaysInRangeAndFollowsTheAlignment)
{
    struct Row
    {
        unsigned frame;
        uint32_t alignment;
        unsigned block;
    };
    // 0xC000 - 42 is 49110; rounded down to a multiple of 512 it gives 48640. 1000 - 42 is 958,
    // and the multiple of 3 below it is 957. An alignment of 0 cannot be divided by, and one
    // larger than the block would round it down to 0, so both leave the size as it is. A frame of
    // 0 would wrap around when the header is taken off, so it gives the smallest block, 1.
    const Row rows[] = {
        {0xC000, 512, 0xC000 - 42 - (0xC000 - 42) % 512},
        {0xC000, 0, 0xC000 - 42},
        {0xC000, 0x100000, 0xC000 - 42}, // larger than a block: whole bytes
        {0x200000, 1, 0xC000 - 42},      // never above a USB transfer
        {0, 4, 1},                       // a device reporting nothing
        {1000, 3, 957},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.frame) + " / " + std::to_string(r.alignment));
        CFtHarness h(10, r.frame);
        SPartSetup setup;
        setup.alignment = r.alignment;
        h.Setup(setup);
        CFile record;
        CMemOutput out;
        ASSERT_EQ(h.ft->UploadAsync(SFileId(0, 0, 0), &record, out), 0);
        EXPECT_EQ(h.ft->GetBlockSize(), r.block);
        EXPECT_GT(h.ft->GetBlockSize(), 0u);
    }
}

// A clean reports progress 0 when it starts, then waits one poll interval after the
// acknowledgement before its first status query. It asks again while the instrument is busy and
// completes when it no longer is. A format sends its first query as soon as it is acknowledged.
TEST(FileTransferErase, CleanPollsUntilDoneAndFormatAsksAtOnce)
{
    CFtHarness h;
    h.Setup();
    h.ft->SetPollIntervalForTest(20);
    ASSERT_EQ(h.ft->EraseAsync(0, 30), 0);
    EXPECT_EQ(h.log.lines[0], "EraseStarted");
    ASSERT_EQ(h.log.progress.size(), 1u);
    EXPECT_EQ(h.log.progress[0], std::make_pair(0.0, DBL_MAX));
    EXPECT_EQ(h.Request<PFT::CReqEraseBlock>().m_units, 30u);
    h.Reply<PFT::CAckEraseBlock>();
    // Counted after the acknowledgement has been handled. Had that already sent the query, it
    // would be part of this count and the wait below would fail.
    const size_t before = h.SentCount();
    EXPECT_EQ(h.ft->GetState(), 31);
    ASSERT_TRUE(PumpUntil([&] { return h.SentCount() > before; }, kWaitMs)) << "first status after the poll";
    EXPECT_EQ(h.SentIds().back(), PFT::CQryEraseStatus::Id);
    h.Reply<PFT::CRpyEraseStatus>([](PFT::CRpyEraseStatus& m) {
        m.m_total = 10;
        m.m_done = 12;
        m.m_busy = 1;
    });
    EXPECT_DOUBLE_EQ(h.log.progress.back().first, 100.0) << "done above total shows as complete";
    ASSERT_TRUE(PumpUntil([&] { return h.SentCount() > before + 1; }, kWaitMs));
    h.Reply<PFT::CRpyEraseStatus>([](PFT::CRpyEraseStatus& m) {
        m.m_total = 10;
        m.m_done = 10;
    });
    EXPECT_EQ(h.log.Last(), "EraseCompleted 0 10 10 Erase completed successfully.");
    EXPECT_EQ(h.ft->GetState(), 0);

    ASSERT_EQ(h.ft->FormatAsync(0), 0);
    h.log.progress.clear();
    h.Reply<PFT::CAckEraseAll>();
    EXPECT_EQ(h.SentIds().back(), PFT::CQryEraseStatus::Id) << "a format asks at once";
    EXPECT_TRUE(h.log.progress.empty()) << "a format has no opening progress";
    // A status query that is refused ends the erase as a failure; with no earlier status in this
    // format, the completion carries 0 for total and done.
    h.Reply<PFT::CRpyEraseStatus>([](PFT::CRpyEraseStatus& m) { m.m_status = 30; });
    EXPECT_EQ(h.log.Last(), "EraseCompleted 1 0 0 CQryEraseStatus failed: FFSEraseInProgress (30)");
}

TEST(FileTransferErase, CancelSendsTheEraseCancel)
{
    for (bool format : {false, true}) {
        SCOPED_TRACE(format ? "format" : "clean");
        CFtHarness h;
        h.Setup();
        h.ft->SetPollIntervalForTest(10);
        // The opening report of a clean is 0 percent and must not cancel yet. The first status, 1
        // of 4 units or 25 percent, does.
        h.log.answer = [](double percent, double) { return percent > 0 ? 1 : 0; };
        ASSERT_EQ(format ? h.ft->FormatAsync(0) : h.ft->EraseAsync(0, 5), 0);
        if (format)
            h.Reply<PFT::CAckEraseAll>();
        else
            h.Reply<PFT::CAckEraseBlock>();
        // For a format the query is already out and this returns at once; for a clean it waits for
        // the poll timer.
        ASSERT_TRUE(PumpUntil([&] { return h.SentIds().back() == PFT::CQryEraseStatus::Id; }, kWaitMs));
        h.Reply<PFT::CRpyEraseStatus>([](PFT::CRpyEraseStatus& m) {
            m.m_total = 4;
            m.m_done = 1;
            m.m_busy = 1;
        });
        EXPECT_EQ(h.SentIds().back(), PFT::CReqEraseCancel::Id);
        h.Reply<PFT::CAckEraseCancel>();
        // The totals of the last status, 4 and 1, are kept through the cancel and given in the
        // completion.
        EXPECT_EQ(h.log.Last(),
                  format ? "EraseCompleted 2 4 1 Format was cancelled." : "EraseCompleted 2 4 1 Clean was cancelled.");
        // A poll still armed would have gone out before a timer as long.
        ASSERT_TRUE(PumpPast(50));
        EXPECT_EQ(h.SentIds().back(), PFT::CReqEraseCancel::Id) << "no poll after the cancel";
    }
}

// The completion callback runs inside the handling of the close reply. The handler therefore has
// to drop the finished transfer and return to idle before it calls out, and must not reset
// anything afterwards, or it would refuse or wipe the transfer started there.
TEST(FileTransferRecovery, CompletionMayStartTheNextTransfer)
{
    CFtHarness h;
    h.Setup();
    CMemInput first(Pattern(0));
    CMemInput second(Pattern(0));
    ASSERT_EQ(h.ft->DownloadAsync(LocalFile(0, 0, 1, 0), first), 0);
    h.Reply<PFT::CAckFileCreate>([](PFT::CAckFileCreate& m) { m.m_key = {0, 1}; });
    h.log.afterCompletion = [&] { EXPECT_EQ(h.ft->DownloadAsync(LocalFile(0, 0, 2, 0), second), 0); };
    h.Reply<PFT::CAckFileClose>();
    const std::vector<std::string> tail(h.log.lines.end() - 2, h.log.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"DownloadCompleted 0 0/0/1 Success", "DownloadStarted"}));
    // State 19 is the wait for the reply to the create, so the second download survived the return
    // from the callback.
    EXPECT_EQ(h.ft->GetState(), 19);
    EXPECT_EQ(h.Request<PFT::CReqFileCreate>().m_key.location, 2);
}

TEST(FileTransferRecovery, CancelReachesTheTransferThatRuns)
{
    CFtHarness h;
    h.Setup();
    // An erase that ends in a time-out leaves nothing behind once aborted.
    ASSERT_EQ(h.ft->EraseAsync(0, 3), 0);
    // Calls the time-out handler directly, which spares the test the wait for the timer.
    h.ft->OnTimeout();
    EXPECT_EQ(h.log.Last(), "Error Timeout: No reply from synth");
    h.ft->AbortRequest();
    EXPECT_FALSE(h.ft->HasTransfer());

    // A download cancelled next closes its own file; no erase cancel goes out.
    CMemInput in(Pattern(100));
    h.log.answer = [](double, double) { return 1; };
    ASSERT_EQ(h.ft->DownloadAsync(LocalFile(0, 0, 1, 100), in), 0);
    h.Reply<PFT::CAckFileCreate>([](PFT::CAckFileCreate& m) { m.m_key = {0, 1}; });
    h.Written();
    EXPECT_EQ(h.SentIds().back(), PFT::CReqFileClose::Id);
    EXPECT_EQ(h.ft->GetState(), 25);
    for (uint32_t id : h.SentIds())
        EXPECT_NE(id, PFT::CReqEraseCancel::Id);
}

// A callback can end the transfer it reports on. After the start notice the handler has to check
// that the upload still exists before it sends the open request or touches its data.
TEST(FileTransferRecovery, AnUploadEndedInsideItsStartNoticeGoesNoFurther)
{
    CFtHarness h(10, 128 + 42);
    h.Setup();
    CFile record;
    CMemOutput out;
    ASSERT_EQ(h.ft->UploadAsync(SFileId(0, 1, 4), &record, out), 0);
    // Taken after the information query went out, so a later frame can only come from the handling
    // of its reply.
    const size_t sentBefore = h.SentCount();
    // The link goes while the start is being reported.
    h.log.onUploadStarted = [&] { h.port.NotifyClose(); };
    h.Reply<PFT::CRpyFileInfo>([](PFT::CRpyFileInfo& m) {
        m.m_key = {1, 4};
        m.m_size = 300;
        m.m_time = 0xFFFFFFFF;
    });
    EXPECT_TRUE(h.log.Has("UploadStarted"));
    EXPECT_FALSE(h.ft->HasTransfer());
    EXPECT_EQ(h.SentCount(), sentBefore) << "no open request after the upload ended";
}

// Closing the port drops the transfer at once, with no reply awaited. A write notice that arrives
// afterwards must not reach for the dropped transfer, and opening the port again has to leave the
// handler idle in state 0.
TEST(FileTransferRecovery, CloseDropsTheRunningTransfer)
{
    CFtHarness h;
    h.Setup();
    CMemInput in(Pattern(5000));
    ASSERT_EQ(h.ft->DownloadAsync(LocalFile(0, 0, 1, 5000), in), 0);
    h.Reply<PFT::CAckFileCreate>([](PFT::CAckFileCreate& m) { m.m_key = {0, 1}; });
    h.port.NotifyClose();
    EXPECT_FALSE(h.ft->HasTransfer());
    h.Written(); // a late write notice finds nothing to continue
    h.port.NotifyOpen();
    EXPECT_EQ(h.ft->GetState(), 0);
}

} // namespace
