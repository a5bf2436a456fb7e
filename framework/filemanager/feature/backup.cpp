/*
 * Runs a backup of an instrument's partitions into one archive as a chain of phases, and handles
 * the notifications of a restore as well. Backup checks the target and asks for the file lists;
 * from then on OnProtocolManagerReady moves the work along by m_phase: list phase, upload into the
 * temporary root, archive. An update first extracts the old archive into that root and uploads
 * what is missing or changed. Errors reported on the way are kept by SetError and judged when the
 * manager is ready again. End clears the shared state, so texts built from it must be made before.
 */
#include "framework/filemanager/feature/backup.h"

#include <algorithm>

#include <wx/dir.h>
#include <wx/filename.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/backuparchive.h"
#include "framework/filemanager/feature/backupcontentsrequest.h"
#include "framework/filemanager/feature/backupplan.h"
#include "framework/filemanager/feature/backuptexts.h"
#include "framework/filemanager/feature/restoretexts.h"
#include "framework/filesystem/freespace.h"
#include "framework/filesystem/runjournal.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemodel/filelocation.h"
#include "framework/filestream/metadata.h"
#include "framework/filesystem/pathpart.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/zip/archive.h"

namespace Kolm::FileManager::Feature {

namespace {

// The command answers a folder name it cannot give with this text. Callers here compare with it
// and turn it into an empty string, so that it never becomes part of a path.
const char kSubFolderError[] = "GetSubFolderNameError";

// The text serves as the format string, so it has to hold one string placeholder for the value.
wxString Fill(EBackupText text, const wxString& value)
{
    return wxString::Format(BackupText(text), value);
}

// Two texts on one status line; the second may be empty.
wxString Sentences(const wxString& first, const wxString& second)
{
    // "Stopped" and "2 files left" become "Stopped. 2 files left"; a first text that already ends
    // in a full stop gets just the space.
    if (second.empty())
        return first;
    return first + (first.EndsWith(wxT(".")) ? wxT(" ") : wxT(". ")) + second;
}

// Looks at the entry itself and not at what it points to, so a link whose target is gone still
// counts as a link.
bool IsLink(const wxString& path)
{
    return wxFileName::Exists(path, wxFILE_EXISTS_SYMLINK | wxFILE_EXISTS_NO_FOLLOW);
}

// Every folder below folder (links left out), parents before their children.
void CollectFolders(const wxString& folder, const wxString& relative, std::vector<wxString>& folders)
{
    wxDir dir(folder);
    // A folder that cannot be opened counts as having no subfolders; the rest of the walk goes on.
    if (!dir.IsOpened())
        return;
    // The names are read to the end before the walk goes down, so the recursion does not run in
    // the middle of this folder's enumeration.
    std::vector<wxString> names;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_DIRS | wxDIR_HIDDEN); more; more = dir.GetNext(&name))
        names.push_back(name);
    for (const wxString& sub : names) {
        const wxString path = folder + wxT("/") + sub;
        if (IsLink(path))
            continue;
        // Paths are relative to the starting folder and joined with "/" on every platform: "A"
        // below "Program" gives "Program/A". PruneFolders relies on that separator when it
        // compares them.
        const wxString rel = relative.empty() ? sub : relative + wxT("/") + sub;
        folders.push_back(rel);
        CollectFolders(path, rel, folders);
    }
}

bool RemoveTree(const wxString& path)
{
    // A link is removed itself and never followed, so a link inside the extracted tree cannot lead
    // the deletion out of it.
    if (IsLink(path))
        return wxRemoveFile(path);
    // A path that is not a folder counts as done: a partition that has no folder in the root yet
    // is no error.
    return !wxFileName::DirExists(path) || wxFileName::Rmdir(path, wxPATH_RMDIR_RECURSIVE);
}

// The older archive's copies of one partition's files, where the upload
// would put them.
class CRootCopies : public IBackupCopies
{
public:
    // Keeps a reference to the command, which must outlive this object.
    CRootCopies(ICommandEx& command, const wxString& root) : m_command(command), m_root(root) {}

