// Transfer-layer records: file identities, file records and their map,
// partition records and the text helpers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/protocol/filetransfer/filemap.h"
#include "framework/protocol/filetransfer/partinfo.h"
#include "framework/protocol/filetransfer/texthelpers.h"

using namespace Kolm::Protocol::FileTransfer;
using Kolm::FileStream::CMetaData;
using Kolm::FileStream::SFileType;

// An id compares by partition, then bank, then location, each as an unsigned word. An unset word
// of -1 therefore counts as 0xFFFFFFFF and sorts after any non-negative value: {0, 0, 99} comes
// before {0, 0, -1}, and a wholly unset id comes after anything in partition 31.
TEST(FileId, OrdersWordByWordAsUnsigned)
{
    struct Row
    {
        SFileId a, b;
        bool less;
        const char* label;
    };
    const Row rows[] = {
        {{0, 0, 5}, {0, 1, 0}, true, "bank before location"},
        {{0, 0, 99}, {0, 0, -1}, true, "unset location sorts last"},
        {{0, 99, 0}, {1, -1, -1}, true, "next partition after every id of this one"},
        {{0, -1, -1}, {1, 0, 0}, true, "partition before bank"},
        {{2, 3, 4}, {2, 3, 4}, false, "equal ids"},
        {{-1, 0, 0}, {31, 0, 0}, false, "unset partition after 31"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.a < r.b, r.less) << r.label;
        if (r.less) {
            EXPECT_FALSE(r.b < r.a) << r.label;
        }
    }
    EXPECT_EQ(SFileId(1, 2, 3), SFileId(1, 2, 3));
    EXPECT_NE(SFileId(1, 2, 3), SFileId(1, 2, 4));
    const SFileId unset;
    EXPECT_EQ(unset, SFileId(-1, -1, -1));
    EXPECT_EQ(SFileId(7), SFileId(7, -1, -1));
    EXPECT_EQ(SFileId(7, 2), SFileId(7, 2, -1));
}

TEST(DepSpec, DefaultsAndRecordFromFileId)
{
    const SDepSpec fresh;
    EXPECT_FALSE(fresh.flag);
    EXPECT_EQ(fresh.status, 4);
    EXPECT_EQ(fresh.partition, -1);
    EXPECT_EQ(fresh.nameHash, 0);
    EXPECT_STREQ(fresh.name, "");
    EXPECT_EQ(fresh.depType, 0);
    EXPECT_EQ(fresh.bank, -1);
    EXPECT_EQ(fresh.location, -1);

    // Building from an id copies its three words and marks the record as filled: flag true, status
    // 0, depType 1. The name stays empty because an id carries none.
    const SDepSpec fromId(SFileId(3, 4, 5));
    EXPECT_TRUE(fromId.flag);
    EXPECT_EQ(fromId.status, 0);
    EXPECT_EQ(fromId.partition, 3);
    EXPECT_EQ(fromId.bank, 4);
    EXPECT_EQ(fromId.location, 5);
    EXPECT_EQ(fromId.depType, 1);
    EXPECT_STREQ(fromId.name, "");
}

TEST(DepSpec, CopyOfUnterminatedNameKeeps127BytesAndTerminates)
{
    SDepSpec source;
    // Filling the whole array leaves no terminating zero, so strlen on source.name itself would
    // read past its end. Only the copies are measured: each must hold 127 characters and a zero of
    // its own.
    std::memset(source.name, 'x', sizeof(source.name));
    source.nameHash = 0x1234;
    source.depType = 1;
    source.bank = 2;

    const SDepSpec copy(source);
    EXPECT_EQ(std::strlen(copy.name), 127u);
    EXPECT_EQ(copy.nameHash, 0x1234);
    EXPECT_EQ(copy.depType, 1);
    EXPECT_EQ(copy.bank, 2);

    SDepSpec assigned;
    assigned = source;
    EXPECT_EQ(std::strlen(assigned.name), 127u);
}

