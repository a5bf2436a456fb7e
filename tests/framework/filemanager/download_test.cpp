// Downloads, bank downloads and copies against the simulated instrument: where
// files land, what is refused with which text, and how queued downloads
// behave under later commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fmharness.h"
#include "support/scriptedquestion.h"
#include "framework/filemanager/queue/downloadjob.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/queue/jobs.h"
#include "framework/filemanager/util/util_fixture.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "support/product.h"

using namespace FmTest;
using namespace UtilTest;
using Kolm::Protocol::FileTransfer::SPartInfo;

namespace {

// The seeded store: partition 0 keeps programs by location in four banks,
// partition 1 keeps pianos by name and deleted space until a clean.
constexpr int kByPlace = 0;
constexpr int kByName = 1;

// Test content that depends on both position and seed: Bytes(3, 1) is 1, 14, 27 and Bytes(3, 2) is
// 2, 15, 28. Two seeds below 256 differ at each position, so swapped or shifted payloads show up
// in a comparison. The pattern repeats after 256 bytes.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed)
{
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * 13 + seed);
    return b;
}

// Writes a place as "bank/location", for example "2/7". A job without a place of its own reads
// "-1/-1".
std::string Key(const SFileId& id)
{
    return std::to_string(id.bank) + "/" + std::to_string(id.location);
}

// The queued jobs of the partition as "type:bank/location" (blocks after a
// second colon for sized jobs).
std::vector<std::string> QueuedJobs(CFm& f, int p)
{
    std::vector<std::string> out;
    const FM::CJobQueue* q = f.fm->GetJobQueue();
    // The manager has no queue object while nothing is queued, so a null queue gives an empty
    // list.
    for (size_t i = 0; q && i < q->GetCount(); ++i) {
        const auto* job = q->GetAt(i);
        if (job->GetPartition() != p)
            continue;
        std::string s = std::to_string(job->GetType()) + ":" + Key(job->GetFileId());
        // Only erase jobs carry a block count, so a clean of 20 blocks reads "9:-1/-1:20", while a
        // download to bank 3, location 11 reads "4:3/11".
        if (job->GetType() == FM::Queue::JobErase)
            s += ":" + std::to_string(FM::Queue::BlocksOf(*job));
        out.push_back(s);
    }
    return out;
}

// Matches whole strings only. The result is an int so that it compares with plain literals without
// a sign warning.
int Count(const std::vector<std::string>& v, const std::string& name)
{
    return int(std::count(v.begin(), v.end(), name));
}

// Gives each test its own temporary folder and a freshly connected file manager. Tests compare two
// views: the record, which is what the manager believes and changes as soon as something is
// queued, and the store, which is what the simulated instrument really holds.
class DownloadTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on the
    // folder, the connection and the product.
    void SetUp() override
    {
        ASSERT_TRUE(dir.Ok());
        ASSERT_TRUE(f.Connect());
        // The product of the simulated instrument (model 43) names the files
        // in messages; set here, so that no test depends on the one before.
        ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(43, 150)), 0);
    }

    // Bank and location are written into the container as the place the file asks for; -1 for both
    // means it asks for none. A write that fails is reported, but the path is still returned.
    wxString Container(const wxString& name, int bank, int location, const std::vector<uint8_t>& payload)
    {
        const wxString path = dir.File(name);
        EXPECT_TRUE(WriteContainer(path, "vkpx", bank, location, payload));
        return path;
    }
    // Writes bare bytes with no container around them. Such a file names no place, and its whole
    // content is the payload.
    wxString Plain(const wxString& name, const std::vector<uint8_t>& bytes)
    {
        const wxString path = dir.File(name);
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }
    static FM::CLocalFileCollection Files(const std::vector<wxString>& paths)
    {
        FM::CLocalFileCollection files;
        for (const auto& p : paths)
            files.AddFile(p);
        return files;
    }
    // Reads from the instrument's store, not from the record. A missing file is reported with its
    // place, and the test goes on with whatever was read.
    std::vector<uint8_t> Stored(int p, int bank, int location)
    {
        std::vector<uint8_t> payload;
        EXPECT_TRUE(f.Store().ReadPayload(p, bank, location, payload)) << p << ":" << bank << "/" << location;
        return payload;
    }
    // Asks the store, so a file that is only queued does not count.
    bool StoreHas(int p, int bank, int location) { return f.Part(p).files.count({bank, location}) != 0; }
    // Runs what the command queued to its end; false unless it ends "Ready".
    bool RunToEnd(const std::function<int()>& start)
    {
        // The mark is taken before the start so that statuses given during the call are seen too.
        // A refused command ends the check at r == 0, so there is no waiting for a queue that
        // never ran.
        const size_t mark = f.Mark();
        const int r = start();
        EXPECT_EQ(r, 0) << f.fm->GetLastErrorText();
        return r == 0 && f.WaitEnd(mark) && f.LastStatusText() == "Ready";
    }
    // Changes the record only: refusals are settled from it alone.
    void EditRecord(int p, const std::function<void(SPartInfo&)>& edit)
    {
        // Edits a copy and sets it back as a whole. The instrument is not told, so the next
        // reading of the partition state replaces the edit with the real numbers.
        SPartInfo info = f.fm->GetPartition(p)->GetInfo();
        edit(info);
        f.fm->GetPartition(p)->SetInfo(info);
    }
    // The first location of the bank without a file in the record.
    int FirstFree(int p, int bank)
    {
        // GetFile gives 0 while a file is at the location, so the first other result ends the
        // search. The bank's length is not checked, so callers need a bank with a gap. Queued
        // files count as present, since the record already shows them.
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        int l = 0;
        while (f.fm->GetPartition(p)->GetFile(SFileId(p, bank, l), &file) == 0)
            ++l;
        return l;
    }

    // Members are destroyed in reverse order, so the file manager goes before the folder holding
    // the files it may still have open.
    CTempDir dir;
    CFm f;
};

} // namespace

// Four files cover the kinds of destination: two containers asking for the same place, a sound
// file that carries its own, and a plain file with none. All go in one request without a target,
// so the planning alone decides where they land.
TEST_F(DownloadTest, FolderOfFilesLandsWherePlanned)
{
    const auto named = Bytes(300, 1);
    const auto also = Bytes(40, 2);
    const auto sound = SoundFile(1, 4); // bank 1, location 3
    const auto plain = Bytes(1000, 3);
    Container("named.vkpx", 2, 7, named);
    Container("also.vkpx", 2, 7, also);
    Plain("sound.vsp", sound);
    Plain("plain.txt", plain);
    FM::CLocalFileCollection files;
    ASSERT_EQ(files.AddPath(dir.Path(), 0), 4u);
    files.Sort(1); // by name: also, named, plain, sound
    // Something read the file before (a comparison, a preview): its stream
    // no longer stands at the payload's start.
    const FM::CLocalFilePtr peeked = files.GetAt(1);
    ASSERT_EQ(peeked->GetName(), "named");
    uint8_t head[10];
    // Ten of the 300 bytes are consumed here. A download that went on from the stream's position
    // would store 290 bytes, which the comparison at 2/8 would catch.
    peeked->GetStream(nullptr, false)->Read(head, sizeof(head));
    peeked->Close();
    // Has to be worked out before the download: once the files are queued the record shows them,
    // and the first free location would be a later one.
    const int loose = FirstFree(kByPlace, 0);
    // The three expected places must be empty at the start, otherwise the planning would move the
    // files elsewhere and the checks below would mean nothing.
    ASSERT_FALSE(StoreHas(kByPlace, 2, 7));
    ASSERT_FALSE(StoreHas(kByPlace, 2, 8));
    ASSERT_FALSE(StoreHas(kByPlace, 1, 3));

    const size_t wire = f.WireCount();
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, -1, -1), files, 0), 0) << f.fm->GetLastErrorText();
    // The record shows the queued files at once.
    Kolm::Protocol::FileTransfer::CFile* queued = nullptr;
    ASSERT_EQ(f.fm->GetPartition(kByPlace)->GetFile(SFileId(kByPlace, 2, 8), &queued), 0);
    EXPECT_EQ(queued->GetName(), "named");
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready");
    // The status at index mark is the first one reported after the mark, so the download must
    // announce itself before anything else.
    EXPECT_EQ(f.listener.statuses[mark].status, FM::StatusBusyDownloading);

    // Files naming bank and location first: "also" takes 2/7, "named" the next.
    EXPECT_EQ(Stored(kByPlace, 2, 7), also);
    EXPECT_EQ(Stored(kByPlace, 2, 8), named);
    EXPECT_EQ(Stored(kByPlace, 1, 3), sound);
    EXPECT_EQ(Stored(kByPlace, 0, loose), plain);
    EXPECT_EQ(f.Part(kByPlace).files.at({2, 8}).name, "named");
    EXPECT_EQ(Count(f.Wire(wire), "CReqFileCreate"), 4);

    // Results are kept in the order they are reported, so the comparison also checks the order of
    // sending. By name, plain is third and sound fourth, yet plain comes last because it is the
    // only file without a place.
    std::vector<std::string> downloads;
    for (const auto& r : f.listener.results)
        if (r.type == FM::CommandDownload) {
            EXPECT_EQ(r.resultClass, FM::ResultDone);
            EXPECT_EQ(r.message, "Download completed successfully.");
            downloads.push_back(Key(r.file) + " " + wxFileName(r.extra).GetFullName().ToStdString());
        }
    EXPECT_EQ(downloads,
              (std::vector<std::string>{"2/7 also.vkpx", "2/8 named.vkpx", "1/3 sound.vsp",
                                        "0/" + std::to_string(loose) + " plain.txt"}));
    // The command text must name the file, and exactly one command may do so for "named".
    int downloading = 0;
    for (const auto& c : f.listener.commands)
        downloading += c.first == FM::CommandDownload && c.second == "Downloading named..." ? 1 : 0;
    EXPECT_EQ(downloading, 1);
    // Re-read from the instrument: no file is left queued.
    const FM::CPartition* rec = f.fm->GetPartition(kByPlace);
    EXPECT_EQ(rec->GetFileCount(), f.Part(kByPlace).files.size());
    for (auto it = rec->FilesBegin(); it != rec->FilesEnd(); ++it)
        EXPECT_NE(it->second->GetTransferState(), Kolm::Protocol::FileTransfer::TransferQueued) << Key(it->first);
}