    // Builds root/partition/bank/name.extension. An empty result means that there is no usable
    // path, which ReadCopy takes as a copy that does not exist.
    wxString GetCopyPath(const SFileId& id, const Kolm::Protocol::FileTransfer::CFile& file) override
    {
        const wxString sub = m_command.GetSubFolderName(FolderModeBankName, id.partition, id.bank);
        if (sub == kSubFolderError)
            return wxString();
        const Product::CProductBase* product = Product::GetCurrentProduct();
        const CPartition* record = m_command.GetPartition(id.partition);
        // The product's description of the partition decides the extension. Without a product, a
        // record or a matching partition the file's own type text is used, so a path still comes
        // out.
        const Product::SPartition* descriptor = product && record ? product->FindPartition(record->GetName()) : nullptr;
        const wxString extension = descriptor ? descriptor->GetFileExtension(file) : file.GetType().ToString();
        wxString name = file.GetName();
        if (name.empty())
            name = wxT("Unnamed");
        // Name and extension are made fit for the file system together; a file without a name and
        // with extension "x" goes in as "Unnamed.x".
        wxString safe;
        if (!FileSystem::ToSafePathPart(name + wxT(".") + extension, &safe))
            return wxString();
        return m_root + wxT("/") + sub + wxT("/") + safe;
    }

    // Returns 0 both when the copy was read and when there is none: the caller has to look at
    // exists, and bank and location are set just when it stays true.
    int ReadCopy(const wxString& path, bool* exists, int* bank, int* location) override
    {
        *exists = !path.empty() && wxFileName::FileExists(path);
        if (!*exists)
            return 0;
        CLocalFilePtr copy = CLocalFile::Create(path);
        int status = 0;
        const Kolm::FileStream::CMetaData* meta = copy->GetMetaData(&status);
        // The place comes from the meta data inside the copy, not from the folder it lies in.
        if (status == 0 && meta) {
            *bank = meta->GetBank();
            *location = meta->GetLocation();
            return 0;
        }
        // A copy that cannot be read is no copy: the file is uploaded again
        // rather than failing the whole backup.
        copy = CLocalFilePtr();
        *exists = false;
        // The reference to the file is dropped before the removal. A copy that is gone afterwards
        // is reported as missing with 0; 8 means that the unreadable file is still in the way.
        return wxRemoveFile(path) ? 0 : 8;
    }

private:
    ICommandEx& m_command;
    wxString m_root;
};

} // namespace

CBackup::CBackup(ICommandEx* command, IFeature* owner, const SBackupSetup& setup, IQuestion* question,
                 IFeatureDialogs* dialogs)
    : CFeatureBase(command, owner), m_question(question), m_dialogs(dialogs),
      m_root(std::make_unique<FileSystem::CTempFolder>(0)), m_setup(setup)
{
    ClearError();
    // The command may be null; Backup then answers BackupNotConnected. Otherwise this object is
    // registered for the partitions of the setup.
    if (m_command) {
        for (const SBackupPartition& partition : m_setup.partitions)
            m_command->Register(partition.index, this);
    }
}

CBackup::~CBackup() = default;

void CBackup::ClearError()
{
    m_error = false;
    m_errorText = wxT("Success");
}

// Just records the error, and a later one replaces the earlier text. The phase goes on until the
// manager reports ready, where m_error decides how it ends.
void CBackup::SetError(const wxString& text)
{
    m_error = true;
    m_errorText = text;
}

void CBackup::Status(const wxString& text)
{
    if (m_owner)
        m_owner->SetStatusText(this, text);
}

void CBackup::Message(const wxString& text, const wxString& caption)
{
    if (!m_owner)
        return;
    // Marks that a window is open while the box is shown. A disconnect arriving meanwhile then
    // sets m_endPending instead of ending the operation underneath the caller.
    CLoopScope scope(*this);
    m_owner->ShowMessage(this, text, caption);
}

