// The protocol manager's command interface: queries forwarded to the file
// manager, commands wrapped into queue entries and run as a batch of their
// own, or directly inside the running one.

#include <wx/datetime.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include "framework/filemanager/feature/featureentries.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemanager/util/filecheck.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/ftentries.h"
#include "framework/protocolmanager/uientries.h"
#include "framework/protocolmanager/manager.h"
#include "framework/protocolmanager/notifyer.h"

namespace Kolm::ProtocolManager {

using Kolm::FileManager::ICommand;
using Kolm::FileManager::SQuestion;
namespace Feature = Kolm::FileManager::Feature;

namespace {

const wxString& NoDetail()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for callers that copy it later.
    static const wxString text = wxT("No detailed error information available (USB::CManager).");
    return text;
}

const wxString& NotReadyText()
{
    static const wxString text = wxT("Instrument is not ready");
    return text;
}

} // namespace

// Puts a placeholder in place of the previous command's error. A command that then fails without a
// text of its own leaves this placeholder for GetLastErrorText instead of a message about older
// work.
void CManager::ResetLastError()
{
    m_lastError = NoDetail();
}

// Guards the commands that must not run inside other work. Only the state word counts here: a
// synchronisation refuses just as a running operation does, while a locked queue alone does not.
// With setText false the last error text stays untouched.
int CManager::Busy(bool setText)
{
    if (m_state == StateIdle)
        return 0;
    if (setText)
        m_lastError = NotReadyText();
    return ICommand::NotReady;
}

// Decides how a command that may nest is run. True while synchronising, operating or quitting, and
// also in StateIdle when the file manager's queue is locked. The answer can change whenever a box
// is open, so callers that ask the user combine an earlier answer with a fresh one.
bool CManager::Direct()
{
    return m_state != StateIdle || IsQueueLocked();
}

// Takes ownership of entry on every path, including refusal. A direct entry runs to its end within
// this call and its own result is returned. Otherwise the entry becomes a batch, and 0 says only
// that the batch was handed to PostBatch; how it ended is not in the return value.
int CManager::Enqueue(CFTBaseQueueEntry* entry, bool direct)
{
    // Owned from the first statement, so the early return below frees the entry. Callers may
    // therefore build an entry with a null file manager and leave the connection check to this
    // method.
    std::unique_ptr<CFTBaseQueueEntry> owned(entry);
    // Everything after this line relies on m_fileManager being there, including the error text of
    // a direct entry.
    if (!IsConnected())
        return ICommand::NotConnected;
    // Notes the target partition before the entry runs, because a direct entry is finished a few
    // lines further down. Each partition is listed once: two downloads to partition 2 add a single
    // 2. A download entry that is not a CFTReqBase is listed as -1.
    if (owned->IsDownload()) {
        const auto* request = dynamic_cast<const CFTReqBase*>(owned.get());
        const int partition = request ? request->GetPartition() : -1;
        if (std::find(m_downloadPartitions.begin(), m_downloadPartitions.end(), partition) ==
            m_downloadPartitions.end())
            m_downloadPartitions.push_back(partition);
    }
    if (direct) {
        // The entry's own detail is the more specific text and wins; the file manager's last error
        // fills in when the entry has none.
        if (owned->Execute() != 0)
            m_lastError = owned->GetFailureTexts().detail.empty() ? m_fileManager->GetLastErrorText()
                                                                  : owned->GetFailureTexts().detail;
        return owned->GetResult();
    }
    OwningQueue queue;
    // When the UI protocol is required, the batch is begin, command, end. The begin and end
    // entries go only around a batch: a direct entry runs without a pair of its own.
    if (m_required & RequireUI)
        queue.PushBack(new CUIReqBegin(m_ui.get()));
    // Ownership passes to the queue here, so owned is empty from now on and must not be used
    // below.
    queue.PushBack(owned.release());
    if (m_required & RequireUI)
        queue.PushBack(new CUIReqEnd(m_ui.get()));
    // The state has to change before posting, because the batch may already end inside PostBatch.
    // Set afterwards, it would overwrite the state left by the finished batch and the manager
    // would stay busy with nothing running.
    m_state = StateOperation;
    PostBatch(std::move(queue));
    return 0;
}

// --- forwarded queries ---------------------------------------------------

