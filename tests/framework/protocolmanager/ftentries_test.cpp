// File-transfer entries on a file manager talking to the in-process simulated
// instrument, run by the batch runner the way the protocol manager runs them.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fmharness.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/protocolmanager/entryqueueprocessor.h"
#include "framework/filemanager/fmnotifyer.h"
#include "framework/protocolmanager/ftentries.h"
#include "framework/protocolmanager/iqueueprocessor.h"

namespace PM = Kolm::ProtocolManager;
namespace FM = Kolm::FileManager;
using FmTest::CFm;
using FmTest::SFileId;

namespace {

// Stands in for the protocol manager: a ready status while the batch runs is
// queued for the pages and completes the waiting entry; a stop marks the
// batch failed.
class CBatchDriver : public PM::IQueueProcessor
{
public:
    explicit CBatchDriver(CFm& f) : m_f(f)
    {
        notifyer.Register(0, &pages);
        m_f.listener.onStatus = [this](int status) {
            if (!runner || runner->HasEnded())
                return;
            if (status == FM::StatusStopped)
                runner->SetFailed();
            if (status == FM::StatusReady) {
                runner->Append(new PM::CFTNotifyState(&notifyer, FM::kAllPartitions, 0, 0, "Ready"));
                runner->ProcessNext();
            }
        };
    }
    ~CBatchDriver() override { m_f.listener.onStatus = nullptr; }

    void Run(std::vector<PM::CQueueEntry*> entries)
    {
        PM::OwningQueue queue;
        for (PM::CQueueEntry* entry : entries)
            queue.PushBack(entry);
        runner = std::make_unique<PM::EntryQueueProcessor>(std::move(queue), this);
        runner->ProcessNext();
    }
    bool WaitEnd()
    {
        return m_f.Until([this] { return !results.empty(); });
    }

    void OnBatchFinished(int result) override { results.push_back(result); }
    void OnEntryFailed(int, const PM::SFailureTexts& texts) override { failures.push_back(texts); }

    std::unique_ptr<PM::EntryQueueProcessor> runner;
    FM::CNotifyer notifyer;
    FmTest::CListener pages;
    std::vector<int> results;
    std::vector<PM::SFailureTexts> failures;

private:
    CFm& m_f;
};

// A partition that allows every file operation (flag bytes 1 to 5) and holds
// at least `count` files.
int OpenPartition(CFm& f, size_t count)
{
    for (int p = 0; p < f.fm->GetPartitionCount(); ++p) {
        const FM::CPartition* record = f.fm->GetPartition(p);
        bool open = record->GetFileCount() >= count;
        for (int flag = 1; flag <= 5; ++flag)
            open = open && record->GetFlag(flag);
        if (open)
            return p;
    }
    return -1;
}

} // namespace

TEST(FileTransferEntries, ADeleteBatchEndsWithTheReadyStatusInBatchOrder)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = f.PartitionWithFiles(2);
    ASSERT_GE(p, 0);
    const auto ids = f.FilesOf(p, 2);
    CBatchDriver batch(f);
    batch.Run({new PM::CFTReqDelete(f.fm.get(), ids)});
    // The pages hear nothing until the batch reaches the queued status.
    EXPECT_TRUE(batch.pages.statuses.empty());
    ASSERT_TRUE(batch.WaitEnd());
    EXPECT_EQ(std::vector<int>{0}, batch.results);
    ASSERT_EQ(1u, batch.pages.statuses.size());
    EXPECT_EQ("Ready", batch.pages.statuses[0].text);
    EXPECT_EQ(0u, f.Part(p).files.count({ids[0].bank, ids[0].location}));
    EXPECT_EQ(0u, f.Part(p).files.count({ids[1].bank, ids[1].location}));
}