void CBackup::Refuse(const wxString& text, const wxString& caption)
{
    // m_refusal is filled while the archive is extracted. With a reason the user gets a box as
    // well as the status line, without one the status line alone.
    if (m_refusal.empty()) {
        Status(text);
        return;
    }
    Status(text + wxT(": ") + m_refusal);
    Message(text + wxT("\n\n") + m_refusal, caption);
}

// Sets the overall percentage directly, without the mapping through the steps that OnProgress
// applies.
void CBackup::ShowPercent(double percent)
{
    if (!m_owner)
        return;
    SProgressInfo info;
    info.queuePercent = percent;
    m_owner->ShowProgress(this, info);
}

// The common way out of a running operation, whether it succeeded, failed or was cancelled. The
// ending text has to be set before the call.
void CBackup::End()
{
    FileSystem::CRunJournal::EndRestore();
    // IncompleteText counts from these entries, so it gives nothing useful after this point.
    m_refills.clear();
    m_journalled.clear();
    // The ending text is already set: a large copy is removed by a worker
    // rather than holding the window up after it.
    if (m_root->RecreateInBackground() != 0)
        Status(BackupText(BackupTextUnableToCreateFolder) + m_root->GetPath());
    // The phase is idle before the owner is told, so an owner that starts the next backup from
    // OnFinished is not refused as busy.
    m_phase = PhaseIdle;
    m_endPending = false;
    if (m_owner) {
        m_owner->EnableCancel(this, false);
        m_owner->OnFinished(this);
    }
}

// Asks for the path of bank 0 and keeps the part before the first slash: "Program/A" gives
// "Program". Empty when the command has no name for it.
wxString CBackup::PartitionFolder(int partition)
{
    const wxString sub = m_command->GetSubFolderName(FolderModeBankName, partition, 0);
    if (sub == kSubFolderError)
        return wxString();
    return sub.BeforeFirst('/');
}

wxString CBackup::BankFolder(int partition, int bank)
{
    const wxString sub = m_command->GetSubFolderName(FolderModeBankName, partition, bank);
    if (sub == kSubFolderError)
        return wxString();
    // The counterpart of PartitionFolder: "Program/A" gives "A". A path without a slash gives an
    // empty string, which callers treat as no bank folder.
    return sub.AfterFirst('/');
}

// The partition and bank folders that belong in the root, used by PruneFolders to tell what stays.
// A partition without a record or folder name is left out of the list.
std::vector<SBackupFolders> CBackup::BackedUpFolders()
{
    std::vector<SBackupFolders> folders;
    for (const SBackupPartition& entry : m_setup.partitions) {
        const CPartition* record = m_command->GetPartition(entry.index);
        SBackupFolders partition;
        partition.partitionFolder = PartitionFolder(entry.index);
        if (!record || partition.partitionFolder.empty())
            continue;
        for (int bank = 0; bank < int(record->GetInfo().bankCount); ++bank) {
            const wxString folder = BankFolder(entry.index, bank);
            if (!folder.empty())
                partition.bankFolders.Add(folder);
        }
        folders.push_back(partition);
    }
    return folders;
}

// --- notifications -------------------------------------------------------------

void CBackup::OnStatus(int, int status, const wxString& text)
{
    // Once idle, late status changes must not touch the result of an operation that has ended.
    if (status == StatusReady || m_phase == PhaseIdle)
        return;
    if (status != StatusDisconnected && status != StatusStopped)
        return;
    // A stop is just recorded here and the ready notification ends the phase with this text. A
    // disconnect goes on below and ends the operation itself.
    SetError(text);
    if (status != StatusDisconnected)
        return;
    if (IsInsideLoop()) {
        // A window of this feature is open: it closes as cancelled, and the
        // call that opened it ends the operation when it returns.
        m_endPending = true;
        if (m_contents && m_contents->close)
            m_contents->close();
        return;
    }
    // Taken before End, which clears the entries it counts.
    const wxString incomplete = IncompleteText();
    Status(Sentences(Fill(BackupTextRestoreNotCompleted, text), incomplete));
    Message(incomplete.empty() ? text : text + wxT("\n\n") + incomplete, BackupText(BackupTextFailedCaption));
    End();
}