int CManager::Register(int partition, Kolm::FileManager::ICallback* listener)
{
    // Listeners belong to a connection: without a file manager there is nothing to listen to, and
    // the caller gets NotConnected.
    if (!m_notifier || !m_fileManager)
        return ICommand::NotConnected;
    const int result = m_notifier->Register(partition, listener);
    if (result != 0)
        return result;
    // The manager registers itself with the file manager once per partition, when the first
    // listener arrives. Reports then come to the manager, which passes them on. A second listener
    // makes the count 2 and skips this, so reports are not delivered twice.
    if (m_notifier->GetListenerCount(partition) == 1)
        m_fileManager->Register(partition, static_cast<Kolm::FileManager::ICallback*>(this));
    return 0;
}

wxString CManager::ErrorText(int code)
{
    return m_fileManager ? m_fileManager->ErrorText(code) : wxString(wxT("Not connected"));
}

// A file manager may exist while its link is down, so a non-null m_fileManager is not enough to
// call the instrument connected. Enqueue uses this stricter test, the forwarded queries only the
// pointer.
bool CManager::IsConnected()
{
    return m_fileManager && m_fileManager->IsConnected();
}

int CManager::GetPartitionCount()
{
    return m_fileManager ? m_fileManager->GetPartitionCount() : 0;
}

wxString CManager::GetSubFolderName(int mode, int partition, int bank)
{
    return m_fileManager ? m_fileManager->GetSubFolderName(mode, partition, bank) : wxString();
}

// An empty, missing or temporary folder is ignored without notice and the previous working folder
// stays. Callers can thus pass on whatever folder their files came from; files unpacked to a
// temporary place do not become the folder offered in the next chooser.
void CManager::SetLocalFolder(const wxString& folder)
{
    if (folder.empty() || !wxDirExists(folder) || Kolm::FileSystem::IsTempPath(folder))
        return;
    // Kept here as well as in the file manager, since the file manager may be absent and the
    // choosers start from this copy.
    m_workingFolder = folder;
    if (m_fileManager)
        m_fileManager->SetLocalFolder(folder);
}

CManager::CPartition* CManager::GetPartition(int index)
{
    return m_fileManager ? m_fileManager->GetPartition(index) : nullptr;
}

bool CManager::IsCancellable(int commandType)
{
    return m_fileManager && m_fileManager->IsCancellable(commandType);
}

bool CManager::IsQueueLocked()
{
    return m_fileManager && m_fileManager->IsQueueLocked();
}

bool CManager::LockQueue()
{
    return m_fileManager && m_fileManager->LockQueue();
}

bool CManager::UnlockQueue()
{
    return m_fileManager && m_fileManager->UnlockQueue();
}

// The text is optional: a caller that only wants the yes or no, such as the partition search in
// DownloadAutoAsync, passes null.
bool CManager::CanDownloadTo(int partition, const CLocalFileCollection& files, wxString* text)
{
    if (!m_fileManager) {
        if (text)
            *text = wxT("Not connected");
        return false;
    }
    return m_fileManager->CanDownloadTo(partition, files, text);
}

void CManager::SetStreamCheckPartition(int partition)
{
    if (m_fileManager)
        m_fileManager->SetStreamCheckPartition(partition);
}

void CManager::SetPartitionBankLock(int partition, bool value)
{
    if (m_fileManager)
        m_fileManager->SetPartitionBankLock(partition, value);
}

// There may be no port manager at all, because a maker can return null for a mode; the request
// then does nothing.
void CManager::SelectDevice()
{
    if (m_portManager)
        m_portManager->SelectDevice();
}

void CManager::DisconnectDevice()
{
    if (m_portManager)
        m_portManager->Disconnect();
}

// --- commands ------------------------------------------------------------

int CManager::UploadStreamAsync(const SFileId& file, Kolm::Stream::IOutput* out)
{
    ResetLastError();
    if (int busy = Busy(true))
        return busy;
    return Enqueue(new CFTReqUploadStream(m_fileManager.get(), file, out), false);
}

// Deleting may nest. With an operation running or the queue locked it executes within the call and
// returns its real result; otherwise it is posted as a batch and returns 0.
int CManager::DeleteAsync(const FileIdList& files)
{
    ResetLastError();
    return Enqueue(new CFTReqDelete(m_fileManager.get(), files), Direct());
}

