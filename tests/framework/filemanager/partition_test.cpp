/*
 * Drives a CPartition, the in-memory record of one partition, and checks that its parts stay
 * consistent. Files are held in a map ordered by identity, and a name index points at them unless
 * a flag turns it off. A size block counts files and free, used and deleted blocks, apart from the
 * files really held. The changed, in-sync and stale marks tell what an operation did. Many tests
 * start from Record, add files made by Named, and look the result up by key and by name. A result
 * of 0 means success; a missing file gives 1 or 2, depending on the method.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/filemodel/partition.h"

using Kolm::FileManager::CPartition;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SFileId;
using Kolm::Protocol::FileTransfer::SPartInfo;
namespace FM = Kolm::FileManager;

namespace {

// The partition number is always 1, matching the index Record sets, so that keys written as
// SFileId(1, bank, location) find these files.
CFile Named(int bank, int location, const char* name)
{
    CFile file(SFileId(1, bank, location));
    file.SetName(wxString(name));
    return file;
}

// A record of partition 1 with the given flag bytes set and a size block.
CPartition Record(std::vector<int> flags = {}, bool nameClash = false)
{
    SPartInfo info;
    info.index = 1;
    info.name = wxT("Samp Lib");
    for (int flag : flags)
        FM::SetPartInfoFlag(info, flag, true);
    // The counters all differ, so one taken for another shows up. The record starts without files
    // although the first counter says 3: the size block is kept apart from the map, and AddFile
    // leaves it alone.
    info.state[0] = 3;   // files
    info.state[1] = 100; // free
    info.state[2] = 50;  // used
    info.state[3] = 5;   // deleted
    info.state[4] = 7;   // other
    CPartition record;
    record.SetInfo(info);
    record.SetNameClash(nameClash);
    return record;
}

wxString NameAt(const CPartition& record, const SFileId& id)
{
    CFile* file = nullptr;
    return record.GetFile(id, &file) == 0 ? file->GetName() : wxString(wxT("<none>"));
}

wxString IndexedAt(const CPartition& record, const char* name)
{
    CFile* file = nullptr;
    if (record.GetFile(wxString(name), &file, false) != 0)
        return wxT("<none>");
    return wxString::Format(wxT("%d:%d"), file->GetBank(), file->GetLocation());
}

} // namespace

TEST(PartitionRecord, DefaultRecord)
{
    const CPartition record;
    EXPECT_EQ(record.GetName(), wxString("Undefined"));
    EXPECT_EQ(record.GetIndex(), -1);
    EXPECT_TRUE(record.IsNameIndexed());
    EXPECT_FALSE(record.IsChanged() || record.IsInSync() || record.IsStateValid() || record.IsRegistered() ||
                 record.IsFileListStale() || record.IsAnyBank() || record.IsInvalidationEnabled());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(record.GetSizes()[i], 0u) << i;
}

TEST(PartitionRecord, FlagBytesMapOntoTheTransferRecord)
{
    SPartInfo info;
    info.fourthWord = 24;
    info.eraseUnitSize = 4096;
    info.perFileOverhead = 64;
    info.banks[2].number = 128;
    // Each byte sets exactly its own field.
    for (int flag = 0; flag < FM::PartFlagCount; ++flag) {
        // A fresh probe each round, so that fields set by earlier flags cannot blur the
        // comparison.
        SPartInfo probe;
        FM::SetPartInfoFlag(probe, flag, true);
        // The position in this table is the flag number: 0 to 8 are the flags array, 9 to 12 the
        // single fields. It needs an entry for each number below PartFlagCount, because the loop
        // below indexes it by that count.
        const bool* fields[] = {&probe.flags[0], &probe.flags[1],  &probe.flags[2],       &probe.flags[3],
                                &probe.flags[4], &probe.flags[5],  &probe.flags[6],       &probe.flags[7],
                                &probe.flags[8], &probe.cleanFlag, &probe.dependencyFlag, &probe.crcFlag,
                                &probe.tenthByte};
        for (int field = 0; field < FM::PartFlagCount; ++field)
            EXPECT_EQ(*fields[field], field == flag) << flag << " sets " << field;
        EXPECT_TRUE(FM::GetPartInfoFlag(probe, flag));
    }
    // The flag numbers end at 12. A number outside gives a null field, and the getter turns that
    // into false instead of reading through it.
    EXPECT_EQ(FM::PartInfoFlag(info, 13), nullptr);
    EXPECT_EQ(FM::PartInfoFlag(info, -1), nullptr);
    EXPECT_FALSE(FM::GetPartInfoFlag(info, 13));

    info.flags[7] = true;
    CPartition record;
    record.SetInfo(info);
    // flags[7] switches the name index off, the reverse of the default.
    EXPECT_FALSE(record.IsNameIndexed());
    EXPECT_EQ(record.GetMaxNameLength(), 24u);
    EXPECT_EQ(record.GetBlockSize(), 4096u);
    EXPECT_EQ(record.GetPerFileOverhead(), 64u);
    EXPECT_EQ(record.GetBankLocationCount(2), 128);
    EXPECT_EQ(record.GetBankLocationCount(32), 0);
    record.SetBankLock(true);
    EXPECT_TRUE(record.IsAnyBank());
}

TEST(PartitionRecord, NameClashFlagDecidesWhichFileStays)
{
    {
        // With the flag set the later file wins: adding 0:2 throws out 0:1 altogether, from the
        // map as well as the index.
        CPartition record = Record({}, true);
        EXPECT_TRUE(record.AddFile(Named(0, 1, "Pad")));
        EXPECT_TRUE(record.AddFile(Named(0, 2, "Pad")));
        EXPECT_EQ(record.GetFileCount(), 1u);
        EXPECT_EQ(IndexedAt(record, "Pad"), wxString("0:2"));
        EXPECT_EQ(NameAt(record, SFileId(1, 0, 1)), wxString("<none>"));
    }
    {
        // With the flag clear both files stay in the map, but the index keeps the first, so "Pad"
        // still leads to 0:1.
        CPartition record = Record({}, false);
        EXPECT_TRUE(record.AddFile(Named(0, 1, "Pad")));
        EXPECT_TRUE(record.AddFile(Named(0, 2, "Pad")));
        EXPECT_EQ(record.GetFileCount(), 2u);
        EXPECT_EQ(IndexedAt(record, "Pad"), wxString("0:1"));
        // Removing the unindexed namesake leaves the indexed file findable.
        EXPECT_EQ(record.RemoveFile(SFileId(1, 0, 2)), 0);
        EXPECT_EQ(IndexedAt(record, "Pad"), wxString("0:1"));
        // RemoveFile answers 2 for a key that is not there, where MoveFile and RenameFile answer
        // 1.
        EXPECT_EQ(record.RemoveFile(SFileId(1, 0, 2)), 2);
    }
}

TEST(PartitionRecord, OccupiedKeyNeverReachesTheNameIndex)
{
    for (bool clash : {false, true}) {
        SCOPED_TRACE(clash ? "clash flag set" : "clash flag clear");
        CPartition record = Record({}, clash);
        EXPECT_TRUE(record.AddFile(Named(0, 1, "Pad")));
        EXPECT_TRUE(record.AddFile(Named(0, 2, "Organ")));
        // A second file at an occupied key, bearing another file's name.
        EXPECT_FALSE(record.AddFile(Named(0, 1, "Organ")));
        EXPECT_EQ(record.GetFileCount(), 2u);
        EXPECT_EQ(IndexedAt(record, "Organ"), wxString("0:2"));
        EXPECT_EQ(IndexedAt(record, "Pad"), wxString("0:1"));
        // The dropped copy left nothing behind that a removal could trip on.
        EXPECT_EQ(record.RemoveFile(SFileId(1, 0, 2)), 0);
        EXPECT_EQ(IndexedAt(record, "Organ"), wxString("<none>"));
        EXPECT_EQ(NameAt(record, SFileId(1, 0, 1)), wxString("Pad"));
    }
    // Counting does not count what was not added, whether the record comes
    // as a copy or is handed over whole.
    for (bool owned : {false, true}) {
        SCOPED_TRACE(owned ? "handed over" : "copied");
        CPartition record = Record();
        const auto add = [&](const char* name) {
            return owned ? record.AddFileCounted(std::make_unique<CFile>(Named(0, 1, name)), 10)
                         : record.AddFileCounted(Named(0, 1, name), 10);
        };
        EXPECT_EQ(add("Pad"), 0);
        EXPECT_EQ(add("Other"), 1);
        // One accepted file of 10 blocks: 3 + 1 = 4 files, 100 - 10 = 90 free, 50 + 10 = 60 used.
        // Counting the refused one too would give 5, 80 and 70.
        EXPECT_EQ(record.GetSizes()[0], 4u);
        EXPECT_EQ(record.GetSizes()[1], 90u);
        EXPECT_EQ(record.GetSizes()[2], 60u);
        EXPECT_EQ(IndexedAt(record, "Pad"), wxString("0:1"));
        EXPECT_EQ(IndexedAt(record, "Other"), wxString("<none>"));
    }
}

TEST(PartitionRecord, LookupByNameWithoutIndex)
{
    CPartition record = Record({FM::PartFlagNamesNotUnique});
    // Added out of order: by identity they stand 0:1 "pad", 0:5 "Pad", 2:0 "Pad".
    EXPECT_TRUE(record.AddFile(Named(2, 0, "Pad")));
    EXPECT_TRUE(record.AddFile(Named(0, 5, "Pad")));
    EXPECT_TRUE(record.AddFile(Named(0, 1, "pad")));
    CFile* file = nullptr;
    // With the index off, false leaves nothing to look in: the result is 1 and the pointer keeps
    // its null.
    EXPECT_EQ(record.GetFile(wxT("Pad"), &file, false), 1);
    EXPECT_EQ(file, nullptr);
    // Passing true walks the files instead. The comparison respects case, so 0:1 "pad" is passed
    // over and 0:5 is the first hit.
    ASSERT_EQ(record.GetFile(wxT("Pad"), &file, true), 0);
    EXPECT_EQ(file->GetBank(), 0); // first exact match in identity order
    EXPECT_EQ(file->GetLocation(), 5);
    EXPECT_EQ(record.GetFile(wxT("PAD"), &file, true), 1);
}

TEST(PartitionRecord, CountedChangesFollowTheSizeBlock)
{
    // Expected counters after deleting 10 blocks from 100 free, 50 used and 5 deleted. Used drops
    // to 40 in each case; the 10 go to deleted (15) while the flag keeps deleted files, else to
    // free (110). DeleteFileToFree frees them even with the flag set.
    const struct
    {
        const char* label;
        bool keepDeleted;
        bool toFree;
        uint32_t freeBlocks, used, deleted;
    } cases[] = {
        {"kept deleted", true, false, 100, 40, 15},
        {"freed at once", false, false, 110, 40, 5},
        {"forced free", true, true, 110, 40, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CPartition record = Record(c.keepDeleted ? std::vector<int>{FM::PartFlagKeepDeleted} : std::vector<int>{});
        ASSERT_TRUE(record.AddFile(Named(0, 1, "Pad")));
        record.SetInSync(true);
        const SFileId id(1, 0, 1);
        EXPECT_EQ(c.toFree ? record.DeleteFileToFree(id, 10) : record.DeleteFileCounted(id, 10), 0);
        // The counter goes from 3 to 2, though the map held one file only.
        EXPECT_EQ(record.GetSizes()[0], 2u);
        EXPECT_EQ(record.GetSizes()[1], c.freeBlocks);
        EXPECT_EQ(record.GetSizes()[2], c.used);
        EXPECT_EQ(record.GetSizes()[3], c.deleted);
        EXPECT_EQ(record.GetSizes()[4], 7u);
        EXPECT_TRUE(record.IsChanged());
        EXPECT_FALSE(record.IsInSync());
        EXPECT_EQ(IndexedAt(record, "Pad"), wxString("<none>"));
    }
    // A missing file reports 2 and counts nothing, but is no longer in sync.
    CPartition record = Record({FM::PartFlagKeepDeleted});
    record.SetInSync(true);
    EXPECT_EQ(record.DeleteFileCounted(SFileId(1, 0, 9), 10), 2);
    EXPECT_FALSE(record.IsInSync());
    EXPECT_EQ(record.GetSizes()[2], 50u);

    // Reclaiming: the quiet form leaves "in sync" alone.
    record.SetInSync(true);
    record.SetChanged(false);
    EXPECT_EQ(record.ReclaimDeletedQuiet(2), 0);
    EXPECT_TRUE(record.IsInSync());
    EXPECT_TRUE(record.IsChanged());
    EXPECT_EQ(record.ReclaimDeleted(3), 0);
    EXPECT_FALSE(record.IsInSync());
    EXPECT_EQ(record.GetSizes()[3], 0u);
    // 100 + 2 + 3: both reclaims moved their blocks from deleted to free.
    EXPECT_EQ(record.GetSizes()[1], 105u);
    // More than the record holds stops at zero instead of wrapping.
    EXPECT_EQ(record.ReclaimDeleted(1), 0);
    EXPECT_EQ(record.GetSizes()[3], 0u);
}

TEST(PartitionRecord, MoveAndSwap)
{
    CPartition record = Record();
    ASSERT_TRUE(record.AddFile(Named(0, 1, "Pad")));
    ASSERT_TRUE(record.AddFile(Named(0, 2, "Organ")));

    // The move gives the file a new key and a new identity, and the index has to follow it from
    // 0:1 to 3:0.
    EXPECT_EQ(record.MoveFile(SFileId(1, 0, 1), SFileId(1, 3, 0)), 0);
    EXPECT_EQ(NameAt(record, SFileId(1, 3, 0)), wxString("Pad"));
    EXPECT_EQ(NameAt(record, SFileId(1, 0, 1)), wxString("<none>"));
    EXPECT_EQ(IndexedAt(record, "Pad"), wxString("3:0"));
    EXPECT_FALSE(record.IsInSync());
    EXPECT_EQ(record.MoveFile(SFileId(1, 0, 1), SFileId(1, 0, 4)), 1);

    // Onto an occupied key: nothing moves, nothing is lost, the list is read again.
    record.SetInSync(true);
    EXPECT_FALSE(record.IsFileListStale());
    EXPECT_EQ(record.MoveFile(SFileId(1, 3, 0), SFileId(1, 0, 2)), 1);
    EXPECT_EQ(record.GetFileCount(), 2u);
    EXPECT_EQ(NameAt(record, SFileId(1, 3, 0)), wxString("Pad"));
    EXPECT_EQ(NameAt(record, SFileId(1, 0, 2)), wxString("Organ"));
    EXPECT_TRUE(record.IsFileListStale());
    EXPECT_FALSE(record.IsInSync());

    // The files trade places and keep their names, so the index entry for "Pad" goes from 3:0 to
    // 0:2.
    EXPECT_EQ(record.SwapFiles(SFileId(1, 3, 0), SFileId(1, 0, 2)), 0);
    EXPECT_EQ(NameAt(record, SFileId(1, 3, 0)), wxString("Organ"));
    EXPECT_EQ(NameAt(record, SFileId(1, 0, 2)), wxString("Pad"));
    EXPECT_EQ(IndexedAt(record, "Pad"), wxString("0:2"));
    EXPECT_EQ(record.SwapFiles(SFileId(1, 3, 0), SFileId(1, 9, 9)), 1);
    // Every file still carries the identity it is stored under.
    for (auto it = record.FilesBegin(); it != record.FilesEnd(); ++it)
        EXPECT_EQ(it->second->GetFileId(), it->first);
}

TEST(PartitionRecord, RenameKeepsTheIndexTrue)
{
    CPartition record = Record();
    ASSERT_TRUE(record.AddFile(Named(0, 1, "Pad")));
    ASSERT_TRUE(record.AddFile(Named(0, 2, "Organ")));

    record.SetChanged(false);
    // The name is the same, so this succeeds without marking the record as changed.
    EXPECT_EQ(record.RenameFile(SFileId(1, 0, 1), wxT("Pad")), 0);
    EXPECT_FALSE(record.IsChanged());
    EXPECT_EQ(record.RenameFile(SFileId(1, 0, 9), wxT("X")), 1);

    EXPECT_EQ(record.RenameFile(SFileId(1, 0, 1), wxT("Strings")), 0);
    EXPECT_TRUE(record.IsChanged());
    EXPECT_EQ(IndexedAt(record, "Pad"), wxString("<none>"));
    EXPECT_EQ(IndexedAt(record, "Strings"), wxString("0:1"));
    // Onto a name another file holds: the index keeps the other file.
    EXPECT_EQ(record.RenameFile(SFileId(1, 0, 1), wxT("Organ")), 0);
    EXPECT_EQ(IndexedAt(record, "Organ"), wxString("0:2"));
    EXPECT_EQ(IndexedAt(record, "Strings"), wxString("<none>"));
    EXPECT_EQ(NameAt(record, SFileId(1, 0, 1)), wxString("Organ"));
}

// The index holds each name as it was given, even when the record's name is
// set again behind its back (the old name must outlive the change, with no
// copy left anywhere else), and an empty name is a name like any other.
TEST(PartitionRecord, IndexKeepsNamesItWasGiven)
{
    CPartition record = Record();
    {
        CFile pad = Named(0, 1, "");
        pad.SetName(wxString(wxT("Pad of a name long enough to live on the heap")));
        ASSERT_TRUE(record.AddFile(pad));
    }
    ASSERT_TRUE(record.AddFile(Named(0, 3, "")));
    EXPECT_EQ(IndexedAt(record, ""), wxString("0:3"));

    CFile* file = nullptr;
    // GetFile hands out the record's own file, so SetName on it goes past the index.
    ASSERT_EQ(record.GetFile(SFileId(1, 0, 1), &file), 0);
    file->SetName(wxT("Lead"));
    EXPECT_EQ(IndexedAt(record, "Pad of a name long enough to live on the heap"), wxString("0:1"));
    EXPECT_EQ(IndexedAt(record, "Lead"), wxString("<none>"));

    // The file now says "Lead" but is indexed under its first name. Removing it has to clear that
    // first entry, or the index would lead to a file no longer there.
    EXPECT_EQ(record.RemoveFile(SFileId(1, 0, 1)), 0);
    EXPECT_EQ(IndexedAt(record, "Pad of a name long enough to live on the heap"), wxString("<none>"));
    EXPECT_EQ(record.RemoveFile(SFileId(1, 0, 3)), 0);
    EXPECT_EQ(IndexedAt(record, ""), wxString("<none>"));
}

TEST(PartitionRecord, CopiesOwnTheirFiles)
{
    auto source = std::make_unique<CPartition>(Record({}, true));
    ASSERT_TRUE(source->AddFile(Named(0, 1, "Pad")));
    source->SetRegistered(true);
    source->SetOpenBeginCount(2);
    CPartition copy(*source);
    CPartition assigned;
    assigned = *source;
    // The source goes before the checks, so a copy that merely pointed at its files would be
    // caught.
    source.reset();
    for (const CPartition* record : {&copy, &assigned}) {
        EXPECT_EQ(NameAt(*record, SFileId(1, 0, 1)), wxString("Pad"));
        EXPECT_EQ(IndexedAt(*record, "Pad"), wxString("0:1"));
        EXPECT_TRUE(record->IsRegistered());
        EXPECT_TRUE(record->GetNameClash());
        EXPECT_EQ(record->GetOpenBeginCount(), 2);
        EXPECT_EQ(record->GetName(), wxString("Samp Lib"));
    }
}

TEST(PartitionRecord, ReplaceAndStaleMarks)
{
    CPartition record = Record();
    ASSERT_TRUE(record.AddFile(Named(0, 1, "Pad")));
    CFile updated = Named(0, 1, "Pad 2");
    record.SetChanged(false);
    // With true the file at the same key gives way to the updated one, and the index trades "Pad"
    // for "Pad 2". With false, as further down, the old file is taken out and nothing is put in.
    EXPECT_EQ(record.ReplaceFile(updated, true), 0);
    EXPECT_TRUE(record.IsChanged());
    EXPECT_EQ(IndexedAt(record, "Pad 2"), wxString("0:1"));
    EXPECT_EQ(IndexedAt(record, "Pad"), wxString("<none>"));
    EXPECT_EQ(record.ReplaceFile(updated, false), 0);
    EXPECT_EQ(record.GetFileCount(), 0u);

    CPartition other = Record();
    ASSERT_TRUE(other.AddFile(Named(1, 1, "A")));
    ASSERT_TRUE(other.AddFile(Named(1, 2, "B")));
    record.ReplaceFiles(other.GetFileMap());
    EXPECT_EQ(record.GetFileCount(), 2u);
    EXPECT_EQ(IndexedAt(record, "B"), wxString("1:2"));

    EXPECT_EQ(record.SetFileCategory(SFileId(1, 1, 1), 4), 0);
    EXPECT_EQ(record.SetFileCategory(SFileId(1, 7, 7), 4), 1);
    EXPECT_EQ(record.SetFileDependencies(SFileId(1, 1, 1), 0, {Kolm::Protocol::FileTransfer::SDepSpec()}), 0);
    CFile* file = nullptr;
    ASSERT_EQ(record.GetFile(SFileId(1, 1, 1), &file), 0);
    EXPECT_EQ(file->GetCategory(), 4);
    EXPECT_EQ(file->GetDependencyState(), 0);
    EXPECT_EQ(file->GetDependencies().size(), 1u);

    // In sync is set and changed cleared so that both outcomes can be seen: the stale mark drops
    // the first and leaves the second alone.
    record.SetInSync(true);
    record.SetChanged(false);
    record.MarkFileListStale();
    EXPECT_TRUE(record.IsFileListStale());
    EXPECT_FALSE(record.IsInSync());
    EXPECT_FALSE(record.IsChanged());
    record.ClearFileListStale();
    EXPECT_FALSE(record.IsFileListStale());
}

// A listing handed over by move ends in the same state as one copied in,
// with the records themselves kept (not copies) and the source emptied:
// whether names clash or are not indexed at all, with a name thrice, and
// with a record whose place changed after it was keyed (so that its key no
// longer says where it is).
TEST(PartitionRecord, ReplaceByMoveMatchesReplaceByCopy)
{
    using Kolm::Protocol::FileTransfer::FileMap;
    using Kolm::Protocol::FileTransfer::FileMapInsert;
    // Writes each file as key=place and name, so a key that disagrees with its file shows: a file
    // keyed 0:1 that says it is at 0:9 reads "0:1=0:9 Pad; ".
    const auto contents = [](const CPartition& record) {
        wxString text;
        for (auto it = record.FilesBegin(); it != record.FilesEnd(); ++it)
            text += wxString::Format(wxT("%d:%d=%d:%d %s; "), it->first.bank, it->first.location, it->second->GetBank(),
                                     it->second->GetLocation(), it->second->GetName());
        return text;
    };
    for (bool stale : {false, true}) {
        for (bool indexed : {true, false}) {
            for (bool nameClash : {false, true}) {
                SCOPED_TRACE(
                    wxString::Format("stale key %d, names indexed %d, names clash %d", stale, indexed, nameClash)
                        .ToStdString());
                const auto listing = [stale] {
                    FileMap files;
                    FileMapInsert(files, new CFile(Named(0, 1, "Pad")));
                    FileMapInsert(files, new CFile(Named(0, 2, "Pad")));
                    FileMapInsert(files, new CFile(Named(2, 0, "Organ")));
                    FileMapInsert(files, new CFile(Named(3, 3, "Pad")));
                    if (stale)
                        files.begin()->second->SetLocation(9);
                    return files;
                };
                const std::vector<int> flags =
                    indexed ? std::vector<int>{} : std::vector<int>{FM::PartFlagNamesNotUnique};
                CPartition copied = Record(flags, nameClash), moved = Record(flags, nameClash);
                ASSERT_TRUE(copied.AddFile(Named(5, 5, "Old")));
                ASSERT_TRUE(moved.AddFile(Named(5, 5, "Old")));
                const FileMap copySource = listing();
                copied.ReplaceFiles(copySource);
                FileMap source = listing();
                // The address is taken before the move and compared after it. "Organ" suits this
                // because no other file shares its name and its key is not the stale one, so it is
                // kept in every round.
                const CFile* organ = source.find(SFileId(1, 2, 0))->second.get();
                moved.ReplaceFiles(std::move(source));

                // A moved-from map need not be empty by the language's rules, so emptying it is
                // something ReplaceFiles itself has to see to.
                EXPECT_TRUE(source.empty());
                EXPECT_EQ(contents(moved), contents(copied));
                for (const char* name : {"Pad", "Organ", "Old"})
                    EXPECT_EQ(IndexedAt(moved, name), IndexedAt(copied, name)) << name;
                CFile* found = nullptr;
                ASSERT_EQ(moved.GetFile(SFileId(1, 2, 0), &found), 0);
                EXPECT_EQ(found, organ);
            }
        }
    }
}