// Describes the partitions a restore has not refilled completely; empty when nothing is missing.
// With fromList the instrument's list is counted where it can be read, otherwise the results noted
// so far.
wxString CBackup::IncompleteText(bool fromList) const
{
    std::vector<SIncompletePartition> partitions;
    for (const auto& [index, refill] : m_refills) {
        // The instrument's list, read again after a failure, also counts a
        // file whose last answer was lost.
        const CPartition* record =
            !fromList || IsDisconnected() || !m_command ? nullptr : m_command->GetPartition(index);
        int back = int(refill.back.size());
        if (record) {
            back = 0;
            for (const auto& [position, entry] : refill.archive)
                if (Holds(*record, position, entry))
                    ++back;
        }
        const int total = int(refill.archive.size());
        // With 5 files in the archive and 3 back, the partition is listed as 3 of 5; with 5 back
        // it is left out. An unanswered command matters just where no list could settle what
        // became of it.
        if (back < total)
            partitions.push_back({refill.name, back, total, !record && refill.unanswered});
    }
    return RestoreIncompleteText(partitions);
}

// A file counts as restored when the position holds one of the same name and size. The contents
// are not compared.
bool CBackup::Holds(const CPartition& record, const SFileId& position, const SArchiveEntry& wanted)
{
    CPartition::CFile* file = nullptr;
    return record.GetFile(position, &file) == 0 && file && file->GetName() == wanted.name &&
        file->GetSize() == wanted.size;
}

void CBackup::JournalProgress()
{
    if (m_phase != PhaseRestoreQueued)
        return;
    // As a kill would leave it: no list to read again.
    const wxString text = IncompleteText(false);
    // Called for commands as well as results, so the journal is written just when the text has
    // changed.
    if (text == m_journalled)
        return;
    m_journalled = text;
    FileSystem::CRunJournal::NoteRestoreProgress(text);
}

void CBackup::OnDisconnected()
{
    if (m_phase == PhaseIdle)
        return;
    // Outside a window nothing is done here: the disconnected status in OnStatus ends the
    // operation. Inside one the end is left to the call that opened it.
    if (IsInsideLoop()) {
        // An error recorded earlier is kept, since it says more than the lost connection.
        if (!m_error)
            SetError(wxT("Instrument disconnected"));
        m_endPending = true;
        if (m_contents && m_contents->close)
            m_contents->close();
    }
}

int CBackup::OnCommand(int partition, int type, const wxString&)
{
    if (m_phase == PhaseIdle)
        return 0;
    const CPartition* record = m_command->GetPartition(partition);
    const wxString name = record ? record->GetName() : wxString();
    // Keeps the count of a running restore up to date before the status line is touched.
    // Partitions without an entry in m_refills are skipped.
    if (const auto refill = m_refills.find(partition); m_phase == PhaseRestoreQueued && refill != m_refills.end()) {
        if (type == CommandDownload || type == CommandSwap || type == CommandMove) {
            // Stays set until OnResult brings the answer. If that never comes, it is unknown
            // whether this file arrived.
            refill->second.unanswered = true;
        } else if (type == CommandDelete && refill->second.whole && !refill->second.emptying) {
            // Every file of a whole partition goes before any comes back.
            refill->second.emptying = true;
            // Done for the first deletion of the partition alone; emptying keeps later ones from
            // clearing the count again.
            refill->second.back.clear();
        }
        // Noted before the command is answered, so that the journal is right even if the program
        // dies while it runs.
        JournalProgress();
    }
    switch (type) {
    case CommandDownload:
    case CommandDelete:
    case CommandSwap:
    case CommandMove:
    case CommandClean: Status(wxString::Format(RestoreText(RestoreTextPartition), name)); break;
    case CommandUpload: Status(Fill(BackupTextPartition, name)); break;
    case CommandUploadCached: Status(Fill(BackupTextPartitionCached, name)); break;
    default: return 0;
    }
    if (m_owner)
        m_owner->EnableCancel(this, m_command->IsCancellable(type));
    return 0;
}