// The partition finds files by name, so a local file with the name of a stored one collides with
// it although it asks for no place. The same request is made twice: first refusing, then
// replacing.
TEST_F(DownloadTest, ReplaceDeletesOnceAndKeepsThePlace)
{
    const SFileId old = f.FilesOf(kByName, 1)[0];
    const wxString name = f.fm->GetPartition(kByName)->GetFileMap().at(old)->GetName();
    const auto payload = Bytes(5000, 9);
    const FM::CLocalFileCollection files = Files({Container(name + ".vkpx", -1, -1, payload)});
    const size_t count = f.Part(kByName).files.size();

    // Counted from before the refused call, so anything that call sent would add to the numbers
    // below.
    const size_t wire = f.WireCount();
    // Mode 0 gives 6 for an existing file and queues nothing; mode 1 in the second call replaces
    // it.
    EXPECT_EQ(f.fm->DownloadAsync(FM::SLocation(kByName, -1, -1), files, 0), 6);
    EXPECT_EQ(f.fm->GetLastErrorText(), "File \"" + name + ".vkpx\" does already exist.");
    EXPECT_TRUE(f.fm->IsIdle());

    ASSERT_TRUE(RunToEnd([&] { return f.fm->DownloadAsync(FM::SLocation(kByName, -1, -1), files, 1); }));
    const auto w = f.Wire(wire);
    EXPECT_EQ(Count(w, "CReqFileDelete"), 1);
    EXPECT_EQ(Count(w, "CReqFileCreate"), 1);
    // Each message occurs once, so comparing the two positions proves that the old file is deleted
    // before the new one is created.
    EXPECT_LT(std::find(w.begin(), w.end(), "CReqFileDelete"), std::find(w.begin(), w.end(), "CReqFileCreate"));
    // The new payload sits at the old file's place, and the count is unchanged: one file out, one
    // in.
    EXPECT_EQ(Stored(kByName, old.bank, old.location), payload);
    EXPECT_EQ(f.Part(kByName).files.size(), count);
}

// Each refusal must be settled from the record alone: the expected code and text come back from
// the call itself, no queue is left, and the wire stays silent. The last part turns one refusal
// into an accepted request by letting deleted space be cleaned.
TEST_F(DownloadTest, RefusalsAndTheirTexts)
{
    // One byte still takes a whole erase unit. With the unit set to 1 MiB below, n files need n
    // blocks, which the texts show as n MB.
    const std::vector<uint8_t> one(1, 0);
    std::vector<wxString> paths;
    for (int i = 0; i < 200; ++i)
        paths.push_back(Plain(wxString::Format("t%03d.bin", i), one));
    // Gives a collection of the first n files, so one set of 200 serves all the cases.
    auto first = [&](size_t n) { return Files(std::vector<wxString>(paths.begin(), paths.begin() + long(n))); };
    const SPartInfo original = f.fm->GetPartition(kByPlace)->GetInfo();
    auto restore = [&] { f.fm->GetPartition(kByPlace)->SetInfo(original); };
    constexpr uint32_t MiB = 1024 * 1024;
    // Tells the record 10 blocks free, 100 used and 50 deleted, 160 in all. The flag decides
    // whether deleted space waits for a clean, and so whether a download may ask for one.
    auto space = [&](bool keepDeleted) {
        EditRecord(kByPlace, [&](SPartInfo& info) {
            info.eraseUnitSize = MiB;
            info.perFileOverhead = 0;
            info.state[1] = 10;
            info.state[2] = 100;
            info.state[3] = 50;
            info.cleanFlag = keepDeleted;
        });
        // A fatal assertion in a lambda leaves only the lambda. The failure is recorded, but the
        // calling test carries on.
        ASSERT_EQ(f.fm->GetPartition(kByPlace)->GetFlag(FM::PartFlagKeepDeleted), keepDeleted);
    };
    // One refusal: how the record is prepared, where how many files are sent, and the code and
    // full text expected. An empty setUp leaves the record as the instrument gave it.
    struct SCase
    {
        const char* label;
        std::function<void()> setUp;
        FM::SLocation target;
        size_t files;
        int result;
        std::string text;
    };
    // The numbers follow from the record. Two banks of one location hold 2 files, so 3 are too
    // many. With 10 blocks free, 30 files lack 20, hence "at least 20.0MB". With deleted space
    // kept, 160 blocks is the most the partition can hold, so 200 files can never fit.
    const std::vector<SCase> cases = {
        {"more files than locations",
         [&] {
             // The target names bank 1, but without bank-lock the limit covers the whole
             // partition, so both banks are cut to one location and the maximum is 2.
             EditRecord(kByPlace, [](SPartInfo& info) {
                 info.bankCount = 2;
                 info.banks[0].number = 1;
                 info.banks[1].number = 1;
             });
         },
         FM::SLocation(kByPlace, 1, -1), 3, 13,
         "You tried to download 3 files, but the Program partition can only contain a maximum of 2 files.\n\nPlease "
         "try again with fewer files."},
        {"not enough free space", [&] { space(false); }, FM::SLocation(kByPlace, -1, -1), 30, 15,
         "You tried to download 30.0 MB of files, but the Program partition only has 10.0 MB of free space.\n\n"
         "Please delete some files (at least 20.0MB) and try again."},
        {"larger than the partition", [&] { space(true); }, FM::SLocation(kByPlace, -1, -1), 200, 13,
         "You tried to download 200.0 MB of files, but the Program partition can only contain a maximum of 160.0 MB."
         "\n\nPlease try again with files of smaller size."},
        {"a full bank under bank-lock",
         [&] {
             // Under bank-lock the file may not move on to another bank. Giving bank 3 no
             // locations makes it full without storing anything there.
             f.fm->SetPartitionBankLock(kByPlace, true);
             EditRecord(kByPlace, [](SPartInfo& info) { info.banks[3].number = 0; });
         },
         FM::SLocation(kByPlace, 3, -1), 1, 14,
         "The bank \"Bank D\" is full.\n\nPlease delete some programs, and try again."},
        {"no destination", nullptr, FM::SLocation(-1, 0, 0), 1, 5, "Internal Error: Destination undefined"},
        {"a partition the instrument does not have", nullptr, FM::SLocation(f.fm->GetPartitionCount(), -1, -1), 1, 5,
         "Internal Error: Destination undefined"},
    };
    const size_t wire = f.WireCount();
    for (const auto& c : cases) {
        // The two cases about the destination have nothing to prepare, and calling an empty
        // std::function would throw.
        if (c.setUp)
            c.setUp();
        EXPECT_EQ(f.fm->DownloadAsync(c.target, first(c.files), 0), c.result) << c.label;
        EXPECT_EQ(f.fm->GetLastErrorText(), c.text) << c.label;
        EXPECT_TRUE(f.fm->IsIdle() && f.fm->GetJobQueue() == nullptr) << c.label << ": nothing queued";
        // The record and the bank-lock are put back after each case, so no case is judged by the
        // limits of the one before.
        restore();
        f.fm->SetPartitionBankLock(kByPlace, false);
    }
    // Settling first lets any late message reach the wire log, so an empty log really means that
    // nothing was sent.
    ASSERT_TRUE(f.Settle());
    EXPECT_TRUE(f.Wire(wire).empty());

    // With deleted space kept until a clean, 30 blocks needed and 10 free:
    // the 20 missing are cleaned before the downloads.
    space(true);
    // The locked queue holds the jobs back, so that they can be looked at before any of them runs.
    ASSERT_TRUE(f.fm->LockQueue());
    ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, -1, -1), first(30), 0), 0) << f.fm->GetLastErrorText();
    const auto jobs = QueuedJobs(f, kByPlace);
    // One opening job, one clean, 30 downloads and two closing jobs make 34. The clean stands at
    // index 1, the downloads at 2 to 31, and the closing jobs at 32 and 33.
    ASSERT_EQ(jobs.size(), 34u);
    EXPECT_EQ(jobs[0], "0:-1/-1");
    EXPECT_EQ(jobs[1], "9:-1/-1:20");
    EXPECT_EQ(jobs[2].substr(0, 2), "4:");
    EXPECT_EQ(jobs[32], "2:-1/-1");
    ASSERT_TRUE(f.fm->UnlockQueue());
}

