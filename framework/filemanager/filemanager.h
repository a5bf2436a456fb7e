#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "framework/filemanager/cachecopy.h"
#include "framework/filemodel/commandex.h"
#include "framework/filemanager/listenerfanout.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemanager/queue/jobqueue.h"
#include "framework/filemanager/queue/progress.h"
#include "framework/protocol/filetransfer/ifiletransfer.h"

namespace Pryd::Port {
class CPortBase;
}
namespace Kolm::Protocol::FileTransfer {
class CFileTransfer;
}

namespace Kolm::FileManager {

namespace Queue {
class CUploadTempFile;
}
class CFileCache;
class CPartition;
class Hack_IFileManager;
class IQuestion;
namespace Util {
class CFileCheck;
}

// What the creator passes; copied at construction.
struct SFileManagerOptions
{
    bool uniqueNames = false;
    bool cacheOn = false;
    wxString cacheFolder;
    int32_t cacheLimitMB = 0;
};

// The file-cache settings exchanged with the preferences.
struct SCacheSettings
{
    wxString folder;
    bool enabled = false;
    uint32_t usedMB = 0;
    uint32_t maxMB = 0;
};

// How far a listing of every registered partition has come. The count of
// files is what the partitions reported in their last state: a partition
// whose state has not come yet counts the files it had before.
struct SListingProgress
{
    bool running = false;
    size_t filesRead = 0;
    size_t fileCount = 0;
    uint32_t listed = 0; // bit p: partition p's list has been read in this run
};

// The computer's picture of one connected instrument and the single owner of
// every file operation on it: 32 partition records, a queue of jobs run one
// at a time against the file-transfer handler, and one listener that hears
// statuses, progress, results and changed records.
//
// Threads: user-interface thread only. Replies arrive from the handler's
// event dispatch; a few are called from within a request (nested brackets,
// old protocol versions, the handler's own started-notices), so every path
// sets the job state and the current job before it calls out.
class CFileManager : public wxEvtHandler,
                     public Kolm::Protocol::FileTransfer::IFileTransfer,
                     public ICommandEx,
                     public ICacheCopy
{
public:
    using CFile = Kolm::Protocol::FileTransfer::CFile;
    using FileMap = Kolm::Protocol::FileTransfer::FileMap;
    using SPartInfo = Kolm::Protocol::FileTransfer::SPartInfo;
    using DepList = Kolm::Protocol::FileTransfer::DepList;
    static constexpr int kPartitions = 32;
    static constexpr int kAllRegistered = 33;
    static constexpr uint32_t kLargeFile = 131072;

    // Job states: what the file manager waits for.
    enum EJobState : int {
        JobStateIdle = 0,
        JobStateBracketFailed = 1,
        JobStateNotStarted = 2,
        JobStateReset = 3,
        JobStateContentVersion = 4,
        JobStateBegin = 5,
        JobStateEnd = 6,
        JobStateDelete = 7,
        JobStateConvert = 8,
        JobStateDownload = 9,
        JobStateUpload = 10,
        JobStateUploadCached = 11,
        JobStateSwap = 12,
        JobStateMove = 13,
        JobStateRename = 14,
        JobStateErase = 15,
        JobStateFormat = 16,
        JobStatePartitionList = 17,
        JobStatePartState = 18,
        JobStatePartStateAndList = 19,
        JobStateGetDependency = 22,
        JobStateSetDependency = 23,
        JobStateInvalidate = 24,
        JobStateSetFocus = 27,
        JobStateGetFocus = 28,
        JobStateSetCategory = 29,
        JobStateFileInfo = 30,
        JobStateCopy = 31,
    };

    // The port may be null (no instrument link: every request is refused).
    CFileManager(Pryd::Port::CPortBase* port, const SFileManagerOptions& options);
    ~CFileManager() override;
    CFileManager(const CFileManager&) = delete;
    CFileManager& operator=(const CFileManager&) = delete;

    // --- connection and settings -------------------------------------------
    int SendResetAsync();
    int GetContentVersionAsync();
    int EnableInvalidateAsync() { return InvalidateEnableAsync(true); }
    int DisableInvalidateAsync() { return InvalidateEnableAsync(false); }
    int InvalidateFileAsync(const FileIdList& files);
    int InvalidatePartitionAsync(int partition) { return GetPartitionStateAndFileListAsync(partition); }
    bool IsIdle() const { return m_jobState == JobStateIdle; }
    int GetJobState() const { return m_jobState; }
    void SetHook(Hack_IFileManager* hook) { m_hook = hook; }
    void SetProtocolVersion(uint32_t version);
    uint32_t GetProtocolVersion() const;
    void SetStreamCheckPartition(int partition) { m_extentPartition = partition; }
    bool SetCacheSettings(const SCacheSettings& settings);
    void GetCacheSettings(SCacheSettings* settings) const;
    bool IsCacheOn() const { return m_cacheOn; }
    wxString GetPartitionName(int partition);
    void SetPartitionBankLock(int partition, bool value);
    void ResetPartitions();
    void FreePartitions();

    // --- download and move checks ------------------------------------------
    // The questions of the checks go here; none set: nothing is asked.
    void SetQuestion(IQuestion* question) { m_question = question; }
    SLocation NormalizeLocation(const SLocation& target) const;
    // The check before a download is queued: 0, or the first refusal with
    // its reason in *text. Asks the file-name question when names need it;
    // the file manager must still be connected (and idle, when it was)
    // after the question, else 1.
    int CheckDownload(const CLocalFileCollection& files, const SLocation& target, wxString* text);
    // The checker the protocol manager asks before moves, swaps and copies,
    // and for the partition of a bundle.
    Util::CFileCheck& GetFileCheck() { return *m_check; }
    Kolm::Protocol::FileTransfer::CFileTransfer& GetTransferHandler() { return *m_ft; }
    const CJobQueue* GetJobQueue() const { return m_queue.get(); }

    // --- ICommand ----------------------------------------------------------
    int Register(int partition, ICallback* listener) override;
    int DownloadAutoAsync(const SLocation& target, const CLocalFileCollection& files, int option) override;
    int DownloadAsync(const SLocation& target, const CLocalFileCollection& files, int option) override;
    int UploadAsync(const FileIdList& files, int folderMode, const wxString& folder) override;
    int UploadStreamAsync(const SFileId& file, Kolm::Stream::IOutput* out) override;
    int DeleteAsync(const FileIdList& files) override;
    int SwapAsync(const FileIdList& first, const FileIdList& second) override;
    int MoveAsync(const FileIdList& sources, const FileIdList& targets) override;
    int CopyAsync(const FileIdList& sources, const FileIdList& targets) override;
    int SetFilePropsAsync(int what, const FileIdList& files, const wxArrayString& names,
                          const std::vector<int>& categories) override;
    int ConvertAsync(const FileIdList& files) override;
    int EraseAsync(int partition) override;
    int FormatAsync(int partition) override;
    int GetDependencyAsync(const FileIdList& files) override;
    int SetDependencyAsync(const SFileId& file, const DepSpecList& dependencies) override;
    int GetPartitionStateAndFileListAsync(int partition) override;
    wxString ErrorText(int code) override;
    int SetFocusAsync(const SFileId& file) override;
    int GetFocusAsync(int partition) override;
    wxString GetLastErrorText() override { return m_lastError; }
    // After the instrument went away in the middle of file transfers: what
    // the user is told, with how many of them were done; empty when no
    // transfer was cut off.
    wxString GetCutTransfersText() const;
    // While a run of file transfers stops at the user's cancel: the text the
    // user is told, with how many of them were done; empty when none was
    // left undone.
    wxString GetCancelledTransfersText() const;

    // --- ICommandEx --------------------------------------------------------
    bool IsConnected() override { return m_jobState != JobStateNotStarted; }
    int GetPartitionCount() override { return int(m_partCount); }
    wxString GetSubFolderName(int folderMode, int partition, int bank) override;
    wxString GetLocalFolder() override { return m_localFolder; }
    void SetLocalFolder(const wxString& folder) override { m_localFolder = folder; }
    CPartition* GetPartition(int index) override;
    int GetPartitionStatesAndFileListsAsync() override { return GetPartitionStateAndFileListAsync(kAllRegistered); }
    // The file count alone of every registered partition whose file list
    // is not stale (a stale one counts what it holds), read from the
    // partitions' states: a listing that follows knows how many files it
    // reads before it starts. Records and listeners hear nothing of it.
    int GetPartitionStatesAsync();
    SListingProgress GetListingProgress() const;
    bool IsCancellable(int commandType) override;
    bool IsQueueLocked() override { return m_locked; }
    bool LockQueue() override;
    bool QueuePost() override;
    bool UnlockQueue() override;
    bool CanDownloadTo(int partition, const CLocalFileCollection& files, wxString* text) override;
    int DownloadBankAsync(const CLocalFileCollection& files, int partition, int bank) override;

    // Every file of one bank (-2: of the partition) into a folder, by way of
    // UploadAsync; the protocol manager calls it outside the interface.
    int UploadBankAsync(int partition, int bank, const wxString& folder, int folderMode);

    // --- IFileTransfer -----------------------------------------------------
    void OnDownloadStarted() override;
    int OnDownloadProgress(double percent, double rate) override;
    void OnDownloadRelocated(const SFileId& requested, const SFileId& created) override;
    void OnDownloadCompleted(int result, const SFileId& id, double rate, const wxString& message) override;
    void OnUploadStarted() override;
    int OnUploadProgress(double percent, double rate) override;
    void OnUploadCompleted(int result, const SFileId& id, double rate, const wxString& message) override;
    void OnDeleteStarted() override;
    void OnDeleteCompleted(int result, const wxString& message) override;
    void OnConvertStarted() override;
    void OnConvertCompleted(int result, const SFileId& id, const wxString& message) override;
    void OnEraseStarted() override;
    int OnEraseProgress(double percent, double rate) override;
    void OnEraseCompleted(int result, uint32_t total, uint32_t done, double rate, const wxString& message) override;
    void OnResetSent(int result, const wxString& message) override;
    void OnContentVersion(uint32_t version) override;
    void OnBeginSent(int result, int partition, const wxString& message) override;
    void OnEndSent(int result, int partition, const wxString& message) override;
    void OnMoveCompleted(int result, const SFileId& target, const wxString& message) override;
    void OnRenameCompleted(int result, const SFileId& id, const wxString& message) override;
    void OnSwapCompleted(int result, const wxString& message) override;
    void OnCopyCompleted(int result, const SFileId& target, const wxString& message) override;
    void OnPartitionListCompleted(int result, const SPartInfo (&records)[Kolm::Protocol::FileTransfer::kPartitionCount],
                                  int count, const wxString& message) override;
    void OnPartitionState(int result, const FileMap& files, const SPartInfo& record, const wxString& message) override;
    void OnPartitionState(int result, const SPartInfo& record, const wxString& message) override;
    void OnFileInfoCompleted(int status, CFile* file, const wxString& message) override;
    void OnGetDependency(int result, const SFileId& id, const DepList& list, const wxString& message) override;
    void OnSetDependency(int result, const SFileId& id, const wxString& message) override;
    void OnError(const wxString& text, const wxString& detail) override;
    void OnResetProgress() override;
    void OnDisconnected() override;
    void OnInvalidateEnable(bool failed, int partition) override;
    void OnInvalidatePartition(int partition) override;
    void OnInvalidateBank(int partition, int bank) override;
    void OnInvalidateFile(int partition, int bank, int location) override;
    void OnSetFocusCompleted(int result, const wxString& message) override;
    void OnSetCategoryCompleted(int result, const wxString& message) override;
    void OnGetFocusCompleted(int result, const SFileId& id, const wxString& message) override;

    // --- ICacheCopy --------------------------------------------------------
    void OnCacheCopyDone(bool success) override;

    // When the file is above 128 KiB the listener hears that it changed.
    void NotifyLargeFile(const CFile& file);

private:
    friend class CJobBatch;
    using JobPtr = CJobQueue::JobPtr;

    // Admission.
    bool ValidPartition(int partition) const { return partition >= 0 && partition < int(m_partCount); }
    bool ValidFile(const SFileId& id) const { return ValidPartition(id.partition); }
    int CheckPairs(const FileIdList& first, const FileIdList& second);
    // A recovery runs, or a stop is being reported: nothing may join.
    bool Sealed() const { return m_sealed > 0 || (m_queue && m_queue->IsRecovery()); }
    int DirectAdmission() const;
    int Tail(class CJobBatch& batch);
    int StartDirect(std::vector<JobPtr> jobs);
    int StartInBracket(int partition, JobPtr job, bool readState);
    int InvalidateEnableAsync(bool enable);

    // Downloads and copies.
    void RebuildReservedLocations();
    const std::vector<SFileId>* ReservedFor(int partition) const;
    std::vector<SFileId> QueuedCopyTargets(int partition) const;
    int CheckBankDownload(const CLocalFileCollection& files, int partition, int bank);
    int CompareBankDownload(const CLocalFileCollection& files, int partition, int bank,
                            std::vector<CLocalFilePtr>* staying, std::vector<SFileId>* toDelete);
    int PlanBankDownloads(int partition, int bank, const std::vector<CLocalFilePtr>& files);
    void IssueDownload();
    void ApplyQueuedDownload(CPartition& rec, const Queue::CEntry& job);
    void ApplyDownloadResult(CPartition& rec, Queue::CEntry& job);
    // Takes the files of downloads that were queued or under way out of the
    // records of every partition not in `relisted` (a bit per partition) and
    // reports the records changed.
    void ForgetUnconfirmedDownloads(uint32_t relisted);

    // Queue.
    void ApplyJobsToPartitions(const CJobQueue& list);
    void AppendJobs(CJobQueue& list, bool append);
    void NewQueue();
    void ClearQueue();
    void ProcessQueue();
    void Issue();
    void HandleError();
    void NotifyChangedPartitions();
    // Finds every read link of the records again in the records; only those
    // pointing into a partition changed since they were last looked up.
    void ResolveLinks();
    // Gives each record of a new listing of the partition whose links equal
    // those of the record it replaces that record's mark of their last look.
    void KeepLinkMarks(const CPartition& rec, const FileMap& listing);
    void NotifyPartitionCacheUpdate(int partition);

    // Replies.
    bool Awaits(int state, int jobType) const;
    CPartition* CurrentRecord() const;
    void CompleteFileJob(int status, int type, const SFileId& id, const wxString& text, const wxString& extra);
    void CompleteFileJobAs(int resultClass, int type, const SFileId& id, const wxString& text, const wxString& extra);
    void CompletePartJob(int status, int type, const wxString& text, const wxString& extra);
    void FinishJob(int resultClass, const wxString& text);
    void ApplyJobResult(Queue::CEntry& job);
    void Refused(const char* format, int result);
    // Status 5 with its text; nothing may join the queue meanwhile.
    void ReportStop(const wxString& text);
    void ReportError(const wxString& statusText, const wxString& errorText);
    void EndListPhase();
    bool CancelAsked(int type, const SProgressInfo& info);

    // Uploads.
    // Blocks of the file the record holds at the identity; 0 when none.
    uint32_t BlocksOfFile(const SFileId& id) const;
    // The same of a file already found in the record of a valid identity
    // (none: 0).
    uint32_t BlocksOfFound(const SFileId& id, const CFile* file) const;
    void IssueUpload();
    bool TryUploadFromCache(Queue::CUploadTempFile& job);
    // Stops a running cache copy whose job is going.
    void ReleaseCacheCopy();
    // writeError: the system's cause (errno) of a failed local write, if known.
    void CompleteUpload(int status, const SFileId& id, const wxString& message, bool cached, int writeError = 0);

    // An upload served from the file cache while its copy runs.
    struct SCacheCopy
    {
        CLocalFilePtr file;
        SFileId id;
        const Queue::CEntry* job = nullptr; // the current job that started the copy
        std::unique_ptr<CFile> record;
    };

    CPartition* m_parts[kPartitions] = {};
    // The partitions of a running listing of all registered partitions, and
    // those of them whose list has been read (bit per partition).
    uint32_t m_listing = 0;
    uint32_t m_listed = 0;
    // The file counts the partitions reported to GetPartitionStatesAsync
    // (-1: none), and whether its run is the current one.
    int64_t m_expectedFiles[kPartitions];
    bool m_countingFiles = false;
    CPartition* m_snapshots[kPartitions] = {};
    int m_jobState = JobStateNotStarted;
    uint32_t m_partCount = 0;
    bool m_locked = false;
    bool m_abortPending = false;
    std::unique_ptr<Kolm::Protocol::FileTransfer::CFileTransfer> m_ft;
    Pryd::Port::CPortBase* m_port; // not owned
    std::unique_ptr<CJobQueue> m_queue;
    JobPtr m_current;
    Hack_IFileManager* m_hook = nullptr; // not owned
    int m_extentPartition = -1;
    // The follow-on locations of four-location files in the extent partition.
    std::vector<SFileId> m_reserved;
    wxString m_localFolder;
    wxString m_lastError;
    // The transfers of the running queue and how many of them are done; both
    // stay after the queue went with the instrument, until the next queue.
    int m_transfersTotal = 0;
    int m_transfersDone = 0;
    // The instrument went while the file being written was closed: it may
    // be whole there, one more than m_transfersDone.
    bool m_transferMayHaveLanded = false;
    // `lead` and how many of the transfers were done; empty when none was
    // left undone.
    wxString TransfersDoneText(const wxString& lead) const;
    std::unique_ptr<Queue::CProgress> m_progress;
    std::unique_ptr<CListenerFanOut> m_listeners;
    SCacheCopy m_cacheCopy;
    bool m_cacheOn;
    std::unique_ptr<CFileCache> m_cache;
    SFileManagerOptions m_options;
    int m_sealed = 0;
    std::unique_ptr<Util::CFileCheck> m_check;
    IQuestion* m_question = nullptr; // not owned
    // The links' rounds: the last, the partition count and each partition's
    // generation it saw, and the round in which each partition was last
    // seen changed.
    uint64_t m_linkRound = 0;
    uint32_t m_linkPartCount = 0;
    uint64_t m_linkGeneration[kPartitions] = {};
    uint64_t m_linkChanged[kPartitions] = {};
    // Records a listing replaced: kept past the listing's own turn, which
    // has the new records to hand out, and handed at the queue's end to
    // m_spentFreer, which frees one listing's records in each later turn: a
    // whole instrument's at once held the window in the queue's last turn.
    std::vector<FileMap> m_spentRecords;
    class CSpentRecords;
    std::unique_ptr<CSpentRecords> m_spentFreer;
};

} // namespace Kolm::FileManager