bool CBackup::OnProgress(int, int, const SProgressInfo& info)
{
    if (m_phase == PhaseIdle || !m_owner)
        return false;
    SProgressInfo mapped = info;
    // The manager reports progress of its own queue from 0 to 100; the mapping places it within
    // the current step, so the bar does not start again with each phase.
    mapped.queuePercent = m_stepProgress->Map(info.queuePercent);
    return m_owner->ShowProgress(this, mapped);
}

void CBackup::OnResult(const SCommandResult& result)
{
    // Outside the queued restore the end iterator stands for no entry, so the counting below is
    // skipped.
    const auto refill = m_phase == PhaseRestoreQueued ? m_refills.find(result.file.partition) : m_refills.end();
    if (refill != m_refills.end() &&
        (result.type == CommandDownload || result.type == CommandSwap || result.type == CommandMove)) {
        SRefill& r = refill->second;
        r.unanswered = false;
        if (result.resultClass == ResultDone) {
            // Swaps and moves report their target.
            r.Back(result.file);
            // One swap can put two files in place. swapsBack is looked up by the target reported
            // and gives the second position, which is then counted too.
            if (const auto source = r.swapsBack.find(result.file);
                result.type == CommandSwap && source != r.swapsBack.end())
                r.Back(source->second);
        }
        JournalProgress();
    }
    // A failed file does not stop the phase here; its message makes the whole operation end as not
    // completed.
    if ((m_phase == PhaseBackupUpload || m_phase == PhaseRestoreQueued) && result.resultClass != ResultDone)
        SetError(result.message);
}

void CBackup::OnQueueError(const wxString& message, const wxString&, const wxString&)
{
    if (m_phase != PhaseIdle)
        SetError(message);
}

bool CBackup::OnZipProgress(double percent)
{
    return ReportArchiveProgress(percent);
}

// Called when the manager has finished its work. Takes the next step for the current phase, or
// ends the operation when an error was recorded; in other phases it does nothing.
void CBackup::OnProtocolManagerReady()
{
    switch (m_phase) {
    case PhaseBackupSync:
        if (m_error) {
            Status(Fill(BackupTextNotCompleted, m_errorText));
            // False means that the phase could not go on and has to be ended here. True means that
            // an upload is running, or that the archive was written and End has already been
            // called.
            End();
        } else if (!RunFileListPhase()) {
            End();
        }
        break;
    case PhaseBackupUpload:
        if (m_error) {
            Status(Fill(BackupTextNotCompleted, m_errorText));
            End();
        } else {
            WriteArchive();
        }
        break;
    case PhaseRestoreSync:
        if (m_error) {
            Status(wxString::Format(RestoreText(RestoreTextNotCompleted), m_errorText));
            End();
        } else if (!PrepareRestore()) {
            End();
        }
        break;
    case PhaseRestoreQueued:
        if (m_error) {
            // The status field is cut at its width: what is left incomplete
            // is said whole in a box as well.
            const wxString ending = wxString::Format(RestoreText(RestoreTextNotCompleted), m_errorText);
            // Has to come before End, which clears the counts, and reads the instrument's list
            // again where it is still connected.
            const wxString incomplete = IncompleteText();
            Status(Sentences(ending, incomplete));
            if (!incomplete.empty())
                Message(
                    ending + wxT("\n\n") + incomplete,
                    RestoreText(m_errorText == kStoppedCancelledText ? RestoreTextCaption : RestoreTextFailedCaption));
        } else {
            Status(RestoreText(RestoreTextCompleted));
            ShowPercent(100.0);
        }
        End();
        break;
    default: break;
    }
}

// --- backup ----------------------------------------------------------------------