// Damages one payload byte and checks that the failure shows up when the file is opened: nothing
// is created on the instrument, and the record ends as it was before.
TEST_F(DownloadTest, BrokenContainerIsRefusedBeforeAnythingIsSent)
{
    const auto payload = Bytes(400, 5);
    const wxString path = Container("broken.vkpx", 1, 9, payload);
    std::vector<uint8_t> bytes = ReadBytes(path);
    // XOR with a value other than zero always changes the byte, whatever it was.
    bytes[bytes.size() - 10] ^= 0x5A; // the payload no longer matches its checksum
    ASSERT_TRUE(WriteBytes(path, bytes));
    const size_t files = f.Part(kByPlace).files.size();

    const size_t wire = f.WireCount();
    const size_t mark = f.Mark();
    // The request is still accepted with 0. The checksum is only found wrong when the queued job
    // opens the file, so the failure arrives as a status and not as the result of this call.
    ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, -1, -1), Files({path}), 0), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    // The stop is not the last status, because the recovery reports after it, so all statuses
    // since the mark are searched. The status puts the reason in brackets, while the error text
    // below puts it after a colon.
    bool stopped = false;
    for (size_t i = mark; i < f.listener.statuses.size(); ++i)
        stopped |= f.listener.statuses[i].status == FM::StatusStopped &&
            f.listener.statuses[i].text ==
                "Download failed: Unable to open " + path.ToStdString() + " (Checksum error (File seems broken))";
    EXPECT_TRUE(stopped);
    EXPECT_EQ(f.fm->GetLastErrorText(), "Unable to open " + path + ": Checksum error (File seems broken)");
    EXPECT_EQ(Count(f.Wire(wire), "CReqFileCreate"), 0);
    EXPECT_FALSE(StoreHas(kByPlace, 1, 9));
    EXPECT_EQ(f.Part(kByPlace).files.size(), files);
    EXPECT_EQ(f.fm->GetPartition(kByPlace)->GetFileCount(), files) << "the recovery read the list again";
}

// Two downloads wait in a locked queue while moves, swaps and a deletion are aimed at them. The
// first two are refused with 18. The deletion is settled inside the queue, and only the other file
// is then sent.
TEST_F(DownloadTest, QueuedDownloadsUnderLaterCommands)
{
    const auto a = Bytes(100, 1);
    const auto b = Bytes(100, 2);
    const FM::CLocalFileCollection files = Files({Container("a.vkpx", 3, 10, a), Container("b.vkpx", 3, 11, b)});
    const SFileId existing = f.FilesOf(kByPlace, 1)[0];
    ASSERT_FALSE(StoreHas(kByPlace, 3, 10));
    ASSERT_FALSE(StoreHas(kByPlace, 3, 11));

    ASSERT_TRUE(f.fm->LockQueue());
    ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, -1, -1), files, 0), 0);
    const SFileId qa(kByPlace, 3, 10);
    const SFileId qb(kByPlace, 3, 11);
    // Taken after queueing, so it already includes both new files. Deleting one of them must lower
    // it by exactly one.
    const size_t recordCount = f.fm->GetPartition(kByPlace)->GetFileCount();

    EXPECT_EQ(f.fm->MoveAsync({qb}, {SFileId(kByPlace, 3, 20)}), 18);
    EXPECT_EQ(f.fm->GetLastErrorText(), "Queued downloads are not allowed to be moved.");
    EXPECT_EQ(f.fm->SwapAsync({qb}, {existing}), 18);
    EXPECT_EQ(f.fm->GetLastErrorText(), "Queued downloads are not allowed to be swapped.");

    // Deleting a queued download takes it out of queue and record.
    ASSERT_EQ(f.fm->DeleteAsync({qa}), 0);
    // Only the job for 3/10 is gone. The download to 3/11 keeps its place between the opening job
    // and the two closing ones.
    EXPECT_EQ(QueuedJobs(f, kByPlace), (std::vector<std::string>{"0:-1/-1", "4:3/11", "2:-1/-1", "1:-1/-1"}));
    EXPECT_EQ(f.fm->GetPartition(kByPlace)->GetFileCount(), recordCount - 1);

    // The marks are set while the queue is still locked, so all that the released jobs send is
    // counted.
    const size_t wire = f.WireCount();
    const size_t mark = f.Mark();
    ASSERT_TRUE(f.fm->QueuePost());
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready");
    EXPECT_FALSE(StoreHas(kByPlace, 3, 10));
    EXPECT_EQ(Stored(kByPlace, 3, 11), b);
    EXPECT_EQ(Count(f.Wire(wire), "CReqFileCreate"), 1);
    // The withdrawn file never reached the instrument, so there is nothing to delete there.
    EXPECT_EQ(Count(f.Wire(wire), "CReqFileDelete"), 0);
}

// A replace queues two jobs for one place: the deletion of the old file and the download of the
// new one. Deleting that place again must drop only the download, so that the file the user wants
// gone does go.
TEST_F(DownloadTest, DeletingAQueuedReplaceKeepsTheOldFilesDeletion)
{
    const SFileId old = f.FilesOf(kByName, 1)[0];
    const wxString name = f.fm->GetPartition(kByName)->GetFileMap().at(old)->GetName();
    const FM::CLocalFileCollection files = Files({Container(name + ".vkpx", -1, -1, Bytes(100, 4))});

    ASSERT_TRUE(f.fm->LockQueue());
    ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByName, -1, -1), files, 1), 0);
    ASSERT_EQ(f.fm->DeleteAsync({old}), 0);
    // Type 7 is the old file's deletion, left over from the replace. The download is missing, and
    // no second deletion has been added for the same place.
    EXPECT_EQ(QueuedJobs(f, kByName), (std::vector<std::string>{"0:-1/-1", "7:" + Key(old), "2:-1/-1", "1:-1/-1"}));

    const size_t wire = f.WireCount();
    const size_t mark = f.Mark();
    ASSERT_TRUE(f.fm->QueuePost());
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready");
    EXPECT_FALSE(StoreHas(kByName, old.bank, old.location));
    // Exactly one deletion is sent. A second one would name a file that is no longer there.
    EXPECT_EQ(Count(f.Wire(wire), "CReqFileDelete"), 1);
    EXPECT_EQ(Count(f.Wire(wire), "CReqFileCreate"), 0);
}

