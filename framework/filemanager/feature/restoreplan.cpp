/*
 * Works out the steps that bring an instrument's partition back to what an extracted archive
 * holds. ListRestoreFolder reads the folder's files into an SListedRestoreFolder, and
 * PlanListedPartitionRestore checks names, meta data and capacity, in that order. Once these pass,
 * the deletes are listed, then the swaps and moves, which need the delete list to know which
 * places fall free. Steps are recorded here, not carried out, so the planner must follow the swaps
 * it has already planned to know where a file will be by then.
 */
#include "framework/filemanager/feature/restoreplan.h"

#include <set>

#include <wx/filename.h>

#include "framework/filemanager/feature/backuparchive.h"
#include "framework/filemanager/feature/restoretexts.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemanager/util/turnpacer.h"

namespace Kolm::FileManager::Feature {

namespace {

// The partition is left out of the comparison, so both ids must belong to the same one; ids from
// two partitions could match here by chance.
bool SamePlace(const SFileId& a, const SFileId& b)
{
    return a.bank == b.bank && a.location == b.location;
}

bool SamePlaceIn(const FileIdList& list, const SFileId& id)
{
    for (const SFileId& entry : list) {
        if (SamePlace(entry, id))
            return true;
    }
    return false;
}

bool In(const FileIdList& list, const SFileId& id)
{
    for (const SFileId& entry : list) {
        if (entry == id)
            return true;
    }
    return false;
}

// Without a question object the refusal is silent, but the caller still returns its result.
void Tell(const SRestorePlanContext& context, const wxString& text, const wxString& caption)
{
    if (!context.question)
        return;
    SQuestion question;
    question.text = text;
    question.caption = caption;
    question.icon = SQuestion::IconError;
    context.question->Ask(question);
}

} // namespace

const wxString UnreadableFileCause = wxT("not a file of an instrument (its meta data is not readable)");

// Source i and target i form a pair, so both lists of a kind are extended together. If their
// lengths ever differed, every pair appended afterwards would be shifted.
void SRestorePlan::Append(const SRestorePlan& other)
{
    deletes.insert(deletes.end(), other.deletes.begin(), other.deletes.end());
    swapSources.insert(swapSources.end(), other.swapSources.begin(), other.swapSources.end());
    swapTargets.insert(swapTargets.end(), other.swapTargets.begin(), other.swapTargets.end());
    moveSources.insert(moveSources.end(), other.moveSources.begin(), other.moveSources.end());
    moveTargets.insert(moveTargets.end(), other.moveTargets.begin(), other.moveTargets.end());
}

wxString FindDuplicateName(const std::vector<SArchivedFile>& files)
{
    std::set<wxString> seen;
    for (const SArchivedFile& file : files) {
        // The second member of insert's result is false when the name is already in the set. Case
        // counts, so "Grand" and "grand" are two names. For A, B, B, A the result is B, whose
        // repeat comes first.
        if (!seen.insert(file.name).second)
            return file.name;
    }
    return wxString();
}

uint64_t CountRestoreBlocks(const CPartition& partition, const std::vector<SArchivedFile>& files)
{
    const uint64_t blockSize = partition.GetBlockSize();
    if (blockSize == 0)
        return 0;
    uint64_t blocks = 0;
    // Adding blockSize - 1 before dividing rounds up. With blocks of 512 and an overhead of 24, a
    // file of 1000 bytes gives 1535 / 512 = 2 blocks, and one of 1001 bytes gives 1536 / 512 = 3.
    // The size is widened first so that the sum cannot wrap at 32 bits.
    for (const SArchivedFile& file : files)
        blocks += (uint64_t{file.size} + partition.GetPerFileOverhead() + blockSize - 1) / blockSize;
    return blocks;
}

uint64_t RestoreCapacity(const CPartition& partition)
{
    const uint32_t* sizes = partition.GetSizes();
    // The first term is widened to 64 bits, so the sum cannot wrap at 32 bits.
    return uint64_t{sizes[1]} + sizes[2] + sizes[3];
}

void BuildRestoreDeleteList(const CPartition& partition, bool whole, const std::vector<SArchivedFile>& files,
                            FileIdList& deletes)
{
    std::set<wxString> names;
    if (!whole) {
        for (const SArchivedFile& file : files)
            names.insert(file.name);
    }
    for (const auto& [id, file] : partition.GetFileMap()) {
        // An entry without a file record has no name to compare, so it is deleted as well.
        if (whole || !file || names.count(file->GetName()) == 0)
            deletes.push_back(id);
    }
}

// Each archive file is looked up by name and its step is planned on top of the earlier ones. Say X
// is at location 1 and Y at 2 of one bank, and the archive has them the other way round: X finds
// its target occupied and plans the swap 1 with 2. For Y the swap's source is its target and the
// swap's target its current place, so that swap already brings it home and nothing is added.
void PlanRestoreSwapsAndMoves(const CPartition& partition, bool whole, const std::vector<SArchivedFile>& files,
                              SRestorePlan& plan)
{
    if (whole)
        return;
    for (const SArchivedFile& archived : files) {
        const SFileId& target = archived.position;
        CPartition::CFile* instrument = nullptr;
        if (partition.GetFile(archived.name, &instrument, false) != 0 || !instrument)
            continue; // a new file: it is downloaded
        const SFileId current = instrument->GetFileId();
        if (SamePlaceIn(plan.deletes, current) || SamePlace(current, target))
            continue;
        // A copy whose meta data names no place of this partition (a
        // product's conversion may give a bank it does not have) leaves the
        // file where it is rather than asking for an impossible move.
        const int banks = int(partition.GetInfo().bankCount);
        if (target.bank < 0 || target.location < 0 || (banks > 0 && target.bank >= banks))
            continue;
        // Two archive files whose meta data name one place (names that differ
        // in case only, or a copy edited by hand): the first is brought
        // there, the other stays where it is, rather than a move onto a file.
        if (SamePlaceIn(plan.swapTargets, target) || SamePlaceIn(plan.moveTargets, target))
            continue;

        // Where the earlier swaps have carried the file.
        SFileId source = current;
        // A swap carries the file at its target to its source. The swaps are followed in planned
        // order because one file may be carried more than once before its own turn comes.
        for (size_t i = 0; i < plan.swapSources.size(); ++i) {
            if (source == plan.swapTargets[i])
                source = plan.swapSources[i];
        }

        bool occupied = false;
        // A place counts as free when its file is deleted or is moved away by an earlier entry of
        // the move list. The new step then becomes a move too, and comes after the one that frees
        // the place.
        const bool vacated = In(plan.deletes, target) || In(plan.moveSources, target);
        if (!vacated) {
            bool swapped = false;
            for (size_t i = 0; i < plan.swapSources.size(); ++i) {
                if (plan.swapSources[i] != target)
                    continue;
                swapped = true;
                // Unless that swap already brings this file to the target,
                // the target is taken by the file it carried there.
                occupied = !SamePlace(current, plan.swapTargets[i]);
                break;
            }
            if (swapped && !occupied)
                continue;
            if (!swapped) {
                CPartition::CFile* there = nullptr;
                occupied = partition.GetFile(SFileId(partition.GetIndex(), target.bank, target.location), &there) == 0;
            }
        }

        // Catches a file that earlier swaps have brought home in several steps. With X, Y, Z at 1,
        // 2, 3 and archived at 2, 3, 1, X plans 1 with 2, and Y, by then at 1, plans 1 with 3.
        // That leaves Z at 1, where it belongs.
        if (source == target)
            continue;
        // The step records source and not current, because the earlier swaps will have run by
        // then. A move onto an occupied place would land on another file, hence the swap.
        if (occupied) {
            plan.swapSources.push_back(source);
            plan.swapTargets.push_back(target);
        } else {
            plan.moveSources.push_back(source);
            plan.moveTargets.push_back(target);
        }
    }
}

wxString RestoreDuplicatesText(const wxString& partitionName, const wxString& duplicate)
{
    return wxT("This Backup Archive appears corrupt and cannot be used for Restore.\n\nReason: Archive contains "
               "duplicates of the ") +
        partitionName + wxT(" file:\n\n") + duplicate + wxT("\n");
}

wxString RestoreCapacityText(const wxString& partitionName, const wxString& productName)
{
    // The display name must match exactly, case included, for the longer text with the hint about
    // the wrong archive; other products get the plain sentence.
    if (productName == wxT("Vesk Tolvar"))
        return wxString::Format(wxT("The contents of the backup archive exceeds the size of the connected "
                                    "instruments %s partition.\nAre you trying to restore a Vesk Tolvar Classic "
                                    "using a Vesk Tolvar EX backup archive?\n\nPlease find the correct archive, "
                                    "and try again."),
                                partitionName);
    return wxString::Format(
        wxT("The contents of the backup archive exceeds the size of the connected instruments %s partition."),
        partitionName);
}

void ListRestoreFolder(const wxString& partitionFolder, SListedRestoreFolder& listed)
{
    listed.exists = wxFileName::DirExists(partitionFolder);
    if (!listed.exists)
        return;
    // Paths, files and names share one index. PlanListedPartitionRestore relies on this when it
    // pairs names[i] with the meta data of file i and with paths[i].
    listed.paths = CollectBackupFiles(partitionFolder);
    listed.files.AddFiles(listed.paths);
    listed.names.reserve(listed.paths.size());
    for (const wxString& path : listed.paths)
        listed.names.push_back(wxFileName(path).GetName());
    // Read now, where the caller runs this; planning and the download's
    // check find them kept.
    for (size_t i = 0; i < listed.files.GetCount(); ++i)
        listed.files.GetAt(i)->GetMetaData();
    listed.files.SetJustRead(true);
}

ERestorePlanResult PlanPartitionRestore(const CPartition& partition, bool whole, const wxString& partitionFolder,
                                        const SRestorePlanContext& context, SRestorePlan& plan,
                                        CLocalFileCollection& downloads)
{
    SListedRestoreFolder listed;
    ListRestoreFolder(partitionFolder, listed);
    return PlanListedPartitionRestore(partition, whole, partitionFolder, listed, context, plan, downloads);
}

ERestorePlanResult PlanListedPartitionRestore(const CPartition& partition, bool whole, const wxString& partitionFolder,
                                              SListedRestoreFolder& listed, const SRestorePlanContext& context,
                                              SRestorePlan& plan, CLocalFileCollection& downloads)
{
    if (!listed.exists)
        return ERestorePlanResult::Ok;
    const wxArrayString& paths = listed.paths;
    CLocalFileCollection& collection = listed.files;

    std::vector<SArchivedFile> files;
    files.reserve(paths.size());
    // Position and size stay blank until the meta data is read below; the duplicate check needs
    // only the names.
    for (const wxString& name : listed.names)
        files.push_back({name, SFileId(), 0});

    // Names decide which files stay and where they go only when part of the partition is kept. A
    // whole partition is emptied first, so a repeated name cannot confuse the matching.
    if (!whole) {
        const wxString duplicate = FindDuplicateName(files);
        if (!duplicate.empty()) {
            Tell(context, RestoreDuplicatesText(partition.GetName(), duplicate), wxT("Backup Archive Not Valid"));
            return ERestorePlanResult::Unusable;
        }
    }

    for (size_t i = 0; i < files.size(); ++i) {
        Util::CTurnPacer::Pace();
        int status = 0;
        const Kolm::FileStream::CMetaData* meta = collection.GetAt(i)->GetMetaData(&status);
        // A negative size must be refused here, since the cast to uint32_t below would turn it
        // into a huge one.
        if (status != 0 || !meta || meta->GetSize() < 0) {
            // Named as the archive names it: the partition's folder and below.
            const wxString archived = paths[i].Mid(wxFileName(partitionFolder).GetPath().length() + 1);
            // The name shown leaves out the parent folder and its separator: with the partition
            // folder /tmp/a/Piano, the file /tmp/a/Piano/X.bin appears as Piano/X.bin.
            Tell(context,
                 RestoreText(RestoreTextExtractionError) + wxT("\n\n\"") + archived + wxT("\": ") + UnreadableFileCause,
                 RestoreText(RestoreTextFailedCaption));
            return ERestorePlanResult::Unusable;
        }
        files[i].position = SFileId(partition.GetIndex(), meta->GetBank(), meta->GetLocation());
        files[i].size = static_cast<uint32_t>(meta->GetSize());
    }

    // Files that fill the capacity exactly still pass.
    if (CountRestoreBlocks(partition, files) > RestoreCapacity(partition)) {
        Tell(context, RestoreCapacityText(partition.GetName(), context.productName), wxT("Backup"));
        return ERestorePlanResult::TooLarge;
    }

    // Planned in a list of its own, because plan may already hold other partitions' steps and
    // SamePlace ignores the partition: their places would be taken for places of this one. Nothing
    // below this point refuses, so plan and downloads change together.
    SRestorePlan own;
    BuildRestoreDeleteList(partition, whole, files, own.deletes);
    PlanRestoreSwapsAndMoves(partition, whole, files, own);
    plan.Append(own);
    downloads = collection;
    return ERestorePlanResult::Ok;
}

} // namespace Kolm::FileManager::Feature