TEST(File, ConstructorsPlaceTheRecord)
{
    // A record built from metadata has no place yet: partition, bank and location are all -1, and
    // the 3 and 7 given first don't end up there.
    CMetaData meta(3, 7, "Grand", 0xABCD, 100, SFileType("vpno"), wxDateTime(), 520, 2);
    CFile fromMeta(meta);
    EXPECT_EQ(fromMeta.GetBank(), -1);
    EXPECT_EQ(fromMeta.GetLocation(), -1);
    EXPECT_EQ(fromMeta.GetPartition(), -1);
    EXPECT_EQ(fromMeta.GetName(), "Grand");
    EXPECT_EQ(fromMeta.GetSize(), 100);
    EXPECT_EQ(fromMeta.GetDependencyState(), DependenciesNotRead);

    CFile full(SFileId(2, 5, 9), "Strings", 0x11, 42, SFileType("vsmp"), wxDateTime(), 300, 4, 4, FileBroken);
    EXPECT_EQ(full.GetFileId(), SFileId(2, 5, 9));
    EXPECT_EQ(full.GetExtent(), 4);
    EXPECT_EQ(full.GetFileStatus(), FileBroken);
    EXPECT_EQ(full.GetCRC(), 0x11u);
    EXPECT_EQ(full.GetTransferState(), TransferNone);

    CFile fromId(SFileId(1, 2, 3));
    EXPECT_EQ(fromId.GetFileId(), SFileId(1, 2, 3));
    EXPECT_EQ(fromId.GetName(), "");
    fromId.SetFileId(SFileId(4, 5, 6));
    EXPECT_EQ(fromId.GetBank(), 5);
    EXPECT_EQ(fromId.GetFileId(), SFileId(4, 5, 6));
}

TEST(File, TransferStatusTexts)
{
    CFile file;
    // The progress shows up only in the text for flag 2. A flag with no text of its own, such as
    // 9, gets a fallback that names the number.
    file.SetTransferProgress(45);
    EXPECT_EQ(file.GetTransferStatusText(0), "No flag");
    EXPECT_EQ(file.GetTransferStatusText(1), "Queued");
    EXPECT_EQ(file.GetTransferStatusText(2), "Downloading... (45%)");
    EXPECT_EQ(file.GetTransferStatusText(3), "Completed");
    EXPECT_EQ(file.GetTransferStatusText(9), "Unknown flag: 9");
}

TEST(File, CopyTakesDependenciesAndSetDependenciesOfOwnListIsHarmless)
{
    CFile file(SFileId(0, 1, 2));
    DepList deps(3);
    deps[1].SetName("Piano A");
    file.SetDependencies(deps);
    file.SetDependencyState(DependenciesRead);
    // GetDependencies returns a reference to the list the file holds, so here the setter reads
    // from the very list it is replacing. Clearing the old list before taking the new one would
    // lose it; all three entries, with "Piano A" at index 1, have to survive.
    file.SetDependencies(file.GetDependencies());
    ASSERT_EQ(file.GetDependencies().size(), 3u);
    EXPECT_STREQ(file.GetDependencies()[1].name, "Piano A");

    CFile copy(file);
    EXPECT_EQ(copy.GetFileId(), SFileId(0, 1, 2));
    EXPECT_EQ(copy.GetDependencyState(), DependenciesRead);
    ASSERT_EQ(copy.GetDependencies().size(), 3u);
    EXPECT_STREQ(copy.GetDependencies()[1].name, "Piano A");

    // Copies share one list (every view holds a copy of each file), and a
    // list set on one of them leaves the others as they were.
    CFile assigned;
    assigned = copy;
    // Equal addresses show that the list is shared, not just equal in content, so a change made
    // through such a reference would reach all three files.
    EXPECT_EQ(&copy.GetDependencies(), &file.GetDependencies());
    EXPECT_EQ(&assigned.GetDependencies(), &file.GetDependencies());
    DepList other(1);
    other[0].SetName("Strings");
    copy.SetDependencies(other);
    ASSERT_EQ(copy.GetDependencies().size(), 1u);
    EXPECT_STREQ(copy.GetDependencies()[0].name, "Strings");
    ASSERT_EQ(file.GetDependencies().size(), 3u);
    EXPECT_STREQ(file.GetDependencies()[1].name, "Piano A");
    EXPECT_STREQ(assigned.GetDependencies()[1].name, "Piano A");
    assigned.SetDependencies(DepList());
    EXPECT_TRUE(assigned.GetDependencies().empty());
    EXPECT_EQ(file.GetDependencies().size(), 3u);
}

TEST(FileMapTest, InsertKeepsTheFirstRecordOfAnId)
{
    FileMap map;
    auto* first = new CFile(SFileId(0, 1, 1));
    first->SetName("first");
    EXPECT_TRUE(FileMapInsert(map, first).second);

    // This record can live on the stack only because its id is already taken: the insert is
    // refused, the iterator points at the record already there, and ownership stays with the
    // caller. Had it been accepted, the map would later delete an object that never came from new.
    CFile second(SFileId(0, 1, 1));
    second.SetName("second");
    const auto result = FileMapInsert(map, &second); // not inserted: still ours
    EXPECT_FALSE(result.second);
    EXPECT_EQ(result.first->second.get(), first);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(FileMapFind(map, SFileId(0, 1, 1))->GetName(), "first");
    EXPECT_EQ(FileMapFind(map, SFileId(0, 1, 2)), nullptr);
}