// Copies to "any" place get their targets when they are queued. Two requests into one locked queue
// check that targets differ within a request and also between requests.
TEST_F(DownloadTest, CopiesToAnyLocationGetDifferentLocations)
{
    // Two sources, matched one to one with the two open targets of the first request.
    const auto sources = f.FilesOf(kByPlace, 2);
    const SFileId any(kByPlace, -1, -1);
    const size_t count = f.Part(kByPlace).files.size();

    ASSERT_TRUE(f.fm->LockQueue());
    ASSERT_EQ(f.fm->CopyAsync(sources, {any, any}), 0) << f.fm->GetLastErrorText();
    // A later request counts the copies already queued.
    ASSERT_EQ(f.fm->CopyAsync({sources[0]}, {any}), 0);
    std::vector<SFileId> targets;
    const FM::CJobQueue* q = f.fm->GetJobQueue();
    // The cast to CCopy rests on the type check just before it. Targets are gathered in queue
    // order, so targets[2] belongs to the second request, which copies sources[0].
    for (size_t i = 0; i < q->GetCount(); ++i)
        if (q->GetAt(i)->GetType() == FM::Queue::JobCopy)
            targets.push_back(static_cast<const FM::Queue::CCopy*>(q->GetAt(i))->target);
    ASSERT_EQ(targets.size(), 3u);
    for (const SFileId& t : targets) {
        // A bank of 0 or more shows that the open target was already replaced by a real place,
        // which must also be empty on the instrument.
        EXPECT_GE(t.bank, 0);
        EXPECT_FALSE(StoreHas(kByPlace, t.bank, t.location)) << Key(t);
    }
    EXPECT_NE(targets[0], targets[1]);
    EXPECT_NE(targets[0], targets[2]);
    EXPECT_NE(targets[1], targets[2]);

    const size_t mark = f.Mark();
    ASSERT_TRUE(f.fm->QueuePost());
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready");
    // Three copies add three files. Two copies landing on one place would leave fewer.
    EXPECT_EQ(f.Part(kByPlace).files.size(), count + 3);
    EXPECT_EQ(Stored(kByPlace, targets[2].bank, targets[2].location),
              Stored(kByPlace, sources[0].bank, sources[0].location));
}

// Reports a moved download from inside the listener, while the second file is still queued for the
// place the first one now takes. The record must give that place to the first file and find the
// second a new one.
TEST_F(DownloadTest, RelocationMovesALaterQueuedDownloadToAFreePlace)
{
    const auto a = Bytes(100, 1);
    const auto b = Bytes(100, 2);
    const FM::CLocalFileCollection files = Files({Container("a.vkpx", 3, 10, a), Container("b.vkpx", 3, 11, b)});
    const SFileId qa(kByPlace, 3, 10);
    const SFileId qb(kByPlace, 3, 11);
    ASSERT_FALSE(StoreHas(kByPlace, 3, 12));
    // The instrument reports the first download at the place planned for the
    // second, as it may when it chooses a place itself.
    bool told = false;
    std::string afterward;
    // The callback comes again for the second download, and told makes it act on the first one
    // only.
    f.listener.onCommand = [&](int type, const std::string&) {
        if (type != FM::CommandDownload || told)
            return;
        told = true;
        // a moves from 3/10 to 3/11, where b is waiting. b is pushed on to 3/12, the next free
        // place.
        f.fm->OnDownloadRelocated(qa, qb);
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        const FM::CPartition* rec = f.fm->GetPartition(kByPlace);
        // The record is written down here, at once: the reading at the end of the queue replaces
        // it with what the instrument holds. "10 empty, a at 11, b at 12" can only be seen now.
        afterward = (rec->GetFile(qa, &file) == 0 ? std::string("a at 10") : std::string("10 empty")) + ", " +
            (rec->GetFile(qb, &file) == 0 ? file->GetName().ToStdString() + " at 11" : std::string("11 empty")) + ", " +
            (rec->GetFile(SFileId(kByPlace, 3, 12), &file) == 0 ? file->GetName().ToStdString() + " at 12"
                                                                : std::string("12 empty"));
    };
    ASSERT_TRUE(f.fm->LockQueue());
    ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, -1, -1), files, 0), 0);
    // Makes sure that b is really queued at 3/11 before the queue is released, otherwise there
    // would be nothing for the relocation to push away.
    const auto* queuedB = f.fm->GetJobQueue()->Find(FM::Queue::JobDownload, qb);
    ASSERT_NE(queuedB, nullptr);
    const size_t mark = f.Mark();
    ASSERT_TRUE(f.fm->QueuePost());
    ASSERT_TRUE(f.WaitEnd(mark));
    ASSERT_TRUE(told);
    EXPECT_EQ(afterward, "10 empty, a at 11, b at 12");
    // The simulator kept the first at its planned place; the second went to
    // its new one, never onto the first.
    EXPECT_EQ(Stored(kByPlace, 3, 10), a);
    EXPECT_EQ(Stored(kByPlace, 3, 12), b);
    // The place a was reported at stays empty, because the report was made up by the test and the
    // simulator followed the original plan for a.
    EXPECT_FALSE(StoreHas(kByPlace, 3, 11));
}

// Here the reported place belongs to a stored file, not to a queued one. No job can be moved out
// of the way, so the record gives up being right and marks its list for reading again.
TEST_F(DownloadTest, RelocationOntoAStoredFileLeavesTheRecordToBeReadAgain)
{
    const SFileId existing = f.FilesOf(kByPlace, 1)[0];
    const FM::CLocalFileCollection files = Files({Container("a.vkpx", 3, 10, Bytes(50, 1))});
    bool outOfSync = false;
    f.listener.onCommand = [&](int type, const std::string&) {
        if (type != FM::CommandDownload)
            return;
        f.fm->OnDownloadRelocated(SFileId(kByPlace, 3, 10), existing);
        const FM::CPartition* rec = f.fm->GetPartition(kByPlace);
        // Both signs are read inside the callback, since the reading at the end of the queue
        // brings the record back in step, as the last check confirms.
        outOfSync = !rec->IsInSync() && rec->IsFileListStale();
    };
    ASSERT_TRUE(RunToEnd([&] { return f.fm->DownloadAsync(FM::SLocation(kByPlace, -1, -1), files, 0); }));
    EXPECT_TRUE(outOfSync);
    EXPECT_EQ(f.fm->GetPartition(kByPlace)->GetFileCount(), f.Part(kByPlace).files.size());
    EXPECT_TRUE(f.fm->GetPartition(kByPlace)->IsInSync());
}

// The target bank overrides the bank a file names, while its location is kept if it is free.
// Whatever the bank held before is deleted, also at places no new file takes.
TEST_F(DownloadTest, BankDownloadReplacesTheBank)
{
    // The bank with the most stored files: all of them go.
    std::map<int, size_t> perBank;
    // The store's key is a pair of bank and location, so entry.first.first is the bank.
    for (const auto& entry : f.Part(kByPlace).files)
        ++perBank[entry.first.first];
    // Starts from bank 1, which also wins a tie. If bank 1 holds nothing, perBank[bank] adds it
    // with 0 inside the loop, which is allowed because inserting into a std::map leaves its
    // iterators valid.
    int bank = 1;
    for (const auto& b : perBank)
        if (b.second > perBank[bank])
            bank = b.first;
    const size_t old = perBank[bank];
    const auto five = Bytes(60, 1);
    const auto alsoFive = Bytes(70, 2);
    const auto loose = Bytes(80, 3);
    // Two files ask for location 5. The first gets it; the second falls back to the first free
    // location, 0, and the file without a place takes 1.
    const FM::CLocalFileCollection files = Files(
        {Container("five.vkpx", 0, 5, five), Container("alsofive.vkpx", 2, 5, alsoFive), Plain("loose.bin", loose)});
    ASSERT_GT(old, 0u);

    const size_t wire = f.WireCount();
    ASSERT_TRUE(RunToEnd([&] { return f.fm->DownloadBankAsync(files, kByPlace, bank); }));
    EXPECT_EQ(Count(f.Wire(wire), "CReqFileDelete"), int(old));
    // The map runs by bank and then by location, so the expected list is in order of location
    // number.
    std::vector<std::string> inBank;
    for (const auto& entry : f.Part(kByPlace).files)
        if (entry.first.first == bank)
            inBank.push_back(std::to_string(entry.first.second) + " " + entry.second.name);
    EXPECT_EQ(inBank, (std::vector<std::string>{"0 alsofive", "1 loose", "5 five"}));
    EXPECT_EQ(Stored(kByPlace, bank, 5), five);
    EXPECT_EQ(Stored(kByPlace, bank, 0), alsoFive);
    EXPECT_EQ(Stored(kByPlace, bank, 1), loose);
}