// Each entry calls its operation, and a refusal names the operation with the
// file manager's text for the code; an entry with a caption carries the last
// error text as detail.
TEST(FileTransferEntries, ARefusedRequestNamesItsOperation)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = OpenPartition(f, 2);
    ASSERT_GE(p, 0);
    const auto ids = f.FilesOf(p, 2);
    const SFileId a = ids[0];
    const SFileId b = ids[1];
    FM::CFileManager* fm = f.fm.get();
    FM::CLocalFileCollection files;

    // Transfers are refused here whatever the state; the others see the
    // query in flight as "not ready".
    const bool notReady = true;
    const bool anyRefusal = false;
    struct SCase
    {
        PM::CFTReqBase* entry;
        const char* message;
        const char* caption;
        int partition;
        bool busy;
    };
    const SCase cases[] = {
        {new PM::CFTReqPartStates(fm), "GetPartitionStatesAndFileLists failed: %s", "File Listing Failed", -1,
         notReady},
        {new PM::CFTReqPartitionState(fm, p), "GetPartitionStateAndFileList failed: %s", "File Listing Failed", p,
         notReady},
        {new PM::CFTReqInvalidate(fm, p), "InvalidatePartition failed: %s", "", p, notReady},
        {new PM::CFTReqInvalidateEnable(fm, true), "InvalidateEnable failed: %s", "", -1, notReady},
        {new PM::CFTReqInvalidateFile(fm, {b, a}), "InvalidateFile failed: %s", "", b.partition, notReady},
        {new PM::CFTReqDownload(fm, FM::SLocation(p, -1, -1), files, 0), "Unable to download: %s", "Download Failed", p,
         anyRefusal},
        {new PM::CFTReqDownloadBank(fm, files, p, 0), "Unable to download: %s", "Download Failed", p, anyRefusal},
        {new PM::CFTReqUpload(fm, {a}, 0, f.tempDir), "Unable to upload: %s", "Upload Failed", -1, anyRefusal},
        {new PM::CFTReqUploadBank(fm, p, a.bank, f.tempDir, 0), "Unable to upload: %s", "Upload Failed", p, notReady},
        {new PM::CFTReqUploadStream(fm, a, nullptr), "Unable to upload: %s", "Upload Failed", -1, anyRefusal},
        {new PM::CFTReqDelete(fm, {a}), "Unable to delete: %s", "Delete Failed", -1, notReady},
        {new PM::CFTReqMove(fm, {a}, {b}), "Unable to move: %s", "Move Failed", -1, notReady},
        {new PM::CFTReqSwap(fm, {a}, {b}), "Unable to swap: %s", "Swap Failed", -1, notReady},
        {new PM::CFTReqCopy(fm, {a}, {b}), "Unable to duplicate: %s", "Duplicate Failed", -1, anyRefusal},
        {new PM::CFTReqSetFileProps(fm, 1, {a}, wxArrayString(1, wxString("New")), {}), "Unable to rename: %s",
         "Rename Failed", -1, notReady},
        {new PM::CFTReqErase(fm, p), "Clean failed: %s", "Clean Failed", p, notReady},
        {new PM::CFTReqFormat(fm, p), "Format failed: %s", "Format Failed", p, notReady},
        {new PM::CFTReqGetDependency(fm, {a}), "GetDependency failed: %s", "", -1, notReady},
        {new PM::CFTReqSetDependency(fm, a, {}), "SetDependency failed: %s", "Relink Failed", -1, anyRefusal},
        {new PM::CFTReqSetFocus(fm, a), "Unable to set focus: %s", "", -1, notReady},
        {new PM::CFTReqGetFocus(fm, p), "Unable to get focus: %s", "", p, notReady},
    };
    // A query in flight: the file manager takes nothing else meanwhile.
    ASSERT_EQ(0, fm->GetContentVersionAsync());
    for (const SCase& c : cases) {
        std::unique_ptr<PM::CFTReqBase> entry(c.entry);
        EXPECT_EQ(c.partition, entry->GetPartition()) << c.message;
        EXPECT_EQ(1, entry->Execute()) << c.message;
        EXPECT_NE(0, entry->GetResult()) << c.message;
        if (c.busy) {
            EXPECT_EQ(FM::ICommand::NotReady, entry->GetResult()) << c.message;
        }
        const PM::SFailureTexts& texts = entry->GetFailureTexts();
        wxString expected(c.message);
        expected.Replace("%s", fm->ErrorText(entry->GetResult()));
        EXPECT_EQ(expected, texts.message);
        EXPECT_EQ(wxString(c.caption), texts.caption) << c.message;
        EXPECT_EQ(*c.caption ? fm->GetLastErrorText() : wxString(), texts.detail) << c.message;
    }
    EXPECT_TRUE(f.Until([&] { return !f.hook.versions.empty(); }));
}

