/*
 * Wraps requests to the file manager as queue entries, so that they can wait their turn in a
 * batch. A derived class stores its arguments and issues one asynchronous call in Request;
 * CFTReqBase::Execute runs it and returns 0 when it was started, or 1 after storing the failure
 * texts. IsComplete then goes by whether the file manager is idle. Two kinds stand apart:
 * CFTQueuePost starts the manager's own processing, and CFTNotifyState delivers a status to a
 * listener at its place in the queue.
 */
#include "framework/protocolmanager/ftentries.h"

#include "framework/filemanager/filemanager.h"

namespace Kolm::ProtocolManager {

using Kolm::FileManager::CFileManager;
using Kolm::FileManager::CLocalFileCollection;
using Kolm::FileManager::ICommand;

// The format needs a %s where Execute can put the reason. Derived classes pass -1 when they give
// the base no partition.
CFTReqBase::CFTReqBase(CFileManager* fm, int partition, const wxString& format, const wxString& caption)
    : m_fm(fm), m_partition(partition), m_format(format), m_caption(caption)
{}

int CFTReqBase::Execute()
{
    // Without a file manager Request is never called, which is why the derived versions use m_fm
    // without testing it.
    m_result = m_fm ? Request() : int(ICommand::NotConnected);
    if (m_result == ICommand::Success)
        return 0;
    const wxString reason = m_fm ? m_fm->ErrorText(m_result) : Kolm::FileManager::ErrorText(m_result);
    wxString message = m_format;
    // Replaces only the first %s, as plain text, so a percent sign in the reason does no harm.
    // "Unable to move: %s" with the reason "busy" becomes "Unable to move: busy".
    message.Replace(wxT("%s"), reason, false);
    // Without a caption the failure carries the message alone; the manager's last error text is
    // added only together with a caption.
    if (m_caption.empty())
        SetFailure(message);
    else
        SetFailure(message, m_caption, m_fm ? m_fm->GetLastErrorText() : wxString());
    return 1;
}

bool CFTReqBase::IsComplete()
{
    // Asks about the manager as a whole, not this one request, and stays false without a manager.
    return m_fm && m_fm->IsIdle();
}

CFTReqPartList::CFTReqPartList(CFileManager* fm)
    : CFTReqBase(fm, -1, wxT("GetPartitionList failed: %s"), wxT("File Listing Failed"))
{}

int CFTReqPartList::Request()
{
    // The partition list is requested through a reset, although the failure text speaks of
    // GetPartitionList.
    return m_fm->SendResetAsync();
}

CFTQryContentVersion::CFTQryContentVersion(CFileManager* fm)
    : CFTReqBase(fm, -1, wxT("GetContentVersion failed: %s"), wxT("Get Content Version Failed"))
{}

// Replaces the base version because NotCarriedOut is not a failure here: it means that the answer
// has already been given.
int CFTQryContentVersion::Execute()
{
    // Reset on each run, so an earlier result cannot make a new request look finished.
    m_doneAtOnce = false;
    if (m_fm) {
        const int code = m_fm->GetContentVersionAsync();
        if (code == ICommand::NotCarriedOut) {
            // The version (0) was reported from inside the request.
            m_result = code;
            // Sets this case apart from a request that was merely started, as both return 0.
            m_doneAtOnce = true;
            return 0;
        }
        m_result = code;
        if (code == ICommand::Success)
            return 0;
        const wxString message = wxString::Format(wxT("GetContentVersion failed: %s"), m_fm->ErrorText(code));
        SetFailure(message, wxT("Get Content Version Failed"), m_fm->GetLastErrorText());
        return 1;
    }
    // Reached only without a file manager, so the base version fails with NotConnected and does
    // not call Request.
    return CFTReqBase::Execute();
}

int CFTQryContentVersion::Request()
{
    return m_fm->GetContentVersionAsync();
}

CFTReqPartStates::CFTReqPartStates(CFileManager* fm)
    : CFTReqBase(fm, -1, wxT("GetPartitionStatesAndFileLists failed: %s"), wxT("File Listing Failed"))
{}

int CFTReqPartStates::Request()
{
    return m_fm->GetPartitionStatesAndFileListsAsync();
}

// Asks for the states without the file lists that CFTReqPartStates also fetches; both fail under
// the same caption.
CFTReqPartCounts::CFTReqPartCounts(CFileManager* fm)
    : CFTReqBase(fm, -1, wxT("GetPartitionStates failed: %s"), wxT("File Listing Failed"))
{}

int CFTReqPartCounts::Request()
{
    return m_fm->GetPartitionStatesAsync();
}

CFTReqPartitionState::CFTReqPartitionState(CFileManager* fm, int partition)
    : CFTReqBase(fm, partition, wxT("GetPartitionStateAndFileList failed: %s"), wxT("File Listing Failed"))
{}

int CFTReqPartitionState::Request()
{
    return m_fm->GetPartitionStateAndFileListAsync(m_partition);
}

CFTReqInvalidate::CFTReqInvalidate(CFileManager* fm, int partition)
    : CFTReqBase(fm, partition, wxT("InvalidatePartition failed: %s"))
{}

int CFTReqInvalidate::Request()
{
    return m_fm->InvalidatePartitionAsync(m_partition);
}

CFTReqInvalidateEnable::CFTReqInvalidateEnable(CFileManager* fm, bool enable)
    : CFTReqBase(fm, -1, wxT("InvalidateEnable failed: %s")), m_enable(enable)
{}

int CFTReqInvalidateEnable::Request()
{
    // Both directions share one failure text, so the message does not tell whether enabling or
    // disabling failed.
    return m_enable ? m_fm->EnableInvalidateAsync() : m_fm->DisableInvalidateAsync();
}

// The entry takes the partition of the first id, whatever the others hold. An empty list gives -1,
// as calling front on it would be undefined.
CFTReqInvalidateFile::CFTReqInvalidateFile(CFileManager* fm, const FileIdList& ids)
    : CFTReqBase(fm, ids.empty() ? -1 : ids.front().partition, wxT("InvalidateFile failed: %s")), m_ids(ids)
{}

int CFTReqInvalidateFile::Request()
{
    // An empty list never reaches the file manager; Execute turns the ArgumentError into an
    // ordinary failure.
    return m_ids.empty() ? int(ICommand::ArgumentError) : m_fm->InvalidateFileAsync(m_ids);
}

// The base is given only the partition, while m_target keeps the whole location for the request.
CFTReqDownload::CFTReqDownload(CFileManager* fm, const SLocation& target, const CLocalFileCollection& files, int mode)
    : CFTReqBase(fm, target.partition, wxT("Unable to download: %s"), wxT("Download Failed")), m_target(target),
      m_files(files), m_mode(mode)
{}

int CFTReqDownload::Request()
{
    return m_fm->DownloadAsync(m_target, m_files, m_mode);
}

CFTReqDownloadBank::CFTReqDownloadBank(CFileManager* fm, const CLocalFileCollection& files, int partition, int bank)
    : CFTReqBase(fm, partition, wxT("Unable to download: %s"), wxT("Download Failed")), m_files(files), m_bank(bank)
{}

int CFTReqDownloadBank::Request()
{
    // The destination is made up of the base's m_partition and this class's m_bank.
    return m_fm->DownloadBankAsync(m_files, m_partition, m_bank);
}

CFTReqUpload::CFTReqUpload(CFileManager* fm, const FileIdList& ids, int flag, const wxString& folder)
    : CFTReqBase(fm, -1, wxT("Unable to upload: %s"), wxT("Upload Failed")), m_ids(ids), m_flag(flag), m_folder(folder)
{}

int CFTReqUpload::Request()
{
    return m_fm->UploadAsync(m_ids, m_flag, m_folder);
}

CFTReqUploadBank::CFTReqUploadBank(CFileManager* fm, int partition, int bank, const wxString& folder, int flag)
    : CFTReqBase(fm, partition, wxT("Unable to upload: %s"), wxT("Upload Failed")), m_bank(bank), m_folder(folder),
      m_flag(flag)
{}

int CFTReqUploadBank::Request()
{
    return m_fm->UploadBankAsync(m_partition, m_bank, m_folder, m_flag);
}

// The output is first used when the entry's turn comes, so it must still exist then, not just
// while the entry is being created.
CFTReqUploadStream::CFTReqUploadStream(CFileManager* fm, const SFileId& id, Kolm::Stream::IOutput* out)
    : CFTReqBase(fm, -1, wxT("Unable to upload: %s"), wxT("Upload Failed")), m_id(id), m_out(out)
{}

int CFTReqUploadStream::Request()
{
    return m_fm->UploadStreamAsync(m_id, m_out);
}

CFTReqDelete::CFTReqDelete(CFileManager* fm, const FileIdList& ids)
    : CFTReqBase(fm, -1, wxT("Unable to delete: %s"), wxT("Delete Failed")), m_ids(ids)
{}

int CFTReqDelete::Request()
{
    return m_fm->DeleteAsync(m_ids);
}

// Common ground for move, swap and copy, which differ only in their texts and the call they make.
// The two lists are not compared here; they go to the file manager as given.
CFTReqPairs::CFTReqPairs(CFileManager* fm, const FileIdList& sources, const FileIdList& targets, const wxString& format,
                         const wxString& caption)
    : CFTReqBase(fm, -1, format, caption), m_sources(sources), m_targets(targets)
{}

CFTReqMove::CFTReqMove(CFileManager* fm, const FileIdList& sources, const FileIdList& targets)
    : CFTReqPairs(fm, sources, targets, wxT("Unable to move: %s"), wxT("Move Failed"))
{}

int CFTReqMove::Request()
{
    return m_fm->MoveAsync(m_sources, m_targets);
}

CFTReqSwap::CFTReqSwap(CFileManager* fm, const FileIdList& sources, const FileIdList& targets)
    : CFTReqPairs(fm, sources, targets, wxT("Unable to swap: %s"), wxT("Swap Failed"))
{}

int CFTReqSwap::Request()
{
    return m_fm->SwapAsync(m_sources, m_targets);
}

// Failures are worded as "duplicate", while the request itself is CopyAsync.
CFTReqCopy::CFTReqCopy(CFileManager* fm, const FileIdList& sources, const FileIdList& targets)
    : CFTReqPairs(fm, sources, targets, wxT("Unable to duplicate: %s"), wxT("Duplicate Failed"))
{}

int CFTReqCopy::Request()
{
    return m_fm->CopyAsync(m_sources, m_targets);
}

// Names, categories and mask are handed on without comparing their lengths to the ids. A failure
// is worded as a rename whichever of them was to change.
CFTReqSetFileProps::CFTReqSetFileProps(CFileManager* fm, int mask, const FileIdList& ids, const wxArrayString& names,
                                       const std::vector<int>& categories)
    : CFTReqBase(fm, -1, wxT("Unable to rename: %s"), wxT("Rename Failed")), m_mask(mask), m_ids(ids), m_names(names),
      m_categories(categories)
{}

int CFTReqSetFileProps::Request()
{
    return m_fm->SetFilePropsAsync(m_mask, m_ids, m_names, m_categories);
}

CFTReqConvert::CFTReqConvert(CFileManager* fm, const FileIdList& ids)
    : CFTReqBase(fm, -1, wxT("Unable to convert: %s"), wxT("Convert Failed")), m_ids(ids)
{}

int CFTReqConvert::Request()
{
    return m_fm->ConvertAsync(m_ids);
}

// The failure texts say "Clean" for what the file manager calls erase; searching for either word
// alone misses half of it.
CFTReqErase::CFTReqErase(CFileManager* fm, int partition)
    : CFTReqBase(fm, partition, wxT("Clean failed: %s"), wxT("Clean Failed"))
{}

int CFTReqErase::Request()
{
    return m_fm->EraseAsync(m_partition);
}

CFTReqFormat::CFTReqFormat(CFileManager* fm, int partition)
    : CFTReqBase(fm, partition, wxT("Format failed: %s"), wxT("Format Failed"))
{}

int CFTReqFormat::Request()
{
    return m_fm->FormatAsync(m_partition);
}

CFTReqGetDependency::CFTReqGetDependency(CFileManager* fm, const FileIdList& ids)
    : CFTReqBase(fm, -1, wxT("GetDependency failed: %s")), m_ids(ids)
{}

int CFTReqGetDependency::Request()
{
    return m_fm->GetDependencyAsync(m_ids);
}

// The message names SetDependency, but the caption calls the operation a relink.
CFTReqSetDependency::CFTReqSetDependency(CFileManager* fm, const SFileId& id, const DepSpecList& dependencies)
    : CFTReqBase(fm, -1, wxT("SetDependency failed: %s"), wxT("Relink Failed")), m_id(id), m_dependencies(dependencies)
{}

int CFTReqSetDependency::Request()
{
    return m_fm->SetDependencyAsync(m_id, m_dependencies);
}

CFTReqSetFocus::CFTReqSetFocus(CFileManager* fm, const SFileId& id)
    : CFTReqBase(fm, -1, wxT("Unable to set focus: %s")), m_id(id)
{}

int CFTReqSetFocus::Request()
{
    return m_fm->SetFocusAsync(m_id);
}

CFTReqGetFocus::CFTReqGetFocus(CFileManager* fm, int partition)
    : CFTReqBase(fm, partition, wxT("Unable to get focus: %s"))
{}

int CFTReqGetFocus::Request()
{
    return m_fm->GetFocusAsync(m_partition);
}

CFTQueuePost::CFTQueuePost(CFileManager* fm) : m_fm(fm) {}

int CFTQueuePost::Execute()
{
    // QueuePost answers true on success, the reverse of Execute's 0, and gives no result code.
    // That is why the failure below has a fixed message and takes its detail from the manager's
    // last error.
    if (m_fm && m_fm->QueuePost())
        return 0;
    SetFailure(wxT("Unable to start processing."), wxT("Restore Failed"), m_fm ? m_fm->GetLastErrorText() : wxString());
    return 1;
}

bool CFTQueuePost::IsComplete()
{
    // The same idle test as in CFTReqBase: the entry is done when the manager has nothing left to
    // do.
    return m_fm && m_fm->IsIdle();
}

// Records the status when the entry is made; the listener hears of it only when Execute runs, so
// it must still exist by then.
CFTNotifyBase::CFTNotifyBase(Kolm::FileManager::ICallback* listener, int partition, int status, int otherStatus,
                             const wxString& text)
    : m_listener(listener), m_partition(partition), m_status(status), m_otherStatus(otherStatus), m_text(text)
{}

CFTNotifyState::CFTNotifyState(Kolm::FileManager::ICallback* listener, int partition, int status, int otherStatus,
                               const wxString& text)
    : CFTNotifyBase(listener, partition, status, otherStatus, text)
{}

int CFTNotifyState::Execute()
{
    if (m_listener)
        m_listener->OnPartitionStatus(m_partition, m_status, m_otherStatus, m_text);
    // Also returned without a listener, so a status nobody receives does not count as a failed
    // entry.
    return 0;
}

} // namespace Kolm::ProtocolManager