// Goes through the values for the bank: a number names one bank for all files, -2 sends each file
// to the bank it names, and -1 names none and is refused. Then it checks that a bank download
// needs an idle, unlocked queue.
TEST_F(DownloadTest, BankDownloadRefusals)
{
    const FM::CLocalFileCollection twoForD =
        Files({Container("d1.vkpx", 3, 0, Bytes(10, 1)), Container("d2.vkpx", 3, 1, Bytes(10, 2))});
    const FM::CLocalFileCollection noBank = Files({Plain("nobank.bin", Bytes(10, 3))});
    const SPartInfo original = f.fm->GetPartition(kByPlace)->GetInfo();
    const size_t wire = f.WireCount();

    // Bank D is cut to one location, so two files cannot fit. The code is 14 both times, but the
    // text differs: with -2 the files' own choices clash, with 3 the caller chose the bank.
    EditRecord(kByPlace, [](SPartInfo& info) { info.banks[3].number = 1; });
    EXPECT_EQ(f.fm->DownloadBankAsync(twoForD, kByPlace, -2), 14);
    EXPECT_EQ(f.fm->GetLastErrorText(),
              "The set of files you are trying to download have destination conflicts.\n2 files want to go in bank "
              "\"Bank D\", but that bank can only contain 1 files.\n\nPlease try again with different set of files.");
    EXPECT_EQ(f.fm->GetJobQueue(), nullptr) << "the queue opened for it is gone";
    EXPECT_EQ(f.fm->DownloadBankAsync(twoForD, kByPlace, 3), 14);
    EXPECT_EQ(f.fm->GetLastErrorText(),
              "You tried to download 2 files, but bank \"Bank D\" can only contain a maximum "
              "of 1 files.\n\nPlease try again with fewer files.");
    // The real limits return before the next cases, so that those are refused for their own reason
    // and not for lack of room.
    f.fm->GetPartition(kByPlace)->SetInfo(original);

    // The file could have gone to a bank only if it named one, so with -2 the whole request is
    // refused.
    EXPECT_EQ(f.fm->DownloadBankAsync(noBank, kByPlace, -2), 5) << "no file is silently left out";
    EXPECT_EQ(f.fm->GetLastErrorText(), "The file \"nobank.bin\" names no bank of the Program partition.");
    EXPECT_EQ(f.fm->DownloadBankAsync(noBank, kByPlace, -1), 5);
    EXPECT_EQ(f.fm->GetLastErrorText(), "Internal Error: Download location unspecified.");
    EXPECT_EQ(f.fm->DownloadBankAsync(noBank, kByPlace, 7), 5) << "a bank the partition does not have";

    ASSERT_TRUE(f.fm->LockQueue());
    EXPECT_EQ(f.fm->DownloadBankAsync(twoForD, kByPlace, 3), 1) << "never while the queue is locked";
    EXPECT_EQ(f.fm->GetLastErrorText(), "Instrument is not ready");
    ASSERT_TRUE(f.fm->UnlockQueue());
    ASSERT_TRUE(f.Settle());
    // Checked before the next step, which does send something: the focus request is real work for
    // the instrument.
    EXPECT_TRUE(f.Wire(wire).empty());

    // Nor while a job runs: it never appends.
    const size_t mark = f.Mark();
    // Starts a job that is still running when the next line asks for the bank download, which is
    // refused with 1 instead of being queued behind it.
    ASSERT_EQ(f.fm->GetFocusAsync(kByPlace), 0);
    EXPECT_EQ(f.fm->DownloadBankAsync(twoForD, kByPlace, 3), 1);
    ASSERT_TRUE(f.WaitEnd(mark));
}

// A file of four locations at 3/10 also claims 3/11 to 3/13, although nothing is stored there. A
// second request aimed at 3/11 must step over them.
TEST_F(DownloadTest, FourLocationFilesKeepTheNextThreeFreeAcrossRequests)
{
    f.fm->SetStreamCheckPartition(kByPlace);
    // All five places have to be empty: 10 to 13 for the long file, and 14 for the one that steps
    // aside.
    for (int l = 10; l <= 14; ++l)
        ASSERT_FALSE(StoreHas(kByPlace, 3, l)) << l;
    const auto four = SoundFile(4, 0); // the record marks it a four-location file
    const auto plain = Bytes(30, 1);
    ASSERT_TRUE(f.fm->LockQueue());
    ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, 3, 10), Files({Plain("four.vsp", four)}), 0), 0)
        << f.fm->GetLastErrorText();
    // A second request sees the queued file's follow-on locations reserved.
    ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, 3, 11), Files({Plain("next.bin", plain)}), 0), 0)
        << f.fm->GetLastErrorText();
    // The second download asked for 3/11 and was planned for 3/14, the first place after the
    // claimed ones.
    EXPECT_EQ(QueuedJobs(f, kByPlace), (std::vector<std::string>{"0:-1/-1", "4:3/10", "4:3/14", "2:-1/-1", "1:-1/-1"}));
    const size_t mark = f.Mark();
    ASSERT_TRUE(f.fm->QueuePost());
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(f.LastStatusText(), "Ready");
    EXPECT_EQ(Stored(kByPlace, 3, 10), four);
    EXPECT_EQ(Stored(kByPlace, 3, 14), plain);
    // The claimed places hold no file of their own on the instrument.
    for (int l = 11; l <= 13; ++l)
        EXPECT_FALSE(StoreHas(kByPlace, 3, l)) << l;
}

// Both files ask for the last location of bank 2. The first gets it. Without the lock the second
// could go on into bank 3; with it, the search starts again at the front of bank 2.
TEST_F(DownloadTest, BankLockKeepsFilesInTheirBank)
{
    const int last = f.fm->GetPartition(kByPlace)->GetBankLocationCount(2) - 1;
    ASSERT_GT(last, 0);
    ASSERT_FALSE(StoreHas(kByPlace, 2, last));
    ASSERT_FALSE(StoreHas(kByPlace, 3, last));
    // Worked out before queueing, because the record changes with the request. This is where the
    // wrapped search has to end.
    const int wrapped = FirstFree(kByPlace, 2);
    const auto a = Bytes(20, 1);
    const auto b = Bytes(20, 2);
    const FM::CLocalFileCollection files = Files({Container("a.vkpx", 2, last, a), Container("b.vkpx", 2, last, b)});
    f.fm->SetPartitionBankLock(kByPlace, true);
    ASSERT_TRUE(RunToEnd([&] { return f.fm->DownloadAsync(FM::SLocation(kByPlace, -1, -1), files, 0); }));
    EXPECT_EQ(Stored(kByPlace, 2, last), a);
    EXPECT_EQ(Stored(kByPlace, 2, wrapped), b) << "the search wraps inside the bank, never into the next";
    // Location 0 of bank 3 is where a search running on past bank 2 would have arrived.
    EXPECT_FALSE(StoreHas(kByPlace, 3, 0));
}