int CManager::SwapAsync(const FileIdList& first, const FileIdList& second)
{
    ResetLastError();
    // Swapping is moving both ways: the move check serves both.
    if (m_fileManager && !m_fileManager->GetFileCheck().CheckMove(first, second, &m_lastError))
        return ICommand::NotAllowed;
    return Enqueue(new CFTReqSwap(m_fileManager.get(), first, second), Direct());
}

int CManager::MoveAsync(const FileIdList& sources, const FileIdList& targets)
{
    ResetLastError();
    // The check writes its reason straight into m_lastError, so it must come after ResetLastError.
    // Without a file manager the check is skipped and Enqueue answers NotConnected.
    if (m_fileManager && !m_fileManager->GetFileCheck().CheckMove(sources, targets, &m_lastError))
        return ICommand::NotAllowed;
    return Enqueue(new CFTReqMove(m_fileManager.get(), sources, targets), Direct());
}

// Unlike a move or a swap, a copy does not nest: it is refused while other work runs, and so can
// always be posted as its own batch.
int CManager::CopyAsync(const FileIdList& sources, const FileIdList& targets)
{
    ResetLastError();
    if (int busy = Busy(true))
        return busy;
    if (m_fileManager && !m_fileManager->GetFileCheck().CheckCopy(sources, targets, &m_lastError))
        return ICommand::NotAllowed;
    return Enqueue(new CFTReqCopy(m_fileManager.get(), sources, targets), false);
}

int CManager::SetFilePropsAsync(int what, const FileIdList& files, const wxArrayString& names,
                                const std::vector<int>& categories)
{
    return Enqueue(new CFTReqSetFileProps(m_fileManager.get(), what, files, names, categories), Direct());
}

int CManager::ConvertAsync(const FileIdList& files)
{
    ResetLastError();
    return Enqueue(new CFTReqConvert(m_fileManager.get(), files), Direct());
}

// Refused while anything else runs. The refusal is told by the code alone: Busy is asked not to
// set a text, and the last error is not reset.
int CManager::EraseAsync(int partition)
{
    if (int busy = Busy(false))
        return busy;
    return Enqueue(new CFTReqErase(m_fileManager.get(), partition), false);
}

int CManager::FormatAsync(int partition)
{
    if (int busy = Busy(false))
        return busy;
    return Enqueue(new CFTReqFormat(m_fileManager.get(), partition), false);
}

int CManager::GetDependencyAsync(const FileIdList& files)
{
    ResetLastError();
    return Enqueue(new CFTReqGetDependency(m_fileManager.get(), files), Direct());
}

int CManager::SetDependencyAsync(const SFileId& file, const DepSpecList& dependencies)
{
    ResetLastError();
    return Enqueue(new CFTReqSetDependency(m_fileManager.get(), file, dependencies), Direct());
}

int CManager::GetPartitionStateAndFileListAsync(int partition)
{
    if (int busy = Busy(false))
        return busy;
    return Enqueue(new CFTReqPartitionState(m_fileManager.get(), partition), false);
}

int CManager::GetPartitionStatesAndFileListsAsync()
{
    if (int busy = Busy(false))
        return busy;
    return Enqueue(new CFTReqPartStates(m_fileManager.get()), false);
}

int CManager::SetFocusAsync(const SFileId& file)
{
    ResetLastError();
    if (int busy = Busy(true))
        return busy;
    return Enqueue(new CFTReqSetFocus(m_fileManager.get(), file), false);
}

int CManager::GetFocusAsync(int partition)
{
    ResetLastError();
    if (int busy = Busy(true))
        return busy;
    return Enqueue(new CFTReqGetFocus(m_fileManager.get(), partition), false);
}

// Reduces Enqueue's code to a yes or no: true when the entry was posted, false for any refusal.
bool CManager::QueuePost()
{
    return Enqueue(new CFTQueuePost(m_fileManager.get()), false) == 0;
}

// --- downloads -------------------------------------------------------------

