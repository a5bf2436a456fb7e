// The file manager's downloads and copies: planning, the download job and
// the replies of a running download.

#include <algorithm>
#include <chrono>
#include <memory>

#include "framework/filemanager/downloadplan.h"
#include "framework/filemanager/filecache.h"
#include "framework/filemanager/filemanager.h"
#include "framework/filemanager/jobbatch.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/queue/jobs.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemanager/util/namerules.h"
#include "framework/filemodel/uniquename.h"
#include "framework/filestream/streamresult.h"
#include "framework/protocol/filetransfer/filetransfer.h"

namespace Kolm::FileManager {

using namespace Queue;
using Kolm::FileStream::StreamResultText;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::TransferCompleted;
using Kolm::Protocol::FileTransfer::TransferDownloading;
using Kolm::Protocol::FileTransfer::TransferQueued;

namespace {

const char kNoDetail[] = "No detailed error message available (CFileManager).";
const char kNotReady[] = "Instrument is not ready";

const char kTooManyForPartition[] = "You tried to download %d files, but the %s partition can only contain a maximum "
                                    "of %d files.\n\nPlease try again with fewer files.";
const char kTooManyForBank[] = "You tried to download %d files, but bank \"%s\" can only contain a maximum of %d "
                               "files.\n\nPlease try again with fewer files.";

// The messages print counts with %d, while the counts are 64-bit. Anything above INT32_MAX shows
// as that limit, so 3,000,000,000 prints as 2147483647 instead of wrapping to a negative number.
int Clamped(uint64_t n)
{
    return int(std::min<uint64_t>(n, INT32_MAX));
}

// Accepts null and returns null for any entry that is not a download, so callers can pass
// m_current.get() and test just the result. The type tag is compared first, and the cast runs only
// on a match.
CDownloadJob* AsDownload(CEntry* job)
{
    return job && job->GetType() == JobDownload ? dynamic_cast<CDownloadJob*>(job) : nullptr;
}

const CDownloadJob* AsDownload(const CEntry* job)
{
    return job && job->GetType() == JobDownload ? dynamic_cast<const CDownloadJob*>(job) : nullptr;
}

// The record of a queued download: the local file's meta data at the planned
// place, made where the record keeps it.
std::unique_ptr<CFile> QueuedRecord(const CDownloadJob& job)
{
    // A copy of the local file's meta data: the place and the transfer state set below belong to
    // the instrument's row and must not show up in the local file itself.
    auto file = std::make_unique<CFile>(*job.GetLocalFile()->GetMetaData());
    file->SetFileId(job.GetFileId());
    file->SetPartition(job.GetPartition());
    file->SetExtent(job.extent);
    file->SetTransferState(TransferQueued);
    return file;
}

} // namespace

// --- planning ------------------------------------------------------------------

void CFileManager::RebuildReservedLocations()
{
    // Cleared before the lookup, so that the list is empty, not left over from an earlier state,
    // when the extent partition has no record.
    m_reserved.clear();
    if (CPartition* rec = GetPartition(m_extentPartition))
        m_reserved = ReservedLocationsOf(*rec, m_extentPartition);
}

const std::vector<SFileId>* CFileManager::ReservedFor(int partition) const
{
    // The reserved list describes one partition only; null tells the place search that no location
    // is held back in any other. The pointer refers to m_reserved itself, so it reflects a later
    // rebuild.
    return partition == m_extentPartition ? &m_reserved : nullptr;
}

std::vector<SFileId> CFileManager::QueuedCopyTargets(int partition) const
{
    // Copies leave the record alone until the instrument has made them, so
    // their targets are known only from the queue.
    std::vector<SFileId> targets;
    if (!m_queue)
        return targets;
    for (size_t i = 0; i < m_queue->GetCount(); ++i) {
        const CEntry* job = m_queue->GetAt(i);
        if (job->GetType() == JobCopy && job->GetPartition() == partition)
            targets.push_back(static_cast<const CCopy*>(job)->target);
    }
    // The running job is held in m_current, apart from the queue, so its target has to be added
    // separately or a new copy could be planned onto it.
    if (m_current && m_current->GetType() == JobCopy && m_current->GetPartition() == partition)
        targets.push_back(static_cast<const CCopy&>(*m_current).target);
    return targets;
}

// Plans every file into the batch's own list and hands it over with Tail at the very end, so a
// request refused on the way queues none of its files. Each refusal after the admission check
// leaves its reason in m_lastError.
int CFileManager::DownloadAsync(const SLocation& target, const CLocalFileCollection& files, int option)
{
    CJobBatch batch(*this);
    if (batch.result != Success)
        return batch.result;
    if (files.GetCount() == 0) {
        m_lastError = "Internal Error: No files to download";
        return ArgumentError;
    }
    // Bank -2 stands for all banks in the bank downloads and is refused here. Bank -1 passes this
    // test and goes on to the planner.
    if (target.partition == -1 || target.bank == -2 || !ValidPartition(target.partition)) {
        m_lastError = "Internal Error: Destination undefined";
        return ArgumentError;
    }
    const CPartition& rec = *m_parts[target.partition];
    // This compares with the partition's total number of locations, occupied or not. It rejects a
    // hopeless request before planning; whether enough places are really free is left to the
    // planner.
    const uint64_t locations = PartitionLocationCount(rec);
    if (files.GetCount() > locations) {
        m_lastError =
            wxString::Format(kTooManyForPartition, Clamped(files.GetCount()), rec.GetName(), Clamped(locations));
        return FileSystemTooSmall;
    }
    RebuildReservedLocations();
    // Four-location plans join the reserved list only when the request is taken.
    std::vector<SFileId> reserved = m_reserved;
    CDownloadPlanner planner(rec, target.partition, target.partition == m_extentPartition, reserved);
    wxString text;
    if (const int r = planner.Build(target, files, option, batch.list, &text)) {
        m_lastError = text;
        return r;
    }
    m_reserved = std::move(reserved);
    batch.list.SetDownloads(true);
    return Tail(batch);
}

// Sources and targets are paired by index, and all of them must lie in the partition of the first
// source. A target whose bank or location is -1 gets a free place from the search; a complete
// target is used as given.
int CFileManager::CopyAsync(const FileIdList& sources, const FileIdList& targets)
{
    if (sources.empty() || sources.size() != targets.size()) {
        m_lastError = "Internal Error: Either no files to copy, or different source and destination list sizes.";
        return ArgumentError;
    }
    const int p = sources[0].partition;
    for (size_t i = 0; i < sources.size(); ++i)
        if (sources[i].partition != p || targets[i].partition != p) {
            m_lastError = "Internal Error: Files to copy are spread over different partitions.";
            return SeveralPartitions;
        }
    if (!ValidPartition(p))
        return ArgumentError;
    // Must come before ReservedFor below, which hands the search a pointer to this list.
    RebuildReservedLocations();
    CJobBatch batch(*this);
    const CPartition& rec = *m_parts[p];
    SPlannedPlaces planned;
    planned.taken = QueuedCopyTargets(p);
    planned.reserved = ReservedFor(p);
    for (size_t i = 0; i < sources.size(); ++i) {
        SFileId target = targets[i];
        if (target.bank == -1 || target.location == -1) {
            int bank = -1;
            int location = -1;
            if (!FindFreeLocation(rec, p, target.bank, target.location, planned, true, &bank, &location)) {
                m_lastError = "The partition file list is full.\n\nPlease delete a file and try again.";
                return PartitionListFull;
            }
            target.bank = bank;
            target.location = location;
        }
        // Each target joins the taken list at once, because copies do not appear in the record
        // until the instrument has made them. Two copies with an open location would otherwise
        // both be given the same free place, say location 5 twice.
        planned.taken.Add(target);
        batch.list.PushBack(std::make_unique<CCopy>(sources[i], target));
    }
    return Tail(batch);
}

// --- bank downloads ------------------------------------------------------------

int CFileManager::CheckBankDownload(const CLocalFileCollection& files, int partition, int bank)
{
    // Set ahead of the checks so that the text of an earlier request cannot be mistaken for this
    // one's; each refusal below replaces it.
    m_lastError = kNoDetail;
    if (m_jobState != JobStateIdle || m_locked || Sealed()) {
        m_lastError = kNotReady;
        return NotReady;
    }
    if (files.GetCount() == 0) {
        m_lastError = "Internal Error: No files to download.";
        return ArgumentError;
    }
    const bool allBanks = bank == -2;
    // Bank -2 means all banks, while -1 means none was given and is refused. The upper bound also
    // takes in kPartitions because DownloadBankAsync uses the bank as an index into an array of
    // that size.
    if (partition == -1 || bank == -1 || !ValidPartition(partition) ||
        (!allBanks && (bank < 0 || bank >= std::min(m_parts[partition]->GetInfo().bankCount, kPartitions)))) {
        m_lastError = "Internal Error: Download location unspecified.";
        return ArgumentError;
    }
    const CPartition& rec = *m_parts[partition];
    if (allBanks) {
        const uint64_t locations = PartitionLocationCount(rec);
        if (files.GetCount() > locations) {
            m_lastError =
                wxString::Format(kTooManyForPartition, Clamped(files.GetCount()), rec.GetName(), Clamped(locations));
            return FileSystemTooSmall;
        }
    } else if (files.GetCount() > size_t(std::max(0, rec.GetBankLocationCount(bank)))) {
        m_lastError = wxString::Format(kTooManyForBank, Clamped(files.GetCount()), rec.GetInfo().banks[bank].GetLabel(),
                                       rec.GetBankLocationCount(bank));
        return BankTooSmall;
    }
    return Success;
}

// Replaces the contents of one bank, or of all banks with -2. Checks, the comparison and the space
// calculation come first; only then is a new queue built: deletes, an optional erase, and the
// downloads bank by bank. Failures before NewQueue leave the existing queue alone, and later ones
// clear the new queue before returning.
int CFileManager::DownloadBankAsync(const CLocalFileCollection& files, int partition, int bank)
{
    if (const int r = CheckBankDownload(files, partition, bank))
        return r;
    const bool allBanks = bank == -2;
    std::vector<CLocalFilePtr> staying;
    std::vector<SFileId> toDelete;
    // This may put questions to the user and run an event loop, so the partition reference is
    // taken only afterwards, once the comparison has checked the partition again.
    if (const int r = CompareBankDownload(files, partition, bank, &staying, &toDelete))
        return r;
    const CPartition& rec = *m_parts[partition];
    const int banks = std::min(rec.GetInfo().bankCount, kPartitions);
    uint64_t freed = 0;
    // Everything in the target goes. For a single bank, the ids CompareBankDownload has already
    // added lie in other banks, so this loop does not repeat them.
    for (auto it = rec.FilesBegin(); it != rec.FilesEnd(); ++it) {
        const CFile& f = *it->second;
        if (!allBanks && f.GetBank() != bank)
            continue;
        toDelete.push_back(it->first);
        freed += BlocksOnInstrument(rec, uint64_t(std::max(0, f.GetSize())));
    }

    std::vector<CLocalFilePtr> lists[kPartitions];
    uint64_t needed = 0;
    for (const CLocalFilePtr& file : staying) {
        wxString text;
        // An unreadable file is reported here, before its meta data is used for the size and the
        // bank.
        if (const int r = LocalFileResult(file, &text)) {
            m_lastError = text;
            return r;
        }
        const auto* meta = file->GetMetaData();
        needed += BlocksOnInstrument(rec, uint64_t(std::max(0, meta->GetSize())));
        int into = bank;
        if (allBanks) {
            // Every file must say where it goes; none is silently left out.
            into = meta->GetBank();
            // Also keeps the index into lists within the array, since banks is never larger than
            // kPartitions.
            if (into < 0 || into >= banks) {
                m_lastError =
                    "The file \"" + file->GetFullName() + "\" names no bank of the " + rec.GetName() + " partition.";
                return ArgumentError;
            }
        }
        lists[into].push_back(file);
    }
    uint32_t toClean = 0;
    wxString text;
    // The space the old files give back counts towards what the new ones need. A nonzero toClean
    // asks for an erase job between the deletes and the downloads.
    if (const int r = CheckFreeSpace(rec, needed, freed, &toClean, &text)) {
        m_lastError = text;
        return r;
    }

    NewQueue();
    for (const SFileId& id : toDelete) {
        // A file no longer in the record still gets its delete job, with zero blocks.
        CFile* f = nullptr;
        const uint32_t blocks =
            rec.GetFile(id, &f) == 0 ? BlocksOnInstrument(rec, uint64_t(std::max(0, f->GetSize()))) : 0;
        m_queue->PushBack(std::make_unique<CDelete>(id, int32_t(blocks)));
    }
    if (toClean != 0)
        m_queue->PushBack(std::make_unique<CErase>(SFileId(partition, bank, -1), int32_t(toClean)));
    const int firstBank = allBanks ? 0 : bank;
    const int lastBank = allBanks ? banks - 1 : bank;
    for (int b = firstBank; b <= lastBank; ++b) {
        const int capacity = rec.GetBankLocationCount(b);
        // CheckBankDownload compared an all-banks request with the partition's total only. With
        // two banks of 128 locations, 200 files pass that test (256) but fail here if 150 of them
        // name the first bank. A negative capacity counts as zero, since converting it to size_t
        // would make it huge and let any number through.
        if (lists[b].size() > size_t(std::max(0, capacity))) {
            ClearQueue();
            const wxString label = rec.GetInfo().banks[b].GetLabel();
            m_lastError = allBanks ? wxString::Format("The set of files you are trying to download have destination "
                                                      "conflicts.\n%d files want to go in bank \"%s\", but that bank "
                                                      "can only contain %d files.\n\nPlease try again with different "
                                                      "set of files.",
                                                      Clamped(lists[b].size()), label, capacity)
                                   : wxString::Format(kTooManyForBank, Clamped(lists[b].size()), label, capacity);
            return BankTooSmall;
        }
        if (!lists[b].empty())
            if (const int r = PlanBankDownloads(partition, b, lists[b])) {
                ClearQueue();
                return r;
            }
    }
    // Done once every bank is planned, so a refusal above comes before any of these jobs is shown
    // in the partition records.
    ApplyJobsToPartitions(*m_queue);
    const SFileId bracket(partition, bank, -1);
    // The begin job goes in front of everything planned so far, and the partition state and end
    // jobs go behind it. The run is therefore begin, deletes, erase if needed, downloads,
    // partition state, end.
    m_queue->PushFront(std::make_unique<CBegin>(bracket));
    m_queue->PushBack(std::make_unique<CPartState>(bracket));
    m_queue->PushBack(std::make_unique<CEnd>(bracket));
    m_queue->SetDownloads(true);
    ProcessQueue();
    return Success;
}

int CFileManager::CompareBankDownload(const CLocalFileCollection& files, int partition, int bank,
                                      std::vector<CLocalFilePtr>* staying, std::vector<SFileId>* toDelete)
{
    // Into one bank of a partition with unique names, a file whose name
    // another bank holds either replaces that file or stays out.
    const bool compare = bank != -2 && m_parts[partition]->IsNameIndexed();
    for (size_t i = 0; i < files.GetCount(); ++i) {
        const CLocalFilePtr file = files.GetAt(i);
        if (!compare) {
            staying->push_back(file);
            continue;
        }
        Util::SFindRes found;
        if (!Util::FindFile(*m_parts[partition], file, found)) {
            m_lastError = found.error;
            return LocalFileError;
        }
        // A match in the target bank needs no decision, because DownloadBankAsync deletes that
        // bank's files anyway.
        if (!(found.flags & Util::SFindRes::Found) || found.id.bank == bank) {
            staying->push_back(file);
            continue;
        }
        // Without a way to ask, a differing file replaces the other one, as
        // callers that do not ask have it.
        Util::SCmpFileRes decision;
        int r = Success;
        if (m_question) {
            r = Util::CmpFile(*m_parts[partition], file, "Bank Download", Util::AskReplace, decision, *m_question);
            // The question ran an event loop: the instrument may be gone or
            // busy with other work by now.
            if (!IsConnected() || !IsIdle() || m_locked || Sealed() || !ValidPartition(partition)) {
                m_lastError = kNotReady;
                return NotReady;
            }
        } else {
            CNoQuestion none; // replacing silently never asks
            r = Util::CmpFile(*m_parts[partition], file, "Bank Download", Util::ReplaceSilently, decision, none);
        }
        // "No" leaves this file out; only a cancel or an unreadable file ends
        // the whole download.
        if (r == UpToDate)
            continue;
        if (r != Success) {
            m_lastError = decision.error.empty() ? ErrorText(r) : decision.error;
            return r;
        }
        // Replacing takes both steps: the other bank's file is marked for deletion and the new one
        // is kept. When the decision lacks the Download flag, the file is left out and the one on
        // the instrument stays.
        if (decision.action & Util::SCmpFileRes::Download) {
            toDelete->push_back(found.id);
            staying->push_back(file);
        }
    }
    return Success;
}

// Works in two passes. Files whose own location is in range and not yet claimed keep it; the
// others then fill the lowest gaps. With capacity 4 and own locations 2, 2 and 9, the first file
// stays at 2, the second moves to 0 and the third to 1. Placing the misfits at once could take a
// location that a later file names as its own.
int CFileManager::PlanBankDownloads(int partition, int bank, const std::vector<CLocalFilePtr>& files)
{
    // The bank's old files are deleted before: only this list competes.
    const CPartition& rec = *m_parts[partition];
    const int capacity = rec.GetBankLocationCount(bank);
    struct SEntry
    {
        int location;
        CLocalFilePtr file;
    };
    std::vector<SEntry> placed;
    std::vector<SEntry> unplaced;
    // Looks at placed by reference, so places given out in the second pass count as held for the
    // files after them.
    auto held = [&](int location) {
        return std::any_of(placed.begin(), placed.end(), [&](const SEntry& e) { return e.location == location; });
    };
    for (const CLocalFilePtr& file : files) {
        wxString text;
        if (const int r = LocalFileResult(file, &text)) {
            m_lastError = text;
            return r;
        }
        const int own = file->GetMetaData()->GetLocation();
        SEntry entry{own, file};
        if (own < 0 || own >= capacity || held(own))
            unplaced.push_back(entry);
        else
            placed.push_back(entry);
    }
    for (SEntry& entry : unplaced) {
        int location = 0;
        while (location < capacity && held(location))
            ++location;
        // DownloadBankAsync has already limited the list to the capacity, which leaves a gap for
        // every file; this guards the search should another caller not do so.
        if (location >= capacity) {
            m_lastError = wxString::Format("The bank \"%s\" is full.\n\nPlease delete some %ss, and try again.",
                                           rec.GetInfo().banks[bank].GetLabel(), PartitionNoun(rec));
            return BankTooSmall;
        }
        entry.location = location;
        placed.push_back(entry);
    }
    for (const SEntry& entry : placed) {
        const uint32_t blocks = BlocksOnInstrument(rec, uint64_t(std::max(0, entry.file->GetMetaData()->GetSize())));
        m_queue->PushBack(
            std::make_unique<CDownloadJob>(SFileId(partition, bank, entry.location), entry.file, int32_t(blocks)));
    }
    return Success;
}

// --- the download job ------------------------------------------------------------

void CFileManager::ApplyQueuedDownload(CPartition& rec, const CEntry& job)
{
    // Entries of other types are ignored. The new row starts as TransferQueued, the state by which
    // ForgetUnconfirmedDownloads later recognises a file that was never sent.
    if (const CDownloadJob* download = AsDownload(&job))
        rec.AddFileCounted(QueuedRecord(*download), uint32_t(download->GetBlocks()));
}

void CFileManager::ApplyDownloadResult(CPartition& rec, CEntry& job)
{
    CDownloadJob* download = AsDownload(&job);
    if (!download)
        return;
    // The job's id already follows a relocation reported by OnDownloadRelocated. If the final
    // place still differs from it, a file info job for that place goes to the front of the queue
    // to run next; otherwise the file list is marked stale.
    if (download->finalLocation == job.GetFileId())
        rec.MarkFileListStale();
    else
        m_queue->PushFront(std::make_unique<CFileInfo>(download->finalLocation));
    CFile* file = nullptr;
    if (rec.GetFile(job.GetFileId(), &file) == 0) {
        file->SetTransferState(TransferCompleted);
        NotifyLargeFile(*file);
    }
}

// Once the queue that carried a download has ended, no reply will confirm
// it: the file queued was never sent, and of the one cut off the instrument
// may hold nothing. Without a listing to replace them, their rows would
// show files the instrument may not have; those that it confirmed stay.
void CFileManager::ForgetUnconfirmedDownloads(uint32_t relisted)
{
    bool changed = false;
    for (uint32_t i = 0; i < m_partCount; ++i) {
        CPartition* rec = m_parts[i];
        // The argument is a bit mask by partition index: 5 (binary 101) skips partitions 0 and 2,
        // whose rows a new listing replaces.
        if (!rec || (relisted & (1u << i)) != 0)
            continue;
        // Collected first and deleted afterwards, because removing rows while walking the same map
        // would invalidate the iterator.
        std::vector<std::pair<SFileId, uint32_t>> unconfirmed;
        for (const auto& entry : rec->GetFileMap()) {
            const int state = entry.second->GetTransferState();
            if (state == TransferQueued || state == TransferDownloading)
                unconfirmed.emplace_back(entry.first,
                                         BlocksOnInstrument(*rec, uint64_t(std::max(0, entry.second->GetSize()))));
        }
        for (const auto& [id, blocks] : unconfirmed)
            rec->DeleteFileToFree(id, blocks);
        changed = changed || !unconfirmed.empty();
    }
    if (changed)
        NotifyChangedPartitions();
}

void CFileManager::IssueDownload()
{
    CDownloadJob* job = AsDownload(m_current.get());
    if (!job) {
        const wxString text = "Unable to execute Download: no local file";
        OnError(text, text);
        return;
    }
    const CLocalFilePtr file = job->GetLocalFile();
    // Opened with the payload check on: a container whose data no longer
    // matches its checksum never reaches the instrument.
    int status = 0;
    Kolm::FileStream::CVeskFileInputStreamBase* stream = file->GetStream(&status, false);
    // The transfer must begin at the first byte, wherever an earlier reader left the stream. A
    // failed seek is turned into a status so that the branch below reports it like a failed open.
    if (stream && status == 0 && stream->SeekI(0) != 0)
        status = Kolm::FileStream::StreamErrSeek;
    if (!stream || status != 0) {
        const wxString reason = StreamResultText(status);
        OnError("Download failed: Unable to open " + file->GetFullPath() + " (" + reason + ")",
                "Unable to open " + file->GetFullPath() + ": " + reason);
        return;
    }
    // Name and place are adjusted on a copy, so the local file's meta data stays as it is.
    CFile record(*file->GetMetaData());
    record.SetFileId(job->GetFileId());
    record.SetPartition(job->GetPartition());
    if (CPartition* rec = CurrentRecord()) {
        wxString name = record.GetName();
        // Where names may repeat, an upload can give the local file a unique name of its own (see
        // CompleteUpload). That suffix is dropped again before the name goes back to the
        // instrument, and before sanitizing can alter its characters.
        if (rec->GetFlag(PartFlagNamesNotUnique))
            name = Util::StripUniqueSuffix(name);
        if (rec->GetFlag(PartFlagSanitizeNames))
            name = Util::SanitizeFileName(name);
        record.SetName(name);
    }
    // Set before the request, because the reply handlers below ignore anything that arrives in
    // another state.
    m_jobState = JobStateDownload;
    if (const int r = m_ft->DownloadAsync(record, *stream))
        Refused("Unable to execute Download: %s", r);
}

// --- download replies ----------------------------------------------------------

void CFileManager::OnDownloadStarted()
{
    CDownloadJob* job = AsDownload(m_current.get());
    // A reply that arrives after the job has ended or changed must not touch the record.
    if (!job || m_jobState != JobStateDownload)
        return;
    m_listeners->Command(job->GetPartition(), CommandDownload, "Downloading " + job->GetLocalFile()->GetName() + "...");
    CFile* file = nullptr;
    if (CPartition* rec = CurrentRecord(); rec && rec->GetFile(job->GetFileId(), &file) == 0) {
        file->SetTransferState(TransferDownloading);
        file->SetTransferProgress(0);
        NotifyLargeFile(*file);
    }
}

int CFileManager::OnDownloadProgress(double percent, double rate)
{
    if (!AsDownload(m_current.get()) || m_jobState != JobStateDownload)
        return 0;
    const SProgressInfo info = m_progress->GetProgress(*m_current, percent, rate);
    // The record's per-file progress is shown at most once a second, one
    // clock for every download of the run.
    using Clock = std::chrono::steady_clock;
    static Clock::time_point last;
    static bool started = false;
    const Clock::time_point now = Clock::now();
    // The first call always passes, through started. After that, calls at 0, 400 and 1100 ms
    // update the row at 0 and 1100 only. The limit covers just the row; progress and the cancel
    // question below are handled on every call.
    if (!started || now - last >= std::chrono::milliseconds(1000)) {
        started = true;
        last = now;
        CFile* file = nullptr;
        if (CPartition* rec = CurrentRecord(); rec && rec->GetFile(m_current->GetFileId(), &file) == 0) {
            file->SetTransferProgress(int(percent));
            NotifyLargeFile(*file);
        }
    }
    // A nonzero return tells the caller that a cancel was asked for.
    return CancelAsked(CommandDownload, info) ? 1 : 0;
}

void CFileManager::OnDownloadRelocated(const SFileId& requested, const SFileId& created)
{
    if (!Awaits(JobStateDownload, JobDownload))
        return;
    // The job takes its real place first, so that completion and ApplyDownloadResult look up the
    // row under the id it is moved to below.
    m_current->SetFileId(created);
    CPartition* rec = CurrentRecord();
    if (!rec)
        return;
    const int p = m_current->GetPartition();
    CFile* other = nullptr;
    if (rec->GetFile(created, &other) == 0) {
        // A later queued download was planned where the instrument put this
        // one: it moves to a place the ordinary search finds free, never onto
        // a taken one. Anything else leaves the record to be read again.
        CEntry* queued = m_queue ? m_queue->Find(JobDownload, created) : nullptr;
        SPlannedPlaces planned;
        planned.taken = QueuedCopyTargets(p);
        planned.taken.Add(requested);
        planned.taken.Add(created);
        planned.reserved = ReservedFor(p);
        int bank = -1;
        int location = -1;
        // The search runs only if the occupant is still waiting and its queue entry was found.
        // Otherwise bank and location stay -1, and the branch below returns without using them.
        const bool found = other->GetTransferState() == TransferQueued && queued &&
            FindFreeLocation(*rec, p, created.bank, created.location, planned, false, &bank, &location);
        const SFileId to(p, bank, location);
        if (!found || rec->MoveFile(created, to) != 0) {
            rec->SetInSync(false);
            rec->SetChanged(true);
            rec->MarkFileListStale();
            return;
        }
        // The waiting job must follow its row, or it would later be sent to the place just taken.
        queued->SetFileId(to);
    }
    // Possible only now that the occupant has left. Say this file was planned for location 3 and
    // created at 4, where a queued one was planned: the queued row first moves to a free place
    // such as 7, then this row goes from 3 to 4.
    rec->MoveFile(requested, created);
    m_listeners->PartitionUpdated(p, ResultDone, rec->GetInfo(), rec->GetFileMap(), "Partition cache update: Download",
                                  true);
}

void CFileManager::OnDownloadCompleted(int result, const SFileId& where, double, const wxString& message)
{
    if (!Awaits(JobStateDownload, JobDownload))
        return;
    CDownloadJob* job = AsDownload(m_current.get());
    if (!job)
        return;
    const CLocalFilePtr file = job->GetLocalFile();
    // Closed whatever the result, since IssueDownload opened the stream and the transfer no longer
    // needs it.
    file->Close();
    if (result == 0) {
        // Kept for ApplyDownloadResult, which compares it with the job's id to tell whether the
        // file ended up where the record has it.
        job->finalLocation = where;
        CPartition* rec = GetPartition(where.partition);
        if (m_cacheOn && rec && rec->IsNameIndexed() && rec->GetFlag(PartFlagFileCache))
            m_cache->AddFile(file);
    }
    // Reported under the job's own id, which matches the row in the record, and not under where,
    // which can differ.
    CompleteFileJob(result, CommandDownload, job->GetFileId(), message, file->GetFullPath());
}

} // namespace Kolm::FileManager