// A queued file is in the record before it is on the instrument, so a download that does not
// finish must be taken out again. One case stops through the listener's cancel, the other through
// a refused create request.
TEST_F(DownloadTest, CancelledOrFailedDownloadsLeaveNoQueuedFile)
{
    struct SCase
    {
        const char* label;
        std::vector<std::string> faults;
        bool cancel;
        std::string stop; // the start of the stop status
    };
    // Only the start of the stop status is compared, because the failure text goes on with details
    // of the refusal.
    const std::vector<SCase> cases = {
        {"cancelled while sending", {}, true, "Cancelled"},
        {"refused by the instrument", {"fail:CReqFileCreate"}, false, "Download failed: "},
    };
    const auto big = Bytes(300000, 7); // several blocks
    for (const auto& c : cases) {
        f.Faults(c.faults);
        // The callback refers to the loop's current case, so it is taken out at the end of each
        // round.
        f.listener.cancel = [&](int type) { return c.cancel && type == FM::CommandDownload; };
        const size_t files = f.Part(kByPlace).files.size();
        const size_t mark = f.Mark();
        // Results of earlier rounds stay in the list, so the check below starts from this count.
        const size_t results = f.listener.results.size();
        ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, 3, 30), Files({Plain("big.bin", big)}), 0), 0) << c.label;
        ASSERT_TRUE(f.WaitEnd(mark)) << c.label;
        bool stopped = false;
        for (size_t i = mark; i < f.listener.statuses.size(); ++i)
            stopped |=
                f.listener.statuses[i].status == FM::StatusStopped && f.listener.statuses[i].text.rfind(c.stop, 0) == 0;
        EXPECT_TRUE(stopped) << c.label;
        for (size_t i = results; i < f.listener.results.size(); ++i)
            if (f.listener.results[i].type == FM::CommandDownload) {
                // A result may be reported for the failed download, but it must not claim that the
                // file was done.
                EXPECT_NE(f.listener.results[i].resultClass, FM::ResultDone) << c.label;
            }
        EXPECT_FALSE(StoreHas(kByPlace, 3, 30)) << c.label;
        EXPECT_EQ(f.Part(kByPlace).files.size(), files) << c.label;
        EXPECT_EQ(f.fm->GetPartition(kByPlace)->GetFileCount(), files) << c.label << ": the record was read again";
        // The faults are cleared so that the next round meets only its own.
        f.Faults({});
        f.listener.cancel = nullptr;
    }
}

// The second file of three fails on its way, and the re-reading of the
// partition that follows fails too, ending with a closed bracket ("Ready")
// or with the plea to plug in again. The record then holds what the
// instrument holds: the first file, which it acknowledged, and neither the
// failed one nor the one never sent, which it used to keep as queued until
// the next listing. The partition's usage goes back with them.
TEST_F(DownloadTest, AFailedReReadLeavesOnlyTheConfirmedDownloadsInTheRecord)
{
    struct SCase
    {
        const char* label;
        std::vector<std::string> reRead; // faults of the re-reading
        int end;                         // the last status
    };
    // In the first case the refused listing still lets the closing request through, so the end is
    // "Ready". In the second neither is answered, and the manager has to give up the recovery.
    const std::vector<SCase> cases = {
        {"listing refused", {"fail:CQryPartState"}, FM::StatusReady},
        {"listing and bracket end unanswered", {"silence:CQryPartState", "silence:CReqEnd"}, FM::StatusRecoveryFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case has its own connection instead of the fixture's, since the second leaves the
        // instrument without a finished recovery.
        CFm g;
        ASSERT_TRUE(g.Connect());
        // A copy, not a reference, because the store's own map grows during the download.
        const std::map<std::pair<int32_t, int32_t>, Sim::SStoredFile> stored = g.Part(kByName).files;
        const std::vector<wxString> paths = {Container("one.vkpx", -1, -1, Bytes(70000, 1)),
                                             Container("two.vkpx", -1, -1, Bytes(70000, 2)),
                                             Container("three.vkpx", -1, -1, Bytes(70000, 3))};
        // The faults come as the second file is created: its blocks are
        // refused, and so is, or goes unanswered, what the recovery sends.
        int creates = 0;
        std::vector<std::string> faults = c.reRead;
        faults.push_back("fail:CReqFileWrite");
        // Runs for each message sent. Setting the faults at the second create lets the first file
        // through whole, while the second fails with its first block.
        g.link->onSend = [&](const std::string& message) {
            if (message == "CReqFileCreate" && ++creates == 2)
                g.Faults(faults);
            // Only the unanswered requests wait briefly.
            const bool held = std::count(c.reRead.begin(), c.reRead.end(), "silence:" + message) > 0;
            // The wait is 300 ms only for a request that will get no answer, and only once the
            // faults are set. The same messages sent earlier are answered and keep the normal
            // limit.
            g.fm->GetTransferHandler().SetReplyTimeoutForTest(
                held && creates >= 2 ? 300 : Kolm::Protocol::FileTransfer::CFileTransfer::kReplyTimeoutMs);
        };
        const size_t mark = g.Mark();
        ASSERT_EQ(g.fm->DownloadAsync(FM::SLocation(kByName, -1, -1), Files(paths), 0), 0) << g.fm->GetLastErrorText();
        ASSERT_TRUE(g.WaitEnd(mark));
        // The hook refers to variables of this round, so it is removed before they go out of
        // scope.
        g.link->onSend = nullptr;
        EXPECT_EQ(g.listener.statuses.back().status, c.end) << g.LastStatusText();
        // Two creates: the third file was never started, so the record has no ground for keeping
        // it.
        EXPECT_EQ(creates, 2);

        // What the instrument holds: the first file besides what it had.
        std::vector<std::string> held;
        for (const auto& file : g.Part(kByName).files)
            held.push_back(file.second.name);
        ASSERT_EQ(held.size(), stored.size() + 1);
        ASSERT_EQ(std::count(held.begin(), held.end(), "one"), 1);
        std::vector<std::string> recorded;
        const FM::CPartition* rec = g.fm->GetPartition(kByName);
        for (const auto& file : rec->GetFileMap())
            recorded.push_back(file.second->GetName().ToStdString());
        // Both lists are sorted so that only the names count, not the order in which the two maps
        // give them.
        std::sort(held.begin(), held.end());
        std::sort(recorded.begin(), recorded.end());
        EXPECT_EQ(recorded, held);
        EXPECT_EQ(rec->GetFileCount(), held.size());
        // The files taken out gave their space back.
        EXPECT_EQ(rec->GetInfo().state[Kolm::Protocol::FileTransfer::StateFreeUnits], g.Part(kByName).FreeUnits());
    }
}

// A cancel asked for between two files of a download (after a file's last
// block, while the instrument still takes it) stops the queue before the next
// file; the reports between the files follow the bytes moved.
TEST_F(DownloadTest, CancelBetweenTheFilesOfADownloadStopsBeforeTheNextFile)
{
    const std::vector<wxString> paths = {Plain("one.bin", Bytes(70000, 1)), Plain("two.bin", Bytes(70000, 2)),
                                         Plain("three.bin", Bytes(70000, 3))};
    const size_t wire = f.WireCount();
    const size_t mark = f.Mark();
    // Counts the finished downloads so far. The cancel below uses it to tell that the first file
    // is complete.
    auto downloaded = [&] {
        return std::count_if(f.listener.results.begin(), f.listener.results.end(), [](const FM::SCommandResult& r) {
            return r.type == FM::CommandDownload && r.resultClass == FM::ResultDone;
        });
    };
    const auto before = downloaded();
    // The negative start value also works as a flag: once a percentage is stored here, the cancel
    // has been given and is not repeated.
    double between = -1; // the queue percent of the report between the files
    f.listener.cancel = [&](int type) {
        // Says yes only to the question asked between the files, and only after one download is
        // done. The questions asked while a file is being sent are answered with no, so the first
        // file finishes.
        if (type != FM::CommandUnused12 || downloaded() == before || between >= 0)
            return false;
        between = f.listener.progress.back().second.queuePercent;
        return true;
    };
    ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, 3, 30), Files(paths), 0), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    f.listener.cancel = nullptr;

    const std::vector<std::string> sent = f.Wire(wire);
    // One create and one finished download: the first file is kept, and the second was not even
    // begun.
    EXPECT_EQ(Count(sent, "CReqFileCreate"), 1);
    EXPECT_EQ(downloaded() - before, 1);
    bool cancelled = false;
    for (size_t i = mark; i < f.listener.statuses.size(); ++i)
        cancelled |= f.listener.statuses[i].status == FM::StatusStopped &&
            f.listener.statuses[i].text == FM::kStoppedCancelledText;
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(f.fm->GetLastErrorText(), "Operation was cancelled by user");
    // The report between the files stands where the first file's last one
    // left the queue: a third of the bytes, not a count of jobs.
    EXPECT_NEAR(between, 100.0 / 3, 1.0);
}