int CManager::PrepareDownload(const SLocation& target, const CLocalFileCollection& files, const wxString& text,
                              bool* direct)
{
    // The steps shared by single, automatic and bank downloads. A non-zero result ends the
    // command; after 0 the file manager is still that of the connection the call began with. The
    // caller gets through direct the way the entry is to run, as judged before the check could
    // show a box.
    ResetLastError();
    *direct = Direct();
    // Work nested in a running operation leaves the status line to that operation.
    if (!*direct && m_callback)
        m_callback->SetStatusText(text, 0);
    if (!m_fileManager)
        return ICommand::NotConnected;
    wxString why;
    const unsigned generation = m_generation;
    // The reason goes through a local text, so a check that passes leaves the placeholder in
    // m_lastError as it was.
    if (const int r = m_fileManager->CheckDownload(files, target, &why)) {
        m_lastError = why;
        return r;
    }
    // The check may have asked about file names.
    if (!StillConnected(generation))
        return ICommand::NotConnected;
    // Only a download outside a feature moves the working folder. Files without a usable common
    // folder leave it unchanged.
    if (!m_features->IsFeatureRunning()) {
        const wxFileName common = files.GetCommonFolder();
        if (common.IsOk())
            SetLocalFolder(common.GetPath());
    }
    return 0;
}

// For three of the modes the files are first compared with those on the instrument, and only the
// selected ones are sent. Each box on the way may outlive the connection, so the generation is
// checked after each one before the file manager is touched again.
int CManager::DownloadAsync(const SLocation& target, const CLocalFileCollection& files, int mode)
{
    bool direct = false;
    if (int r = PrepareDownload(target, files, wxT("Preparing download.."), &direct))
        return r;
    // Other modes need no comparison, and without a question interface none can be made: all files
    // go on, and the entry receives the mode unchanged.
    if ((mode != Kolm::FileManager::Util::ReplaceSilently && mode != Kolm::FileManager::Util::AskReplace &&
         mode != Kolm::FileManager::Util::ReplaceUnlessSame) ||
        !m_question)
        return Enqueue(new CFTReqDownload(m_fileManager.get(), target, files, mode), direct);

    // Only the files the comparison selects are downloaded.
    const unsigned generation = m_generation;
    // A partition index the file manager does not know gives null here and ends as ArgumentError.
    CPartition* record = m_fileManager->GetPartition(target.partition);
    if (!record)
        return ICommand::ArgumentError;
    CLocalFileCollection selected;
    CLocalFileCollection differing;
    Kolm::FileManager::Util::SCmpRes res;
    const int compared = Kolm::FileManager::Util::CmpFiles(*record, files, selected, differing, mode, res, *m_question);
    // The comparison may have asked the user, and the record may have gone with the instrument.
    // Clearing the pointer keeps later code from using it.
    record = nullptr;
    if (!StillConnected(generation))
        return ICommand::NotConnected;
    // The summary is skipped for a single file the user was already asked about, which would make
    // two boxes for one decision. With five files it appears even if some were asked about. When
    // nothing was selected the box has only OK, as there is nothing left to cancel.
    if (mode == Kolm::FileManager::Util::AskReplace && !res.summary.empty() && !(files.GetCount() == 1 && res.asked)) {
        const bool some = selected.GetCount() > 0;
        if (Ask(res.summary, wxT("Download"),
                some ? SQuestion::ButtonOK | SQuestion::ButtonCancel : SQuestion::ButtonOK,
                SQuestion::IconInformation) != SQuestion::ButtonOK)
            return ICommand::Cancelled;
        if (!StillConnected(generation))
            return ICommand::NotConnected;
    }
    // Looked at only after the summary, so that the user reads why the comparison ended the
    // download before the code is returned.
    if (compared != 0)
        return compared;
    // The comparison has settled what may be replaced, so the entry carries ReplaceExisting rather
    // than the requested mode. Direct is asked again because the surrounding work may have ended
    // during a box: with direct true before and Direct() false now, the download gets a batch of
    // its own.
    return Enqueue(new CFTReqDownload(m_fileManager.get(), target, selected, Kolm::FileManager::Util::ReplaceExisting),
                   direct && Direct());
}

