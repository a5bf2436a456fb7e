/*
 * Checks how a restore is planned: an archive's files are set against what a partition holds, and
 * the difference becomes lists of deletes, swaps, moves and downloads. The first tests build the
 * partition in memory, call the planning functions and compare the resulting id lists as text. The
 * later ones write container files into a temporary folder and run the planner for a whole
 * partition folder over them, with a scripted question that records the messages a user would see.
 * A refused restore has to leave both the plan and the download list empty.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/filename.h>

#include "../util/util_fixture.h"
#include "framework/filemanager/feature/restoreplan.h"
#include "framework/filemodel/partition.h"
#include "support/scriptedquestion.h"

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SPartInfo;

namespace {

// Shared by the record and by the ids that Add and Archived build, so that both sides speak of one
// partition.
constexpr int Part = 3;

// A name-indexed partition with date comparison, as compared partitions are.
CPartition Record(uint32_t blockSize = 512, uint32_t overhead = 0, uint32_t free = 1000)
{
    SPartInfo info;
    info.index = Part;
    info.name = wxT("Sounds");
    info.eraseUnitSize = blockSize;
    info.perFileOverhead = overhead;
    // RestoreCapacity adds up the states 1 to 3; with the other two left alone, `free` by itself
    // sets how many blocks an archive may take.
    info.state[1] = free;
    SetPartInfoFlag(info, PartFlagDateCompare, true);
    CPartition record;
    record.SetInfo(info);
    return record;
}

void Add(CPartition& record, int bank, int location, const char* name)
{
    CFile file(SFileId(Part, bank, location));
    file.SetName(wxString(name));
    // A fatal assertion leaves only this helper: after a failed add the calling test runs on,
    // though it is marked as failed.
    ASSERT_TRUE(record.AddFile(file));
}

SArchivedFile Archived(const char* name, int bank, int location, uint32_t size = 100)
{
    return {wxString(name), SFileId(Part, bank, location), size};
}

// Writes each id as "bank:location", parted by single spaces, so that one string comparison covers
// both the members and the order of a list. The partition index is left out: {bank 0, location 2}
// and {bank 0, location 3} give "0:2 0:3".
std::string Ids(const FileIdList& ids)
{
    std::string out;
    for (const SFileId& id : ids)
        out += (out.empty() ? "" : " ") + std::to_string(id.bank) + ":" + std::to_string(id.location);
    return out;
}

// Plan and the case table fill these by position, so the order of the fields matters. An empty
// `{}` in the table expects all five lists to be empty.
struct SPlanText
{
    std::string deletes, swapSources, swapTargets, moveSources, moveTargets;
};

SPlanText Plan(const CPartition& record, bool whole, const std::vector<SArchivedFile>& files)
{
    SRestorePlan plan;
    // The deletes go into the plan first, and the same plan is then handed to the swap and move
    // step, which can thus take account of the places that come free.
    BuildRestoreDeleteList(record, whole, files, plan.deletes);
    PlanRestoreSwapsAndMoves(record, whole, files, plan);
    // Sources and targets are parallel lists: entry i of one belongs to entry i of the other. The
    // checks are non-fatal because a fatal one cannot stand in a function that returns a value.
    EXPECT_EQ(plan.swapSources.size(), plan.swapTargets.size());
    EXPECT_EQ(plan.moveSources.size(), plan.moveTargets.size());
    return {Ids(plan.deletes), Ids(plan.swapSources), Ids(plan.swapTargets), Ids(plan.moveSources),
            Ids(plan.moveTargets)};
}

} // namespace

// Swaps are carried out before moves, and each operation names places as the earlier ones left
// them. With A at 1 and B at 2, archived at 2 and 3, the swap of 0:1 and 0:2 puts A right and
// leaves B at 1; the move therefore starts from 0:1, not from B's first place 0:2, and ends at
// 0:3.
TEST(RestorePlanTest, OperationsBringEveryFileBackToItsArchivedPlace)
{
    struct Case
    {
        const char* label;
        std::vector<std::pair<int, const char*>> instrument; // location in bank 0, name
        std::vector<SArchivedFile> archive;
        bool whole;
        SPlanText expected;
    };
    // In the ring the places 1, 2, 3 hold C, A, B. Swapping 2 with 1 gives A, C, B, and swapping 3
    // with 2 gives A, B, C, so two swaps settle three files. In the case with the archived place
    // 25:-1 no operation is planned for A itself; it changes its place just because B's swap needs
    // the one it holds.
    const Case cases[] = {
        {"unchanged", {{1, "A"}, {2, "B"}}, {Archived("A", 0, 1), Archived("B", 0, 2)}, false, {}},
        {"two files swapped give one swap",
         {{1, "B"}, {2, "A"}},
         {Archived("A", 0, 1), Archived("B", 0, 2)},
         false,
         {"", "0:2", "0:1", "", ""}},
        {"moved to a free place gives one move back",
         {{5, "A"}, {2, "B"}},
         {Archived("A", 0, 1), Archived("B", 0, 2)},
         false,
         {"", "", "", "0:5", "0:1"}},
        {"swap, then move of the swapped file",
         {{1, "A"}, {2, "B"}},
         {Archived("A", 0, 2), Archived("B", 0, 3)},
         false,
         {"", "0:1", "0:2", "0:1", "0:3"}},
        {"a file not in the archive is deleted, its place taken by a move",
         {{1, "X"}, {2, "A"}},
         {Archived("A", 0, 1), Archived("N", 0, 3)},
         false,
         {"0:1", "", "", "0:2", "0:1"}},
        {"three files in a ring",
         {{1, "C"}, {2, "A"}, {3, "B"}},
         {Archived("A", 0, 1), Archived("B", 0, 2), Archived("C", 0, 3)},
         false,
         {"", "0:2 0:3", "0:1 0:2", "", ""}},
        {"an archived place that is no place leaves the file alone",
         {{1, "B"}, {2, "A"}},
         {Archived("A", 25, -1), Archived("B", 0, 2)},
         false,
         {"", "0:1", "0:2", "", ""}},
        // Two moves onto one place would fail the second on the instrument.
        {"two archive files that claim one place: the first goes there, the other stays",
         {{1, "A"}, {2, "B"}},
         {Archived("A", 0, 3), Archived("B", 0, 3)},
         false,
         {"", "", "", "0:1", "0:3"}},
        {"a whole partition deletes everything and plans no swap or move",
         {{1, "B"}, {2, "A"}, {4, "X"}},
         {Archived("A", 0, 1), Archived("B", 0, 2)},
         true,
         {"0:1 0:2 0:4", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        // The cases share the checks below, so the label is what tells which of them failed.
        SCOPED_TRACE(c.label);
        CPartition record = Record();
        for (const auto& [location, name] : c.instrument)
            Add(record, 0, location, name);
        const SPlanText plan = Plan(record, c.whole, c.archive);
        EXPECT_EQ(plan.deletes, c.expected.deletes);
        EXPECT_EQ(plan.swapSources, c.expected.swapSources);
        EXPECT_EQ(plan.swapTargets, c.expected.swapTargets);
        EXPECT_EQ(plan.moveSources, c.expected.moveSources);
        EXPECT_EQ(plan.moveTargets, c.expected.moveTargets);
    }
}

TEST(RestorePlanTest, FilesTakeWholeBlocksAndABlockSizeOfZeroCountsNothing)
{
    const std::vector<SArchivedFile> files = {Archived("A", 0, 1, 1), Archived("B", 0, 2, 512),
                                              Archived("C", 0, 3, 513)};
    // Sizes of 1, 512 and 513 bytes in blocks of 512 round up to 1, 1 and 2 blocks, file by file.
    EXPECT_EQ(CountRestoreBlocks(Record(512, 0), files), 1u + 1u + 2u);
    // The overhead is added to each file before rounding: 17, 528 and 529 bytes. The file that
    // filled its block exactly now needs a second one.
    EXPECT_EQ(CountRestoreBlocks(Record(512, 16), files), 1u + 2u + 2u);
    EXPECT_EQ(CountRestoreBlocks(Record(0, 16), files), 0u);
    // Sizes near the top of the range do not wrap.
    EXPECT_EQ(CountRestoreBlocks(Record(1, 0), {Archived("A", 0, 1, 0xFFFFFFFFu), Archived("B", 0, 2, 1)}),
              0x100000000ull);

    SPartInfo info;
    info.state[0] = 7; // the file count is no capacity
    info.state[1] = 0xFFFFFFF0u;
    info.state[2] = 0x20;
    info.state[3] = 3;
    info.state[4] = 11; // nor are other blocks
    CPartition record;
    record.SetInfo(info);
    // The sum is 0x100000013, again beyond 32 bits. The 7 and the 11 would show in it if the first
    // or the fifth state were counted.
    EXPECT_EQ(RestoreCapacity(record), 0xFFFFFFF0ull + 0x20 + 3);
}

TEST(RestorePlanTest, FirstSharedNameIsReported)
{
    // An empty result means that no name occurs twice.
    EXPECT_EQ(FindDuplicateName({Archived("A", 0, 1), Archived("B", 0, 2)}), wxT(""));
    // Both names occur twice, but the second B comes before the second A, so the first repeat met
    // while reading the list decides. The differing banks do not keep the names apart.
    EXPECT_EQ(FindDuplicateName({Archived("A", 0, 1), Archived("B", 0, 2), Archived("B", 1, 2), Archived("A", 1, 1)}),
              wxT("B"));
    // Names differing in case are different names.
    EXPECT_EQ(FindDuplicateName({Archived("a", 0, 1), Archived("A", 0, 2)}), wxT(""));
}

namespace {

// An extracted archive: the partition's folder with one bank folder.
class CExtracted
{
public:
    CExtracted() : m_folder(m_root.File(wxT("Sounds"))) {}

    // The folder's name and the bank number stored in the container are given separately and need
    // not agree. The payload is one repeated byte, since the tests depend on its size alone.
    bool Write(const char* bank, const char* file, int bankNumber, int location, size_t size)
    {
        const wxString dir = m_folder + wxT("/") + wxString(bank);
        // With the full flag a folder that exists already is no error, so several files can be
        // written to one bank.
        if (!wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
            return false;
        return UtilTest::WriteContainer(dir + wxT("/") + wxString(file), "smp", bankNumber, location,
                                        std::vector<uint8_t>(size, 0x5A));
    }
    const wxString& Folder() const { return m_folder; }

private:
    // Has to stay declared before m_folder: members are initialised in the order of declaration,
    // and m_folder is worked out from this one.
    UtilTest::CTempDir m_root;
    wxString m_folder;
};

} // namespace

// The instrument has A and B in each other's places and a file the archive lacks, while the
// archive has N, which the instrument lacks. That gives one swap, one delete and no move; N needs
// nothing but its download.
TEST(RestorePlanTest, PartitionFolderGivesItsOperationsAndDownloads)
{
    CExtracted archive;
    ASSERT_TRUE(archive.Write("Bank 1", "A.smp", 0, 1, 100));
    ASSERT_TRUE(archive.Write("Bank 1", "B.smp", 0, 2, 100));
    ASSERT_TRUE(archive.Write("Bank 1", "N.smp", 0, 7, 100));
    CPartition record = Record();
    Add(record, 0, 1, "B");
    Add(record, 0, 2, "A");
    Add(record, 0, 3, "Gone");

    TestSupport::CScriptedQuestion question;
    SRestorePlan plan;
    plan.deletes.push_back(SFileId(0, 0, 9)); // another partition's plan is kept
    CLocalFileCollection downloads;
    ASSERT_EQ(PlanPartitionRestore(record, false, archive.Folder(), {&question, wxT("Test")}, plan, downloads),
              ERestorePlanResult::Ok);
    // The new delete is appended behind the entry that was there. Ids leaves out the partition, so
    // 0:9 is the entry of partition 0.
    EXPECT_EQ(Ids(plan.deletes), "0:9 0:3");
    EXPECT_EQ(Ids(plan.swapSources), "0:2");
    EXPECT_EQ(Ids(plan.swapTargets), "0:1");
    EXPECT_TRUE(plan.moveSources.empty());
    // A and B are queued as well, although the instrument holds files of those names, and N comes
    // last.
    ASSERT_EQ(downloads.GetCount(), 3u);
    EXPECT_EQ(wxFileName(downloads.GetAt(2)->GetFullPath()).GetFullName(), wxT("N.smp"));
    EXPECT_EQ(static_cast<int>(question.asked.size()), 0);
}

TEST(RestorePlanTest, RefusalsQueueNothing)
{
    struct Case
    {
        const char* label;
        bool whole;
        uint32_t free;
        bool duplicate;
        ERestorePlanResult result;
        const char* caption;
        const char* text;
    };
    // Two files of 100 bytes take one block of 512 each. A partition with one block is therefore
    // too small, and one with two blocks fits exactly.
    const Case cases[] = {
        {"duplicate names", false, 1000, true, ERestorePlanResult::Unusable, "Backup Archive Not Valid",
         "This Backup Archive appears corrupt and cannot be used for Restore.\n\nReason: Archive contains duplicates "
         "of the Sounds file:\n\nA\n"},
        {"a whole partition may hold equal names", true, 1000, true, ERestorePlanResult::Ok, nullptr, nullptr},
        {"larger than the partition", false, 1, false, ERestorePlanResult::TooLarge, "Backup",
         "The contents of the backup archive exceeds the size of the connected instruments Sounds partition."},
        {"exactly the partition's size", false, 2, false, ERestorePlanResult::Ok, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CExtracted archive;
        ASSERT_TRUE(archive.Write("Bank 1", "A.smp", 0, 1, 100));
        // Two files of one name cannot share a folder, so the duplicate goes into a second bank
        // folder.
        ASSERT_TRUE(archive.Write(c.duplicate ? "Bank 2" : "Bank 1", c.duplicate ? "A.smp" : "B.smp", 1, 1, 100));
        CPartition record = Record(512, 0, c.free);
        // X is not in the archive, so there is something to delete. Without it an empty plan after
        // a refusal would prove little.
        Add(record, 0, 4, "X");

        TestSupport::CScriptedQuestion question;
        SRestorePlan plan;
        CLocalFileCollection downloads;
        EXPECT_EQ(PlanPartitionRestore(record, c.whole, archive.Folder(), {&question, wxT("Test")}, plan, downloads),
                  c.result);
        // A null caption marks a restore that is accepted: nothing is asked and both files are
        // queued.
        if (c.caption) {
            ASSERT_EQ(static_cast<int>(question.asked.size()), 1);
            EXPECT_EQ(question.asked[0].caption, wxString(c.caption));
            EXPECT_EQ(question.asked[0].text, wxString::FromUTF8(c.text));
            EXPECT_EQ(question.asked[0].icon, SQuestion::IconError);
            EXPECT_TRUE(plan.Empty());
            EXPECT_EQ(downloads.GetCount(), 0u);
        } else {
            EXPECT_EQ(static_cast<int>(question.asked.size()), 0);
            EXPECT_EQ(downloads.GetCount(), 2u);
        }
    }
}

// An archive without this partition's folder must not be taken for one with an empty partition, or
// a whole restore would delete everything the instrument holds there.
TEST(RestorePlanTest, MissingPartitionIsLeftAloneAndUnreadableFilesRefused)
{
    CPartition record = Record();
    Add(record, 0, 1, "A");
    SRestorePlan plan;
    CLocalFileCollection downloads;
    UtilTest::CTempDir root;
    for (bool whole : {false, true}) {
        EXPECT_EQ(PlanPartitionRestore(record, whole, root.File(wxT("Sounds")), {}, plan, downloads),
                  ERestorePlanResult::Ok);
        EXPECT_TRUE(plan.Empty());
        EXPECT_EQ(downloads.GetCount(), 0u);
    }

    ASSERT_TRUE(wxFileName::Mkdir(root.File(wxT("Sounds/Bank 1")), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    const wxString path = root.File(wxT("Sounds/Bank 1/A.smp"));
    ASSERT_TRUE(UtilTest::WriteContainer(path, "smp", 0, 1, {1, 2, 3}));
    // The container is written in its valid form and then changed in one byte, so the refusal can
    // be put down to that byte.
    std::vector<uint8_t> bytes = UtilTest::ReadBytes(path);
    bytes[4] = 2; // a container version this program cannot read
    ASSERT_TRUE(UtilTest::WriteBytes(path, bytes));
    TestSupport::CScriptedQuestion question;
    SRestorePlanContext context;
    context.question = &question;
    EXPECT_EQ(PlanPartitionRestore(record, false, root.File(wxT("Sounds")), context, plan, downloads),
              ERestorePlanResult::Unusable);
    EXPECT_TRUE(plan.Empty());
    ASSERT_EQ(question.asked.size(), 1u);
    EXPECT_EQ(question.asked[0].caption, wxT("Restore Failed"));
    // The message names the file from the partition's folder down, without the temporary path
    // above it.
    EXPECT_EQ(question.asked[0].text,
              wxT("Restore failed: Archive extraction error\n\n\"Sounds/Bank 1/A.smp\": not a "
                  "file of an instrument (its meta data is not readable)"));
}

TEST(RestorePlanTest, CapacityTextNamesTheLikelyWrongModel)
{
    // The model name is used twice, once before "Classic" and once before "EX". Without the
    // question about the model the size message ends after its first sentence, as in
    // RefusalsQueueNothing.
    EXPECT_EQ(RestoreCapacityText(wxT("User"), wxT("Vesk Tolvar")),
              wxT("The contents of the backup archive exceeds the size of the connected instruments User "
                  "partition.\nAre you trying to restore a Vesk Tolvar Classic using a Vesk Tolvar EX backup "
                  "archive?\n\nPlease find the correct archive, and try again."));
}