int CBackup::Backup(const wxString& archive, int update)
{
    // One operation at a time: root folder, progress and error state are shared by the phases, so
    // a second start would destroy those of the first.
    if (m_phase != PhaseIdle)
        return BackupBusy;
    if (!m_command)
        return BackupNotConnected;
    // A full path is taken as it is; a plain name goes into the command's local folder.
    const wxFileName name(archive);
    if (name.IsAbsolute()) {
        m_archiveName = name.GetFullName();
        m_archiveFile = name.GetFullPath();
    } else {
        m_archiveName = archive;
        m_archiveFile = m_command->GetLocalFolder() + wxT("/") + archive;
    }
    // Values other than 1 mean a full backup.
    m_update = update == 1;
    if (!m_command->IsConnected())
        return BackupNotConnected;
    if (m_root->Recreate() != 0)
        return BackupLocalFileError;
    // The old archive stays until the new one is complete (the archive writer
    // replaces it then); refuse now what could not be replaced at the end. A
    // folder of that name cannot be replaced by a file, whoever writes.
    if (!m_update &&
        (wxFileName::DirExists(m_archiveFile) ||
         (wxFileName::FileExists(m_archiveFile) &&
          (!wxFileName::IsFileWritable(m_archiveFile) ||
           !wxFileName::IsDirWritable(wxFileName(m_archiveFile).GetPath()))))) {
        Status(BackupText(BackupTextUnableToRemove) + m_archiveFile);
        return BackupLocalFileError;
    }
    // A full disk or a folder that may not be written is found now, not
    // once the whole instrument has been read.
    wxString reason;
    if (!Zip::CZipArchive(m_archiveFile, nullptr).CheckWritable(&reason)) {
        Status(BackupText(BackupTextArchiveFailed) + wxT(" ") + reason);
        return BackupLocalFileError;
    }
    Status(BackupText(BackupTextSynchronizing));
    m_stepProgress->Reset();
    // The steps must match the calls of NextStep in number and order: file lists 2, extraction 10
    // with an update only, upload 100, archive 10. That adds up to 122 with an update and 112
    // without.
    m_stepProgress->AddStep(2);
    if (m_update)
        m_stepProgress->AddStep(10);
    m_stepProgress->AddStep(100);
    m_stepProgress->AddStep(10);
    ShowPercent(0.0);
    ClearError();
    const int sync = m_command->GetPartitionStatesAndFileListsAsync();
    if (sync != 0) {
        m_phase = PhaseIdle;
        Status(Fill(BackupTextUnableToSync, m_command->ErrorText(sync)));
        End();
        return BackupRefused;
    }
    // The handlers ignore notifications while the phase is idle, so the phase is set once the
    // request has been accepted.
    m_phase = PhaseBackupSync;
    if (m_owner)
        m_owner->OnStarted(this);
    return 0;
}

// Unpacks the old archive into the root after checking it against the current product. Also fills
// m_contentVersion and m_refusal, the latter for Refuse.
EBackupArchiveResult CBackup::ExtractArchive()
{
    SBackupCheck check;
    check.product = Product::GetCurrentProduct();
    check.question = m_question;
    for (const SBackupPartition& entry : m_setup.partitions) {
        const CPartition* record = m_command->GetPartition(entry.index);
        const wxString folder = PartitionFolder(entry.index);
        if (record && record->IsNameIndexed() && !folder.empty())
            check.nameIndexedFolders.Add(folder);
    }
    m_stepProgress->NextStep();
    // Cancelling is offered just while the archive is being read and is switched off again below.
    if (m_owner)
        m_owner->EnableCancel(this, true);
    EBackupArchiveResult result = EBackupArchiveResult::Ok;
    {
        // The product's refusal is a modal box.
        CLoopScope scope(*this);
        result = ExtractBackupArchive(m_archiveFile, m_root->GetPath(), check, this, &m_contentVersion, &m_refusal);
    }
    if (m_owner)
        m_owner->EnableCancel(this, false);
    return result;
}

// Removes the folders in the root that do not belong to a partition or bank of this backup, so
// that they do not end up in the new archive.
void CBackup::PruneFolders()
{
    const std::vector<SBackupFolders> keep = BackedUpFolders();
    std::vector<wxString> folders;
    CollectFolders(m_root->GetPath(), wxString(), folders);
    std::vector<wxString> removed;
    for (const wxString& folder : folders) {
        bool inside = false;
        for (const wxString& gone : removed) {
            // The slash keeps names apart that merely begin alike: once "Program" is gone,
            // "Program/A" is skipped but "Program2" is still examined. This works because
            // CollectFolders lists parents first.
            if (folder.StartsWith(gone + wxT("/")))
                inside = true;
        }
        if (inside || KeepBackupFolder(folder, keep))
            continue;
        // A failed removal leaves stray files that the scan of the next step
        // never reaches; it is not an error.
        RemoveTree(m_root->GetPath() + wxT("/") + folder);
        removed.push_back(folder);
    }
}