// The location is -1 because the whole bank is the target. Since Direct also covers
// synchronisation and a locked queue, the download is refused in those cases too, with the text
// for a busy instrument.
int CManager::DownloadBankAsync(const CLocalFileCollection& files, int partition, int bank)
{
    bool direct = false;
    if (int r = PrepareDownload(SLocation(partition, bank, -1), files, wxT("Preparing bank download..."), &direct))
        return r;
    // A bank download replaces the bank: it never runs inside other work.
    if (direct) {
        m_lastError = NotReadyText();
        return ICommand::NotReady;
    }
    return Enqueue(new CFTReqDownloadBank(m_fileManager.get(), files, partition, bank), false);
}

// Finds out what the files are before downloading them. A single file may be a bundle or a backup
// archive and goes to its feature; files from a folder go through the bank feature; the rest is an
// ordinary download, moved to another partition if the requested one does not take it. A return of
// 0 may also mean that a feature took over, or that the user was told or declined.
int CManager::DownloadAutoAsync(const SLocation& requested, const CLocalFileCollection& files, int mode)
{
    ResetLastError();
    if (!m_fileManager)
        return ICommand::NotConnected;
    SLocation target = m_fileManager->NormalizeLocation(requested);
    Product::CProductBase* product = Product::GetCurrentProduct();
    if (files.GetCount() == 1 && product) {
        const Kolm::FileManager::CLocalFilePtr file = files.GetAt(0);
        const wxString ext = file->GetExt().Lower();
        int i = -1;
        // The extension names the partition a bundle belongs to, and i receives its index,
        // whatever partition the file was dropped on.
        if (m_features->IsFeatureEnabled(FeatureBundle) && m_features->GetFeature(FeatureBundle) &&
            m_fileManager->GetFileCheck().FindPartitionByName(file->GetExt(), &i)) {
            // Shows the partition the bundle goes to. This calls into the window, so the file
            // manager is tested again before its next use.
            if (i != target.partition && m_progress)
                m_progress->SelectFile(i, -1);
            if (!m_fileManager)
                return ICommand::NotConnected;
            CPartition* record = m_fileManager->GetPartition(i);
            Product::SPartition* desc = record ? product->GetPartitionByName(record->GetName()) : nullptr;
            // A partition without a bundle type or without dependencies does not take the file as
            // a bundle; it falls through to the backup test and then to the ordinary download. A
            // non-null desc implies a non-null record.
            if (desc && desc->GetBundleType() != 0 && record->GetFlag(Kolm::FileManager::PartFlagDependencies)) {
                // The partition comes from the file, bank and location from the request: a drop on
                // partition 0, bank 3, location 5 with i = 2 becomes 2, 3, 5.
                DownloadBundle(SFileId(i, target.bank, target.location), file);
                return 0;
            }
        }
        if (m_features->IsFeatureEnabled(FeatureBackup) && m_features->GetFeature(FeatureBackup) &&
            ext == product->GetBackupExtension().Lower()) {
            // Returns 0 because the box has already told the user; an error code would invite a
            // second message.
            if (m_state == StateOperation) {
                Ask(wxT("The Restore operation cannot be started right now.\n\nThe Orvanne is currently busy "
                        "downloading other files.\nPlease wait until these tasks have finished, then try again."),
                    wxT("Restore"), SQuestion::ButtonOK, SQuestion::IconNone);
                return 0;
            }
            m_features->Restore(file->GetFullPath());
            return 0;
        }
    }
    CLocalFileCollection chosen = files;
    // A dropped folder is a bank: the bank feature picks its destination.
    if (m_features->IsFeatureEnabled(FeatureBank) && m_features->GetFeature(FeatureBank) && files.IsFromFolder()) {
        const unsigned generation = m_generation;
        // The feature may change target and may ask the user. False means there is nothing to go
        // on with, which is not reported as an error.
        if (!m_features->DownloadBank(chosen, target))
            return 0;
        if (!StillConnected(generation))
            return ICommand::NotConnected;
        // The bank comes from the feature, not from the drop. Its file list replaces the dropped
        // one only if it has one.
        target.bank = m_features->GetBankDestination();
        if (const CLocalFileCollection* bank = m_features->GetBankFiles())
            chosen = *bank;
    }
    wxString why;
    if (!m_fileManager->CanDownloadTo(target.partition, chosen, &why)) {
        m_lastError = why;
        // A caller that named an exact location gets the refusal; only a request without one is
        // redirected.
        if (target.location != -1)
            return ICommand::WrongFileType;
        int found = -1;
        const int count = m_fileManager->GetPartitionCount();
        // Takes the first visible partition that accepts the whole set. With four partitions and a
        // refusal by 2, it tries 0, 1 and 3 in that order and stops at the first match.
        for (int i = 0; i < count && found < 0; ++i) {
            if (i == target.partition)
                continue;
            CPartition* record = m_fileManager->GetPartition(i);
            if (record && !record->GetFlag(Kolm::FileManager::PartFlagHidden) &&
                m_fileManager->CanDownloadTo(i, chosen, nullptr))
                found = i;
        }
        if (found < 0)
            return ICommand::WrongFileType;
        // Bank and location belonged to the refused partition and mean nothing in the new one, so
        // both are dropped.
        target = SLocation(found, -1, -1);
        if (m_progress)
            m_progress->SelectFile(found, -1);
        if (!m_fileManager)
            return ICommand::NotConnected;
    }
    chosen.Sort(0);
    // DownloadAsync resets the last error, so the refusal text of the first partition does not
    // survive a successful redirect.
    return DownloadAsync(target, chosen, mode);
}

