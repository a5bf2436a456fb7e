/*
 * Runs commands on an instrument as a queue of jobs, one request at a time, and keeps a record of
 * the files in each partition. A batch first changes the records, then its jobs go into a
 * begin/end bracket per partition. ProcessQueue moves the next job into m_current, Issue sets
 * m_jobState and sends the request, and the reply reaches FinishJob, which calls ProcessQueue
 * again. A failure goes to HandleError, which drops the queue and may build a recovery queue.
 * Listeners are called in between and may end the connection, so m_queue and m_current have to be
 * tested again after such calls.
 */
#include "framework/filemanager/filemanager.h"

#include <algorithm>
#include <cfloat>
#include <iterator>

#include <wx/timer.h>

#include "framework/filemanager/filecache.h"
#include "framework/filemanager/hackfilemanager.h"
#include "framework/filemanager/jobbatch.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/queue/jobs.h"
#include "framework/filemanager/util/depinfo.h"
#include "framework/filemanager/util/filecheck.h"
#include "framework/filemanager/util/turnpacer.h"
#include "framework/filesystem/pathpart.h"
#include "framework/protocol/filetransfer/filetransfer.h"

namespace Kolm::FileManager {

using Kolm::Protocol::FileTransfer::CFileTransfer;
using namespace Queue;

namespace {

// Both m_transfersTotal and m_transfersDone are counted with this test. If they used different
// ones, the "2 of 5 files" text of TransfersDoneText would not add up.
bool IsTransfer(int jobType)
{
    return jobType == Queue::JobDownload || jobType == Queue::JobUploadTempFile || jobType == Queue::JobUploadStream;
}

const char kNoDetail[] = "No detailed error message available (CFileManager).";
const char kNotReady[] = "Instrument is not ready";

// Bank and location are -1 because the job concerns the partition as a whole; only the partition
// number of such an id is used.
SFileId PartId(int partition)
{
    return SFileId(partition, -1, -1);
}

template <class T, class... A> CJobQueue::JobPtr Job(A&&... args)
{
    return std::make_unique<T>(std::forward<A>(args)...);
}

} // namespace

// --- job batch ---------------------------------------------------------------

CJobBatch::CJobBatch(CFileManager& m)
{
    // Under a lock the first batch finds no queue, so append is false and Tail makes one, which
    // ProcessQueue leaves waiting. The second batch finds that queue and joins it. Without a lock
    // a batch joins only while a job state other than idle shows that the queue is at work.
    append = (m.m_jobState != CFileManager::JobStateIdle || m.m_locked) && m.m_queue != nullptr;
    m.m_lastError = kNoDetail;
    // A recovery or a stop being reported ends the queue soon: nothing joins it.
    if (m.Sealed()) {
        m.m_lastError = kNotReady;
        result = ICommand::NotReady;
    } else if (!append && m.m_jobState != CFileManager::JobStateIdle) {
        // Busy, but with no queue to join: this is the case during the reset, the partition list
        // or the content version request, which run without jobs.
        m.m_lastError = kNotReady;
        result = ICommand::NotReady;
    }
}

// Spent listings, freed one a turn: the timer fires again only after the
// window's loop has had its turn.
class CFileManager::CSpentRecords : public wxTimer
{
public:
    // Takes the listings over by move, so handing in a large one costs next to nothing here. A
    // timer already running is left alone, as Notify restarts it for as long as something waits.
    void Add(std::vector<FileMap>&& spent)
    {
        for (FileMap& records : spent)
            m_waiting.push_back(std::move(records));
        if (!m_waiting.empty() && !IsRunning())
            Start(1, wxTIMER_ONE_SHOT);
    }