// Prepares the partition's folder for the upload. Without comparison the whole folder goes; with
// it, copies that still match the instrument stay and need no new upload.
bool CBackup::CleanPartitionFolder(const CPartition& partition, bool compared)
{
    const wxString name = PartitionFolder(partition.GetIndex());
    if (name.empty())
        return true;
    const wxString folder = m_root->GetPath() + wxT("/") + name;
    if (!compared) {
        if (!RemoveTree(folder)) {
            Status(wxString::Format(BackupText(BackupTextUnableToRemoveDirectory), folder));
            return false;
        }
        return true;
    }
    const wxArrayString files = CollectBackupFiles(folder);
    for (const wxString& path : files) {
        const CLocalFilePtr copy = CLocalFile::Create(path);
        Util::SFindRes found;
        // Only the instrument's own file stays: one the instrument changed
        // since, whatever its date, is read again.
        bool keep = Util::FindFile(partition, copy, found, Util::EMatch::Same) && found.flags == Util::SFindRes::Found;
        // Where files may lie in any bank, the copy must also be in the folder of the bank it was
        // found in. A file found in bank 1 with folder "B" does not keep a copy lying in "A". A
        // bank out of range gives an empty name, so the copy goes.
        if (keep && partition.IsAnyBank()) {
            const wxString bank = found.id.bank >= 0 && found.id.bank < int(partition.GetInfo().bankCount)
                ? BankFolder(partition.GetIndex(), found.id.bank)
                : wxString();
            keep = !bank.empty() && wxFileName(path).GetPath().AfterLast('/') == bank;
        }
        // The first file that cannot be removed stops the cleaning: left behind, the outdated copy
        // would get into the archive.
        if (!keep && !wxRemoveFile(path))
            return false;
    }
    return true;
}