TEST_F(DownloadTest, BankDownloadAsksBeforeReplacingAFileOfAnotherBank)
{
    // Samples are known by name: a sample of bank A meets the one of the same
    // name downloaded into bank B.
    constexpr int kSamples = 2;
    // The product's settings have to be matched to the partitions first. The checks that follow
    // make sure that this partition is one where names can clash between banks.
    Kolm::Product::GetCurrentProduct()->OrderPartitions(*f.fm);
    ASSERT_TRUE(Kolm::Product::GetCurrentProduct()->GetPartitionByIndex(kSamples)->CompareDates);
    ASSERT_TRUE(f.fm->GetPartition(kSamples)->IsNameIndexed());
    ASSERT_EQ(f.fm->GetPartition(kSamples)->GetInfo().bankCount, 2);
    // Any file of bank A will do as the one to clash with. The assertion after the loop catches a
    // partition where bank A is empty.
    SFileId other;
    for (const auto& entry : f.fm->GetPartition(kSamples)->GetFileMap())
        if (entry.first.bank == 0) {
            other = entry.first;
            break;
        }
    ASSERT_EQ(other.bank, 0);
    const wxString name = f.fm->GetPartition(kSamples)->GetFileMap().at(other)->GetName();
    const auto mine = Bytes(500, 3);
    // One file carries the name already used in bank A, the other is new. The answer to the
    // question must affect only the first.
    const FM::CLocalFileCollection files =
        Files({Container(name + ".vkpx", -1, -1, mine), Container("fresh.vkpx", -1, -1, Bytes(50, 4))});
    TestSupport::CScriptedQuestion question;
    // The question object is local while the manager belongs to the fixture, so the pointer is set
    // back to null at the end of the test.
    f.fm->SetQuestion(&question);
    auto bankB = [&] {
        std::vector<std::string> names;
        for (const auto& entry : f.Part(kSamples).files)
            if (entry.first.first == 1)
                names.push_back(entry.second.name);
        std::sort(names.begin(), names.end());
        return names;
    };
    // Covers both attempts that follow. Neither the cancelled one nor the one overtaken by other
    // work may create or delete a file.
    const size_t wire = f.WireCount();

    // Cancel ends the download before anything is queued.
    question.buttons = {FM::SQuestion::ButtonCancel};
    // 3 is the result for a cancelled question. The question must name the file it is about, and
    // no queue may stay behind.
    EXPECT_EQ(f.fm->DownloadBankAsync(files, kSamples, 1), 3);
    ASSERT_EQ(question.asked.size(), 1u);
    EXPECT_EQ(question.asked[0].caption, "Bank Download");
    EXPECT_NE(question.asked[0].text.Find(name), wxNOT_FOUND) << question.asked[0].text;
    EXPECT_EQ(f.fm->GetJobQueue(), nullptr);

    // Work that began while the question was open wins: the download gives 1.
    question.buttons = {FM::SQuestion::ButtonYes};
    const size_t mark = f.Mark();
    // Starts another job while the question is open. The manager has to look at its queue again
    // after the answer, so a Yes no longer helps and the result is 1.
    question.whileAsking = [&] { ASSERT_EQ(f.fm->GetFocusAsync(kSamples), 0); };
    EXPECT_EQ(f.fm->DownloadBankAsync(files, kSamples, 1), 1);
    EXPECT_EQ(f.fm->GetLastErrorText(), "Instrument is not ready");
    question.whileAsking = nullptr;
    ASSERT_TRUE(f.WaitEnd(mark));
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(Count(f.Wire(wire), "CReqFileCreate") + Count(f.Wire(wire), "CReqFileDelete"), 0);

    // No keeps the other bank's file and leaves the local one out.
    question.buttons = {FM::SQuestion::ButtonNo};
    ASSERT_TRUE(RunToEnd([&] { return f.fm->DownloadBankAsync(files, kSamples, 1); }));
    EXPECT_TRUE(StoreHas(kSamples, other.bank, other.location));
    // The bank holds nothing but "fresh": its earlier files were replaced, and the clashing file
    // was left out.
    EXPECT_EQ(bankB(), std::vector<std::string>{"fresh"});

    // Yes deletes it there and downloads the new one into the bank.
    question.buttons = {FM::SQuestion::ButtonYes};
    ASSERT_TRUE(RunToEnd([&] { return f.fm->DownloadBankAsync(files, kSamples, 1); }));
    EXPECT_FALSE(StoreHas(kSamples, other.bank, other.location));
    // "fresh" from the previous step is replaced along with the rest of the bank, so exactly these
    // two names remain.
    std::vector<std::string> expected = {"fresh", name.ToStdString()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bankB(), expected);
    f.fm->SetQuestion(nullptr);
}

namespace {

// The three numbers the cleans change, taken together so that one comparison covers a whole state
// of the record.
struct SCounts
{
    uint32_t free, used, deleted;
    bool operator==(const SCounts& o) const { return free == o.free && used == o.used && deleted == o.deleted; }
};

// Lets gtest print the numbers when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const SCounts& c)
{
    return out << "{free " << c.free << ", used " << c.used << ", deleted " << c.deleted << "}";
}

// Sizes 1, 2 and 3 are free, used and deleted units, the same positions that the tests set through
// info.state.
SCounts CountsOf(const FM::CPartition& rec)
{
    const uint32_t* s = rec.GetSizes();
    return {s[1], s[2], s[3]};
}

} // namespace

