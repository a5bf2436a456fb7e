// File-transfer handler: partition and bank lists, partition state with the
// file listing, file information and dependencies.

#include <gtest/gtest.h>

#include <cstring>

#include "ftharness.h"

using namespace ProtocolTest;
using FT::SFileId;

namespace {

// The reply is left at its default, whose count is zero. The handler must then finish at once,
// since there is no partition to ask banks for: the list query is the sole request sent and the
// state is back at 0.
TEST(FileTransferListing, EmptyPartitionListCompletesWithoutBankQueries)
{
    CFtHarness h;
    ASSERT_EQ(h.ft->GetPartitionListAsync(), 0);
    h.Reply<PFT::CRpyPartList>();
    EXPECT_EQ(h.log.Last(), "PartitionList 0 0 Success");
    EXPECT_EQ(h.SentIds(), std::vector<uint32_t>{PFT::CQryPartList::Id});
    EXPECT_EQ(h.ft->GetState(), 0);
}

// Each row plays the full exchange of one partition list and one bank list, then reads the stored
// record. The table pins where the clean and dependency flags come from, which depends on the
// protocol version and, for version 4, on the product and partition name as well.
TEST(FileTransferListing, PartitionRecordsFollowTheProtocolVersion)
{
    struct Row
    {
        const char* label;
        uint32_t version;
        const char* product;
        const char* name;
        bool tenth, clean, dependency;
        bool expectClean, expectDependency;
    };
    // In version 4 the clean flag is worked out as the opposite of the tenth byte, and the entry's
    // own dependency flag is ignored. The first row shows both: tenth 0 gives clean true although
    // the entry says false, and dependency true is stored as false. The version 5 row has the same
    // input but expects clean false, because there the entry's flag counts.
    const Row rows[] = {
        {"v4, tenth byte 0: deleted space stays", 4, "", "Program", false, false, true, true, false},
        {"v4, tenth byte set", 4, "", "Program", true, false, false, false, false},
        {"v4, tenth byte set, the old model's programs", 4, "Vesk Mirrel", "Program", true, false, false, true, false},
        {"v4, the old model's other partitions", 4, "Vesk Mirrel", "Piano", true, false, false, false, false},
        {"v5 takes the entry's flag", 5, "", "Program", false, false, true, false, false},
        {"v6 takes the dependency flag", 6, "", "Program", true, true, true, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        CFtHarness h(r.version);
        // The product name has to be known before the reply is decoded. The second and third rows
        // differ in nothing else that is sent, yet expect opposite clean flags.
        h.ft->SetDeviceProductName(r.product);
        ASSERT_EQ(h.ft->GetPartitionListAsync(), 0);
        h.Reply<PFT::CRpyPartList>([&](PFT::CRpyPartList& m) {
            m.m_count = 1;
            auto& e = m.m_entries[0];
            std::strcpy(e.name, r.name);
            e.words[0] = 0x1000;
            e.words[1] = 0x20;
            e.words[2] = 512;
            e.words[3] = 9;
            // Two flags that are not neighbours are set, so the later check that flag 1 is still
            // clear would catch a shifted or smeared copy.
            e.flags[0] = e.flags[8] = true;
            e.tenth = r.tenth;
            e.clean = r.clean;
            e.dependency = r.dependency;
        });
        h.Reply<PFT::CRpyBankList>([](PFT::CRpyBankList& m) {
            // The bank list must name the partition that was asked about, here the one at index 0;
            // the handler refuses a list for another one.
            m.m_partition = 0;
            m.m_count = 2;
            std::strcpy(m.m_entries[0].name, "User/A");
            m.m_entries[0].word = 100;
            std::strcpy(m.m_entries[1].name, "Factory");
            m.m_entries[1].word = 101;
        });
        ASSERT_EQ(h.log.Last(), "PartitionList 0 1 Success");
        const FT::SPartInfo& rec = h.ft->GetPartInfo(0);
        EXPECT_EQ(rec.index, 0);
        EXPECT_EQ(rec.eraseUnitSize, 0x1000u);
        EXPECT_EQ(rec.perFileOverhead, 0x20u);
        EXPECT_EQ(rec.alignment, 512u);
        EXPECT_EQ(rec.fourthWord, 9u);
        EXPECT_TRUE(rec.flags[0] && rec.flags[8] && !rec.flags[1]);
        EXPECT_EQ(rec.name, r.name);
        EXPECT_EQ(rec.cleanFlag, r.expectClean);
        EXPECT_EQ(rec.dependencyFlag, r.expectDependency);
        EXPECT_EQ(rec.tenthByte, r.tenth);
        EXPECT_EQ(rec.bankCount, 2);
        // The label keeps the bank's text as it was sent, while the name has the slash replaced:
        // "User/A" is read back as "User_A".
        EXPECT_EQ(rec.banks[0].GetLabel(), "User/A");
        EXPECT_EQ(rec.banks[0].GetName(), "User_A");
        EXPECT_EQ(rec.banks[1].number, 101);
    }
}

TEST(FileTransferListing, BankListFailuresEndTheSequence)
{
    {
        CFtHarness h;
        ASSERT_EQ(h.ft->GetPartitionListAsync(), 0);
        // Two partitions are announced, so the handler still has bank lists to fetch when the
        // failure arrives. The final line reports that count of 2 along with the error.
        h.Reply<PFT::CRpyPartList>([](PFT::CRpyPartList& m) { m.m_count = 2; });
        h.Reply<PFT::CRpyBankList>([](PFT::CRpyBankList& m) { m.m_status = 2; });
        EXPECT_EQ(h.log.Last(), "PartitionList 1 2 CRpyBankList failed: 2");
        EXPECT_EQ(h.ft->GetState(), 2);
    }
    {
        // A list for a partition that was not asked about would write past
        // the records or restart the sequence.
        CFtHarness h;
        ASSERT_EQ(h.ft->GetPartitionListAsync(), 0);
        h.Reply<PFT::CRpyPartList>([](PFT::CRpyPartList& m) { m.m_count = 2; });
        // This list matches the partition being asked about, so it is accepted and leads to the
        // query for partition 1. The next reply names partition 40 and must be refused before it
        // is used as an index.
        h.Reply<PFT::CRpyBankList>([](PFT::CRpyBankList& m) { m.m_partition = 0; });
        h.Reply<PFT::CRpyBankList>([](PFT::CRpyBankList& m) { m.m_partition = 40; });
        EXPECT_EQ(h.log.Last(), "PartitionList 1 2 CRpyBankList failed: partition 40 was not asked for");
        // One partition list query and two bank list queries went out. A fourth id would mean that
        // the refused list had moved the sequence on.
        EXPECT_EQ(h.SentIds(), (std::vector<uint32_t>{0, 2, 2}));
    }
    {
        CFtHarness h;
        ASSERT_EQ(h.ft->GetPartitionListAsync(), 0);
        // Here the first reply itself fails, so the reported partition count is 0 rather than 2.
        h.Reply<PFT::CRpyPartList>([](PFT::CRpyPartList& m) { m.m_status = 18; });
        EXPECT_EQ(h.log.Last(), "PartitionList 1 0 CRpyPartList failed: Internal error (18)");
    }
}

// Answers the handler's listing requests from a small table of files.
struct SListedFile
{
    // The place of the file within the partition. Rows of one bank must be in rising order of
    // location, because the answering code takes the first match as the next file.
    int32_t bank, location;
    const char* name;
    // The status given to the information request. With 1 the iteration still finds the file but
    // its information is reported as missing, which is how a test makes an unknown file.
    uint32_t infoStatus;
};

// Plays the device for a whole listing. The handler's state tells which request is waiting: 14 for
// the next file, 15 for file information and 39 for dependencies. Each reply makes the handler
// move on, until it is idle (0) or in error (2). The caller must have answered the partition state
// request first.
void AnswerListing(CFtHarness& h, const std::vector<SListedFile>& files, int banks)
{
    // The guard limits the exchange to 100 replies, so a handler that keeps asking makes the
    // caller's checks fail instead of hanging the test run.
    for (int guard = 0; guard < 100 && h.ft->GetState() != 0 && h.ft->GetState() != 2; ++guard) {
        switch (h.ft->GetState()) {
        case 14: {
            const auto& q = h.Request<PFT::CQryFileIterate>();
            const SListedFile* next = nullptr;
            // Location -1 asks for the first file of the bank, any other value for the first one
            // after it. With files at 1 and 4, the queries -1, 1 and 4 give 1, 4 and nothing.
            for (const auto& f : files)
                if (f.bank == q.m_key.bank && (q.m_key.location == -1 || f.location > q.m_key.location)) {
                    next = &f;
                    break;
                }
            const PFT::SKey key{q.m_key.bank, next ? next->location : q.m_key.location};
            h.Reply<PFT::CRpyFileIterate>([&](PFT::CRpyFileIterate& m) {
                // Status 1 means that the bank has no further file. The key then repeats the
                // query's bank, so the handler can tell which bank has ended.
                m.m_status = next ? 0 : 1;
                m.m_key = key;
            });
            break;
        }
        case 15: {
            const auto& q = h.Request<PFT::CQryFileInfo>();
            const PFT::SKey key = q.m_key;
            const SListedFile* f = nullptr;
            for (const auto& x : files)
                if (x.bank == key.bank && x.location == key.location)
                    f = &x;
            h.Reply<PFT::CRpyFileInfo>([&](PFT::CRpyFileInfo& m) {
                m.m_status = f ? f->infoStatus : 1;
                m.m_key = key;
                std::strcpy(m.m_name, f ? f->name : "");
                m.m_size = 1000;
                // Four ASCII characters packed with the first in the highest byte; the listing
                // test reads them back as "vpno".
                m.m_type = 0x76706E6F;
                m.m_crc = 0xABCD;
                // All bits set stands for a file without a date, which the listing test checks as
                // an invalid date.
                m.m_time = 0xFFFFFFFF;
            });
            break;
        }
        case 39: {
            const PFT::SKey key = h.Request<PFT::CQryFileGetDependency>().m_key;
            h.Reply<PFT::CRpyFileGetDependency>([&](PFT::CRpyFileGetDependency& m) {
                m.m_key = key;
                // Location 5 is the agreed place for a dependency query that fails. Tests that
                // want working dependencies must keep their files elsewhere.
                m.m_status = key.location == 5 ? 18 : 0;
                m.m_depCount = 2;
                m.m_deps[1].SetName("Grand");
            });
            break;
        }
        // FAIL returns from this function alone, not from the test that called it, so callers
        // still check the log afterwards. It also requires the function to return void.
        default: FAIL() << "state " << h.ft->GetState();
        }
    }
    (void)banks;
}

// Covers a walk over three banks, the middle one empty, with one file whose information is
// missing. That file must stay in the result, and the listing as a whole must still succeed.
TEST(FileTransferListing, ListsEveryBankAndKeepsUnknownFiles)
{
    CFtHarness h;
    SPartSetup setup;
    setup.banks = 3;
    // Without this flag the handler drops the CRC from the reply and reports all bits set, as the
    // single file test shows.
    setup.crc = true;
    h.Setup(setup);
    ASSERT_EQ(h.ft->GetPartStateAndFileListAsync(0), 0);
    h.Reply<PFT::CRpyPartState>([](PFT::CRpyPartState& m) { m.m_state[0] = 3; });
    AnswerListing(h, {{0, 1, "One", 0}, {0, 4, "Ghost", 1}, {2, 0, "Two", 0}}, 3);
    ASSERT_EQ(h.log.Last(), "PartitionStateList 0 3 Success");
    EXPECT_EQ(h.log.record.state[0], 3u);
    ASSERT_EQ(h.log.files.size(), 3u);
    EXPECT_EQ(h.log.files[0].GetName(), "One");
    EXPECT_EQ(h.log.files[0].GetCRC(), 0xABCDu) << "the partition carries CRCs";
    EXPECT_FALSE(h.log.files[0].GetDate().IsValid());
    EXPECT_EQ(h.log.files[0].GetType().ToString(), "vpno");
    EXPECT_EQ(h.log.files[1].GetName(), "(Unknown name)");
    EXPECT_EQ(h.log.files[1].GetFileStatus(), 2);
    EXPECT_EQ(h.log.files[2].GetFileId(), SFileId(0, 2, 0));

    // Iterate requests: after each key, and from location -1 of every bank.
    std::vector<std::pair<int, int>> iterated;
    for (size_t i = 0; i < h.port.sent.size(); ++i)
        if (h.SentIds()[i] == PFT::CQryFileIterate::Id) {
            // Request counts back from the newest message, so index i from the front becomes size
            // - 1 - i. Going through the list this way keeps the queries in the order they were
            // sent.
            const auto& q = h.Request<PFT::CQryFileIterate>(h.port.sent.size() - 1 - i);
            iterated.emplace_back(q.m_key.bank, q.m_key.location);
        }
    // Bank 0 takes three queries for two files, since the last one is needed to learn that nothing
    // follows. The empty bank 1 takes one, and bank 2 takes two for its single file.
    EXPECT_EQ(iterated, (std::vector<std::pair<int, int>>{{0, -1}, {0, 1}, {0, 4}, {1, -1}, {2, -1}, {2, 0}}));
}

TEST(FileTransferListing, DependenciesAreAskedWithinTheListing)
{
    CFtHarness h;
    SPartSetup setup;
    setup.dependency = true;
    h.Setup(setup);
    ASSERT_EQ(h.ft->GetPartStateAndFileListAsync(0), 0);
    h.Reply<PFT::CRpyPartState>();
    // The three files cover the three dependency states: 0 for a list that was read, 1 for a file
    // that is not there and so is not asked about, and 2 for a query that failed. The failed query
    // is kept with its file and does not end the listing.
    AnswerListing(h, {{0, 1, "Uses", 0}, {0, 3, "Gone", 1}, {0, 5, "Broken deps", 0}}, 2);
    ASSERT_EQ(h.log.Last(), "PartitionStateList 0 3 Success");
    EXPECT_EQ(h.log.files[0].GetDependencyState(), 0);
    ASSERT_EQ(h.log.files[0].GetDependencies().size(), 2u);
    EXPECT_STREQ(h.log.files[0].GetDependencies()[1].name, "Grand");
    EXPECT_EQ(h.log.files[1].GetDependencyState(), 1) << "no query for a file that is not there";
    EXPECT_EQ(h.log.files[2].GetDependencyState(), 2);
    int depQueries = 0;
    for (uint32_t id : h.SentIds())
        depQueries += id == PFT::CQryFileGetDependency::Id;
    EXPECT_EQ(depQueries, 2);
}

// A device that repeats a key or a bank would keep the listing going without end. The handler has
// to notice the lack of progress and stop with an error, as it does for a real iteration failure.
TEST(FileTransferListing, AnIterationThatDoesNotAdvanceEndsWithAnError)
{
    {
        CFtHarness h;
        h.Setup();
        ASSERT_EQ(h.ft->GetPartStateAndFileListAsync(0), 0);
        h.Reply<PFT::CRpyPartState>();
        for (int i = 0; i < 2; ++i) {
            h.Reply<PFT::CRpyFileIterate>([](PFT::CRpyFileIterate& m) { m.m_key = {0, 7}; });
            // The first pass accepts the key and waits for its information. The second gets the
            // same key, which ends the listing, so there is no information request left to answer.
            if (h.ft->GetState() == 15)
                h.Reply<PFT::CRpyFileInfo>([](PFT::CRpyFileInfo& m) {
                    m.m_key = {0, 7};
                    std::strcpy(m.m_name, "Loop");
                });
        }
        // The count of 1 shows that the file read before the repeat is still reported with the
        // error.
        EXPECT_EQ(h.log.Last(), "PartitionStateList 1 1 CRpyFileIterate failed: the file 0/7 came again");
        EXPECT_EQ(h.ft->GetState(), 2);
    }
    {
        CFtHarness h;
        SPartSetup setup;
        setup.banks = 4;
        h.Setup(setup);
        ASSERT_EQ(h.ft->GetPartStateAndFileListAsync(0), 0);
        h.Reply<PFT::CRpyPartState>();
        // Status 1 ends bank 0 normally, and the request that follows must be for bank 1. This
        // sets up the wrong reply below.
        h.Reply<PFT::CRpyFileIterate>([](PFT::CRpyFileIterate& m) {
            m.m_status = 1;
            m.m_key = {0, -1};
        });
        EXPECT_EQ(h.Request<PFT::CQryFileIterate>().m_key.bank, 1);
        h.Reply<PFT::CRpyFileIterate>([](PFT::CRpyFileIterate& m) {
            m.m_status = 1;
            m.m_key = {0, -1}; // bank 0 again instead of 1
        });
        EXPECT_EQ(h.log.Last(), "PartitionStateList 1 0 CRpyFileIterate failed: bank 0 came again");
    }
    {
        CFtHarness h;
        h.Setup();
        ASSERT_EQ(h.ft->GetPartStateAndFileListAsync(0), 0);
        h.Reply<PFT::CRpyPartState>();
        // Unlike status 1, this status is not the end of a bank but a failure, so the remaining
        // banks are not tried.
        h.Reply<PFT::CRpyFileIterate>([](PFT::CRpyFileIterate& m) { m.m_status = 17; });
        EXPECT_EQ(h.log.Last(), "PartitionStateList 1 0 CRpyFileIterate failed: Iterate error (17)");
    }
}

TEST(FileTransferListing, SingleFileInformation)
{
    {
        CFtHarness h;
        SPartSetup setup;
        setup.dependency = true;
        h.Setup(setup);
        ASSERT_EQ(h.ft->GetFileInfoAsync(SFileId(0, 1, 2)), 0);
        EXPECT_EQ(h.Request<PFT::CQryFileInfo>().m_key.location, 2);
        h.Reply<PFT::CRpyFileInfo>([](PFT::CRpyFileInfo& m) {
            m.m_key = {1, 2};
            std::strcpy(m.m_name, "Strings");
            m.m_time = 86400;
            m.m_crc = 5;
            m.m_extent = 4;
            m.m_category = 3;
            m.m_version = 210;
        });
        // The same dependency query waits in state 40 here and in state 39 within a listing, which
        // is how the handler knows whether to finish or to go on with the next file.
        ASSERT_EQ(h.ft->GetState(), 40);
        h.Reply<PFT::CRpyFileGetDependency>([](PFT::CRpyFileGetDependency& m) {
            m.m_key = {1, 2};
            m.m_depCount = 12; // more than fit: eight are kept
        });
        EXPECT_EQ(h.log.Last(), "FileInfo 0 Strings Success");
        EXPECT_EQ(h.log.lastInfo.GetDependencies().size(), 8u);
        EXPECT_EQ(h.log.lastInfo.GetCRC(), 0xFFFFFFFFu) << "no CRC flag on this partition";
        EXPECT_EQ(h.log.lastInfo.GetDate().GetTicks(), 86400);
        EXPECT_EQ(h.log.lastInfo.GetExtent(), 4);
        EXPECT_EQ(h.log.lastInfo.GetVersion(), 210);
    }
    {
        CFtHarness h;
        SPartSetup setup;
        setup.dependency = true;
        h.Setup(setup);
        ASSERT_EQ(h.ft->GetFileInfoAsync(SFileId(0, 1, 2)), 0);
        h.Reply<PFT::CRpyFileInfo>([](PFT::CRpyFileInfo& m) {
            // Status 1 is a valid answer for one file, not a request failure. It gives result 5
            // with the text "Success" and the placeholder name. The partition has the dependency
            // flag, so finishing right here proves that the query was skipped.
            m.m_status = 1;
            m.m_key = {1, 2};
        });
        EXPECT_EQ(h.log.Last(), "FileInfo 5 (Unknown name) Success") << "not found: no dependency query";
    }
    {
        CFtHarness h;
        h.Setup();
        ASSERT_EQ(h.ft->GetFileInfoAsync(SFileId(0, 1, 2)), 0);
        h.Reply<PFT::CRpyFileInfo>([](PFT::CRpyFileInfo& m) { m.m_status = 3; });
        // No name was received, so the name field of the line is empty and two spaces stand side
        // by side.
        EXPECT_EQ(h.log.Last(), "FileInfo 1  CRpyFileInfo failed: File error (3)");
        EXPECT_EQ(h.ft->GetState(), 2);
    }
}

} // namespace