    // Frees the last listing and asks for another turn if more remain: three listings take three
    // timer events.
    void Notify() override
    {
        if (!m_waiting.empty())
            m_waiting.pop_back();
        if (!m_waiting.empty())
            Start(1, wxTIMER_ONE_SHOT);
    }

private:
    std::vector<FileMap> m_waiting;
};

// --- lifecycle -----------------------------------------------------------------

CFileManager::CFileManager(Pryd::Port::CPortBase* port, const SFileManagerOptions& options)
    : m_port(port), m_progress(std::make_unique<Queue::CProgress>()), m_cacheOn(options.cacheOn),
      m_cache(std::make_unique<CFileCache>(options.cacheFolder, uint32_t(options.cacheLimitMB))), m_options(options),
      m_check(std::make_unique<Util::CFileCheck>(*this)), m_spentFreer(std::make_unique<CSpentRecords>())
{
    ResetPartitions();
    // -1 marks a partition whose file count has not been read, since 0 is a count an empty
    // partition can really have.
    std::fill(std::begin(m_expectedFiles), std::end(m_expectedFiles), int64_t(-1));
    m_listeners = std::make_unique<CListenerFanOut>();
    // The handler gets this object as the receiver of its replies, so it is made after the records
    // and the listener fan-out those replies work on.
    m_ft = std::make_unique<CFileTransfer>(port, this);
}

// The order matters: the current job and the queue go before m_progress, whose address the queue
// was given, and the handler goes before m_listeners, through which its replies are passed on.
CFileManager::~CFileManager()
{
    ReleaseCacheCopy();
    m_abortPending = false;
    m_current.reset();
    m_queue.reset();
    m_check.reset();
    m_cache.reset();
    m_ft.reset();
    m_progress.reset();
    m_listeners.reset();
    FreePartitions();
}

// Makes a record for each possible partition, not only for those the instrument has. m_partCount
// stays 0 until the partition list arrives, so loops over it see nothing, while GetPartition
// already answers and Register can bind a listener.
void CFileManager::ResetPartitions()
{
    FreePartitions();
    for (int i = 0; i < kPartitions; ++i) {
        m_parts[i] = new CPartition;
        m_parts[i]->SetNameClash(m_options.uniqueNames);
    }
}

// Leaves null pointers behind, so GetPartition returns null until ResetPartitions has run.
// Pointers to records or snapshots taken earlier are invalid afterwards.
void CFileManager::FreePartitions()
{
    m_partCount = 0;
    for (int i = 0; i < kPartitions; ++i) {
        delete m_parts[i];
        m_parts[i] = nullptr;
        delete m_snapshots[i];
        m_snapshots[i] = nullptr;
    }
    // The lock cannot outlive its snapshots: without them UnlockQueue would have nothing to roll
    // back to.
    m_locked = false;
}

void CFileManager::SetProtocolVersion(uint32_t version)
{
    m_ft->SetVersion(version);
}

uint32_t CFileManager::GetProtocolVersion() const
{
    return m_ft->GetVersion();
}

// Starts a connection from nothing: jobs, records and snapshots of an earlier one are dropped.
// Success only means that the request is on its way; the end comes through the hook's
// OnPartitionListReady, after OnResetSent has asked for the list.
int CFileManager::SendResetAsync()
{
    m_current.reset();
    m_queue.reset();
    m_abortPending = false;
    FreePartitions();
    ResetPartitions();
    m_listeners->Status(StatusConnected, "Instrument connected.");
    // Has to be set before either path below, because OnResetSent ignores a reply in any other
    // state.
    m_jobState = JobStateReset;
    if (GetProtocolVersion() < 5) {
        // Protocol versions below 5 get no reset request. With version 4 the success is reported
        // directly, and the partition list is asked for from inside this call.
        OnResetSent(0, "Faking OnResetSent since not supported");
        return Success;
    }
    const int r = m_ft->SendResetAsync();
    if (r != 0) {
        const wxString text = wxString::Format("Unable to execute SendResetAsync: %s", CFileTransfer::ResultText(r));
        OnError(text, text);
        return GenericError;
    }
    return Success;
}

// Runs outside the job queue, so it is refused while anything else is under way. The version
// arrives through the hook's OnContentVersion.
int CFileManager::GetContentVersionAsync()
{
    if (m_jobState != JobStateIdle && m_jobState != JobStateNotStarted)
        return NotReady;
    m_jobState = JobStateContentVersion;
    if (GetProtocolVersion() < 8) {
        // Below version 8 the hook hears of version 0 before this method returns, and the job
        // state is idle again by then. NotCarriedOut tells the caller that nothing was sent.
        OnContentVersion(0);
        return NotCarriedOut;
    }
    const int r = m_ft->GetContentVersionAsync();
    if (r != 0) {
        const wxString text =
            wxString::Format("Unable to execute GetContentVersionAsync: %s", CFileTransfer::ResultText(r));
        OnError(text, text);
        return GenericError;
    }
    return Success;
}

// The on/off switch takes effect even when the folder or the limit is refused; false means that at
// least one of these two was.
bool CFileManager::SetCacheSettings(const SCacheSettings& settings)
{
    m_cacheOn = settings.enabled;
    // The results are kept in two variables so that a refused folder does not keep the limit from
    // being set, as joining the calls with && would.
    const bool folder = m_cache->SetFolder(settings.folder) == 0;
    const bool limit = m_cache->SetSizeLimit(settings.maxMB) == 0;
    return folder && limit;
}

void CFileManager::GetCacheSettings(SCacheSettings* settings) const
{
    settings->folder = m_cache->GetFolder();
    settings->enabled = m_cacheOn;
    settings->usedMB = m_cache->GetUsedMB();
    settings->maxMB = m_cache->GetSizeLimit();
}

wxString CFileManager::GetPartitionName(int partition)
{
    CPartition* rec = GetPartition(partition);
    return rec ? rec->GetName() : wxString();
}

void CFileManager::SetPartitionBankLock(int partition, bool value)
{
    if (CPartition* rec = GetPartition(partition))
        rec->SetBankLock(value);
}

// Null for a number out of range and for a freed record. Jobs and replies may carry either, so
// callers test the result before using it.
CPartition* CFileManager::GetPartition(int index)
{
    return index >= 0 && index < kPartitions ? m_parts[index] : nullptr;
}

wxString CFileManager::ErrorText(int code)
{
    return Kolm::FileManager::ErrorText(code);
}

// Builds "<partition name>/<bank>", where folderMode chooses the bank's name or its label. On
// failure the result is a fixed text and not an empty string.
wxString CFileManager::GetSubFolderName(int folderMode, int partition, int bank)
{
    CPartition* rec = GetPartition(partition);
    if (!rec || bank < 0 || bank > rec->GetInfo().bankCount || bank >= Kolm::Protocol::FileTransfer::kBankSlotCount)
        return "GetSubFolderNameError";
    const auto& slot = rec->GetInfo().banks[bank];
    // Both names come from the instrument: neither may climb out of the upload folder.
    wxString folder;
    wxString part;
    if (!FileSystem::ToSafePathPart(rec->GetName(), &folder) ||
        !FileSystem::ToSafePathPart(folderMode == FolderModeBankName ? slot.GetName() : slot.GetLabel(), &part))
        return "GetSubFolderNameError";
    return folder + "/" + part;
}

// Cleaning and formatting can be cancelled only from protocol version 5 on, so the answer for
// these two depends on the connected instrument.
bool CFileManager::IsCancellable(int type)
{
    switch (type) {
    case CommandDownload:
    case CommandUpload:
    case CommandUploadCached:
    case CommandDelete:
    case CommandConvert: return true;
    case CommandClean:
    case CommandFormat: return GetProtocolVersion() >= 5;
    default: return false;
    }
}

void CFileManager::NotifyLargeFile(const CFile& file)
{
    // A size of -1 becomes 4294967295 as uint32_t and would pass the first test; the second one
    // drops it.
    if (uint32_t(file.GetSize()) > kLargeFile && file.GetSize() > 0)
        m_listeners->FileChanged(file.GetPartition(), file);
}

// --- listener ------------------------------------------------------------------

int CFileManager::Register(int partition, ICallback* listener)
{
    if (m_jobState != JobStateIdle && m_jobState != JobStateNotStarted)
        return NotReady;
    if (!listener)
        return ArgumentError;
    // One listener serves all partitions: the same one may register again for another partition, a
    // different one is refused.
    if (m_listeners->GetListener() && m_listeners->GetListener() != listener)
        return ArgumentError;
    // Before the partition list arrives only the listener is bound.
    CPartition* rec = GetPartition(partition);
    if (!rec)
        return ArgumentError;
    rec->SetRegistered(true);
    m_listeners->SetListener(listener);
    return Success;
}

// --- queue ---------------------------------------------------------------------

void CFileManager::NewQueue()
{
    // The order is the same as in the destructor: the cache copy and the current job are let go
    // before the queue they belong to.
    ReleaseCacheCopy();
    m_current.reset();
    m_queue.reset();
    m_abortPending = false;
    // m_progress lives as long as the manager, so block sizes learned with the partition list stay
    // known from queue to queue.
    m_queue = std::make_unique<CJobQueue>(m_progress.get());
}

// Ends the queue for good, where NewQueue replaces it: m_queue stays null, which ProcessQueue and
// HandleError take as nothing to do. Any reference to the current job or a queued one is invalid
// after this call.
void CFileManager::ClearQueue()
{
    // Old listings are kept until the queue ends and are then freed by the timer. The clear after
    // the move leaves the vector in a known, empty state.
    m_spentFreer->Add(std::move(m_spentRecords));
    m_spentRecords.clear();
    ReleaseCacheCopy();
    m_current.reset();
    m_queue.reset();
    m_abortPending = false;
    m_listing = m_listed = 0;
    m_countingFiles = false;
}

namespace {
// The jobs whose request changes the records at once.
bool AppliesToPartition(int type)
{
    // Keep this list in step with the switch in ApplyJobsToPartitions. A type handled there but
    // not named here would change records without having the links looked up again.
    switch (type) {
    case JobDownload:
    case JobDelete:
    case JobErase:
    case JobSwap:
    case JobMove:
    case JobRename:
    case JobSetCategory: return true;
    default: return false;
    }
}
} // namespace

// Changes the records before the instrument is asked, so that the window shows the outcome at
// once. Under a lock UnlockQueue can take this back from the snapshots.
void CFileManager::ApplyJobsToPartitions(const CJobQueue& list)
{
    // A batch that changes no record (uploads, a whole backup's of near
    // 100,000 files) leaves every link where it was: finding them all again
    // would cost the window a tenth of a second for nothing.
    bool applied = false;
    for (size_t i = 0; i < list.GetCount(); ++i) {
        const CEntry& job = *list.GetAt(i);
        CPartition* rec = GetPartition(job.GetPartition());
        if (!rec)
            continue;
        applied = applied || AppliesToPartition(job.GetType());
        switch (job.GetType()) {
        case JobDownload: ApplyQueuedDownload(*rec, job); break;
        case JobDelete: rec->DeleteFileCounted(job.GetFileId(), uint32_t(BlocksOf(job))); break;
        // The blocks count as reclaimed from here on. OnEraseCompleted subtracts them from what
        // the instrument reports, or they would be counted twice.
        case JobErase: rec->ReclaimDeleted(uint32_t(BlocksOf(job))); break;
        // The cast relies on the type number alone: a job reporting JobSwap must be a CSwap. The
        // same holds for the casts below.
        case JobSwap: rec->SwapFiles(job.GetFileId(), static_cast<const CSwap&>(job).second); break;
        case JobMove: rec->MoveFile(job.GetFileId(), static_cast<const CMove&>(job).target); break;
        case JobRename: rec->RenameFile(job.GetFileId(), static_cast<const CRename&>(job).name); break;
        case JobSetCategory:
            rec->SetFileCategory(job.GetFileId(), static_cast<const CSetCategory&>(job).category);
            break;
        default: break;
        }
    }
    if (applied)
        ResolveLinks();
    // Does nothing under a lock; the changed flags stay set, and QueuePost reports them once the
    // lock is released.
    NotifyChangedPartitions();
}

// Empties `list` into the queue. Without append a new queue is made and started; with it the jobs
// only wait, as the running job's end takes the next one, or QueuePost starts the queue of a lock.
void CFileManager::AppendJobs(CJobQueue& list, bool append)
{
    if (!append)
        NewQueue();
    // The mark is only added, never taken away: one batch with downloads makes the whole queue
    // report StatusBusyDownloading.
    if (list.HasDownloads())
        m_queue->SetDownloads(true);
    // Each partition's jobs go into its bracket, before its closing state
    // job; a bracket still queued takes later jobs too. A run of one
    // partition's jobs goes in at once: a whole backup queues a job for each
    // of near 100,000 files, and a look through the queue for each took
    // seconds. A state or end job goes alone, as it may become the place of
    // the jobs after it.
    const auto isPlace = [](int type) {
        return type == Queue::JobPartState || type == Queue::JobPartStateAndFileList || type == Queue::JobEnd;
    };
    // From here on the jobs belong to this method, and the caller's list is empty.
    std::vector<JobPtr> jobs = list.TakeAll();
    std::vector<JobPtr> run;
    run.reserve(jobs.size());
    for (size_t i = 0; i < jobs.size();) {
        const int p = jobs[i]->GetPartition();
        run.clear();
        run.push_back(std::move(jobs[i++]));
        // Collects neighbours of the same partition up to a state or end job. Jobs for partitions
        // 1, 1, 2, 1 make three runs, so the order given by the caller is kept.
        while (!isPlace(run.front()->GetType()) && i < jobs.size() && jobs[i]->GetPartition() == p &&
               !isPlace(jobs[i]->GetType()))
            run.push_back(std::move(jobs[i++]));
        // Repeats until the run has found its place. With an empty queue and three deletes for
        // partition 2, the first pass finds neither a state nor an end job and adds begin and end;
        // the next puts a state job before the end; then the run goes in. The result is begin,
        // three deletes, state, end.
        while (!m_queue->InsertBeforePartState(run)) {
            JobPtr state = Job<CPartState>(PartId(p));
            if (m_queue->InsertBeforeEnd(state))
                continue;
            m_queue->PushBack(Job<CBegin>(PartId(p)));
            m_queue->PushBack(Job<CEnd>(PartId(p)));
        }
    }
    if (!append)
        ProcessQueue();
}

// The common end of the batch commands: a refused batch changes nothing and only returns its
// reason.
int CFileManager::Tail(CJobBatch& batch)
{
    if (batch.result != Success)
        return batch.result;
    // Has to come before AppendJobs, which takes the jobs out of batch.list and would leave
    // nothing here to apply.
    ApplyJobsToPartitions(batch.list);
    if (!batch.list.IsEmpty())
        AppendJobs(batch.list, batch.append);
    else if (!batch.append)
        m_listeners->Status(StatusReady, "Ready"); // the caller waits for an end
    return Success;
}

// Stricter than a batch: there is no joining a queue, so a lock refuses too. StartDirect would
// otherwise throw away the jobs collected under it.
int CFileManager::DirectAdmission() const
{
    return m_jobState != JobStateIdle || m_locked || Sealed() ? NotReady : Success;
}

// Queues the jobs just as given, without brackets and without touching the records. NewQueue drops
// whatever was queued, so DirectAdmission has to be asked first. The result says nothing about the
// jobs; their failures reach the listener.
int CFileManager::StartDirect(std::vector<JobPtr> jobs)
{
    NewQueue();
    for (JobPtr& j : jobs)
        m_queue->PushBack(std::move(j));
    ProcessQueue();
    return Success;
}

// The instrument finds a link by what lies at its place, or under its name,
// when it is asked; the records keep what it said then. Once files have come,
// gone or moved, every link is found again the same way, so that what the
// records say of it is what the instrument would say now.
//
// What a link finds depends only on the partition it points into: a record
// whose links were looked up after the last change of every partition they
// point into still says what a look now would (a bank replaced among 40,000
// programs looks up the links of its own files, not of them all). A record
// carries the round of its last look; a change of its links takes it away.
void CFileManager::ResolveLinks()
{
    using Pryd::Protocol::FileTransfer::DepByLocation;
    using Pryd::Protocol::FileTransfer::DepByName;
    using Pryd::Protocol::FileTransfer::DepMissing;
    using Pryd::Protocol::FileTransfer::DepResolved;
    // Partition 3 changes, and this is round 8: m_linkChanged[3] becomes 8. A file marked 7 with a
    // link into partition 3 is looked up again, as 8 > 7. A file marked 7 that points only into
    // partition 4, last changed in round 5, is skipped.
    const uint64_t round = ++m_linkRound;
    // The count decides which partitions a link may find anything in.
    const bool recounted = m_partCount != m_linkPartCount;
    m_linkPartCount = m_partCount;
    for (int p = 0; p < kPartitions; ++p) {
        // A missing record counts as generation 0, so freeing or creating a record can show as a
        // change too.
        const uint64_t generation = m_parts[p] ? m_parts[p]->GetGeneration() : 0;
        if (recounted || generation != m_linkGeneration[p])
            m_linkChanged[p] = round;
    }
    // True when the file's marks still hold. A mark of 0 means that no look counts for it, and one
    // changed target partition is enough to require a new look at all its links.
    const auto looked = [this](const CFile& file) {
        const uint64_t mark = file.GetLinksMark();
        if (mark == 0)
            return false;
        // A link outside the 32 partitions finds nothing, whatever changes.
        for (const SDepSpec& dep : file.GetDependencies())
            if (dep.partition >= 0 && dep.partition < kPartitions && m_linkChanged[dep.partition] > mark)
                return false;
        return true;
    };
    // Gives the status a link would get now. Only resolved and missing can turn into each other;
    // any other status is returned as it is.
    const auto statusNow = [this](const SDepSpec& dep) {
        if (dep.status != DepResolved && dep.status != DepMissing)
            return dep.status;
        // A missing link known by its hash alone has nothing to look for.
        if (dep.depType == DepByName && dep.name[0] == '\0')
            return dep.status;
        if (dep.depType != DepByName && dep.depType != DepByLocation)
            return dep.status;
        // The search runs on a copy, so the stored status stays available for the comparison.
        // Setting it to resolved makes the search start alike for links found and links missing
        // before.
        SDepSpec probe = dep;
        probe.status = DepResolved;
        return Util::CDepInfo::FindTarget(this, probe) ? int(DepResolved) : int(DepMissing);
    };
    for (uint32_t i = 0; i < m_partCount; ++i) {
        CPartition* rec = m_parts[i];
        if (!rec || !rec->GetFlag(PartFlagDependencies))
            continue;
        bool changed = false;
        for (auto it = rec->FilesBegin(); it != rec->FilesEnd(); ++it) {
            CFile& file = *it->second;
            if (file.GetDependencyState() != Kolm::Protocol::FileTransfer::DependenciesRead || looked(file))
                continue;
            const DepList& deps = file.GetDependencies();
            // The first pass only compares. The list is copied and written back just for a file
            // whose status really differs, which spares the copy for the others.
            bool differs = false;
            for (const SDepSpec& dep : deps)
                differs = differs || statusNow(dep) != dep.status;
            if (differs) {
                DepList now = deps;
                for (SDepSpec& dep : now)
                    dep.status = statusNow(dep);
                file.SetDependencies(std::move(now));
                changed = true;
            }
            // Must follow SetDependencies, as a change of the links takes the mark away. Files
            // without a difference are marked too, or they would be looked up again next time.
            file.SetLinksMark(round);
        }
        // Lets the next NotifyChangedPartitions report the new statuses; this is why ResolveLinks
        // is called before it.
        if (changed)
            rec->SetChanged(true);
    }
    // The statuses set above change no place and no name: what the links
    // found stays good until the next change after this.
    for (int p = 0; p < kPartitions; ++p)
        m_linkGeneration[p] = m_parts[p] ? m_parts[p]->GetGeneration() : 0;
}

// Must run while the record still holds its old files, so before ReplaceFiles. The marks are
// written through the listing's pointers into the files themselves, although the map is const.
void CFileManager::KeepLinkMarks(const CPartition& rec, const FileMap& listing)
{
    // A file listed again with the very links its record had, statuses and
    // all, says what they found at that record's last look: a refresh of
    // 40,000 programs looks up only the links that differ.
    if (!rec.GetFlag(PartFlagDependencies))
        return;
    // Walks both maps side by side, which relies on their common key order. With A and C held and
    // A, B, C listed, A is compared with A, B finds only C and stays unmarked, and C is compared
    // with C.
    auto held = rec.FilesBegin();
    for (const auto& entry : listing) {
        while (held != rec.FilesEnd() && held->first < entry.first)
            ++held;
        // The old records are used up: what is left of the listing is new and keeps no mark.
        if (held == rec.FilesEnd())
            return;
        // The loop above has ruled out a smaller held key, so the test that entry.first is not
        // smaller leaves only equal keys.
        const CFile& was = *held->second;
        CFile& now = *entry.second;
        if (!(entry.first < held->first) && was.GetLinksMark() != 0 &&
            was.GetDependencyState() == now.GetDependencyState() &&
            std::equal(was.GetDependencies().begin(), was.GetDependencies().end(), now.GetDependencies().begin(),
                       now.GetDependencies().end(), Util::CDepInfo::SameDependency))
            now.SetLinksMark(was.GetLinksMark());
    }
}

// Reports the records flagged as changed since their last report, with their full file lists.
void CFileManager::NotifyChangedPartitions()
{
    if (m_locked)
        return;
    for (uint32_t i = 0; i < m_partCount; ++i) {
        CPartition* rec = m_parts[i];
        if (rec && rec->IsChanged()) {
            // Each page takes its whole list at once; the window may repaint
            // between pages during a long turn.
            Util::CTurnPacer::Pace();
            // Cleared before the listener is called, so that a change made during the report sets
            // the flag again and is not lost.
            rec->SetChanged(false);
            m_listeners->PartitionUpdated(int(i), ResultDone, rec->GetInfo(), rec->GetFileMap(),
                                          "Partition cache update: Download", true);
        }
    }
}

// Reports one partition regardless of the changed flag and of a lock, and leaves the flag as it
// was.
void CFileManager::NotifyPartitionCacheUpdate(int partition)
{
    if (CPartition* rec = GetPartition(partition))
        m_listeners->PartitionUpdated(partition, ResultDone, rec->GetInfo(), rec->GetFileMap(),
                                      "Partition cache update: Download", true);
}

// Starts collecting commands without sending them, with a copy of each record to go back to.
// QueuePost sends what was collected, UnlockQueue discards it. Locks do not nest: a second call
// returns false.
bool CFileManager::LockQueue()
{
    if (m_locked || m_jobState != JobStateIdle)
        return false;
    // Set before the copies are made, so that the lock already holds while Pace lets the window
    // work.
    m_locked = true;
    // A whole instrument's copy takes a while: the window may repaint
    // between partitions, as nothing changes the records before the lock's
    // holder queues its commands.
    for (uint32_t i = 0; i < m_partCount; ++i) {
        Util::CTurnPacer::Pace();
        m_snapshots[i] = new CPartition(*m_parts[i]);
    }
    return true;
}

// Ends the lock by keeping the changes: the snapshots are dropped and the collected queue starts.
bool CFileManager::QueuePost()
{
    if (!m_locked || m_jobState != JobStateIdle)
        return false;
    // The rollback's copies of a whole instrument take a while to free: the
    // window may repaint between partitions, as the copies are never shown.
    for (auto& s : m_snapshots) {
        if (!s)
            continue;
        Util::CTurnPacer::Pace();
        delete s;
        s = nullptr;
    }
    // Must come before the two calls below, as NotifyChangedPartitions and ProcessQueue both
    // return at once under a lock.
    m_locked = false;
    NotifyChangedPartitions();
    if (m_queue)
        ProcessQueue();
    else
        m_listeners->Status(StatusReady, "Ready"); // nothing collected: the caller still waits for an end
    return true;
}

// Ends the lock by undoing the changes. If no lock is held, or a queue is at work, it asks that
// queue to stop instead and still returns true.
bool CFileManager::UnlockQueue()
{
    if (!m_locked || m_jobState != JobStateIdle) {
        // Takes effect only at the next ProcessQueue, so the job already sent to the instrument
        // runs to its end.
        m_abortPending = true;
        return true;
    }
    ClearQueue();
    for (uint32_t i = 0; i < m_partCount; ++i) {
        if (!m_snapshots[i])
            continue;
        // The snapshot itself becomes the record, so any CPartition pointer taken during the lock
        // is invalid from here on.
        delete m_parts[i];
        m_parts[i] = m_snapshots[i];
        m_snapshots[i] = nullptr;
        // The copy carries the flag it had at the time of the lock, so it is set here to have the
        // restored list reported.
        m_parts[i]->SetChanged(true);
    }
    m_locked = false;
    NotifyChangedPartitions();
    return true;
}

// The listener hears of the progress in any case, but its wish to cancel is ignored during a
// recovery, which has to close the open brackets.
bool CFileManager::CancelAsked(int type, const SProgressInfo& info)
{
    const int p = m_current ? m_current->GetPartition() : (m_queue ? m_queue->GetLastPartition() : -1);
    const bool cancel = m_listeners->Progress(p, type, info);
    // m_queue is tested again, since the listener may have ended the connection during the call.
    return cancel && !(m_queue && m_queue->IsRecovery());
}

// The step between two jobs, called at the start of a queue and after each successful job. It
// finishes the queue, stops it, or sends its next job.
void CFileManager::ProcessQueue()
{
    // A stop asked for by UnlockQueue. It goes to HandleError without a StatusStopped report.
    if (m_abortPending) {
        m_current.reset();
        m_abortPending = false;
        HandleError();
        return;
    }
    if (m_locked || !m_queue)
        return;
    bool cancel = false;
    // Between jobs the listener may cancel, also in a queue of transfers: a
    // cancel asked for after a file's last block stops the run before the
    // next file instead of being lost.
    if (m_queue->IsStarted()) {
        const SProgressInfo info = m_progress->GetQueueProgress(m_queue->GetLastPartition());
        cancel = m_listeners->Progress(m_queue->GetLastPartition(), CommandUnused12, info) && !m_queue->IsRecovery();
        if (!m_queue)
            return; // the listener ended the connection
    }
    // The finished job is released only now, so the progress report above still runs while it
    // exists.
    m_current.reset();
    if (cancel) {
        m_lastError = "Operation was cancelled by user";
        ReportStop(kStoppedCancelledText);
        HandleError();
        return;
    }
    if (m_queue->IsEmpty()) {
        m_transfersTotal = m_transfersDone = 0;
        m_transferMayHaveLanded = false;
        // With the state idle, commands given from the reports below are no longer taken as
        // joining this queue because of a busy state.
        m_jobState = JobStateIdle;
        if (m_queue->IsStarted()) {
            SProgressInfo done;
            done.jobPercent = 100.0;
            done.queuePercent = 100.0;
            done.rate = DBL_MAX;
            m_listeners->Progress(m_queue->GetLastPartition(), CommandUnused12, done);
        }
        // From here the order counts: the queue is gone, the links are found again, the changed
        // lists go out, and Ready comes last, so whoever waits for Ready sees finished records.
        ClearQueue();
        ResolveLinks();
        NotifyChangedPartitions();
        m_listeners->Status(StatusReady, "Ready");
        return;
    }
    if (!m_queue->IsStarted()) {
        m_transfersTotal = m_transfersDone = 0;
        m_transferMayHaveLanded = false;
        // Counted before the first job is taken out, while the queue is still complete.
        for (size_t i = 0; i < m_queue->GetCount(); ++i)
            m_transfersTotal += IsTransfer(m_queue->GetAt(i)->GetType()) ? 1 : 0;
        m_listeners->Status(m_queue->HasDownloads() ? StatusBusyDownloading : StatusBusy, "Busy");
    }
    if (!m_queue || m_queue->IsEmpty())
        return; // the Busy report changed the queue
    m_current = m_queue->PopFront();
    Issue();
}

// Treats a request the handler did not accept like one that failed. OnError drops the current job
// and may already start a recovery, so Issue has to return right after this call without touching
// `job` again.
void CFileManager::Refused(const char* format, int result)
{
    const wxString text = wxString::Format(format, CFileTransfer::ResultText(result));
    OnError(text, text);
}

// Turns the current job into a request. Some jobs are answered on the spot, without the
// instrument, and then the next job may already have been issued before this method returns.
void CFileManager::Issue()
{
    CEntry& job = *m_current;
    const SFileId id = job.GetFileId();
    const int p = job.GetPartition();
    CPartition* rec = GetPartition(p);
    int r = 0;
    // The job state goes first: the handler reports some starts from inside
    // the request.
    switch (job.GetType()) {
    case JobBegin:
        m_jobState = JobStateBegin;
        // Only the outermost bracket goes to the instrument. With the count at 0 BeginAsync is
        // sent; with the count at 1 the begin is completed here and just raises the count to 2.
        if (rec && rec->GetOpenBeginCount() == 0) {
            if ((r = m_ft->BeginAsync(uint32_t(p))) != 0)
                return Refused("Unable to execute Begin: %s", r);
        } else {
            OnBeginSent(0, p, wxEmptyString);
        }
        return;
    case JobEnd:
        m_jobState = JobStateEnd;
        // The counterpart of begin: with the count at 2 the end only lowers it to 1, and at 1
        // EndAsync is sent.
        if (rec && rec->GetOpenBeginCount() == 1) {
            if ((r = m_ft->EndAsync(p)) != 0)
                return Refused("Unable to execute End: %s", r);
        } else {
            OnEndSent(0, p, wxEmptyString);
        }
        return;
    case JobPartState:
        // A plain state request is enough only while the file list is current. After a format or a
        // focus request the list is marked stale, and the job falls through to the full listing.
        if (!rec || !rec->IsFileListStale()) {
            m_jobState = JobStatePartState;
            if ((r = m_ft->GetPartStateAsync(p)) != 0)
                return Refused("Unable to execute PartStateOnly: %s", r);
            return;
        }
        [[fallthrough]];
    case JobPartStateAndFileList:
        m_jobState = JobStatePartStateAndList;
        if ((r = m_ft->GetPartStateAndFileListAsync(p)) != 0)
            return Refused("Unable to execute PartStateAndFileList: %s", r);
        return;
    case JobDelete:
        m_jobState = JobStateDelete;
        if ((r = m_ft->DeleteAsync(id)) != 0)
            return Refused("Unable to execute Delete: %s", r);
        return;
    case JobConvert:
        m_jobState = JobStateConvert;
        if ((r = m_ft->ConvertAsync(id)) != 0)
            return Refused("Unable to execute Convert: %s", r);
        return;
    case JobErase:
        m_jobState = JobStateErase;
        if ((r = m_ft->EraseAsync(p, uint32_t(BlocksOf(job)))) != 0)
            return Refused("Unable to execute Erase: %s", r);
        return;
    case JobFormat:
        m_jobState = JobStateFormat;
        if ((r = m_ft->FormatAsync(p)) != 0)
            return Refused("Unable to execute Format: %s", r);
        return;
    case JobSwap:
        m_jobState = JobStateSwap;
        if ((r = m_ft->SwapAsync(id, static_cast<CSwap&>(job).second)) != 0)
            return Refused("Unable to execute Swap: %s", r);
        return;
    case JobMove:
        m_jobState = JobStateMove;
        if ((r = m_ft->MoveAsync(id, static_cast<CMove&>(job).target)) != 0)
            return Refused("Unable to execute Move: %s", r);
        return;
    case JobRename:
        m_jobState = JobStateRename;
        if ((r = m_ft->RenameAsync(id, static_cast<CRename&>(job).name)) != 0)
            return Refused("Unable to execute Rename: %s", r);
        return;
    case JobGetDependency:
        m_jobState = JobStateGetDependency;
        if ((r = m_ft->GetDependencyAsync(id)) != 0)
            return Refused("Unable to execute GetDependency: %s", r);
        return;
    case JobSetDependency:
        m_jobState = JobStateSetDependency;
        if ((r = m_ft->SetDependencyAsync(id, static_cast<CSetDependency&>(job).dependencies)) != 0)
            return Refused("Unable to execute SetDependency: %s", r);
        return;
    case JobInvalidateEnable:
        m_jobState = JobStateInvalidate;
        if ((r = m_ft->InvalidateEnableAsync(p, static_cast<CInvalidateEnable&>(job).enable ? 1 : 0)) != 0)
            return Refused("Unable to execute InvalidateEnable: %s", r);
        return;
    case JobSetFocus:
        m_jobState = JobStateSetFocus;
        if ((r = m_ft->SetFocusAsync(id)) != 0)
            return Refused("Unable to execute SetFocus: %s", r);
        return;
    case JobGetFocus:
        m_jobState = JobStateGetFocus;
        if ((r = m_ft->GetFocusAsync(p)) != 0)
            return Refused("Unable to execute GetFocus: %s", r);
        return;
    case JobSetCategory:
        m_jobState = JobStateSetCategory;
        if ((r = m_ft->SetCategoryAsync(id, static_cast<CSetCategory&>(job).category)) != 0)
            return Refused("Unable to execute SetCategory: %s", r);
        return;
    case JobFileInfo:
        m_jobState = JobStateFileInfo;
        if ((r = m_ft->GetFileInfoAsync(id)) != 0)
            return Refused("Unable to execute GetFileInfo: %s", r);
        return;
    case JobDownload: return IssueDownload();
    case JobUploadTempFile:
    case JobUploadStream: return IssueUpload();
    case JobCopy:
        m_jobState = JobStateCopy;
        if ((r = m_ft->CopyAsync(id, static_cast<CCopy&>(job).target)) != 0)
            return Refused("Unable to execute Copy: %s", r);
        return;
    default: {
        // An unknown job type stops the queue like a refused request instead of being skipped.
        const wxString text = wxString::Format("Unable to execute job of type %d", job.GetType());
        OnError(text, text);
        return;
    }
    }
}

// Cleans up after a failure in up to two attempts. The first recovery (depth 1) lists the
// uncertain partitions and closes their brackets; if it fails, the second (depth 2) only closes
// open brackets; if that fails too, StatusRecoveryFailed asks for the cable to be re-connected.
void CFileManager::HandleError()
{
    if (!m_queue) {
        m_current.reset();
        return;
    }
    // Both values have to be read before ClearQueue deletes the queue that holds them.
    const bool recovery = m_queue->IsRecovery();
    const int depth = m_queue->GetRecoveryDepth();
    ClearQueue();
    if (recovery && depth >= 2) {
        ForgetUnconfirmedDownloads(0);
        wxString text = "Unable to handle error";
        if (!m_lastError.empty())
            text += " (" + m_lastError + ")";
        text += ".\n\nPlease re-connect the USB-cable and try again.";
        m_listeners->Status(StatusRecoveryFailed, text);
        return;
    }
    // On a closed connection no request can be sent, so no recovery is built.
    if (m_ft->GetState() == CFileTransfer::StateClosed)
        return;
    // A failure the instrument reported has been told: a later unplug cuts
    // off no transfer.
    m_transfersTotal = m_transfersDone = 0;
    m_transferMayHaveLanded = false;
    const int next = depth + 1;
    // Only a recovery below the second takes a listing, of the partitions
    // whose state is known and whose records are uncertain.
    uint32_t relisted = 0;
    // Builds one bit per partition: partitions 1 and 4 give 0x12. Partitions whose bit is set will
    // be listed again, which ForgetUnconfirmedDownloads is told.
    for (uint32_t i = 0; i < m_partCount && next < 2; ++i)
        if (m_parts[i] && m_parts[i]->IsStateValid() &&
            (m_parts[i]->GetOpenBeginCount() > 0 || !m_parts[i]->IsInSync()))
            relisted |= 1u << i;
    ForgetUnconfirmedDownloads(relisted);
    // Partitions with an open bracket come first, in descending order, then those merely out of
    // sync. With 1 and 4 open and 2 out of sync the order is 4, 1, 2.
    std::vector<int> order;
    for (uint32_t i = 0; i < m_partCount; ++i)
        if (m_parts[i] && m_parts[i]->GetOpenBeginCount() > 0)
            order.insert(order.begin(), int(i));
    for (uint32_t i = 0; i < m_partCount; ++i)
        if (m_parts[i] && m_parts[i]->GetOpenBeginCount() == 0 && !m_parts[i]->IsInSync())
            order.push_back(int(i));
    for (int p : order) {
        if (!m_queue)
            m_queue = std::make_unique<CJobQueue>(m_progress.get());
        CPartition* rec = m_parts[p];
        const bool open = rec->GetOpenBeginCount() > 0;
        bool begun = false;
        if (next < 2) {
            if (rec->IsStateValid()) {
                // A partition without an open bracket gets its own begin for the listing; `begun`
                // sees to the matching end below.
                if (!open) {
                    m_queue->PushBack(Job<CBegin>(PartId(p)));
                    begun = true;
                }
                m_queue->PushBack(Job<CPartStateAndFileList>(PartId(p)));
            } else if (!open) {
                continue;
            } else {
                // The bracket is open but the state is unknown, so no listing is asked for. The
                // listener is told, and the end job is still queued to close the bracket.
                m_lastError = wxString::Format("Unable to synchronize %s partition. Please re-connect USB cable.",
                                               rec->GetName());
                m_listeners->Status(StatusRecoveryFailed, m_lastError);
                // The listener may have ended the connection during the report, and the queue with
                // it.
                if (!m_queue)
                    return;
            }
        }
        if (open || begun)
            m_queue->PushBack(Job<CEnd>(PartId(p)));
    }
    if (!m_queue)
        return;
    // Must be set before ProcessQueue: it turns off cancelling and keeps failures of this queue
    // from being reported as a new stop.
    m_queue->SetRecovery(next);
    // Frees the handler from the failed request, as it takes no new one before that.
    m_ft->AbortRequest();
    ProcessQueue();
}

// --- replies -------------------------------------------------------------------

bool CFileManager::Awaits(int state, int jobType) const
{
    // Guards the replies: one that comes late, or after its job was dropped, fits either not the
    // state or not the current job and is ignored.
    return m_jobState == state && m_current && m_current->GetType() == jobType;
}

CPartition* CFileManager::CurrentRecord() const
{
    if (!m_current)
        return nullptr;
    const int p = m_current->GetPartition();
    return p >= 0 && p < kPartitions ? m_parts[p] : nullptr;
}

void CFileManager::CompleteFileJob(int status, int type, const SFileId& id, const wxString& text, const wxString& extra)
{
    CompleteFileJobAs(ResultClassOfStatus(status), type, id, text, extra);
}

// The listener is told before the job is finished, so the result of one job arrives before the
// next is sent.
void CFileManager::CompleteFileJobAs(int cls, int type, const SFileId& id, const wxString& text, const wxString& extra)
{
    const wxString message = ResultText(type, cls, text);
    m_listeners->FileResult(type, cls, id, message, extra);
    FinishJob(cls, message);
}

// Here the listener gets the text made by ResultText, while FinishJob gets `text` as it came; that
// is what a stop then shows.
void CFileManager::CompletePartJob(int status, int type, const wxString& text, const wxString& extra)
{
    const int cls = ResultClassOfStatus(status);
    const wxString message = ResultText(type, cls, text);
    m_listeners->PartitionResult(type, cls, m_current ? m_current->GetPartition() : -1, message, extra);
    FinishJob(cls, text);
}

// The single way out for a job with a reply. Success applies the result and goes on; a cancel or
// an error stops the queue and goes to HandleError. During a recovery the stop is not reported,
// since the user has already been told of the first failure.
void CFileManager::FinishJob(int cls, const wxString& text)
{
    if (!m_current)
        return; // the listener ended the connection meanwhile
    const bool recovery = m_queue && m_queue->IsRecovery();
    if (cls == ResultDone) {
        m_transfersDone += IsTransfer(m_current->GetType()) ? 1 : 0;
        // Must come before ProcessQueue, which releases the job passed here.
        ApplyJobResult(*m_current);
        ProcessQueue();
        return;
    }
    if (cls == ResultCancelled) {
        // A cancel ends the operation like a cancel between jobs does, so
        // the caller learns that it stopped.
        if (!recovery) {
            m_lastError = "Operation was cancelled by user";
            ReportStop(kStoppedCancelledText);
        }
    } else if (!recovery) {
        m_lastError = text;
        ReportStop(text);
    }
    HandleError();
}

// While the listener hears of the stop, m_sealed makes batches and direct commands come back as
// NotReady, as the queue they would join is about to be dropped. It is a counter so that a report
// inside a report does not lift the seal too early.
void CFileManager::ReportStop(const wxString& text)
{
    ++m_sealed;
    m_listeners->Status(StatusStopped, text);
    --m_sealed;
}

// Like OnError but without resetting the handler or ending a connection phase, for failures
// learned from a reply. errorText is kept for the text of a failed recovery.
void CFileManager::ReportError(const wxString& statusText, const wxString& errorText)
{
    if (!(m_queue && m_queue->IsRecovery())) {
        m_lastError = errorText;
        ReportStop(statusText);
    }
    HandleError();
}

// Runs only for jobs that succeeded and brings the record up to date, or queues the request that
// will. Jobs applied when they were queued need nothing more here, apart from a download.
void CFileManager::ApplyJobResult(CEntry& job)
{
    CPartition* rec = GetPartition(job.GetPartition());
    if (!rec)
        return;
    switch (job.GetType()) {
    case JobDownload: ApplyDownloadResult(*rec, job); break;
    // Pushed to the front so that the converted file is read again before any later job deals with
    // it.
    case JobConvert: m_queue->PushFront(Job<CFileInfo>(job.GetFileId())); break;
    case JobFormat:
    // The stale mark turns the bracket's closing state job into a full listing, see Issue.
    case JobGetFocus: rec->MarkFileListStale(); break;
    case JobGetDependency: {
        auto& get = static_cast<CGetDependency&>(job);
        rec->SetFileDependencies(job.GetFileId(), get.state, get.dependencies);
        break;
    }
    case JobSetDependency:
        rec->SetFileDependencies(job.GetFileId(), 0, static_cast<CSetDependency&>(job).dependencies);
        m_queue->PushFront(Job<CFileInfo>(job.GetFileId()));
        break;
    case JobFileInfo: {
        auto& info = static_cast<CFileInfo&>(job);
        CFile copy(info.file);
        // The file's place is taken from the job that asked, not from the reply.
        copy.SetFileId(job.GetFileId());
        copy.SetPartition(job.GetPartition());
        rec->ReplaceFile(copy, info.found);
        if (info.found && uint32_t(info.file.GetSize()) > kLargeFile && info.file.GetSize() > 0)
            NotifyPartitionCacheUpdate(job.GetPartition());
        break;
    }
    case JobCopy: {
        // The copy's target is read before the partition's closing state job, and so still inside
        // the bracket, but after the jobs already waiting there.
        JobPtr info = Job<CFileInfo>(static_cast<CCopy&>(job).target);
        m_queue->InsertBeforePartState(info);
        break;
    }
    default: break;
    }
}

void CFileManager::OnDeleteStarted()
{
    if (m_current && m_current->GetType() == JobDelete)
        m_listeners->Command(m_current->GetPartition(), CommandDelete, "Deleting...");
}

void CFileManager::OnDeleteCompleted(int result, const wxString& message)
{
    if (Awaits(JobStateDelete, Queue::JobDelete))
        CompletePartJob(result, CommandDelete, message, wxEmptyString);
}

void CFileManager::OnConvertStarted()
{
    if (m_current && m_current->GetType() == Queue::JobConvert)
        m_listeners->Command(m_current->GetPartition(), CommandConvert, "Converting...");
}

void CFileManager::OnConvertCompleted(int result, const SFileId& id, const wxString& message)
{
    if (Awaits(JobStateConvert, Queue::JobConvert))
        CompleteFileJob(result, CommandConvert, id, message, wxEmptyString);
}

void CFileManager::OnEraseStarted()
{
    if (!m_current)
        return;
    // The handler reports cleaning and formatting through the same call; the type of the current
    // job tells them apart.
    if (m_current->GetType() == Queue::JobFormat)
        m_listeners->Command(m_current->GetPartition(), CommandFormat, "Formatting...");
    else if (m_current->GetType() == Queue::JobErase)
        m_listeners->Command(m_current->GetPartition(), CommandClean, "Cleaning...");
}

// The return value goes back to the handler: 1 asks it to cancel, 0 to go on.
int CFileManager::OnEraseProgress(double percent, double rate)
{
    if (!m_current || (m_current->GetType() != Queue::JobErase && m_current->GetType() != Queue::JobFormat))
        return 0;
    const SProgressInfo info = m_progress->GetProgress(*m_current, percent, rate);
    return CancelAsked(CommandClean, info) ? 1 : 0;
}

void CFileManager::OnEraseCompleted(int result, uint32_t, uint32_t done, double, const wxString& message)
{
    if (Awaits(JobStateErase, Queue::JobErase)) {
        // A queued clean's own blocks were reclaimed in the record when it
        // was queued; only what the instrument cleaned beyond them is new.
        const auto* erase = static_cast<const CErase*>(m_current.get());
        // Example: the job asked for 4 blocks, reclaimed ahead, and the instrument cleaned 10, so
        // n is 6. A queued clean of 4 is removed, leaving 2; the next one of 5 shrinks to 3,
        // leaving 0.
        int64_t n = int64_t(done) - (erase->reclaimedAhead ? BlocksOf(*m_current) : 0);
        const int p = m_current->GetPartition();
        if (result == 0 && n > 0) {
            // Later cleans of this partition have lost their work in part or whole. `i` is not
            // advanced after a removal, because the next job moves into the free place.
            for (size_t i = 0; m_queue && i < m_queue->GetCount() && n > 0;) {
                CEntry* job = m_queue->GetAt(i);
                if (job->GetType() != Queue::JobErase || job->GetPartition() != p) {
                    ++i;
                    continue;
                }
                auto* sized = dynamic_cast<CBlockBase*>(job);
                const int64_t m = std::min<int64_t>(n, sized->GetBlocks());
                if (m == sized->GetBlocks()) {
                    m_queue->Remove(job);
                } else {
                    sized->SetBlocks(int32_t(sized->GetBlocks() - m));
                    // Takes the blocks that will not be cleaned any more out of the expected
                    // progress as well.
                    m_progress->ReduceErase(p, int32_t(m));
                    ++i;
                }
                n -= m;
            }
            // Blocks no queued clean accounts for are new to the record and are reclaimed in it
            // now.
            if (n > 0)
                if (CPartition* rec = CurrentRecord())
                    rec->ReclaimDeletedQuiet(uint32_t(n));
        }
        CompletePartJob(result, CommandClean, message, wxEmptyString);
    } else if (Awaits(JobStateFormat, Queue::JobFormat)) {
        CompletePartJob(result, CommandFormat, message, wxEmptyString);
    }
}

void CFileManager::OnResetSent(int result, const wxString&)
{
    if (m_jobState != JobStateReset)
        return;
    if (result != 0) {
        const wxString text = "Unable to initialize protocol. Please re-connect instrument and try again.";
        ReportError(text, text);
    }
    // Changed before the request, so that a list reported from inside the call is accepted by
    // OnPartitionListCompleted.
    m_jobState = JobStatePartitionList;
    const int r = m_ft->GetPartitionListAsync();
    if (r != 0) {
        m_jobState = JobStateIdle;
        wxString text = wxString::Format("Unable to execute GetPartitionListAsync: %s", CFileTransfer::ResultText(r));
        ReportError(text, text);
        text = wxString::Format("Unable to execute GetPartitionListAsync: %s", Kolm::FileManager::ErrorText(4));
        ReportError(text, text);
        // The caller waits for the list: it ends here, empty.
        m_partCount = 0;
        if (m_hook)
            m_hook->OnPartitionListReady();
    }
}

void CFileManager::OnContentVersion(uint32_t version)
{
    if (m_jobState != JobStateContentVersion)
        return;
    // Idle before the hook is called, so that the hook can give the next command right away.
    m_jobState = JobStateIdle;
    if (m_hook)
        m_hook->OnContentVersion(int(version));
}

void CFileManager::OnBeginSent(int result, int, const wxString& message)
{
    if (!Awaits(JobStateBegin, Queue::JobBegin))
        return;
    CPartition* rec = CurrentRecord();
    // The count follows only what the instrument confirmed; HandleError uses it to find the
    // brackets to close. It must be changed before CompletePartJob, which may issue the next job,
    // and Issue reads the count.
    if (result == 0 && rec)
        rec->SetOpenBeginCount(rec->GetOpenBeginCount() + 1);
    else if (result != 0)
        m_jobState = JobStateBracketFailed;
    CompletePartJob(result, CommandBegin, message, wxEmptyString);
}

void CFileManager::OnEndSent(int result, int, const wxString& message)
{
    if (!Awaits(JobStateEnd, Queue::JobEnd))
        return;
    CPartition* rec = CurrentRecord();
    // A failed end leaves the count as it is, so the recovery sends the end again. The test for
    // more than 0 covers an end without an open bracket, which Issue completes without a request.
    if (result == 0 && rec && rec->GetOpenBeginCount() > 0)
        rec->SetOpenBeginCount(rec->GetOpenBeginCount() - 1);
    else if (result != 0)
        m_jobState = JobStateBracketFailed;
    CompletePartJob(result, CommandEnd, message, wxEmptyString);
}

void CFileManager::OnMoveCompleted(int result, const SFileId& target, const wxString& message)
{
    if (Awaits(JobStateMove, Queue::JobMove))
        CompleteFileJob(result, CommandMove, target, message, wxEmptyString);
}

void CFileManager::OnRenameCompleted(int result, const SFileId& id, const wxString& message)
{
    if (Awaits(JobStateRename, Queue::JobRename))
        CompleteFileJob(result, CommandRename, id, message, wxEmptyString);
}

void CFileManager::OnSwapCompleted(int result, const wxString& message)
{
    if (!Awaits(JobStateSwap, Queue::JobSwap))
        return;
    const int cls = ResultClassOfStatus(result);
    const wxString text = ResultText(CommandSwap, cls, message);
    // The reply names no file, so the swap's second place is taken from the job for the report.
    m_listeners->FileResult(CommandSwap, cls, static_cast<CSwap&>(*m_current).second, text, wxEmptyString);
    FinishJob(cls, text);
}

void CFileManager::OnCopyCompleted(int result, const SFileId& target, const wxString& message)
{
    if (Awaits(JobStateCopy, Queue::JobCopy))
        CompleteFileJob(result, CommandCopy, target, message, wxEmptyString);
}

void CFileManager::OnPartitionListCompleted(int result,
                                            const SPartInfo (&records)[Kolm::Protocol::FileTransfer::kPartitionCount],
                                            int count, const wxString&)
{
    if (m_jobState != JobStatePartitionList)
        return;
    m_jobState = JobStateIdle;
    // Set to 0 first, so that after a failure the hook below finds an empty list. The hook is
    // called in both cases, as the caller waits for it.
    m_partCount = 0;
    if (result != 0) {
        const wxString text = wxString::Format("PartitionList failed: %d", result);
        ReportError(text, text);
    } else {
        // The records hold 32 partitions; a longer list is cut.
        m_partCount = uint32_t(std::max(0, std::min(count, int(kPartitions))));
        // The limits above turn a count of 40 into 32 and one of -1 into 0, which keeps the index
        // within both arrays.
        for (uint32_t i = 0; i < m_partCount; ++i) {
            m_progress->SetBlockSize(int(i), int32_t(records[i].eraseUnitSize));
            m_parts[i]->SetInfo(records[i]);
        }
    }
    if (m_hook)
        m_hook->OnPartitionListReady();
}

void CFileManager::OnPartitionState(int result, const FileMap& files, const SPartInfo& record, const wxString& message)
{
    // Accepts two job types where Awaits takes one, because Issue also asks for a listing on
    // behalf of a state job whose file list is stale.
    if (!(m_jobState == JobStatePartStateAndList && m_current &&
          (m_current->GetType() == Queue::JobPartStateAndFileList || m_current->GetType() == Queue::JobPartState)))
        return;
    CPartition* rec = CurrentRecord();
    const int cls = ResultClassOfStatus(result);
    if (rec) {
        if (result == 0) {
            rec->SetStateValid(true);
            rec->SetInfo(record);
            // The handler's own listing is taken over, not copied.
            if (m_ft && &files == &m_ft->GetFileList()) {
                // Has to come before the next line, which replaces the old files it compares with.
                // `files` is the handler's own list and must not be read once TakeFileList has
                // moved it out.
                KeepLinkMarks(*rec, files);
                // The replaced files are set aside in m_spentRecords, as freeing a large listing
                // here would hold up the window.
                FileMap held = rec->ReplaceFiles(m_ft->TakeFileList());
                if (!held.empty())
                    m_spentRecords.push_back(std::move(held));
            } else {
                rec->ReplaceFiles(files);
            }
            rec->SetInSync(true);
            rec->ClearFileListStale();
            // Notes a partition as listed only if it was asked for: with m_listing 0x06, partition
            // 2 sets 0x04 and partition 3 sets nothing.
            m_listed |= m_listing & (1u << m_current->GetPartition());
        } else {
            // A failed listing leaves a partial list: keep what the record
            // held, and let the recovery read it again.
            rec->SetStateValid(false);
            rec->SetInSync(false);
        }
        m_listeners->PartitionUpdated(m_current->GetPartition(), cls, rec->GetInfo(), rec->GetFileMap(), message,
                                      false);
    }
    FinishJob(cls, message);
}

void CFileManager::OnPartitionState(int result, const SPartInfo& record, const wxString& message)
{
    if (!Awaits(JobStatePartState, Queue::JobPartState))
        return;
    CPartition* rec = CurrentRecord();
    const int cls = ResultClassOfStatus(result);
    if (m_countingFiles) {
        // Only the count is taken: the record, with the files it lists,
        // changes when its own listing comes.
        if (cls == ResultDone)
            m_expectedFiles[m_current->GetPartition()] =
                int64_t(record.state[Kolm::Protocol::FileTransfer::StateFileCount]);
    } else if (rec) {
        // A failure only makes the state invalid; the info and files held before stay in the
        // record and are reported with it.
        rec->SetStateValid(cls == ResultDone);
        if (cls == ResultDone) {
            rec->SetInfo(record);
            rec->SetInSync(true);
        }
        m_listeners->PartitionUpdated(m_current->GetPartition(), cls, rec->GetInfo(), rec->GetFileMap(), message,
                                      false);
    }
    FinishJob(cls, message);
}

void CFileManager::OnFileInfoCompleted(int status, CFile* file, const wxString& message)
{
    if (!Awaits(JobStateFileInfo, Queue::JobFileInfo))
        return;
    auto& job = static_cast<CFileInfo&>(*m_current);
    // The reply is stored in the job, from where ApplyJobResult takes it after FinishJob has found
    // the job successful.
    if (file)
        job.file = *file;
    // With status 5 the file counts as not found, even if the handler passed one along.
    job.found = file != nullptr && status != 5;
    FinishJob(ResultClassOfStatus(status), message);
}

void CFileManager::OnGetDependency(int result, const SFileId& id, const DepList& list, const wxString& message)
{
    if (!Awaits(JobStateGetDependency, Queue::JobGetDependency))
        return;
    auto& job = static_cast<CGetDependency&>(*m_current);
    job.state = result == 0 ? 0 : 2;
    job.dependencies = list;
    // Done here as well as in ApplyJobResult, because that one runs only on success, and the
    // record must also learn of a failed read (state 2).
    if (CPartition* rec = CurrentRecord())
        rec->SetFileDependencies(job.GetFileId(), job.state, list);
    CompleteFileJob(result, CommandGetDependency, id, message, wxEmptyString);
}

void CFileManager::OnSetDependency(int result, const SFileId& id, const wxString& message)
{
    if (Awaits(JobStateSetDependency, Queue::JobSetDependency))
        CompleteFileJob(result, CommandSetDependency, id, message, wxEmptyString);
}

void CFileManager::EndListPhase()
{
    // A connection phase without a reply ends with the completion its caller
    // waits for.
    if (m_jobState == JobStateReset || m_jobState == JobStatePartitionList) {
        // Idle with no partitions before the hook is called, so that it sees the phase as ended.
        m_jobState = JobStateIdle;
        m_partCount = 0;
        if (m_hook)
            m_hook->OnPartitionListReady();
    } else if (m_jobState == JobStateContentVersion) {
        m_jobState = JobStateIdle;
        m_listeners->Status(StatusReady, "Ready");
    }
}

// For errors without a regular reply, and for refused requests. Outside a connection phase it ends
// in HandleError like a failed job.
void CFileManager::OnError(const wxString& text, const wxString& detail)
{
    // The handler answers "Busy" to everything until it is reset.
    m_ft->AbortRequest();
    // Kept from before the report: the listener may start or end something during ReportStop, and
    // then the new state must not be ended here.
    const int phase = m_jobState;
    if (!(m_queue && m_queue->IsRecovery())) {
        m_lastError = detail;
        ReportStop(text);
    }
    if (phase == JobStateReset || phase == JobStatePartitionList || phase == JobStateContentVersion) {
        if (m_jobState == phase)
            EndListPhase();
        return;
    }
    HandleError();
}

void CFileManager::OnResetProgress()
{
    m_progress->ResetRates();
}

// Empty when there were no transfers or all are done. With 2 of 5 done it gives "2 of 5", or "2 or
// 3 of 5" when the last file may have arrived without a confirmation.
wxString CFileManager::TransfersDoneText(const wxString& lead) const
{
    if (m_transfersTotal == 0 || m_transfersDone >= m_transfersTotal)
        return wxString();
    if (m_transferMayHaveLanded)
        return lead +
            wxString::Format(" %d or %d of %d files were transferred.", m_transfersDone, m_transfersDone + 1,
                             m_transfersTotal);
    return lead + wxString::Format(" %d of %d files were transferred.", m_transfersDone, m_transfersTotal);
}

wxString CFileManager::GetCutTransfersText() const
{
    return TransfersDoneText("Instrument disconnected.");
}

wxString CFileManager::GetCancelledTransfersText() const
{
    return TransfersDoneText(wxString(kStoppedCancelledText) + ".");
}

// No recovery here: jobs and records are dropped, and GetPartition returns null until
// SendResetAsync makes new ones. The transfer counters are kept, as GetCutTransfersText needs them
// afterwards.
void CFileManager::OnDisconnected()
{
    ReleaseCacheCopy();
    m_abortPending = false;
    // Has to be worked out before m_current is released. Only a download cut off while closing
    // leaves it open whether the file arrived.
    m_transferMayHaveLanded = m_current && m_current->GetType() == JobDownload && m_ft->WasCutWhileClosing();
    m_current.reset();
    m_queue.reset();
    FreePartitions();
    m_jobState = JobStateNotStarted;
    m_listeners->Status(StatusDisconnected, "Instrument disconnected.");
}

void CFileManager::OnInvalidateEnable(bool failed, int)
{
    if (!Awaits(JobStateInvalidate, Queue::JobInvalidateEnable))
        return;
    if (failed) {
        const wxString text = wxString::Format("Unable to send InvalidateEnable: %d", 1);
        OnError(text, text);
        return;
    }
    // Finishes without a result report to the listener; only the record learns of the new setting.
    if (CPartition* rec = CurrentRecord())
        rec->SetInvalidationEnabled(static_cast<CInvalidateEnable&>(*m_current).enable);
    FinishJob(ResultDone, "Success");
}

void CFileManager::OnInvalidatePartition(int partition)
{
    if (m_hook)
        m_hook->InvalidatePartition(partition);
}

// The bank is dropped: the hook is told that the whole partition is out of date.
void CFileManager::OnInvalidateBank(int partition, int)
{
    if (m_hook)
        m_hook->InvalidatePartition(partition);
}

void CFileManager::OnInvalidateFile(int partition, int bank, int location)
{
    if (m_hook)
        m_hook->InvalidateFile(SFileId(partition, bank, location));
}

void CFileManager::OnSetFocusCompleted(int result, const wxString& message)
{
    if (Awaits(JobStateSetFocus, Queue::JobSetFocus))
        CompletePartJob(result, CommandSelect, message, wxEmptyString);
}

void CFileManager::OnSetCategoryCompleted(int result, const wxString& message)
{
    if (Awaits(JobStateSetCategory, Queue::JobSetCategory))
        CompletePartJob(result, CommandSetCategory, message, wxEmptyString);
}

// The file that has the focus is not passed on from here. On success ApplyJobResult marks the file
// list stale, so the partition's next state job reads the whole listing.
void CFileManager::OnGetFocusCompleted(int result, const SFileId&, const wxString& message)
{
    if (Awaits(JobStateGetFocus, Queue::JobGetFocus))
        CompletePartJob(result, CommandGetSelected, message, wxEmptyString);
}

} // namespace Kolm::FileManager