TEST(FileTransferEntries, OnlyTheTwoDownloadsCountAsDownloads)
{
    FM::CLocalFileCollection files;
    EXPECT_TRUE(PM::CFTReqDownload(nullptr, FM::SLocation(2, 0, 0), files, 0).IsDownload());
    EXPECT_TRUE(PM::CFTReqDownloadBank(nullptr, files, 2, 0).IsDownload());
    EXPECT_FALSE(PM::CFTReqUpload(nullptr, {}, 0, "").IsDownload());
    EXPECT_FALSE(PM::CFTReqInvalidate(nullptr, 2).IsDownload());
}

// Without a file manager nothing is touched and the entry fails as "not
// connected".
TEST(FileTransferEntries, WithoutAFileManagerAnEntryFailsAsNotConnected)
{
    PM::CFTReqDelete entry(nullptr, {SFileId(0, 0, 0)});
    EXPECT_EQ(1, entry.Execute());
    EXPECT_EQ(FM::ICommand::NotConnected, entry.GetResult());
    EXPECT_EQ("Unable to delete: " + FM::ErrorText(FM::ICommand::NotConnected), entry.GetFailureTexts().message);
    PM::CFTQueuePost post(nullptr);
    EXPECT_EQ(1, post.Execute());
    EXPECT_FALSE(post.IsComplete());
}

struct SContentCase
{
    uint32_t version;
    bool doneAtOnce;
};

class ContentVersionEntry : public ::testing::TestWithParam<SContentCase>
{};