// --- uploads ---------------------------------------------------------------

int CManager::UploadAsync(const FileIdList& files, int flag, const wxString& folder)
{
    ResetLastError();
    // Taken before the folder chooser, which may stay open until the surrounding work has ended;
    // the last line combines it with a fresh answer.
    const bool direct = Direct();
    if (files.empty()) {
        m_lastError = wxT("Internal Error: Nothing to upload.");
        return ICommand::ArgumentError;
    }
    wxString target = folder;
    if (target.empty()) {
        const unsigned generation = m_generation;
        if (!m_question ||
            !m_question->ChooseFolder(wxT("Please select the folder where the uploaded files will be placed."),
                                      m_workingFolder, target))
            return ICommand::Cancelled;
        // Compares only the generation, to catch an instrument that left or was exchanged while
        // the chooser was open. Whether there is a connection at all is tested in Enqueue.
        if (generation != m_generation)
            return ICommand::NotConnected;
    }
    if (!m_features->IsFeatureRunning())
        SetLocalFolder(target);
    return Enqueue(new CFTReqUpload(m_fileManager.get(), files, flag, target), direct && Direct());
}

// Uploads a bank into folder, or into a subfolder of it when subFolderMode is not 0. Bank -1 is an
// error, while -2 names the subfolder after the partition. Existing content needs the user's
// consent, and declining returns 0, the same value as a posted batch.
int CManager::UploadBank(int partition, int bank, const wxString& folder, int subFolderMode)
{
    if (m_state != StateIdle)
        return ICommand::NotReady;
    if (bank == -1)
        return ICommand::ArgumentError;
    if (!m_fileManager)
        return ICommand::NotConnected;
    // A folder that holds something is written into only with the user's
    // consent; the answer may come after the instrument went or got busy.
    auto confirm = [this](const wxString& path, int* refused) {
        // A folder that cannot be opened or is empty passes without a box.
        wxDir dir(path);
        if (!dir.IsOpened() || !(dir.HasFiles() || dir.HasSubDirs()))
            return true;
        const unsigned generation = m_generation;
        const int answer =
            Ask(wxString::Format(wxT("All files and subfolders in folder \"%s\" will be "
                                     "overwritten.\n\nDo you wish to continue?"),
                                 path),
                wxT("Bank Upload"), SQuestion::ButtonOK | SQuestion::ButtonCancel, SQuestion::IconQuestion);
        // The refusal code is only meaningful when the lambda returns false. Consent alone is not
        // enough: the connection must be the same one and still idle, or the folder would be
        // removed for an upload that cannot start.
        if (answer != SQuestion::ButtonOK)
            *refused = 0;
        else if (generation != m_generation || !m_fileManager)
            *refused = ICommand::NotConnected;
        else if (m_state != StateIdle)
            *refused = ICommand::NotReady;
        else
            return true;
        return false;
    };
    int refused = 0;
    if (subFolderMode != 0) {
        const wxString name = bank == -2 ? m_fileManager->GetPartitionName(partition)
                                         : m_fileManager->GetSubFolderName(subFolderMode, partition, bank);
        const wxString target = folder + wxFileName::GetPathSeparator() + name;
        if (wxDirExists(target)) {
            if (!confirm(target, &refused))
                return refused;
            // The old subfolder goes completely, so files of an earlier upload do not remain among
            // the new ones. A failure here stops the command before anything is posted.
            if (!Kolm::FileSystem::RemoveFolderRecursive(target))
                return ICommand::LocalFileError;
        }
    } else if (wxDirExists(folder) && !confirm(folder, &refused)) {
        // The chosen folder itself is never emptied; the user agrees to
        // files in it being replaced.
        return refused;
    }
    SetLocalFolder(folder);
    // The entry receives the parent folder and the mode, not the target path worked out above,
    // which served only the check and the removal.
    return Enqueue(new CFTReqUploadBank(m_fileManager.get(), partition, bank, folder, subFolderMode), false);
}