TEST(FileMapTest, RecordStaysUnderTheKeyItWasInsertedWith)
{
    FileMap map;
    auto* record = new CFile(SFileId(0, 0, 3));
    FileMapInsert(map, record);
    // A changed id doesn't move the record within the map. It says 8 from now on but is still
    // found under 3, so code that looks records up by their own id has to file them again after a
    // move.
    record->SetFileId(SFileId(0, 0, 8));
    EXPECT_EQ(FileMapFind(map, SFileId(0, 0, 3)), record);
    EXPECT_EQ(FileMapFind(map, SFileId(0, 0, 8)), nullptr);
}

// A map as the lists read it: every key and what its record says.
std::vector<std::string> Describe(const FileMap& map)
{
    std::vector<std::string> lines;
    for (const auto& entry : map) {
        const CFile& r = *entry.second;
        // The place printed is the key's, not the record's own, so these lines don't reveal a
        // record filed under an outdated key; the assign test compares key and id separately.
        lines.push_back(std::to_string(entry.first.bank) + "/" + std::to_string(entry.first.location) + " " +
                        r.GetName().ToStdString() + " size " + std::to_string(r.GetSize()) + " state " +
                        std::to_string(r.GetTransferState()) + " links " + std::to_string(r.GetDependencies().size()));
    }
    return lines;
}

TEST(FileMapTest, AssignLeavesWhatEmptyingAndCopyingLeaves)
{
    // A record: its place, name, size and links; a moved one's place
    // changes after it is keyed.
    struct SRecord
    {
        int location;
        const char* name;
        int size;
        int links;
        // -1 leaves the record where it was keyed; any value from 0 up becomes its location after
        // the insert, so that key and record disagree.
        int movedTo;
    };
    struct SCase
    {
        const char* label;
        std::vector<SRecord> target, source;
    };
    // In the last three cases a key is out of date, and the result has to be keyed by where each
    // record says it is. With 1 moved to 8 beside 4, the target ends with keys 4 and 8. With 5
    // moved to 2, the source's key order gives the places 1, 3, 2, 6, so places needn't rise as
    // keys do. With 1 moved to 6 beside a real 6, two records claim one key and only one can stay.
    const SCase cases[] = {
        {"the same places, new texts",
         {{1, "Old One", 10, 0, -1}, {2, "Old Two", 20, 2, -1}},
         {{1, "A much longer name than before", 11, 1, -1}, {2, "B", 21, 0, -1}}},
        {"more records than held",
         {{5, "Held", 1, 0, -1}},
         {{1, "One", 1, 0, -1}, {5, "Five", 5, 3, -1}, {9, "Nine", 9, 0, -1}}},
        {"fewer records than held",
         {{1, "One", 1, 0, -1}, {3, "Three", 3, 0, -1}, {7, "Seven", 7, 1, -1}},
         {{3, "Three again", 4, 0, -1}}},
        {"an empty source", {{1, "One", 1, 0, -1}}, {}},
        {"an empty target", {}, {{2, "Two", 2, 2, -1}, {4, "Four", 4, 0, -1}}},
        {"a record keyed under its old place",
         {{1, "One", 1, 0, -1}, {2, "Two", 2, 0, -1}, {3, "Three", 3, 0, -1}},
         {{1, "One", 1, 0, 8}, {4, "Four", 4, 0, -1}}},
        {"a record keyed under its old place after others",
         {{1, "One", 1, 0, -1}, {2, "Two", 2, 0, -1}, {5, "Five", 5, 0, -1}},
         {{1, "One again", 1, 0, -1}, {3, "Three", 3, 1, -1}, {5, "Five", 5, 0, 2}, {6, "Six", 6, 0, -1}}},
        {"a record moved onto a taken place",
         {{1, "One", 1, 0, -1}, {2, "Two", 2, 0, -1}},
         {{1, "One", 1, 0, 6}, {6, "Six", 6, 0, -1}, {7, "Seven", 7, 0, -1}}},
    };
    const auto fill = [](FileMap& map, const std::vector<SRecord>& records) {
        for (const SRecord& r : records) {
            auto* record = new CFile(SFileId(0, 2, r.location));
            record->SetName(r.name);
            record->SetSize(r.size);
            record->SetDependencies(DepList(size_t(r.links)));
            FileMapInsert(map, record);
            // The move must follow the insert. Made earlier, the new location would become the key
            // and no key would be out of date.
            if (r.movedTo >= 0)
                record->SetLocation(r.movedTo);
        }
    };
    for (const SCase& c : cases) {
        FileMap source, expected, target;
        fill(source, c.source);
        // Copying into an empty map gives the reference result; assigning to a map that already
        // holds records must come out the same.
        FileMapCopy(expected, source);
        fill(target, c.target);
        FileMapAssign(target, source);
        EXPECT_EQ(Describe(target), Describe(expected)) << c.label;
        // Each record the target's own, keyed by its id.
        for (const auto& entry : target) {
            EXPECT_TRUE(entry.second->GetFileId() == entry.first) << c.label;
            // Marking the target's records and then finding the source's still at TransferNone
            // shows that the two maps share no record.
            entry.second->SetTransferState(TransferCompleted);
        }
        for (const auto& entry : source)
            EXPECT_EQ(entry.second->GetTransferState(), TransferNone) << c.label;
    }
}