// Cleans queued by downloads into a partition that keeps deleted space: the
// record is told 10 blocks free, 100 used and 50 deleted, the instrument holds
// those 50 deleted units, and the simulated instrument cleans another amount
// than asked. A first download of 30 blocks queues a clean of 20, a second of
// 10 blocks one of 10; both reclaimed in the record when queued (free 0, used
// 140, deleted 20). What the instrument cleans beyond a job is taken off the
// later queued cleans first, and only the rest is reclaimed in the record.
TEST_F(DownloadTest, CleansReclaimingMoreThanAskedShortenLaterCleans)
{
    const std::vector<uint8_t> one(1, 0);
    std::vector<wxString> paths;
    // The names run from c000 to c039, so all begin with "c0". The end of each round uses this to
    // find the files again.
    for (int i = 0; i < 40; ++i)
        paths.push_back(Plain(wxString::Format("c%03d.bin", i), one));
    struct SCase
    {
        const char* label;
        int extra;        // units the instrument cleans beyond each request
        size_t downloads; // 1: 30 files; 2: 30 then 10 files
        std::vector<SCounts> atCleanResults;
        int cleansOnWire;
        uint32_t storeDeleted; // deleted units on the instrument at the end
    };
    // Third case: the first clean takes 25 instead of 20, so the second shrinks from 10 to 5 and
    // the record stays at 0, 140, 20. The second then takes 10 instead of 5, and the surplus moves
    // the record to 5, 140, 15. On the instrument, 50 - 25 - 10 leaves 15.
    const std::vector<SCase> cases = {
        {"one clean, 5 more than asked", 5, 1, {{5, 130, 25}}, 1, 25},
        {"one clean, 4 fewer than asked", -4, 1, {{0, 130, 30}}, 1, 34},
        {"5 more: the second clean shrinks to 5, then cleans 10", 5, 2, {{0, 140, 20}, {5, 140, 15}}, 2, 15},
        {"10 more: the second clean never runs", 10, 2, {{0, 140, 20}}, 1, 20},
        {"15 more: the second clean is dropped, 5 reclaimed", 15, 2, {{5, 140, 15}}, 1, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A negative number makes the instrument clean less than asked: -4 turns a clean of 20
        // into one of 16, leaving 34 of its 50 units.
        f.Faults({"erase-extra:" + std::to_string(c.extra)});
        Sim::SStoredPartition& stored = *f.Store().GetPartition(kByPlace);
        // The 10 free blocks are told to the record only. The instrument itself needs real room,
        // since up to 40 files are stored on it.
        ASSERT_GE(stored.FreeUnits(), 100u) << "room on the instrument for the test";
        stored.deletedUnits = 50;
        EditRecord(kByPlace, [](SPartInfo& info) {
            info.eraseUnitSize = 1024 * 1024;
            info.perFileOverhead = 0;
            info.state[1] = 10;
            info.state[2] = 100;
            info.state[3] = 50;
            info.cleanFlag = true;
        });
        std::vector<SCounts> seen;
        // The counts are taken as each clean reports, because the closing partition state later
        // replaces them with the instrument's own.
        f.listener.onResult = [&](const FM::SCommandResult& r) {
            if (r.type == FM::CommandClean)
                seen.push_back(CountsOf(*f.fm->GetPartition(kByPlace)));
        };
        const size_t wire = f.WireCount();
        ASSERT_TRUE(f.fm->LockQueue());
        ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, -1, -1),
                                      Files(std::vector<wxString>(paths.begin(), paths.begin() + 30)), 0),
                  0)
            << f.fm->GetLastErrorText();
        if (c.downloads == 2) {
            ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, -1, -1),
                                          Files(std::vector<wxString>(paths.begin() + 30, paths.end())), 0),
                      0)
                << f.fm->GetLastErrorText();
        }
        // The first request lacks 20 blocks, the second all of its 10, because the first has
        // already used up the free space in the record. One request expects only the first entry.
        const std::vector<std::string> erases = {"9:-1/-1:20", "9:-1/-1:10"};
        std::vector<std::string> queued;
        for (const auto& j : QueuedJobs(f, kByPlace))
            if (j.substr(0, 2) == "9:")
                queued.push_back(j);
        EXPECT_EQ(queued, std::vector<std::string>(erases.begin(), erases.begin() + long(c.downloads)));
        // Before anything runs, the record shows the outcome as planned: 10 free and 20 cleaned
        // blocks all go to 30 files, giving 0, 130, 30. The second request moves another 10 from
        // deleted to used.
        const SCounts queuedCounts = c.downloads == 2 ? SCounts{0, 140, 20} : SCounts{0, 130, 30};
        EXPECT_EQ(CountsOf(*f.fm->GetPartition(kByPlace)), queuedCounts);

        const size_t mark = f.Mark();
        ASSERT_TRUE(f.fm->QueuePost());
        ASSERT_TRUE(f.WaitEnd(mark));
        EXPECT_EQ(f.LastStatusText(), "Ready");
        // The callback writes into a list of this round, so it must not stay set after the round
        // ends.
        f.listener.onResult = nullptr;
        // Also checks how often a clean reported: a clean that was cut to nothing gives no result
        // and no request on the wire.
        EXPECT_EQ(seen, c.atCleanResults);
        EXPECT_EQ(Count(f.Wire(wire), "CReqEraseBlock"), c.cleansOnWire);
        EXPECT_EQ(f.Part(kByPlace).deletedUnits, c.storeDeleted);
        // The closing partition state reads the instrument's own counts.
        EXPECT_EQ(f.fm->GetPartition(kByPlace)->GetSizes()[3], c.storeDeleted);
        EXPECT_TRUE(f.fm->GetPartition(kByPlace)->IsInSync());

        // The next case starts from an empty partition again.
        std::vector<SFileId> added;
        for (const auto& file : f.Part(kByPlace).files)
            if (file.second.name.rfind("c0", 0) == 0)
                added.push_back(SFileId(kByPlace, file.first.first, file.first.second));
        ASSERT_EQ(added.size(), c.downloads == 2 ? 40u : 30u);
        // Deletes what this round stored, so that the next has the same room. The deleted units
        // this leaves behind do not matter, since each round sets them to 50 again.
        ASSERT_TRUE(RunToEnd([&] { return f.fm->DeleteAsync(added); }));
    }
}

// A failed clean takes nothing off the record or the later queued clean: the
// queue stops, and the recovery reads the partition back from the instrument.
TEST_F(DownloadTest, FailedCleanLeavesTheRecordToTheInstrument)
{
    const std::vector<uint8_t> one(1, 0);
    std::vector<wxString> paths;
    for (int i = 0; i < 40; ++i)
        paths.push_back(Plain(wxString::Format("c%03d.bin", i), one));
    // The surplus of 15 is set as well: had the clean been counted, it would have removed the
    // second clean and freed 5 blocks. Because the request fails, none of that may show.
    f.Faults({"fail:CReqEraseBlock", "erase-extra:15"});
    f.Store().GetPartition(kByPlace)->deletedUnits = 50;
    const size_t filesBefore = f.Part(kByPlace).files.size();
    EditRecord(kByPlace, [](SPartInfo& info) {
        info.eraseUnitSize = 1024 * 1024;
        info.perFileOverhead = 0;
        info.state[1] = 10;
        info.state[2] = 100;
        info.state[3] = 50;
        info.cleanFlag = true;
    });
    ASSERT_TRUE(f.fm->LockQueue());
    ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, -1, -1),
                                  Files(std::vector<wxString>(paths.begin(), paths.begin() + 30)), 0),
              0);
    ASSERT_EQ(f.fm->DownloadAsync(FM::SLocation(kByPlace, -1, -1),
                                  Files(std::vector<wxString>(paths.begin() + 30, paths.end())), 0),
              0);
    const size_t wire = f.WireCount();
    const size_t mark = f.Mark();
    // The list may already hold older results, so only those from here on belong to this run.
    const size_t results = f.listener.results.size();
    ASSERT_TRUE(f.fm->QueuePost());
    ASSERT_TRUE(f.WaitEnd(mark));
    // The run still ends with "Ready", because the recovery after the failed clean succeeds.
    EXPECT_EQ(f.LastStatusText(), "Ready");

    std::vector<FM::SCommandResult> cleans;
    for (size_t i = results; i < f.listener.results.size(); ++i)
        if (f.listener.results[i].type == FM::CommandClean)
            cleans.push_back(f.listener.results[i]);
    // A single result shows that the second clean was dropped with the rest of the queue and not
    // tried.
    ASSERT_EQ(cleans.size(), 1u);
    EXPECT_EQ(cleans[0].resultClass, 2);
    EXPECT_EQ(cleans[0].message.ToStdString().rfind("Clean failed: CReqEraseBlock failed", 0), 0u) << cleans[0].message;
    const auto sent = f.Wire(wire);
    EXPECT_EQ(Count(sent, "CReqEraseBlock"), 1);
    EXPECT_EQ(Count(sent, "CReqFileCreate"), 0) << "nothing downloaded after the failed clean";
    EXPECT_EQ(f.Part(kByPlace).deletedUnits, 50u);
    EXPECT_EQ(f.Part(kByPlace).files.size(), filesBefore);
    const FM::CPartition& rec = *f.fm->GetPartition(kByPlace);
    EXPECT_TRUE(rec.IsInSync());
    // Queueing both downloads had brought the record down to 20 deleted units. Finding 50 again
    // shows that the planned cleaning was replaced by the instrument's real count.
    EXPECT_EQ(rec.GetSizes()[3], 50u);
    EXPECT_EQ(rec.GetFileCount(), filesBefore);
}

// A clean run on its own changes nothing in the record ahead, so when it
// completes the record shows every block the instrument cleaned.
TEST_F(DownloadTest, CleanOnItsOwnReclaimsWhatTheInstrumentCleaned)
{
    f.Store().GetPartition(kByPlace)->deletedUnits = 12;
    // The 12 units were set directly in the store, so the record has to read them first. Without
    // this the comparison would start from an old count.
    ASSERT_TRUE(RunToEnd([&] { return f.fm->GetPartitionStateAndFileListAsync(kByPlace); }));
    const SCounts before = CountsOf(*f.fm->GetPartition(kByPlace));
    ASSERT_EQ(before.deleted, 12u);
    std::vector<SCounts> seen;
    f.listener.onResult = [&](const FM::SCommandResult& r) {
        if (r.type == FM::CommandClean)
            seen.push_back(CountsOf(*f.fm->GetPartition(kByPlace)));
    };
    ASSERT_TRUE(RunToEnd([&] { return f.fm->EraseAsync(kByPlace); }));
    f.listener.onResult = nullptr;
    // All 12 units move from deleted to free at the moment the clean reports, and the used count
    // stays as it was.
    const std::vector<SCounts> expected = {{before.free + 12, before.used, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(f.Part(kByPlace).deletedUnits, 0u);
}