// Brings the root up to date and starts the upload. False leaves the ending to the caller; true
// means that the upload runs or the operation is already over.
bool CBackup::RunFileListPhase()
{
    if (m_update) {
        if (m_root->Recreate() != 0)
            return false;
        Status(BackupText(BackupTextVerifying));
        const EBackupArchiveResult result = ExtractArchive();
        // Tested before the result: a disconnect closes the open window as cancelled, and would
        // otherwise be reported as the user's own cancellation.
        if (IsDisconnected() || m_endPending) {
            Status(Fill(BackupTextRestoreNotCompleted, m_errorText));
            return false;
        }
        if (result == EBackupArchiveResult::Cancelled) {
            Status(BackupText(BackupTextVerifyCancelled));
            return false;
        }
        if (result != EBackupArchiveResult::Ok) {
            Refuse(BackupText(BackupTextExtractionError), BackupText(BackupTextFailedCaption));
            return false;
        }
    }
    Status(BackupText(BackupTextBuildingFileList));
    PruneFolders();

    // One plan gathers every partition's part: its uploads stay in partition
    // order and are handed on without another copy.
    SBackupUploadPlan plan;
    // Room for every file at once: grown partition by partition, the list
    // of near 100,000 was copied into fresh memory for each.
    size_t files = 0;
    for (const SBackupPartition& entry : m_setup.partitions)
        if (const CPartition* record = m_command->GetPartition(entry.index))
            files += record->GetFileMap().size();
    plan.upload.reserve(files);
    CRootCopies copies(*m_command, m_root->GetPath());
    for (const SBackupPartition& entry : m_setup.partitions) {
        const CPartition* record = m_command->GetPartition(entry.index);
        if (!record)
            continue;
        const bool compared = IsComparedBackupPartition(entry, m_update);
        if (!CleanPartitionFolder(*record, compared)) {
            Status(BackupText(BackupTextUnableToClean));
            return false;
        }
        // The plan grows over all partitions, so just the entries added for this one are handled:
        // with 3 there before and 2 added, the loop runs over 3 and 4.
        const size_t relocated = plan.relocate.size();
        bool planned = PlanBackupUploads(*record, compared, copies, plan) == 0;
        for (size_t i = relocated; planned && i < plan.relocate.size(); ++i) {
            const SBackupRelocation& copy = plan.relocate[i];
            // Copies the plan wants to keep get the bank and location the file now has on the
            // instrument, which saves uploading them again.
            if (Util::SetFileLocation(CLocalFile::Create(copy.path), copy.file.bank, copy.file.location) != 0)
                planned = false;
        }
        if (!planned) {
            Status(BackupText(BackupTextUnableToClean));
            return false;
        }
        // A file the archive cannot hold is named now, before the instrument
        // is read.
        if (!plan.tooLarge.empty()) {
            Status(Fill(BackupTextNotCompleted, Zip::TooLargeText(plan.tooLarge)));
            return false;
        }
    }
    const FileIdList& uploads = plan.upload;
    const uint64_t uploadBytes = plan.uploadBytes;

    // The archive, and the copies it is made of, must fit where they go
    // before anything is read from the instrument.
    wxString reason;
    // The two places need different amounts: the archive holds the copies already in the root plus
    // the uploads, while the root itself grows by the uploads alone.
    if (!FileSystem::CheckFreeSpace(
            {{wxFileName(m_archiveFile).GetPath(),
              BackupArchiveBytes(CollectBackupFiles(m_root->GetPath()), uploadBytes, uploads.size())},
             {m_root->GetPath(), uploadBytes}},
            &reason)) {
        const wxString text = Fill(BackupTextNotCompleted, reason);
        Status(text);
        Message(text, BackupText(BackupTextFailedCaption));
        return false;
    }

    m_stepProgress->NextStep();
    ClearError();
    Status(BackupText(BackupTextBackingUp));
    if (uploads.empty()) {
        // Everything is in the root already: the archive is written at once
        // instead of asking the manager for an empty upload.
        WriteArchive();
        // WriteArchive has already called End; returning false would make the caller end the
        // operation a second time.
        return true;
    }
    const int started = m_command->UploadAsync(uploads, FolderModeBankName, m_root->GetPath());
    if (started != 0) {
        Status(Fill(BackupTextUnableToStart, m_command->ErrorText(started)));
        return false;
    }
    // Set after the upload was accepted, so a refused start is ended by the caller and never
    // counts as a running upload.
    m_phase = PhaseBackupUpload;
    return true;
}

// The last step of a backup, reached after the upload or straight from RunFileListPhase when there
// was nothing to upload.
void CBackup::WriteArchive()
{
    Status(BackupText(BackupTextFinishing));
    m_stepProgress->NextStep();
    const Product::CProductBase* product = Product::GetCurrentProduct();
    SBackupMetaValues values;
    if (product)
        values = MakeBackupMetaValues(*product, m_setup.managerVersion, m_setup.managerBuild);
    else {
        // Without a product just the manager's version and build are recorded.
        values.managerVersion = m_setup.managerVersion;
        values.managerBuild = m_setup.managerBuild;
    }
    // Writing a large archive takes a while: it can be cancelled.
    if (m_owner)
        m_owner->EnableCancel(this, true);
    wxString reason;
    const EBackupArchiveResult result = CreateBackupArchive(m_archiveFile, m_root->GetPath(), values, this, &reason);
    if (result == EBackupArchiveResult::Cancelled)
        Status(BackupText(BackupTextVerifyCancelled));
    else if (result == EBackupArchiveResult::Ok)
        Status(BackupText(BackupTextCompleted));
    else
        Status(BackupArchiveResultText(result) + (reason.empty() ? wxString() : wxT(" ") + reason));
    // Shown for a failed or cancelled archive too; the status text alone tells how it ended. End
    // then switches cancelling off again.
    ShowPercent(100.0);
    End();
}

} // namespace Kolm::FileManager::Feature
