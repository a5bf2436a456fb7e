#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "framework/filemodel/command.h"
#include "framework/filemodel/localfilecollection.h"

namespace Kolm::FileManager {
class CPartition;
class IQuestion;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Feature {

// One file of an extracted archive: its name (the file name without its
// extension), where the backup found it and its size in bytes.
struct SArchivedFile
{
    wxString name;
    SFileId position;
    uint32_t size = 0;
};

// What a restore does to the instrument, in this order: delete, swap (the
// files at source i and target i exchange places), move (the file at source
// i goes to target i); the downloads are kept per partition by the caller.
struct SRestorePlan
{
    FileIdList deletes;
    FileIdList swapSources;
    FileIdList swapTargets;
    FileIdList moveSources;
    FileIdList moveTargets;

    bool Empty() const { return deletes.empty() && swapSources.empty() && moveSources.empty(); }
    // Appends another partition's lists.
    void Append(const SRestorePlan& other);
};

// Results of planning one partition: a family of their own, apart from the
// feature's results and the archive's, whose numbers overlap.
enum class ERestorePlanResult : int {
    Ok = 0,
    Unusable = 6, // duplicate names or unreadable files
    TooLarge = 12,
};

// The first name that two archive files share; empty when names are unique.
wxString FindDuplicateName(const std::vector<SArchivedFile>& files);

// Blocks the files take in the partition, each rounded up to whole blocks
// with the partition's per-file overhead; a block size of 0 counts nothing.
uint64_t CountRestoreBlocks(const CPartition& partition, const std::vector<SArchivedFile>& files);
// Free, used and deleted blocks: what a restore may fill.
uint64_t RestoreCapacity(const CPartition& partition);

// Instrument files to delete, in key order: every file of a whole partition,
// otherwise each file whose name no archive file bears.
void BuildRestoreDeleteList(const CPartition& partition, bool whole, const std::vector<SArchivedFile>& files,
                            FileIdList& deletes);

// Swaps and moves that bring the instrument files named like archive files
// back to their archived positions; nothing for a whole partition. plan's
// delete list must be that of BuildRestoreDeleteList.
void PlanRestoreSwapsAndMoves(const CPartition& partition, bool whole, const std::vector<SArchivedFile>& files,
                              SRestorePlan& plan);

// Why an archive file was refused, after its name.
extern const wxString UnreadableFileCause;

// The texts of the planning refusals.
wxString RestoreDuplicatesText(const wxString& partitionName, const wxString& duplicate);
wxString RestoreCapacityText(const wxString& partitionName, const wxString& productName);

// What planning a partition needs besides its record.
struct SRestorePlanContext
{
    IQuestion* question = nullptr; // shows the refusals; may be null
    wxString productName;          // the connected product's display name
};

// Plans one partition from its folder in the extracted archive: nothing when
// the folder does not exist (the partition keeps its contents); else the
// duplicate-name check (not for a whole partition), the capacity check, the
// deletes, swaps and moves into plan, and every archive file of the
// partition into downloads. plan and downloads are left alone on a refusal,
// which a box (through the context's question) names with its reason.
ERestorePlanResult PlanPartitionRestore(const CPartition& partition, bool whole, const wxString& partitionFolder,
                                        const SRestorePlanContext& context, SRestorePlan& plan,
                                        CLocalFileCollection& downloads);

// What planning a partition reads from the disk: its folder's files, each
// with its meta data read. Touches nothing but the folder and the files, so
// that a large archive can be read on a thread of its own.
struct SListedRestoreFolder
{
    bool exists = false;
    wxArrayString paths;
    std::vector<wxString> names; // each path's file name without its extension
    CLocalFileCollection files;  // one for each path, its meta data read; just read
};
void ListRestoreFolder(const wxString& partitionFolder, SListedRestoreFolder& listed);

// PlanPartitionRestore on a folder ListRestoreFolder has read; the files go
// into downloads.
ERestorePlanResult PlanListedPartitionRestore(const CPartition& partition, bool whole, const wxString& partitionFolder,
                                              SListedRestoreFolder& listed, const SRestorePlanContext& context,
                                              SRestorePlan& plan, CLocalFileCollection& downloads);

} // namespace Kolm::FileManager::Feature