// Below version 8 the version (0) is reported from inside the request: the
// entry is done at once; from 8 on it waits for the instrument's answer.
TEST_P(ContentVersionEntry, WaitsOnlyWhenTheQueryWentOut)
{
    CFm f(GetParam().version);
    ASSERT_TRUE(f.Connect());
    CBatchDriver batch(f);
    batch.Run({new PM::CFTQryContentVersion(f.fm.get())});
    EXPECT_EQ(GetParam().doneAtOnce, !batch.results.empty());
    if (!GetParam().doneAtOnce) {
        // The protocol manager completes it on the content-version notice.
        ASSERT_TRUE(f.Until([&] { return !f.hook.versions.empty(); }));
        batch.runner->ProcessNext();
    }
    EXPECT_EQ(std::vector<int>{0}, batch.results);
    EXPECT_TRUE(batch.failures.empty());
    ASSERT_EQ(1u, f.hook.versions.size());
    if (GetParam().doneAtOnce) {
        EXPECT_EQ(0, f.hook.versions[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, ContentVersionEntry,
                         ::testing::Values(SContentCase{3, true}, SContentCase{7, true}, SContentCase{8, false},
                                           SContentCase{10, false}));

TEST(FileTransferEntries, ARefusedContentVersionQueryFailsItsEntry)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    ASSERT_EQ(0, f.fm->SendResetAsync());
    PM::CFTQryContentVersion entry(f.fm.get());
    EXPECT_EQ(1, entry.Execute());
    EXPECT_EQ("GetContentVersion failed: Instrument is not ready", entry.GetFailureTexts().message);
    EXPECT_EQ("Get Content Version Failed", entry.GetFailureTexts().caption);
    EXPECT_TRUE(f.Until([&] { return f.hook.listReady > 1; }));
}

// A query the instrument never answers: the file manager stops with a status
// 5 and then reports ready, which ends the waiting entry as failed.
TEST(FileTransferEntries, AnUnansweredContentVersionQueryFailsTheBatch)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    f.Faults({"silence:CQryContentVersion"});
    ProtocolTest::ShortenReplyWaitOf(*f.link, f.fm->GetTransferHandler(), "CQryContentVersion", 300);
    CBatchDriver batch(f);
    batch.Run({new PM::CFTQryContentVersion(f.fm.get())});
    ASSERT_TRUE(batch.WaitEnd());
    EXPECT_EQ(std::vector<int>{PM::IQueueProcessor::BatchFailed}, batch.results);
}

TEST(FileTransferEntries, QueuePostStartsTheLockedQueueAndAnEmptyOneIsDoneAtOnce)
{
    CFm f;
    ASSERT_TRUE(f.Connect());

    PM::CFTQueuePost unlocked(f.fm.get());
    EXPECT_EQ(1, unlocked.Execute());
    EXPECT_EQ("Unable to start processing.", unlocked.GetFailureTexts().message);
    EXPECT_EQ("Restore Failed", unlocked.GetFailureTexts().caption);
    EXPECT_EQ(FM::ICommand::GenericError, unlocked.GetResult());

    // Nothing was queued under the lock: the file manager is idle once the
    // request returns, and the batch goes on without waiting for a status
    // (none is turned into a completion here).
    ASSERT_TRUE(f.fm->LockQueue());
    CBatchDriver batch(f);
    f.listener.onStatus = nullptr;
    batch.Run({new PM::CFTQueuePost(f.fm.get())});
    EXPECT_EQ(std::vector<int>{0}, batch.results);
    EXPECT_FALSE(f.fm->IsQueueLocked());
    EXPECT_TRUE(f.fm->IsIdle());

    // Work queued under the lock runs once posted.
    const int p = f.PartitionWithFiles(1);
    ASSERT_GE(p, 0);
    const SFileId id = f.FilesOf(p, 1)[0];
    ASSERT_TRUE(f.fm->LockQueue());
    ASSERT_EQ(0, f.fm->DeleteAsync({id}));
    CBatchDriver posted(f);
    posted.Run({new PM::CFTQueuePost(f.fm.get())});
    EXPECT_TRUE(posted.results.empty());
    ASSERT_TRUE(posted.WaitEnd());
    EXPECT_EQ(std::vector<int>{0}, posted.results);
    EXPECT_EQ(0u, f.Part(p).files.count({id.bank, id.location}));
}

TEST(FileTransferEntries, UploadBankUploadsTheBanksFilesAndRefusesAnEmptyBank)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = OpenPartition(f, 1);
    ASSERT_GE(p, 0);
    const FM::CPartition* record = f.fm->GetPartition(p);
    const int bank = record->FilesBegin()->first.bank;
    const std::string folder = f.tempDir + "/bank";
    ASSERT_TRUE(wxMkdir(folder));

    // The bank's files, in the order of the file map, go out as one upload.
    FM::FileIdList ids;
    for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it) {
        if (it->first.bank == bank)
            ids.emplace_back(p, it->first.bank, it->first.location);
    }
    ASSERT_FALSE(ids.empty());
    const size_t mark = f.Mark();
    const int direct = f.fm->UploadAsync(ids, 0, folder);
    if (direct == 0) {
        ASSERT_TRUE(f.WaitEnd(mark));
    }
    const size_t wholeMark = f.Mark();
    PM::CFTReqUploadBank whole(f.fm.get(), p, bank, folder, 0);
    EXPECT_EQ(direct == 0 ? 0 : 1, whole.Execute());
    EXPECT_EQ(direct, whole.GetResult());
    // The bank's upload runs now; the file manager takes the next request
    // once it has ended.
    if (whole.GetResult() == 0) {
        ASSERT_TRUE(f.WaitEnd(wholeMark));
    }

    int emptyBank = -1;
    for (int b = 0; b < 64 && emptyBank < 0; ++b) {
        bool used = false;
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
            used = used || it->first.bank == b;
        if (!used)
            emptyBank = b;
    }
    PM::CFTReqUploadBank empty(f.fm.get(), p, emptyBank, folder, 0);
    EXPECT_EQ(1, empty.Execute());
    EXPECT_EQ(FM::ICommand::ArgumentError, empty.GetResult());
    EXPECT_EQ("Unable to upload: " + FM::ErrorText(FM::ICommand::ArgumentError), empty.GetFailureTexts().message);
}
