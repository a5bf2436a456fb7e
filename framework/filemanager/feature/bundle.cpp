/*
 * Runs the shared life cycle of a program bundle transfer, whichever way it goes. Listener
 * notifications arrive from the command queue, are dropped while the state is idle or a question
 * is open, and are otherwise shown through the owner or routed to the upload or download by state.
 * The endings funnel into Reset, which returns the state to idle and renews the working folder, so
 * whatever an ending still needs must be used or copied before that call. Archive helpers report
 * trouble in a failure record, which is turned into Fail here, so a caller told of failure finds
 * the feature already ended and must simply return.
 */
#include "framework/filemanager/feature/bundle.h"

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/bundlearchive.h"
#include "framework/filemanager/feature/ifeature.h"

namespace Kolm::FileManager::Feature {

namespace {

// Command types of the listener notifications the bundle acts on.
enum : int {
    CommandDownload = 2,
    CommandUpload = 3,
    CommandUploadCached = 4,
    CommandClean = 9,
    CommandGetDependency = 13,
};

enum : int {
    StatusDisconnected = 4,
    StatusCancelled = 5,
};

} // namespace

CBundle::CBundle(ICommandEx* command, IFeature* owner, bool hasDependencyPartitions)
    : CFeatureBase(command, owner), m_hasDependencyPartitions(hasDependencyPartitions), m_bundleFile(),
      m_folder(std::make_unique<FileSystem::CTempFolder>(0))
{}

CBundle::~CBundle()
{
    // Reset uses the working folder and the owner, so the folder is released only afterwards and
    // the owner must still exist here.
    Reset();
    m_folder.reset();
}

// The direction, the bundle file and the content version are left as they are; Fail relies on the
// direction surviving to choose its caption.
void CBundle::Reset()
{
    m_state = StateIdle;
    m_pendingDependencies = 0;
    m_pendingTransfers = 0;
    m_update = false;
    m_missing.clear();
    m_sourceBank = -1;
    m_target = SFileId();
    m_replace = false;
    m_hasSharedFiles = false;
    m_downloaded.clear();
    m_programs.clear();
    m_unanswered.clear();
    m_sending = false;
    m_relinks.clear();
    m_stepProgress->Reset();
    m_contents.reset();
    m_previousContents.reset();
    // A folder that can't be renewed is only reported in the status line; the reset still counts
    // as done.
    if (m_folder->Recreate() != 0)
        m_owner->SetStatusText(this, wxT("Unable to remove folder ") + m_folder->GetPath());
}

void CBundle::Fail(const wxString& status, const wxString& text)
{
    // Which programs made it is gone with the reset.
    const wxString programs = m_direction == 1 ? ProgramsReport() : wxString();
    // Resetting before the owner is told means its callbacks find the feature idle. It also lets
    // the failure's status replace a folder message from Reset.
    Reset();
    m_owner->EnableCancel(this, false);
    m_owner->OnFinished(this);
    m_owner->SetStatusText(this, status);
    m_owner->ShowMessage(this, programs.empty() ? text : text + wxT("\n\n") + programs,
                         m_direction == 1 ? wxT("Bundle Download Failed") : wxT("Bundle Upload Failed"));
}

void CBundle::FailWithLastError(const wxString& status)
{
    Fail(status, m_command->GetLastErrorText());
}

void CBundle::EndQuietly()
{
    Reset();
    m_owner->EnableCancel(this, false);
    m_owner->OnFinished(this);
}

void CBundle::Finish(const wxString& text)
{
    // Reset empties this list, so the selection comes first. Cancelled endings pass here too, so
    // files already listed are still selected.
    if (!m_downloaded.empty())
        m_owner->SelectFiles(this, m_downloaded);
    Reset();
    ReportCompleted(text);
}

void CBundle::EndCancelled(const wxString& text)
{
    EndQuietly();
    m_owner->ShowProgress(this, SProgressInfo());
    m_owner->SetStatusText(this, text);
}

void CBundle::OnStatus(int, int status, const wxString& text)
{
    if (m_state == StateIdle || m_state == StateDownloadAsking)
        return;
    // Other status values are ignored. These two end the operation, with the same text in the
    // status line and the box.
    if (status == StatusDisconnected || status == StatusCancelled)
        OnQueueError(text, wxString(), wxString());
}

void CBundle::OnQueueError(const wxString& message, const wxString&, const wxString&)
{
    if (m_state == StateIdle || m_state == StateDownloadAsking)
        return;
    Fail(message, message);
}

// The result is 0 in every case; a type not listed changes neither the status text nor the cancel
// button.
int CBundle::OnCommand(int, int type, const wxString& text)
{
    if (m_state == StateIdle || m_state == StateDownloadAsking)
        return 0;
    if (type == CommandDownload && m_direction == 1)
        m_sending = true;
    switch (type) {
    case CommandDownload:
    case CommandUpload:
    case CommandUploadCached: m_owner->SetStatusText(this, text); break;
    case CommandClean: m_owner->SetStatusText(this, wxT("Cleaning...")); break;
    case CommandGetDependency:
        m_owner->SetStatusText(this, wxT("Synchronizing..."));
        m_owner->SetStatusText(this, text);
        break;
    default: return 0;
    }
    m_owner->EnableCancel(this, m_command->IsCancellable(type));
    return 0;
}

bool CBundle::OnProgress(int, int, const SProgressInfo& info)
{
    if (m_state == StateIdle || m_state == StateDownloadAsking)
        return false;
    SProgressInfo mapped = info;
    // Only the queue percentage is rescaled to the current step; the other values reach the owner
    // unchanged.
    mapped.queuePercent = m_stepProgress->Map(info.queuePercent);
    return m_owner->ShowProgress(this, mapped);
}

void CBundle::OnResult(const SCommandResult& result)
{
    // Each direction routes its own answers by state.
    if (OnUploadResult(result))
        return;
    // Clean answers count as download answers, because replacing a file can delete the existing
    // one first. Type and state must both match, so a late answer to another step is dropped.
    if ((result.type == CommandDownload || result.type == CommandClean) && m_state == StateDownloadTransfers)
        OnDownloadResult(result);
    else if (result.type == CommandGetDependency && m_state == StateDownloadLinks)
        OnDownloadedLinks(result);
}

void CBundle::OnProtocolManagerReady()
{
    // Only states that wait for the end of the batch finish here; in any other state the
    // notification has no effect.
    switch (m_state) {
    case StateDownloadDone: Finish(wxT("Bundle downloaded successfully.")); break;
    case StateUploadCancelled: Finish(wxT("Bundle upload cancelled.")); break;
    case StateDownloadCancelled: Finish(wxT("Bundle download cancelled.")); break;
    default: break;
    }
}

bool CBundle::OnZipProgress(double percent)
{
    return ReportArchiveProgress(percent);
}

wxString CBundle::GetMetaPath() const
{
    return BundleMetaPath(m_folder->GetPath());
}

bool CBundle::WriteMeta(const wxString& metaPath, const CBundleContents& contents, int sourceBank)
{
    SBundleFailure failure;
    if (WriteBundleMeta(metaPath, contents, sourceBank, failure))
        return true;
    // Fail resets the feature and frees its contents, so the reference passed in may be dangling
    // once this returns false.
    Fail(failure.status, failure.text);
    return false;
}

bool CBundle::VerifyFiles(const CBundleContents& contents)
{
    SBundleFailure failure;
    if (VerifyBundleFiles(contents, failure))
        return true;
    Fail(failure.status, failure.text);
    return false;
}

// The caller's source bank and contents, and the stored content version, change only on success.
// On any other result the feature has already ended.
int CBundle::ExtractAndVerify(const wxString& bundleFile, const wxString& folder, int& sourceBank,
                              std::unique_ptr<CBundleContents>& contents)
{
    m_owner->SetStatusText(this, wxT("Verifying bundle..."));
    m_owner->EnableCancel(this, true);
    // Read into locals first: a failure resets the feature, which may own the
    // caller's contents.
    SBundleFailure failure;
    std::unique_ptr<CBundleContents> read;
    int contentVersion = -1;
    int source = -1;
    const int result = ExtractAndVerifyBundle(bundleFile, folder, this, source, read, contentVersion, failure);
    m_owner->EnableCancel(this, false);
    if (result == BundleExtractCancelled) {
        // Cancelling shows no box. The status is set after the reset so that it is the text that
        // remains.
        EndQuietly();
        m_owner->SetStatusText(this, wxT("Bundle operation cancelled."));
        return result;
    }
    if (result != BundleExtractOk) {
        Fail(failure.status, failure.text);
        return result;
    }
    m_contentVersion = contentVersion;
    sourceBank = source;
    contents = std::move(read);
    return BundleExtractOk;
}

void CBundle::CreateBundleArchive()
{
    m_owner->SetStatusText(this, wxT("Creating program bundle..."));
    if (!m_contents) {
        Fail(wxT("Unable to create program bundle"), wxT("Unable to create program bundle"));
        return;
    }
    // The order matters: when verification fails the contents are already gone, and the short
    // circuit keeps them from being dereferenced for the manifest.
    if (!VerifyFiles(*m_contents) || !WriteMeta(GetMetaPath(), *m_contents, m_sourceBank))
        return;
    // Without a bundle file the path stays empty, no archive is attempted, and the upload ends in
    // the failure below.
    const wxString bundlePath = m_bundleFile.Get() ? m_bundleFile->GetFullPath() : wxString();
    if (!bundlePath.empty() && CreateBundleZip(bundlePath, m_folder->GetPath(), this) == 0) {
        Finish(wxT("Bundle uploaded successfully."));
        return;
    }
    Fail(wxT("Unable to create program bundle"), wxT("Unable to create program bundle"));
}

} // namespace Kolm::FileManager::Feature
