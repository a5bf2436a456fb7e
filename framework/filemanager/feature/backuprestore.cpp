// The restore half of the backup feature.

#include <algorithm>

#include <wx/filename.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/backup.h"
#include "framework/filemanager/feature/backuparchive.h"
#include "framework/filemanager/feature/backuptexts.h"
#include "framework/filemanager/feature/eventyield.h"
#include "framework/filemanager/feature/backupcontentsrequest.h"
#include "framework/filemanager/feature/ifeaturedialogs.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filemanager/feature/restorecheck.h"
#include "framework/filemanager/feature/restoreplan.h"
#include "framework/filemanager/feature/restoretexts.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemanager/util/turnpacer.h"
#include "framework/filestream/metadata.h"
#include "framework/filesystem/runjournal.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/zip/archive.h"

namespace Kolm::FileManager::Feature {

namespace {

// How a restore's downloads treat what the instrument holds: a whole
// partition, emptied first, takes every file; elsewhere every file that is
// not the archive's own (same size and checksum) is replaced, without asking.
constexpr int kDownloadAll = Util::KeepExisting;
constexpr int kDownloadChanged = Util::ReplaceUnlessSame;

constexpr int kPartitionSlots = 32;

wxString Unable(const wxString& reason)
{
    return wxString::Format(RestoreText(RestoreTextUnableToRestore), reason);
}

} // namespace

// A whole instrument's restore plans and queues near 100,000 files on the
// window's thread: between its steps the window repaints, so that no single
// turn holds it. Input waits: a command taken while the queue is held would
// join the restore's batch.
void CBackup::LetTheWindowRepaint()
{
    CLoopScope scope(*this);
    YieldForRepaint();
}

int CBackup::Restore(const wxString& archive)
{
    if (m_phase != PhaseIdle)
        return BackupBusy;
    if (!m_command)
        return BackupNotConnected;
    const wxFileName path(archive);
    m_command->SetLocalFolder(path.GetPath());
    m_archiveName = path.GetFullName();
    {
        CLoopScope scope(*this);
        if (CheckRestoreExtension(archive, m_setup.backupExtension, m_question) != 0)
            return BackupCancelled;
    }
    if (IsDisconnected())
        return BackupNotConnected;
    m_archiveFile = path.GetPath() + wxT("/") + m_archiveName;
    m_refills.clear();
    if (!m_command->IsConnected())
        return BackupNotConnected;
    m_stepProgress->Reset();
    m_stepProgress->AddStep(2);
    m_stepProgress->AddStep(10);
    m_stepProgress->AddStep(100);
    ShowPercent(0.0);
    Status(BackupText(BackupTextSynchronizing));
    ClearError();
    m_phase = PhaseRestoreSync;
    const int sync = m_command->GetPartitionStatesAndFileListsAsync();
    if (sync != 0) {
        Status(wxString::Format(BackupText(BackupTextUnableToSync), m_command->ErrorText(sync)));
        End();
        return BackupRefused;
    }
    if (m_owner)
        m_owner->OnStarted(this);
    return 0;
}

bool CBackup::ShowContents()
{
    SBackupContentsRequest request;
    request.archiveFile = m_archiveFile;
    request.extractionFolder = m_root->GetPath();
    request.product = Product::GetCurrentProduct();
    bool accepted = false;
    if (m_dialogs) {
        CLoopScope scope(*this);
        m_contents = &request;
        accepted = m_dialogs->ShowBackupContents(request);
        m_contents = nullptr;
    }
    if (IsDisconnected() || m_endPending) {
        Status(wxString::Format(RestoreText(RestoreTextNotCompleted), m_errorText));
        return false;
    }
    if (!accepted) {
        Status(RestoreText(RestoreTextCancelled));
        ShowPercent(0.0);
        return false;
    }
    return true;
}

bool CBackup::PrepareRestore()
{
    if (m_root->Recreate() != 0)
        return false;
    Status(BackupText(BackupTextVerifying));
    const EBackupArchiveResult extracted = ExtractArchive();
    if (IsDisconnected() || m_endPending) {
        Status(wxString::Format(RestoreText(RestoreTextNotCompleted), m_errorText));
        return false;
    }
    if (extracted != EBackupArchiveResult::Ok) {
        Refuse(RestoreExtractionText(extracted), RestoreText(RestoreTextFailedCaption));
        if (extracted == EBackupArchiveResult::Cancelled)
            ShowPercent(0.0);
        return false;
    }

    if (!ShowContents())
        return false;
    // From here to the queue's post, a whole partition's files are compared
    // and planned in single calls: the window repaints within them.
    Util::CTurnPacer pacer([this] { LetTheWindowRepaint(); }, m_setup.restoreTurn);

    Status(RestoreText(RestoreTextPreparing));
    const Product::CProductBase* product = Product::GetCurrentProduct();
    SRestorePlanContext context;
    context.question = m_question;
    context.productName = product ? product->GetName() : wxString();
    SRestorePlan plan;
    std::vector<CLocalFileCollection> downloads(kPartitionSlots);
    // A whole instrument's archive is near 100,000 files: they are listed and
    // their meta data read on a thread of their own while the window keeps
    // its turns, the bar where the extraction left it.
    std::vector<wxString> folders;
    std::vector<SListedRestoreFolder> listed(m_setup.partitions.size());
    for (const SBackupPartition& entry : m_setup.partitions) {
        const wxString folder = PartitionFolder(entry.index);
        folders.push_back(!m_command->GetPartition(entry.index) || folder.empty() || entry.index < 0 ||
                                  entry.index >= kPartitionSlots
                              ? wxString()
                              : m_root->GetPath() + wxT("/") + folder);
    }
    {
        // The window's turns may bring the instrument's loss: it is told
        // after the listing.
        CLoopScope scope(*this);
        Zip::RunBesideReports(this, 100.0, [&](const std::atomic<bool>&) {
            for (size_t i = 0; i < folders.size(); ++i)
                if (!folders[i].empty())
                    ListRestoreFolder(folders[i], listed[i]);
        });
    }
    if (IsDisconnected() || m_endPending) {
        Status(wxString::Format(RestoreText(RestoreTextNotCompleted), m_errorText));
        return false;
    }
    for (size_t i = 0; i < m_setup.partitions.size(); ++i) {
        const SBackupPartition& entry = m_setup.partitions[i];
        const CPartition* record = m_command->GetPartition(entry.index);
        if (!record || folders[i].empty())
            continue;
        ERestorePlanResult planned = ERestorePlanResult::Ok;
        {
            // The refusals are modal boxes.
            CLoopScope scope(*this);
            planned = PlanListedPartitionRestore(*record, entry.whole, folders[i], listed[i], context, plan,
                                                 downloads[size_t(entry.index)]);
        }
        if (IsDisconnected() || m_endPending) {
            Status(wxString::Format(RestoreText(RestoreTextNotCompleted), m_errorText));
            return false;
        }
        if (planned == ERestorePlanResult::Unusable)
            Status(RestoreText(RestoreTextExtractionError));
        if (planned != ERestorePlanResult::Ok)
            return false;
    }
    m_stepProgress->NextStep();
    m_phase = PhaseRestorePlanned;
    LetTheWindowRepaint();
    return QueueRestore(plan, downloads);
}

bool CBackup::QueueRestore(const SRestorePlan& plan, const std::vector<CLocalFileCollection>& downloads)
{
    if (!m_command->LockQueue()) {
        Message(RestoreText(RestoreTextBusy), RestoreText(RestoreTextFailedCaption));
        Status(RestoreText(RestoreTextBusyStatus));
        return false;
    }

    // The lock copies every record for a rollback: the notes are taken in a
    // turn of their own. Before anything is queued: the file manager's
    // records follow the queued changes.
    LetTheWindowRepaint();
    NoteRefills(plan, downloads);
    LetTheWindowRepaint();
    bool queued = false;
    int failure = 0;
    struct SStep
    {
        bool wanted;
        ERestoreText suffix;
    };
    const SStep steps[] = {
        {!plan.deletes.empty(), RestoreTextDeleteSuffix},
        {!plan.swapSources.empty(), RestoreTextSwapSuffix},
        {!plan.moveSources.empty(), RestoreTextMoveSuffix},
    };
    for (size_t i = 0; i < 3 && failure == 0; ++i) {
        if (!steps[i].wanted)
            continue;
        int r = 0;
        if (i == 0)
            r = m_command->DeleteAsync(plan.deletes);
        else if (i == 1)
            r = m_command->SwapAsync(plan.swapSources, plan.swapTargets);
        else
            r = m_command->MoveAsync(plan.moveSources, plan.moveTargets);
        if (r == 0) {
            queued = true;
            LetTheWindowRepaint();
            continue;
        }
        const wxString text = Unable(m_command->ErrorText(r));
        Message(text + wxT("\n\n") + m_command->GetLastErrorText() + RestoreText(steps[i].suffix),
                RestoreText(RestoreTextErrorCaption));
        Status(text);
        failure = r;
    }

    std::vector<int> downloading;
    for (const SBackupPartition& entry : m_setup.partitions) {
        if (failure != 0 || IsDisconnected())
            break;
        if (entry.index < 0 || entry.index >= kPartitionSlots || downloads[size_t(entry.index)].GetCount() == 0)
            continue;
        int r = 0;
        {
            // The download's checks may ask.
            CLoopScope scope(*this);
            r = m_command->DownloadAsync(SLocation(entry.index, -1, -1, 0), downloads[size_t(entry.index)],
                                         entry.whole ? kDownloadAll : kDownloadChanged);
        }
        if (r != ICommand::Success && r != ICommand::UpToDate) {
            Status(Unable(m_command->ErrorText(r)));
            failure = r;
            continue;
        }
        if (r == ICommand::Success) {
            queued = true;
            downloading.push_back(entry.index);
        }
        // A partition found up to date was compared file by file all the
        // same: the next one's request is a turn of its own.
        LetTheWindowRepaint();
    }

    if (IsDisconnected() || m_endPending) {
        // The file manager and its queue went with the instrument.
        Status(wxString::Format(RestoreText(RestoreTextNotCompleted), m_errorText));
        return false;
    }
    if (failure != 0) {
        m_command->UnlockQueue();
        Message(m_command->ErrorText(failure), RestoreText(RestoreTextFailedCaption));
        return false;
    }
    if (!queued) {
        // Posting an empty queue would wait for a batch that never ends.
        m_command->UnlockQueue();
        Status(RestoreText(RestoreTextUpToDate));
        return false;
    }
    // Only what the restore changes can be left incomplete.
    const auto in = [](const FileIdList& ids, int index) {
        return std::any_of(ids.begin(), ids.end(), [index](const SFileId& id) { return id.partition == index; });
    };
    for (auto refill = m_refills.begin(); refill != m_refills.end();) {
        const int index = refill->first;
        if (std::find(downloading.begin(), downloading.end(), index) != downloading.end() || in(plan.deletes, index) ||
            in(plan.swapSources, index) || in(plan.moveSources, index))
            ++refill;
        else
            refill = m_refills.erase(refill);
    }
    // The batch may end inside the post: the phase must be set before.
    m_phase = PhaseRestoreQueued;
    // From here the instrument changes: a run killed before the end leaves
    // this note for the next start, with what it would leave incomplete.
    FileSystem::CRunJournal::NoteRestore(m_archiveFile);
    JournalProgress();
    if (!m_command->QueuePost()) {
        m_command->UnlockQueue();
        Message(RestoreText(RestoreTextUnableToPost), RestoreText(RestoreTextFailedCaption));
        Status(Unable(RestoreText(RestoreTextUnableToPost)));
        return false;
    }
    return true;
}

void CBackup::NoteRefills(const SRestorePlan& plan, const std::vector<CLocalFileCollection>& downloads)
{
    m_refills.clear();
    m_journalled.clear();
    for (const SBackupPartition& entry : m_setup.partitions) {
        const CPartition* record = m_command->GetPartition(entry.index);
        if (!record || entry.index < 0 || entry.index >= kPartitionSlots ||
            downloads[size_t(entry.index)].GetCount() == 0)
            continue;
        if (!m_refills.empty())
            LetTheWindowRepaint();
        SRefill& refill = m_refills[entry.index];
        refill.name = record->GetName();
        refill.whole = entry.whole;
        const CLocalFileCollection& files = downloads[size_t(entry.index)];
        for (size_t i = 0; i < files.GetCount(); ++i) {
            Util::CTurnPacer::Pace();
            const CLocalFilePtr file = files.GetAt(i);
            int status = 0;
            const Kolm::FileStream::CMetaData* meta = file->GetMetaData(&status);
            if (status != 0 || !meta)
                continue;
            const wxString name = meta->GetName().empty() ? wxFileName(file->GetFullPath()).GetName() : meta->GetName();
            refill.archive[SFileId(entry.index, meta->GetBank(), meta->GetLocation())] = {name, meta->GetSize()};
        }
        // What already holds its archive file stays unless the restore
        // changes it.
        for (const auto& [position, wanted] : refill.archive) {
            Util::CTurnPacer::Pace();
            if (Holds(*record, position, wanted))
                refill.back.insert(position);
        }
        for (size_t i = 0; i < plan.swapSources.size(); ++i) {
            const SFileId& source = plan.swapSources[i];
            const SFileId& target = plan.swapTargets[i];
            CPartition::CFile* atTarget = nullptr;
            const auto wanted = refill.archive.find(source);
            if (source.partition == entry.index && wanted != refill.archive.end() &&
                record->GetFile(target, &atTarget) == 0 && atTarget && atTarget->GetName() == wanted->second.name)
                refill.swapsBack[target] = source;
        }
    }
}

} // namespace Kolm::FileManager::Feature