// --- feature entry points -----------------------------------------------------

int CManager::Backup()
{
    if (m_state != StateIdle || m_features->IsFeatureRunning())
        return Feature::BackupBusy;
    Product::CProductBase* product = Product::GetCurrentProduct();
    if (!IsConnected() || !product || !m_features->GetFeature(FeatureBackup) || !m_question)
        return Feature::BackupNotConnected;
    Kolm::FileManager::SFileChoice dialog;
    dialog.message = wxT("Backup");
    dialog.folder = m_workingFolder;
    // The name carries the day the instrument connected, not today's.
    dialog.file = m_features->GetDefaultBackupArchiveName();
    dialog.filter = Product::SFileFilter(product->GetBackupName(), product->GetBackupExtension());
    dialog.save = true;
    const unsigned generation = m_generation;
    std::vector<wxString> paths;
    if (!m_question->ChooseFiles(dialog, paths) || paths.empty())
        return Feature::BackupCancelled;
    if (!StillConnected(generation))
        return Feature::BackupNotConnected;
    const wxFileName chosen(paths[0]);
    SetLocalFolder(chosen.GetPath());
    // 0 writes a new archive, 1 updates an existing one. An existing file is used only after the
    // user agrees; declining ends the backup with the file untouched.
    int update = 0;
    if (chosen.FileExists()) {
        if (Ask(wxT("A backup archive with this name already exists.\n\nDo you wish to update this backup archive?"),
                wxT("Backup"), SQuestion::ButtonOK | SQuestion::ButtonCancel,
                SQuestion::IconQuestion) != SQuestion::ButtonOK)
            return Feature::BackupCancelled;
        if (!StillConnected(generation))
            return Feature::BackupNotConnected;
        update = 1;
    }
    return m_features->Backup(chosen.GetFullPath(), update);
}

// The counterpart of Backup, with the same codes and the same check after the chooser. The chosen
// archive's folder is not made the working folder.
int CManager::Restore()
{
    if (m_state != StateIdle || m_features->IsFeatureRunning())
        return Feature::BackupBusy;
    Product::CProductBase* product = Product::GetCurrentProduct();
    if (!IsConnected() || !product || !m_features->GetFeature(FeatureBackup) || !m_question)
        return Feature::BackupNotConnected;
    Kolm::FileManager::SFileChoice dialog;
    dialog.message = wxT("Restore");
    dialog.folder = m_workingFolder;
    dialog.file = wxT("Backup.") + product->GetBackupExtension();
    dialog.filter = Product::SFileFilter(product->GetBackupName(), product->GetBackupExtension());
    const unsigned generation = m_generation;
    std::vector<wxString> paths;
    if (!m_question->ChooseFiles(dialog, paths) || paths.empty())
        return Feature::BackupCancelled;
    if (!StillConnected(generation))
        return Feature::BackupNotConnected;
    return m_features->Restore(paths[0]);
}

void CManager::DownloadBundle(const SFileId& target, const Kolm::FileManager::CLocalFilePtr& file)
{
    // Only a running operation is answered with a box. The method has no result, so the other
    // refusals below end silently.
    if (m_state == StateOperation) {
        Ask(wxT("The Bundle cannot be downloaded right now.\n\nThe Orvanne is currently busy downloading other "
                "files.\nPlease wait until these tasks have finished, then try again."),
            wxT("Bundle Download"), SQuestion::ButtonOK, SQuestion::IconNone);
        return;
    }
    if (!m_fileManager)
        return;
    if (!m_features->GetFeature(FeatureBundle))
        return;
    m_features->DownloadBundle(file, target);
}