TEST(FileMapTest, CopyGivesIndependentRecordsAndDeleteAllEmpties)
{
    FileMap source;
    for (int loc : {4, 1, 9})
        FileMapInsert(source, new CFile(SFileId(0, 2, loc)));

    FileMap target;
    // An id the target already holds keeps its own record: of the source's 4, 1 and 9, only 4 and
    // 1 are added, which makes three entries, and 9 is still called "kept".
    auto* existing = new CFile(SFileId(0, 2, 9));
    existing->SetName("kept");
    FileMapInsert(target, existing);

    FileMapCopy(target, source);
    ASSERT_EQ(target.size(), 3u);
    EXPECT_EQ(FileMapFind(target, SFileId(0, 2, 9))->GetName(), "kept");

    CFile* copy = FileMapFind(target, SFileId(0, 2, 4));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, FileMapFind(source, SFileId(0, 2, 4)));
    copy->SetTransferState(TransferCompleted);
    EXPECT_EQ(FileMapFind(source, SFileId(0, 2, 4))->GetTransferState(), TransferNone);

    // Iteration follows the id order.
    int expected[] = {1, 4, 9};
    int i = 0;
    for (const auto& entry : target)
        EXPECT_EQ(entry.first.location, expected[i++]);

    FileMapDeleteAll(target);
    EXPECT_TRUE(target.empty());
    FileMap empty;
    FileMapDeleteAll(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(PartInfo, FreshRecordAndBankNames)
{
    const SPartInfo info;
    EXPECT_EQ(info.index, -1);
    EXPECT_EQ(info.bankCount, 0);
    EXPECT_EQ(info.name, "Undefined");
    for (const auto& slot : info.banks) {
        EXPECT_EQ(slot.GetName(), "Undefined");
        EXPECT_EQ(slot.GetLabel(), "Undefined");
        EXPECT_EQ(slot.number, 0);
    }
    for (uint32_t w : info.state)
        EXPECT_EQ(w, 0u);

    SBankSlot slot;
    // SetName sets both texts: the label keeps "A/B/C" as given, while the name has its slashes
    // turned into underscores. SetLabel then changes the label alone, so calling the two in the
    // other order would lose the label.
    slot.SetName("A/B/C");
    EXPECT_EQ(slot.GetLabel(), "A/B/C");
    EXPECT_EQ(slot.GetName(), "A_B_C");
    slot.SetLabel("Mine");
    EXPECT_EQ(slot.GetLabel(), "Mine");
    EXPECT_EQ(slot.GetName(), "A_B_C");

    SPartInfo copy = info;
    copy.banks[3].SetName("X");
    copy.state[StateUsedUnits] = 12;
    SPartInfo again;
    again = copy;
    EXPECT_EQ(again.banks[3].GetName(), "X");
    EXPECT_EQ(again.state[StateUsedUnits], 12u);
}

TEST(TextHelpers, TitleCaseAndSanitize)
{
    struct Row
    {
        const char* in;
        const char* out;
    };
    // A blank raises the one character after it, and a raised blank starts nothing: in "a  b" the
    // first blank raises the second, so b stays small. A blank at the very end has no character
    // after it to raise.
    const Row rows[] = {
        {"soft bells", "Soft Bells"},
        {"a  b", "A  b"},
        {"", ""},
        {" x", " x"}, // the upper-cased blank starts no word
        {"already Up", "Already Up"},
        {"trailing ", "Trailing "},
    };
    for (const auto& r : rows)
        EXPECT_EQ(TitleCase(r.in), r.out) << r.in;

    wxString name = "Bank/1/";
    SanitizeName(name);
    EXPECT_EQ(name, "Bank_1_");
}
