// The file manager's commands: argument checks, job building and admission.

#include <algorithm>
#include <iterator>

#include <wx/arrstr.h>

#include "framework/filemanager/filemanager.h"
#include "framework/filemanager/downloadplan.h"
#include "framework/filemanager/jobbatch.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/queue/jobs.h"
#include "framework/protocol/filetransfer/filetransfer.h"

namespace Kolm::FileManager {

using namespace Queue;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::StateDeletedUnits;
using Kolm::Protocol::FileTransfer::StateFifthCount;
using Kolm::Protocol::FileTransfer::StateFreeUnits;
using Kolm::Protocol::FileTransfer::StateUsedUnits;
using Kolm::Protocol::FileTransfer::TransferNone;
using Kolm::Protocol::FileTransfer::TransferQueued;

namespace {

// Names travel in a fixed field; without a reported maximum this is the limit.
constexpr uint32_t kWireNameLimit = 127;

// An id with bank and location of -1 names no single file; the begin, end, state, erase and format
// jobs carry it where only the partition matters.
SFileId PartId(int partition)
{
    return SFileId(partition, -1, -1);
}

// Builds a job of type T from the forwarded arguments and returns it as the queue's job pointer,
// so that jobs of different types fit into one list. The concrete type is gone after that, so a
// caller that must still set a member of its job builds it directly, as EraseAsync does.
template <class T, class... A> CJobQueue::JobPtr Job(A&&... args)
{
    return std::make_unique<T>(std::forward<A>(args)...);
}

const char kPairsMove[] = "Internal Error: Either no files to move, or different source and destination list sizes.";

} // namespace

int CFileManager::DownloadAutoAsync(const SLocation&, const CLocalFileCollection&, int)
{
    return NotCarriedOut;
}

// Deletes the files in one batch, except that a download still waiting in the queue is cancelled
// on the spot. Every id is checked before the batch is built, so a bad one leaves the queue and
// the partition records untouched.
int CFileManager::DeleteAsync(const FileIdList& files)
{
    if (files.empty())
        return ArgumentError;
    for (const SFileId& id : files)
        if (!ValidFile(id))
            return ArgumentError;
    CJobBatch batch(*this);
    // Returned here and not left to Tail, because the loop below may already change the queue and
    // the partition records while it runs.
    if (batch.result != Success)
        return batch.result;
    for (const SFileId& id : files) {
        CPartition& rec = *m_parts[id.partition];
        CFile* file = nullptr;
        const bool exists = rec.GetFile(id, &file) == 0;
        if (batch.append && exists && file->GetTransferState() == TransferQueued) {
            // A download that has not started is simply taken out again; the
            // job to find is that id's download, not another job of the id.
            CEntry* download = m_queue->Find(Queue::JobDownload, id);
            // Order matters: the entry is looked up and its blocks are counted while it is still
            // in the queue, and it is removed only after the partition record has given the blocks
            // back. An id whose download is not found gets an ordinary delete job instead.
            if (download && rec.DeleteFileToFree(id, uint32_t(BlocksOf(*download))) == 0 && m_queue->Remove(download))
                continue;
        }
        // A file missing from the partition record counts as 0 blocks. A negative size is raised
        // to 0 before widening, since -1 as an unsigned 64-bit number would be the largest size
        // there is.
        const uint32_t blocks = exists ? BlocksOnInstrument(rec, uint64_t(std::max(0, file->GetSize()))) : 0;
        batch.list.PushBack(Job<CDelete>(id, int32_t(blocks)));
    }
    return Tail(batch);
}

// One job of a direct command inside its partition's bracket; a job that
// changes the partition's space has its state read again before the end.
int CFileManager::StartInBracket(int partition, JobPtr job, bool readState)
{
    // The order of the list is the order of the bracket: an erase becomes begin, erase, state,
    // end, while a focus job, which passes readState as false, becomes begin, focus, end.
    // StartDirect takes over the jobs.
    std::vector<JobPtr> jobs;
    jobs.push_back(Job<CBegin>(PartId(partition)));
    jobs.push_back(std::move(job));
    if (readState)
        jobs.push_back(Job<CPartState>(PartId(partition)));
    jobs.push_back(Job<CEnd>(PartId(partition)));
    return StartDirect(std::move(jobs));
}

// Swaps and moves take pairs of files of one partition each.
int CFileManager::CheckPairs(const FileIdList& first, const FileIdList& second)
{
    if (first.empty() || first.size() != second.size()) {
        m_lastError = kPairsMove;
        return ArgumentError;
    }
    // Only the two files of one pair must share a partition; different pairs may lie in different
    // ones. For example, 0 to 0 followed by 1 to 1 passes, but 0 to 1 gives SeveralPartitions.
    for (size_t i = 0; i < first.size(); ++i) {
        if (!ValidFile(first[i]) || !ValidFile(second[i]))
            return ArgumentError;
        if (first[i].partition != second[i].partition)
            return SeveralPartitions;
    }
    return 0;
}

// Queues one swap job for each pair. Both files change places, so a transfer state on either one
// refuses the whole call, and the return comes before Tail, so pairs already listed are not handed
// on.
int CFileManager::SwapAsync(const FileIdList& first, const FileIdList& second)
{
    if (int r = CheckPairs(first, second))
        return r;
    CJobBatch batch(*this);
    for (size_t i = 0; i < first.size(); ++i) {
        CPartition& rec = *m_parts[first[i].partition];
        CFile* a = nullptr;
        CFile* b = nullptr;
        if (batch.append && rec.GetFile(first[i], &a) == 0 && rec.GetFile(second[i], &b) == 0 &&
            (a->GetTransferState() != TransferNone || b->GetTransferState() != TransferNone)) {
            m_lastError = "Queued downloads are not allowed to be swapped.";
            return NotAllowed;
        }
        batch.list.PushBack(Job<CSwap>(first[i], second[i]));
    }
    return Tail(batch);
}

// Queues one move job for each source and its target at the same index. Unlike a swap, only the
// source is looked at for a pending transfer.
int CFileManager::MoveAsync(const FileIdList& sources, const FileIdList& targets)
{
    if (int r = CheckPairs(sources, targets))
        return r;
    RebuildReservedLocations();
    CJobBatch batch(*this);
    for (size_t i = 0; i < sources.size(); ++i) {
        CFile* file = nullptr;
        if (batch.append && m_parts[sources[i].partition]->GetFile(sources[i], &file) == 0 &&
            file->GetTransferState() != TransferNone) {
            m_lastError = "Queued downloads are not allowed to be moved.";
            return NotAllowed;
        }
        batch.list.PushBack(Job<CMove>(sources[i], targets[i]));
    }
    return Tail(batch);
}

// Sets names, categories or both, for files of one partition. Bit 1 of what selects names and bit
// 2 categories, so 3 does both. The lists are matched to the files by index; a selected list may
// be longer than files, its surplus being ignored, but not shorter.
int CFileManager::SetFilePropsAsync(int what, const FileIdList& files, const wxArrayString& names,
                                    const std::vector<int>& categories)
{
    if (files.empty())
        return ArgumentError;
    const bool rename = (what & 1) != 0;
    const bool category = (what & 2) != 0;
    if ((rename && names.size() < files.size()) || (category && categories.size() < files.size()))
        return ArgumentError;
    for (size_t i = 0; i < files.size(); ++i) {
        const SFileId& id = files[i];
        if (id.partition != files[0].partition)
            return SeveralPartitions;
        if (!ValidFile(id) || id.bank == -1 || id.location == -1)
            return ArgumentError;
        if (rename) {
            // A reported maximum can only tighten the limit: 64 stays 64, while 0 (none reported)
            // and 200 both become 127.
            uint32_t limit = m_parts[id.partition]->GetMaxNameLength();
            if (limit == 0 || limit > kWireNameLimit)
                limit = kWireNameLimit;
            if (names[i].length() > limit)
                return ArgumentError;
        }
    }
    CJobBatch batch(*this);
    for (size_t i = 0; i < files.size(); ++i) {
        if (category)
            batch.list.PushBack(Job<CSetCategory>(files[i], int32_t(categories[i])));
        if (rename)
            batch.list.PushBack(Job<CRename>(files[i], names[i]));
    }
    return Tail(batch);
}

int CFileManager::ConvertAsync(const FileIdList& files)
{
    if (files.empty())
        return ArgumentError;
    for (const SFileId& id : files)
        if (!ValidFile(id))
            return ArgumentError;
    CJobBatch batch(*this);
    for (const SFileId& id : files)
        batch.list.PushBack(Job<CConvert>(id));
    return Tail(batch);
}

// Queues one dependency query for each file. All files must lie in the partition of the first,
// which is why files[0] is validated before the loop compares against it.
int CFileManager::GetDependencyAsync(const FileIdList& files)
{
    if (files.empty() || !ValidFile(files[0]))
        return ArgumentError;
    for (const SFileId& id : files) {
        if (!ValidFile(id))
            return ArgumentError;
        if (id.partition != files[0].partition)
            return SeveralPartitions;
    }
    CJobBatch batch(*this);
    for (const SFileId& id : files)
        batch.list.PushBack(Job<CGetDependency>(id));
    return Tail(batch);
}

// Replaces nothing until the whole list has passed: each entry is checked first, then one job
// carries the file together with all its dependencies.
int CFileManager::SetDependencyAsync(const SFileId& file, const DepSpecList& dependencies)
{
    using Pryd::Protocol::FileTransfer::DepByLocation;
    using Pryd::Protocol::FileTransfer::DepByName;
    using Pryd::Protocol::FileTransfer::DepNotSet;
    using Pryd::Protocol::FileTransfer::DepResolved;
    if (dependencies.empty()) {
        m_lastError = "Argument error (no deps)";
        return ArgumentError;
    }
    // Tested ahead of ValidFile so that an incomplete id leaves its own error text; a refusal by
    // ValidFile sets none here.
    if (file.partition == -1 || file.bank == -1 || file.location == -1) {
        m_lastError = "Argument error (spec)";
        return ArgumentError;
    }
    if (!ValidFile(file))
        return ArgumentError;
    // What an entry must hold depends on its status. Resolved by name needs a non-empty name,
    // resolved by location needs a place inside the partition's banks, and a status of not set is
    // refused. Other entries pass with just the partition check at the end of the loop.
    for (const SDepSpec& dep : dependencies) {
        if (dep.status == DepResolved && dep.depType == DepByName) {
            if (dep.name[0] == '\0') {
                m_lastError = "Argument error (name)";
                return ArgumentError;
            }
        } else if (dep.status == DepResolved && dep.depType == DepByLocation) {
            if (!ValidPartition(dep.partition)) {
                m_lastError = "Argument error (partition)";
                return ArgumentError;
            }
            // The partition has to be validated before this line, as it indexes m_parts, and the
            // bank before its location count is asked for. With 4 banks, bank 3 is the last one
            // accepted.
            const CPartition& rec = *m_parts[dep.partition];
            if (dep.bank < 0 || dep.bank >= rec.GetInfo().bankCount || dep.location < 0 ||
                dep.location >= rec.GetBankLocationCount(dep.bank)) {
                m_lastError = "Argument error (location)";
                return ArgumentError;
            }
        } else if (dep.status == DepNotSet) {
            m_lastError = "Argument error (status)";
            return ArgumentError;
        }
        // Here -1 is accepted as no partition given, which suits an entry that goes by name; a
        // location entry with -1 was already refused above.
        if (dep.partition != -1 && !ValidPartition(dep.partition)) {
            m_lastError = "Argument error (partition)";
            return ArgumentError;
        }
    }
    CJobBatch batch(*this);
    batch.list.PushBack(Job<CSetDependency>(file, dependencies));
    return Tail(batch);
}

int CFileManager::EraseAsync(int partition)
{
    if (const int r = DirectAdmission())
        return r;
    if (!ValidPartition(partition))
        return ArgumentError;
    const uint32_t* state = m_parts[partition]->GetSizes();
    // Kept as its concrete type until reclaimedAhead is set, then moved into the bracket.
    auto job = std::make_unique<CErase>(PartId(partition), int32_t(state[StateDeletedUnits]));
    job->reclaimedAhead = false;
    return StartInBracket(partition, std::move(job), true);
}

int CFileManager::FormatAsync(int partition)
{
    if (const int r = DirectAdmission())
        return r;
    if (!ValidPartition(partition))
        return ArgumentError;
    const uint32_t* s = m_parts[partition]->GetSizes();
    // The first term is widened so that the whole sum runs in 64 bits: four counts of 2^30 give
    // 2^32, which would wrap to 0 in 32 bits. The result is then capped at INT32_MAX to fit the
    // job's signed argument.
    const uint64_t blocks = uint64_t(s[StateFreeUnits]) + s[StateUsedUnits] + s[StateDeletedUnits] + s[StateFifthCount];
    return StartInBracket(partition, Job<CFormat>(PartId(partition), int32_t(std::min<uint64_t>(blocks, INT32_MAX))),
                          true);
}

// Reads state and file list of one partition, or of every registered one for kAllRegistered, each
// in its own bracket. Only the latter sets up the masks that GetListingProgress reports from.
int CFileManager::GetPartitionStateAndFileListAsync(int partition)
{
    if (const int r = DirectAdmission())
        return r;
    if (partition != kAllRegistered && !ValidPartition(partition))
        return ArgumentError;
    std::vector<JobPtr> jobs;
    uint32_t listing = 0;
    for (int p = 0; p < kPartitions; ++p) {
        if (partition == kAllRegistered ? !(m_parts[p] && m_parts[p]->IsRegistered()) : p != partition)
            continue;
        jobs.push_back(Job<CBegin>(PartId(p)));
        jobs.push_back(Job<CPartStateAndFileList>(PartId(p)));
        jobs.push_back(Job<CEnd>(PartId(p)));
        // One bit for each partition: listing 0 and 2 gives binary 101, which is 5.
        listing |= 1u << p;
    }
    const int result = StartDirect(std::move(jobs));
    // Set after the start: the new queue replaced any run before.
    if (partition == kAllRegistered && m_queue) {
        m_listing = listing;
        m_listed = 0;
    }
    return result;
}

// Reads just the states of the registered partitions whose file list is not stale; the others are
// passed over.
int CFileManager::GetPartitionStatesAsync()
{
    if (const int r = DirectAdmission())
        return r;
    std::vector<JobPtr> jobs;
    for (int p = 0; p < kPartitions; ++p) {
        if (!(m_parts[p] && m_parts[p]->IsRegistered()) || m_parts[p]->IsFileListStale())
            continue;
        jobs.push_back(Job<CBegin>(PartId(p)));
        jobs.push_back(Job<CPartState>(PartId(p)));
        jobs.push_back(Job<CEnd>(PartId(p)));
    }
    // -1 marks a count as unknown, and GetListingProgress then falls back to the partition's own
    // file count. Cleared before the start so that numbers from an earlier run don't linger.
    std::fill(std::begin(m_expectedFiles), std::end(m_expectedFiles), int64_t(-1));
    const int result = StartDirect(std::move(jobs));
    m_countingFiles = m_queue != nullptr;
    return result;
}

// Adds up files read and files expected over the partitions of the current listing. Without a
// listing or a queue the default progress is returned. For example, with one partition listed with
// 100 files, one at 40 of 300 and one expected to hold 50, it tells 140 of 450.
SListingProgress CFileManager::GetListingProgress() const
{
    SListingProgress progress;
    if (!m_listing || !m_queue)
        return progress;
    progress.running = true;
    progress.listed = m_listed;
    using Kolm::Protocol::FileTransfer::StateFileCount;
    // The handler's list and state are used only if the job state, the current job and the begun
    // partition all agree; otherwise they could belong to another partition or job.
    const bool reading = m_jobState == JobStatePartStateAndList && m_current &&
        m_current->GetType() == Queue::JobPartStateAndFileList &&
        m_ft->GetBegunPartition() == m_current->GetPartition();
    for (int p = 0; p < kPartitions; ++p) {
        if (!(m_listing & (1u << p)) || !m_parts[p])
            continue;
        if (m_listed & (1u << p)) {
            progress.filesRead += m_parts[p]->GetFileCount();
            progress.fileCount += m_parts[p]->GetFileCount();
        } else if (reading && m_current->GetPartition() == p) {
            // The handler holds the partition's new state once its reply has
            // come, and the files read so far.
            progress.filesRead += m_ft->GetFileList().size();
            progress.fileCount += m_ft->GetPartInfo(p).state[StateFileCount];
        } else if (m_expectedFiles[p] >= 0) {
            progress.fileCount += size_t(m_expectedFiles[p]);
        } else {
            progress.fileCount += m_parts[p]->GetFileCount();
        }
    }
    // Expected counts can lag behind what is really read: 35 files read against 30 expected gives
    // 35 of 35, so the progress never passes the whole.
    progress.fileCount = std::max(progress.fileCount, progress.filesRead);
    return progress;
}

int CFileManager::SetFocusAsync(const SFileId& file)
{
    if (const int r = DirectAdmission())
        return r;
    if (!ValidFile(file))
        return ArgumentError;
    return StartInBracket(file.partition, Job<CSetFocus>(file), false);
}

int CFileManager::GetFocusAsync(int partition)
{
    if (const int r = DirectAdmission())
        return r;
    if (!ValidPartition(partition))
        return ArgumentError;
    return StartInBracket(partition, Job<CGetFocus>(PartId(partition)), false);
}

int CFileManager::InvalidateEnableAsync(bool enable)
{
    if (const int r = DirectAdmission())
        return r;
    // These jobs go without a begin and end around them, one for each registered partition.
    std::vector<JobPtr> jobs;
    for (int p = 0; p < kPartitions; ++p)
        if (m_parts[p] && m_parts[p]->IsRegistered())
            jobs.push_back(Job<CInvalidateEnable>(PartId(p), enable));
    return StartDirect(std::move(jobs));
}

// Queues a file info job for each file, bracketed by runs of the same partition. Files of
// partitions 0, 0, 1 give begin 0, two infos, state 0, end 0, begin 1, one info, state 1, end 1.
// The list is not sorted, so 0, 1, 0 opens partition 0 twice.
int CFileManager::InvalidateFileAsync(const FileIdList& files)
{
    if (const int r = DirectAdmission())
        return r;
    if (files.empty())
        return ArgumentError;
    for (const SFileId& id : files)
        if (!ValidFile(id))
            return ArgumentError;
    std::vector<JobPtr> jobs;
    int group = files[0].partition;
    jobs.push_back(Job<CBegin>(PartId(group)));
    for (const SFileId& id : files) {
        if (id.partition != group) {
            jobs.push_back(Job<CPartState>(PartId(group)));
            jobs.push_back(Job<CEnd>(PartId(group)));
            group = id.partition;
            jobs.push_back(Job<CBegin>(PartId(group)));
        }
        jobs.push_back(Job<CFileInfo>(id));
    }
    // The loop closes a bracket only when the partition changes, so the last one is closed here.
    jobs.push_back(Job<CPartState>(PartId(group)));
    jobs.push_back(Job<CEnd>(PartId(group)));
    return StartDirect(std::move(jobs));
}

} // namespace Kolm::FileManager