int CManager::UploadBundle(const FileIdList& files, int choice, const wxString& name)
{
    if (files.empty())
        return ICommand::ArgumentError;
    if (!m_fileManager || !IsConnected())
        return ICommand::NotConnected;
    if (!m_question)
        return ICommand::NotReady;
    // Another operation may have started while the caller's dialog was open.
    if (m_state != StateIdle || m_features->IsFeatureRunning())
        return ICommand::NotReady;
    Product::CProductBase* product = Product::GetCurrentProduct();
    // The first file stands for the selection: its partition supplies the bundle's name, extension
    // and filter.
    CPartition* record = m_fileManager->GetPartition(files[0].partition);
    Product::SPartition* desc = product && record ? product->GetPartitionByName(record->GetName()) : nullptr;
    if (!desc)
        return ICommand::ArgumentError;
    wxString fileName = name;
    // With choice -1 a single file lends its name to the archive, whatever name was passed.
    // Several files use the passed name, or "Bundle" if it is empty. For any other choice the
    // passed name is used as it is.
    if (choice == -1 && files.size() == 1) {
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        fileName = record->GetFile(files[0], &file) == 0 && file ? file->GetName() : wxString(wxT("(unknown sound)"));
    } else if (choice == -1 && fileName.empty()) {
        fileName = wxT("Bundle");
    }
    Kolm::FileManager::SFileChoice dialog;
    dialog.message = desc->GetBundleName() + wxT(" Upload");
    dialog.folder = m_workingFolder;
    dialog.file = fileName + wxT(".") + desc->GetBundleExtension();
    dialog.filter = desc->GetBundleFileFilter();
    dialog.save = true;
    // No partition record is held across the box.
    record = nullptr;
    desc = nullptr;
    const unsigned generation = m_generation;
    std::vector<wxString> paths;
    if (!m_question->ChooseFiles(dialog, paths) || paths.empty())
        return ICommand::Cancelled;
    if (!StillConnected(generation))
        return ICommand::NotConnected;
    // The same test as before the chooser, needed again because another operation or feature may
    // have started while it was open.
    if (m_state != StateIdle || m_features->IsFeatureRunning())
        return ICommand::NotReady;
    if (!m_features->GetFeature(FeatureBundle))
        return ICommand::NotAllowed;
    // The feature answers in codes of its own: one that did not start has
    // told the user why, or the user declined its question.
    return m_features->UploadBundle(files, Kolm::FileManager::CLocalFile::Create(paths[0]), choice) == 0
        ? int(ICommand::Success)
        : int(ICommand::Cancelled);
}

void CManager::ExportSoundLists()
{
    if (m_fileManager && m_features->GetFeature(FeatureExport))
        m_features->ExportSoundLists();
}

// Returns the feature's own code once it is called; NotConnected covers both a missing instrument
// and a missing feature.
int CManager::ConvertPrograms(const std::vector<int>& partitions)
{
    if (!m_fileManager || !m_features->GetFeature(FeatureProgramConvert))
        return ICommand::NotConnected;
    return m_features->ConvertPrograms(partitions);
}

// Relinking and substituting share one feature. Without an instrument or without that feature the
// request is dropped silently, as there is no result to carry a refusal.
void CManager::Relink(const SFileId& file)
{
    if (m_fileManager && m_features->GetFeature(FeatureReplace))
        m_features->Relink(file);
}

void CManager::RelinkFiles(const FileIdList& files, unsigned dependency)
{
    if (m_fileManager && m_features->GetFeature(FeatureReplace))
        m_features->RelinkDependency(files, dependency);
}

void CManager::Substitute(const SFileId& file)
{
    if (m_fileManager && m_features->GetFeature(FeatureReplace))
        m_features->Substitute(file);
}

void CManager::SubstituteWith(const SFileId& file, const Kolm::FileManager::CLocalFilePtr& local)
{
    if (m_fileManager && m_features->GetFeature(FeatureReplace))
        m_features->SubstituteWithFile(file, local);
}

} // namespace Kolm::ProtocolManager
