/*
 * Checks how a backup is set up, planned and put into words: which partitions it covers, which
 * files are uploaded, which copies of an older archive are reused, and which folders survive
 * pruning. Partition records are built in memory and go to PlanBackupUploads together with
 * CCopies, a map that plays the older archive. The plan is passed by reference and added to, so
 * two tests hand over a plan that already holds another partition's results. The setup test joins
 * two sources: the product's backup marks and the flags of the stub command's records.
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../command_stub.h"
#include "framework/filemanager/feature/backupplan.h"
#include "framework/zip/archive.h"
#include "framework/filemanager/feature/backuparchive.h"
#include "framework/filemanager/feature/backupsetup.h"
#include "framework/filemanager/feature/backuptexts.h"
#include "framework/filemodel/partition.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SPartInfo;

namespace {

// The list holds only the flags to switch on, so an empty one leaves the defaults of SPartInfo.
// AddNamed takes the partition part of its file ids from the index given here.
CPartition Record(int index, const char* name, std::vector<int> flags)
{
    SPartInfo info;
    info.index = index;
    info.name = wxString(name);
    for (int flag : flags)
        SetPartInfoFlag(info, flag, true);
    CPartition record;
    record.SetInfo(info);
    return record;
}

// The assertion ends only this helper, not the calling test, and needs the void return type. The
// size is not set, so tests that count bytes build their files themselves.
void AddNamed(CPartition& record, int bank, int location, const char* name)
{
    CFile file(SFileId(record.GetIndex(), bank, location));
    file.SetName(wxString(name));
    ASSERT_TRUE(record.AddFile(file));
}

// An older archive's copies, by path: {bank, location}; a path listed with
// bank -100 cannot be read.
class CCopies : public IBackupCopies
{
public:
    // The folder is "Part" whatever the partition is called, so keys in m_copies must start with
    // it even for a partition named "Samples". The file's current name is used: "Kept" in bank 0
    // gives "Part/Bank 0/Kept.ext", and a renamed file is looked up under its new name.
    wxString GetCopyPath(const SFileId& id, const CFile& file) override
    {
        return wxString::Format("Part/Bank %d/%s.ext", static_cast<int>(id.bank), file.GetName());
    }
    // A missing copy is no error: it returns 0 with exists false. An unreadable one returns 1 with
    // exists true. In both cases bank and location stay unwritten, so the caller must look at the
    // result and at exists before using them.
    int ReadCopy(const wxString& path, bool* exists, int* bank, int* location) override
    {
        ++m_reads;
        const auto it = m_copies.find(path.utf8_string());
        *exists = it != m_copies.end();
        if (!*exists)
            return 0;
        if (it->second.first == -100)
            return 1;
        *bank = it->second.first;
        *location = it->second.second;
        return 0;
    }
    std::map<std::string, std::pair<int, int>> m_copies;
    // Counts hits and misses alike, so zero proves that the older archive was not consulted.
    int m_reads = 0;
};

// A product whose partitions 0 and 2 go into backups and 1 does not.
class CBackupProduct : public Kolm::Product::CProductBase
{
public:
    CBackupProduct() : CProductBase(wxT("Test"), Kolm::Product::SCaps())
    {
        SetBackup(wxT("tb"), wxT("Test Backup"));
        for (int i = 0; i < 3; ++i) {
            m_partitions.push_back(std::make_unique<Kolm::Product::SPartition>(i, wxString::Format("P%d", i), "x"));
            m_partitions.back()->InBackup = i != 1;
        }
    }
    // Position and index agree because the constructor appends partition i as element i. An index
    // of 3 or more gets the shared null partition instead of reading past the vector.
    Kolm::Product::SPartition* GetPartitionByIndex(unsigned index) const override
    {
        return index < m_partitions.size() ? m_partitions[index].get() : Kolm::Product::GetNullPartitionByIndex();
    }

private:
    std::vector<std::unique_ptr<Kolm::Product::SPartition>> m_partitions;
};

} // namespace

TEST(BackupSetupTest, ProposedNameCarriesTheConnectionDate)
{
    // One second before midnight, a shift to a later time zone would already give the 6th. The
    // one-digit day and month show the zero padding.
    const wxDateTime date(5, wxDateTime::Mar, 2024, 23, 59, 59);
    EXPECT_EQ(DefaultBackupArchiveName(date, wxT("vt3b")), wxT("Backup 2024-03-05.vt3b"));
}

// Date compare is needed for a partition not to be whole, and names that are not unique cancel it
// again. Checksum compare does not take its place, even with a file cache.
TEST(BackupSetupTest, OnlyDateComparedNameIndexedPartitionsAreComparedInAnUpdate)
{
    struct Case
    {
        const char* label;
        std::vector<int> flags;
        bool whole;
    };
    const Case cases[] = {
        {"no flags", {}, true},
        {"date compare, names indexed", {PartFlagDateCompare}, false},
        {"date compare, names not unique", {PartFlagDateCompare, PartFlagNamesNotUnique}, true},
        {"names not unique only", {PartFlagNamesNotUnique}, true},
        {"checksum compare", {PartFlagChecksumCompare, PartFlagFileCache}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool whole = IsWholeBackupPartition(Record(0, "P", c.flags));
        EXPECT_EQ(whole, c.whole);
        EXPECT_FALSE(IsComparedBackupPartition({0, whole}, false)) << "a new archive compares nothing";
        EXPECT_EQ(IsComparedBackupPartition({0, whole}, true), !c.whole);
    }
}

// Record 1 could be compared by date but is left out because the product does not mark it. Record
// 2 is marked and has no flags, so it is listed as whole.
TEST(BackupSetupTest, SetupListsThePartitionsMarkedForBackupsInIndexOrder)
{
    FileManagerTest::CCommandStub command;
    command.SetLocalFolder(wxT("/home/user/Backups"));
    command.Records().push_back(Record(0, "P0", {PartFlagDateCompare}));
    command.Records().push_back(Record(1, "P1", {PartFlagDateCompare}));
    command.Records().push_back(Record(2, "P2", {}));
    CBackupProduct product;

    const SBackupSetup setup = MakeBackupSetup(command, product, wxDateTime(1, wxDateTime::Jan, 2027));
    EXPECT_EQ(setup.workingFolder, wxT("/home/user/Backups"));
    EXPECT_EQ(setup.backupExtension, wxT("tb"));
    EXPECT_EQ(setup.backupName, wxT("Test Backup"));
    EXPECT_EQ(setup.defaultArchiveName, wxT("Backup 2027-01-01.tb"));
    // Must stop the test on a mismatch, since the lines below index the vector.
    ASSERT_EQ(setup.partitions.size(), 2u);
    EXPECT_EQ(setup.partitions[0].index, 0);
    EXPECT_FALSE(setup.partitions[0].whole);
    EXPECT_EQ(setup.partitions[1].index, 2);
    EXPECT_TRUE(setup.partitions[1].whole);
}

// A path is kept if it equals a partition folder, or that folder plus one of its own banks.
// "Program/User" goes because User is listed under Sample only.
TEST(BackupPlanTest, PruningKeepsPartitionAndBankFoldersOnly)
{
    std::vector<SBackupFolders> folders(2);
    folders[0].partitionFolder = wxT("Program");
    folders[0].bankFolders.Add(wxT("Bank A"));
    folders[0].bankFolders.Add(wxT("A_B"));
    folders[1].partitionFolder = wxT("Sample");
    folders[1].bankFolders.Add(wxT("User"));

    const struct
    {
        const char* path;
        bool keep;
    } cases[] = {
        {"Program", true},
        {"Program/Bank A", true},
        {"Program/A_B", true},
        {"Sample/User", true},
        {"Program/User", false},     // another partition's bank
        {"Program/Bank A/x", false}, // a third level never survives
        {"Old", false},              // a partition no longer backed up
        {"program", false},          // names compare exactly
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepBackupFolder(wxString(c.path), folders), c.keep) << c.path;
}

// Each file meets another fate. "Kept" matches its copy's place and needs nothing; "Renamed now"
// finds no copy under its new name and is uploaded, although the old copy holds the same location;
// "Moved" has a copy at location 2 but now sits at 5, so the copy is relocated; "New" has none.
TEST(BackupPlanTest, UpdateUploadsOnlyWhatTheOldArchiveLacks)
{
    CPartition record = Record(3, "Part", {PartFlagDateCompare});
    AddNamed(record, 0, 0, "Kept");
    AddNamed(record, 0, 1, "Renamed now");
    AddNamed(record, 0, 5, "Moved");
    AddNamed(record, 1, 0, "New");
    CCopies copies;
    copies.m_copies["Part/Bank 0/Kept.ext"] = {0, 0};
    copies.m_copies["Part/Bank 0/Renamed before.ext"] = {0, 1}; // the old name's copy
    copies.m_copies["Part/Bank 0/Moved.ext"] = {0, 2};          // moved within its bank

    SBackupUploadPlan plan;
    ASSERT_EQ(PlanBackupUploads(record, true, copies, plan), 0);
    EXPECT_EQ(plan.upload, (FileIdList{SFileId(3, 0, 1), SFileId(3, 1, 0)}));
    ASSERT_EQ(plan.relocate.size(), 1u);
    // The entry pairs the path of the existing copy with the id the file has now, location 5 and
    // not the copy's 2.
    EXPECT_EQ(plan.relocate[0].path, wxT("Part/Bank 0/Moved.ext"));
    EXPECT_EQ(plan.relocate[0].file, SFileId(3, 0, 5));

    // Nothing changed: nothing to upload, nothing to relocate.
    CPartition same = Record(3, "Part", {PartFlagDateCompare});
    // The copies of the renamed and moved files are still in the map. Without a file in the
    // partition they add nothing to the plan.
    AddNamed(same, 0, 0, "Kept");
    SBackupUploadPlan nothing;
    ASSERT_EQ(PlanBackupUploads(same, true, copies, nothing), 0);
    EXPECT_TRUE(nothing.upload.empty());
    EXPECT_TRUE(nothing.relocate.empty());
}

TEST(BackupPlanTest, PartitionsNotComparedAreUploadedCompletelyInKeyOrder)
{
    // Added as (1,0), (0,7), (0,0), the files must come out sorted by bank, then location. "C" has
    // a copy at its exact place and is uploaded all the same, because the partition is not
    // compared.
    CPartition record = Record(2, "Part", {});
    AddNamed(record, 1, 0, "B");
    AddNamed(record, 0, 7, "A");
    AddNamed(record, 0, 0, "C");
    CCopies copies;
    copies.m_copies["Part/Bank 0/C.ext"] = {0, 0};

    SBackupUploadPlan plan;
    plan.upload.push_back(SFileId(1, 0, 0)); // an earlier partition's part stays first
    ASSERT_EQ(PlanBackupUploads(record, false, copies, plan), 0);
    EXPECT_EQ(plan.upload, (FileIdList{SFileId(1, 0, 0), SFileId(2, 0, 0), SFileId(2, 0, 7), SFileId(2, 1, 0)}));
    EXPECT_EQ(copies.m_reads, 0);
    EXPECT_TRUE(plan.relocate.empty());
}

TEST(BackupPlanTest, UnreadableCopyFailsThePlan)
{
    CPartition record = Record(0, "Part", {PartFlagDateCompare});
    AddNamed(record, 0, 0, "Broken");
    CCopies copies;
    copies.m_copies["Part/Bank 0/Broken.ext"] = {-100, 0};
    SBackupUploadPlan plan;
    // The plan returns its own code 8, not the 1 that ReadCopy gave.
    EXPECT_EQ(PlanBackupUploads(record, true, copies, plan), 8);
}

TEST(BackupTextsTest, ArchiveResultsAndFormattedTexts)
{
    EXPECT_EQ(BackupArchiveResultText(EBackupArchiveResult::Ok), wxT("Backup completed successfully."));
    EXPECT_EQ(BackupArchiveResultText(EBackupArchiveResult::BadMeta),
              wxT("Backup not completed: Unable to create backup archive meta data."));
    for (EBackupArchiveResult code :
         {EBackupArchiveResult::Cancelled, EBackupArchiveResult::Failed, EBackupArchiveResult::Refused})
        EXPECT_EQ(BackupArchiveResultText(code), wxT("Backup not completed: Unable to create backup archive."));

    EXPECT_EQ(wxString::Format(BackupText(BackupTextPartitionCached), wxT("Program")),
              wxT("Backing up Program partition (cached)..."));
    EXPECT_EQ(wxString::Format(BackupText(BackupTextNotCompleted), wxT("Cancelled by user")),
              wxT("Backup not completed: Cancelled by user"));
    EXPECT_EQ(BackupText(BackupTextFailedCaption), wxT("Backup / Restore Failed"));
    // Every entry of the table is filled.
    for (int i = 0; i < BackupTextCount; ++i)
        EXPECT_FALSE(BackupText(static_cast<EBackupText>(i)).empty()) << i;
}

// The copy of an instrument file is the file behind a 44-byte container
// header; a copy of 2 GiB or more cannot go into an archive and the first
// such upload, in key order, is named. Only the uploads count: a file whose
// copy is kept neither adds its bytes nor is named.
TEST(BackupPlanTest, UploadBytesAndTheFirstFileTooLargeForTheArchive)
{
    // The largest size whose copy, header included, just reaches the entry limit; one byte more is
    // too large.
    const int fits = int(Kolm::Zip::MaxEntrySize - 44);
    const struct
    {
        int location;
        const char* name;
        int size;
    } files[] = {{0, "Small", 1000}, {1, "Largest", fits}, {2, "Too Large", fits + 1}, {3, "Largest Too", 0x7FFFFFFF}};
    // Walks the table and not the given locations, so files are added in location order. EXPECT is
    // used because a fatal assertion cannot return from a lambda that yields a value.
    const auto record = [&](std::initializer_list<int> locations) {
        CPartition r = Record(0, "Samples", {PartFlagDateCompare});
        for (const auto& f : files) {
            if (std::find(locations.begin(), locations.end(), f.location) == locations.end())
                continue;
            CFile file(SFileId(0, 0, f.location));
            file.SetName(wxString(f.name));
            file.SetSize(f.size);
            EXPECT_TRUE(r.AddFile(file));
        }
        return r;
    };
    // Each upload counts its size plus 44, and a file too large for the archive still counts. The
    // third row gives 2147483647 + 44 = 2147483691, already beyond a signed 32-bit integer, hence
    // the 64-bit sums.
    const struct
    {
        std::initializer_list<int> locations;
        bool compared;
        const char* tooLarge;
        uint64_t bytes;
    } cases[] = {
        {{0, 1}, false, "", 1000 + 44 + uint64_t(fits) + 44},
        {{0, 2, 3}, false, "Samples/Too Large", 1000 + 44 + uint64_t(fits) + 1 + 44 + 0x7FFFFFFFull + 44},
        {{3}, false, "Samples/Largest Too", 0x7FFFFFFFull + 44},
        {{}, false, "", 0},
        // The too-large file's copy is kept: the next one is named.
        {{0, 2, 3}, true, "Samples/Largest Too", 1000 + 44 + 0x7FFFFFFFull + 44},
    };
    for (const auto& c : cases) {
        CCopies copies;
        if (c.compared)
            copies.m_copies["Part/Bank 0/Too Large.ext"] = {0, 2};
        // Must be new for each row, as bytes and names would otherwise carry over from the row
        // before.
        SBackupUploadPlan plan;
        ASSERT_EQ(PlanBackupUploads(record(c.locations), c.compared, copies, plan), 0);
        EXPECT_EQ(plan.tooLarge, wxString(c.tooLarge)) << c.locations.size() << " files";
        EXPECT_EQ(plan.uploadBytes, c.bytes) << c.locations.size() << " files";
    }

    // A later partition adds to the bytes and keeps the first name found.
    SBackupUploadPlan plan;
    CCopies none;
    ASSERT_EQ(PlanBackupUploads(record({0, 3}), false, none, plan), 0);
    CPartition second = Record(1, "Other", {});
    CFile huge(SFileId(1, 0, 0));
    huge.SetName(wxT("Huge"));
    huge.SetSize(0x7FFFFFFF);
    ASSERT_TRUE(second.AddFile(huge));
    ASSERT_EQ(PlanBackupUploads(second, false, none, plan), 0);
    EXPECT_EQ(plan.tooLarge, wxT("Samples/Largest Too"));
    // The sum is 1044 + 2 * 2147483691 = 4294968426, which would wrap in an unsigned 32-bit
    // counter.
    EXPECT_EQ(plan.uploadBytes, 1000 + 44 + 2 * (0x7FFFFFFFull + 44));
    // Files named as too large stay in the upload list; the plan itself does not drop them.
    EXPECT_EQ(plan.upload, (FileIdList{SFileId(0, 0, 0), SFileId(0, 0, 3), SFileId(1, 0, 0)}));
}
