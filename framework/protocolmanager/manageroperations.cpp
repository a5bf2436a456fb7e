// The protocol manager's batches, its listener side, the callbacks of the
// handlers and of the features, invalidation and quitting.

#include "framework/filemanager/feature/featurebase.h"
#include "framework/filemanager/util/knownnametable.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/port/portusb.h"
#include "framework/product/check.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/ftentries.h"
#include "framework/protocolmanager/uientries.h"
#include "framework/protocolmanager/manager.h"
#include "framework/protocolmanager/notifyer.h"

namespace Kolm::ProtocolManager {

using Kolm::FileManager::SQuestion;

// Falls back to the m_dummy member while there is no notifier, so the result is never null and
// callers here use it without a check.
Kolm::FileManager::ICallback* CManager::Notifier()
{
    if (m_notifier)
        return m_notifier.get();
    return &m_dummy;
}

// A running feature takes the file manager's events ahead of the partition listeners.
// GetRunningFeature may still return null while IsFeatureRunning is true, and then the notifier
// gets them.
Kolm::FileManager::ICallback* CManager::Target()
{
    if (m_features->IsFeatureRunning())
        if (Kolm::FileManager::ICallback* feature = m_features->GetRunningFeature())
            return feature;
    return Notifier();
}

// The handlers' answers come through here to complete the entry that waits for them. An answer
// that arrives after the batch has ended finds no runner and is dropped.
void CManager::ContinueBatch()
{
    if (m_runner)
        m_runner->ProcessNext();
}

// --- batches -----------------------------------------------------------------

void CManager::PostBatch(OwningQueue queue)
{
    // The failure record belongs to one batch, so it is cleared before the new runner exists.
    // m_state is left alone: the caller sets it before posting, because OnBatchFinished chooses
    // its path by it.
    m_firstFailure = false;
    m_runner.reset();
    m_failure = SFailureTexts();
    m_runner = std::make_unique<EntryQueueProcessor>(std::move(queue), static_cast<IQueueProcessor*>(this));
    // The serial tells this batch from one posted inside the busy notice. If this call takes 5 and
    // the notice posts another batch, m_batchSerial is 6, the comparison below fails and the newer
    // runner is not started twice.
    const unsigned posted = ++m_batchSerial;
    if (m_features->IsFeatureRunning() && m_features->GetRunningFeature())
        m_features->GetRunningFeature()->OnProtocolManagerBusy();
    else if (m_callback)
        m_callback->OnBusy();
    // The busy notice may have posted a newer batch, which has started
    // itself: a second start would count as its first entry's completion.
    if (m_runner && m_batchSerial == posted)
        m_runner->ProcessNext();
}

// Keeps the texts of the batch's first failure for the box in OnBatchFinished. Later failures
// still reach the status line and the features but do not replace it: if entries 2 and 4 fail, the
// box tells of entry 2.
void CManager::OnEntryFailed(int, const SFailureTexts& texts)
{
    if (!m_firstFailure) {
        m_failure = texts;
        m_firstFailure = true;
    }
    if (m_callback)
        m_callback->SetStatusText(texts.message, 0);
    m_features->OnQueueError(texts);
}

void CManager::OnBatchFinished(int result)
{
    m_firstFailure = false;
    // The runner touches nothing of its own after this call.
    m_runner.reset();
    // The failure texts and the state are copied before any callback runs, since a callback may
    // post a new batch, and PostBatch clears m_failure.
    const SFailureTexts failure = m_failure;
    const int state = m_state;
    // The callbacks number the outcomes differently from the runner: the failure, 2 here, goes out
    // as 1, and 1 goes out as 2. Everything else becomes 0.
    const int translated = result == 1 ? 2 : result == 2 ? 1 : 0;
    // Idle is set before the callbacks, so that one of them can start new work; Invalidate, for
    // one, refuses in any other state.
    m_state = StateIdle;

    if (state == StateQuit) {
        // The goodbye batch ends the program: no failure box.
        if (m_mode == 1 && m_portManagerQuit) {
            // The flag is lowered before the call, so that anything the port manager triggers from
            // inside it no longer sees a switch pending.
            m_portManagerQuit = false;
            if (m_portManager)
                m_portManager->ContinueAfterQuit();
        } else if (m_callback) {
            m_callback->OnQuitReady();
        }
        return;
    }

    // Dependencies are looked at again only after a batch with result 0. This merely records files
    // in m_invalidate; the Flush further down acts on them.
    if (result == 0)
        for (int partition : m_downloadPartitions)
            RecheckDependencies(partition);
    // Cleared whatever the result, so that the partitions of a failed or cancelled batch are not
    // rechecked after a later one.
    m_downloadPartitions.clear();

    // Taken before the message box, so that StillConnected can compare the connection of this
    // batch with the one present after the box has closed.
    const unsigned generation = m_generation;
    if (result == 2 && m_callback) {
        wxString text = failure.detail;
        wxString caption = failure.caption;
        // The file manager's last error stands in only when both texts are empty. An entry that
        // gave just a caption or just a detail is shown as it is.
        if (text.empty() && caption.empty()) {
            text = m_fileManager ? m_fileManager->GetLastErrorText() : wxString();
            caption = wxT("Operation Failed");
        }
        m_callback->ShowMessage(text, caption);
    }
    // The instrument may have gone while the box was up.
    if (!StillConnected(generation))
        return;

    if (state == StateSync) {
        // The features are created before the callback hears of the sync, so that it can already
        // use them. This happens after a failed sync too, as long as the connection still stands.
        m_features->CreateFeatures(this);
        if (m_callback)
            m_callback->OnSyncFinished(translated);
        if (!StillConnected(generation))
            return;
    }
    // When Flush returns true, or a callback has moved the state off idle, the ready and idle
    // notices are withheld, so nobody is told that the manager is free while work is under way.
    if (m_invalidate->Flush() || m_state != StateIdle)
        return;
    if (m_features->IsFeatureRunning() && m_features->GetRunningFeature())
        m_features->GetRunningFeature()->OnProtocolManagerReady();
    else if (m_callback)
        m_callback->OnIdle(translated);
}

// After a download to partition d, finds files elsewhere that now lack a dependency and marks them
// for invalidation. It does nothing unless the product describes d as one that others depend on.
void CManager::RecheckDependencies(int d)
{
    Product::CProductBase* product = Product::GetCurrentProduct();
    // The listener counts below are read from the real notifier, which the dummy cannot replace,
    // hence the test of m_notifier itself.
    if (!product || !m_fileManager || !m_notifier)
        return;
    CPartition* downloaded = m_fileManager->GetPartition(d);
    Product::SPartition* desc = downloaded ? product->GetPartitionByName(downloaded->GetName()) : nullptr;
    if (!desc || !desc->UsedAsDependency)
        return;
    Kolm::FileManager::Util::CDepWalker walker(this);
    const int count = m_fileManager->GetPartitionCount();
    for (int i = 0; i < count; ++i) {
        // A partition nobody listens to is skipped, which saves walking all its files.
        if (m_notifier->GetListenerCount(i) < 1)
            continue;
        CPartition* record = m_fileManager->GetPartition(i);
        if (!record || !record->GetFlag(Kolm::FileManager::PartFlagDependencies))
            continue;
        Product::SPartition* user = product->GetPartitionByName(record->GetName());
        // Partitions that themselves provide dependencies are not checked. One the product does
        // not know has no description and is still walked.
        if (user && user->ProvidesDependencies)
            continue;
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it) {
            std::vector<Kolm::Protocol::FileTransfer::SDepSpec> found;
            std::vector<Kolm::Protocol::FileTransfer::SDepSpec> missing;
            walker.GetDependencies(*it->second, found, missing);
            // One missing dependency is enough. The file is marked once, however many it lacks.
            if (!missing.empty())
                m_invalidate->InvalidateFile(it->first);
        }
    }
}

// --- the listener side ------------------------------------------------------

void CManager::OnPartitionStatus(int partition, int status, int other, const wxString& text)
{
    // With a batch running, a ready status is not delivered directly: it is appended as an entry
    // of its own, and ProcessNext then completes the entry that was waiting. Target is evaluated
    // now, so the notice goes to whoever is the receiver at this moment.
    if (m_runner && status == Kolm::FileManager::StatusReady) {
        // The ready status completes the waiting entry; the listeners hear it
        // in batch order.
        m_runner->Append(new CFTNotifyState(Target(), partition, status, other, text));
        m_runner->ProcessNext();
        return;
    }
    // Remembered before the receivers are called, because they may end the batch or post another
    // one. The last step of this method therefore tests m_runner again.
    const bool running = m_runner != nullptr;
    // The user's cancel stops the file manager with a status of its own: the
    // batch ends as cancelled, not as failed.
    const bool cancelled =
        status == Kolm::FileManager::StatusStopped && text == Kolm::FileManager::kStoppedCancelledText;
    // The cancel has to be tested first: it also carries StatusStopped and would otherwise match
    // the failure branch.
    if (running && cancelled)
        m_runner->Cancel();
    else if (running &&
             (status == Kolm::FileManager::StatusStopped || status == Kolm::FileManager::StatusRecoveryFailed))
        m_runner->SetFailed();
    // Decided once, before the feature is called. A feature that ends itself inside OnStatus thus
    // does not cause the same status to go to the notifier as well.
    const bool toFeature = m_features->IsFeatureRunning() && m_features->GetRunningFeature();
    if (toFeature) {
        // Once set, the flag stays up through later statuses; this method never lowers it.
        m_featureHeardDisconnect = m_featureHeardDisconnect || status == Kolm::FileManager::StatusDisconnected;
        m_features->GetRunningFeature()->OnStatus(partition, status, text);
    }
    // The instrument's going reaches the pages whatever runs: a page that
    // never hears it goes on showing the files queued to it as present.
    if (!toFeature || status == Kolm::FileManager::StatusDisconnected) {
        // A cancel tells, as an unplug does, how many files got through.
        const wxString told = cancelled && m_fileManager ? m_fileManager->GetCancelledTransfersText() : wxString();
        // The count of transfers replaces the text only for a cancel and only if it is not empty.
        // The running feature was given the original text above.
        Notifier()->OnPartitionStatus(partition, status, other, told.empty() ? text : told);
    }
    // After a failed recovery no ready status comes: the waiting entry is
    // over.
    if (running && status == Kolm::FileManager::StatusRecoveryFailed && m_runner)
        m_runner->ProcessNext();
}

// This form of the callback has a single status, which is passed on in both status places.
void CManager::OnStatus(int partition, int status, const wxString& text)
{
    OnPartitionStatus(partition, status, status, text);
}

int CManager::OnCommand(int partition, int type, const wxString& text)
{
    if ((m_required & RequireUI) && m_ui) {
        wxString shown;
        switch (type) {
        case Kolm::FileManager::CommandDownload: shown = wxT("Downloading..."); break;
        case Kolm::FileManager::CommandUpload: shown = wxT("Uploading..."); break;
        case Kolm::FileManager::CommandDelete: shown = wxT("Deleting..."); break;
        case Kolm::FileManager::CommandClean: shown = wxT("Cleaning..."); break;
        case Kolm::FileManager::CommandFormat: shown = wxT("Formatting..."); break;
        case Kolm::FileManager::CommandConvert: shown = wxT("Converting..."); break;
        // An unlisted command type still writes to the instrument's display, with sixteen spaces
        // in place of a text.
        default: shown = wxString(wxT(' '), 16); break;
        }
        m_ui->CommandText(shown);
    }
    return Target()->OnCommand(partition, type, text);
}

// The percent is shown on the instrument only for the six command types listed, with any fraction
// cut off by the cast. The target hears of every type.
bool CManager::OnProgress(int partition, int type, const Kolm::FileManager::SProgressInfo& info)
{
    if ((m_required & RequireUI) && m_ui) {
        switch (type) {
        case Kolm::FileManager::CommandDownload:
        case Kolm::FileManager::CommandUpload:
        case Kolm::FileManager::CommandDelete:
        case Kolm::FileManager::CommandClean:
        case Kolm::FileManager::CommandFormat:
        case Kolm::FileManager::CommandConvert: m_ui->Progress(int(info.queuePercent)); break;
        default: break;
        }
    }
    return Target()->OnProgress(partition, type, info);
}

// Only marks the batch as cancelled or failed and does not advance it; the ready status in
// OnPartitionStatus does that. The mark is set before the target is told, since the target may act
// on the result.
void CManager::OnResult(const Kolm::FileManager::SCommandResult& result)
{
    if (m_runner) {
        if (result.resultClass == Kolm::FileManager::ResultCancelled)
            m_runner->Cancel();
        else if (result.resultClass != Kolm::FileManager::ResultDone)
            m_runner->SetFailed();
    }
    Target()->OnResult(result);
}

void CManager::OnPartitionUpdated(int partition, int error, const SPartInfo& info, const FileMap& files,
                                  const wxString& text, bool localUpdate)
{
    if (error != 0 && m_runner)
        m_runner->SetFailed();
    // Local updates skip the name collection and the product checks and go straight to the
    // listeners.
    if (!localUpdate && m_fileManager) {
        CPartition* record = m_fileManager->GetPartition(partition);
        Product::CProductBase* product = Product::GetCurrentProduct();
        if (record) {
            int map = -1;
            // Names are collected only for partitions that have a map index in the table; for the
            // others nothing is added.
            if (m_names && Kolm::FileManager::KnownNameTable::GetMapIndex(record->GetName(), &map))
                for (auto it = files.begin(); it != files.end(); ++it)
                    m_names->AddName(map, it->second->GetNameRef());
            Product::SPartition* desc = product ? product->GetPartitionByName(record->GetName()) : nullptr;
            if (desc) {
                // The outcome is 0 when the checks pass, 2 when the failed check is of the file
                // version kind and 1 for any other failed check. The callback is called in all
                // three cases, with an empty message for 0.
                int outcome = 0;
                wxString message;
                if (!desc->checks.RunChecks(*record)) {
                    message = desc->checks.GetMessage();
                    if (desc->checks.GetKind() == Product::CheckKindFileVersion) {
                        outcome = 2;
                        // The info is changed as a copy and then stored back. With the dependency
                        // flag cleared, RecheckDependencies passes over this partition.
                        SPartInfo changed = record->GetInfo();
                        Kolm::FileManager::SetPartInfoFlag(changed, Kolm::FileManager::PartFlagDependencies, false);
                        record->SetInfo(changed);
                    } else {
                        outcome = 1;
                    }
                }
                if (m_callback)
                    m_callback->OfferProgramConversion(partition, outcome, message);
            }
        }
    }
    // The record is read again: the box of a callback may have ended the
    // connection.
    CPartition* record = m_fileManager ? m_fileManager->GetPartition(partition) : nullptr;
    // The record's own info is preferred to the argument because the flag may have been cleared
    // above. The argument serves when the record is gone.
    Notifier()->OnPartitionUpdated(partition, error, record ? record->GetInfo() : info, files, text, false);
}

void CManager::OnFileChanged(int partition, const Kolm::Protocol::FileTransfer::CFile& file)
{
    Notifier()->OnFileChanged(partition, file);
}

// --- UI manager, MIDIX, instrument control ---------------------------------------

void CManager::OnInfoDone(int)
{
    // Info answers complete an entry only during the sync. One that arrives in another state must
    // not advance a batch that is waiting for something else.
    if ((m_required & RequireUI) && m_state == StateSync)
        ContinueBatch();
}

void CManager::OnBeginDone(int)
{
    if (m_required & RequireUI)
        ContinueBatch();
}

void CManager::OnEndDone(int)
{
    if (m_required & RequireUI)
        ContinueBatch();
}

// A failure here only reaches the status line: the batch is not marked as failed and goes on,
// unlike with the instrument control's answer below.
void CManager::OnEnableDone(int status)
{
    if (!(m_required & RequireMIDIX))
        return;
    if (status != 0 && m_callback)
        m_callback->SetStatusText(wxT("Failed to enable MIDIX"), 0);
    ContinueBatch();
}

void CManager::OnNote(const Kolm::Protocol::MIDIX::CMIDIXEvent& event)
{
    if ((m_required & RequireMIDIX) && m_callback)
        m_callback->OnInstrumentEvent(event.m_word2);
}

void CManager::OnEnableDone(int code, const wxString& text)
{
    if (!(m_required & RequireInstrCtrl))
        return;
    // A failed enable fails its entry; the batch goes on without it.
    if (code != 0) {
        if (m_callback)
            m_callback->SetStatusText(text, 0);
        if (m_runner)
            m_runner->SetFailed();
    }
    ContinueBatch();
}

void CManager::OnStroke(const Kolm::Protocol::InstrCtrl::CStrokeEvent& event)
{
    if ((m_required & RequireInstrCtrl) && m_callback)
        m_callback->OnInstrumentEvent(event.m_word);
}

// --- the features' side ---------------------------------------------------------

void CManager::OnFeatureStarting(int)
{
    if (m_callback)
        m_callback->OnBusy();
    Target()->OnStatus(Kolm::FileManager::kAllPartitions, Kolm::FileManager::StatusBusy, wxT("Feature starting..."));
}

void CManager::OnFeatureReady(int)
{
    Port::CPortUSB* port = m_portManager ? m_portManager->GetPort() : nullptr;
    // A feature that ends because the instrument was unplugged also gets here; without an open
    // port neither the ready status nor the idle notice goes out.
    if (!port || !port->IsOpen() || !m_fileManager)
        return;
    // Sent straight to the target and not through OnPartitionStatus, where a ready status would
    // complete an entry of a running batch.
    Target()->OnStatus(Kolm::FileManager::kAllPartitions, Kolm::FileManager::StatusReady, wxT("Feature ready"));
    if (m_callback)
        m_callback->OnIdle(0);
}

void CManager::ShowFeatureMessage(const wxString& text, const wxString& caption)
{
    if (m_progress)
        m_progress->ShowMessage(text, caption);
}

void CManager::EndProgress(bool enable)
{
    if (m_progress)
        m_progress->EndProgress(enable);
}

void CManager::SelectFiles(const FileIdList& files)
{
    if (m_progress)
        m_progress->SelectFiles(files);
}

bool CManager::ShowProgress(const Kolm::FileManager::SProgressInfo& info)
{
    if (!m_progress)
        return false;
    // The feature's record carries its percent in the second field.
    WindowApi::SProgressRecord shown;
    shown.percent = info.queuePercent;
    shown.rateKBs = info.rate;
    shown.estimateValid = info.estimateValid;
    shown.secondsLeft = info.secondsLeft;
    return m_progress->ShowProgress(shown) == true;
}

// --- invalidation ---------------------------------------------------------------

void CManager::InvalidateFile(const SFileId& id)
{
    // Only records the file in m_invalidate. Without a file manager the request is dropped.
    if (m_fileManager)
        m_invalidate->InvalidateFile(id);
}

bool CManager::InvalidatePartition(int partition)
{
    if (m_fileManager)
        m_invalidate->InvalidatePartition(partition);
    // True is returned even when there was no file manager and nothing was recorded.
    return true;
}

bool CManager::Invalidate(const InvalidateKeyList& keys)
{
    // False means that nothing was started or changed, so the caller still has its keys to try
    // again later.
    if (m_state != StateIdle || !m_fileManager || !m_fileManager->IsIdle() || m_fileManager->IsQueueLocked())
        return false;
    // The queue is built before the Reset, so that keys referring to m_invalidate's own list are
    // still there when they are read.
    OwningQueue queue = CInvalidate::BuildQueue(m_fileManager.get(), keys);
    m_invalidate->Reset();
    m_runner.reset();
    m_state = StateOperation;
    m_firstFailure = false;
    m_failure = SFailureTexts();
    // Counted like a posted batch. If this runs inside the busy notice of PostBatch, the outer
    // call sees the changed serial and does not start this runner a second time.
    ++m_batchSerial;
    // No busy notice: the window hears only the end of this batch.
    m_runner = std::make_unique<EntryQueueProcessor>(std::move(queue), static_cast<IQueueProcessor*>(this));
    m_runner->ProcessNext();
    // True says that the batch was started; its outcome comes through OnBatchFinished.
    return true;
}

// --- quitting -------------------------------------------------------------------

int CManager::RequestQuitWindow()
{
    // Returns 2 when a running operation forbids quitting and 0 otherwise. With 0 the quit may
    // still be under way, its end being reported by OnBatchFinished.
    Port::CPortUSB* port = m_portManager ? m_portManager->GetPort() : nullptr;
    if (port && port->IsOpen() && m_fileManager) {
        if (m_state != StateIdle) {
            Ask(wxT("There is an operation in progress. Please cancel this before quitting."),
                wxT("Operation In Progress"), SQuestion::ButtonOK, SQuestion::IconWarning);
            return 2;
        }
        // Only handlers that are both required and present get a goodbye entry. The queue may stay
        // empty and is posted all the same.
        OwningQueue queue;
        if ((m_required & RequireUI) && m_ui)
            queue.PushBack(new CUIShutdownNoAck(m_ui.get()));
        if ((m_required & RequireInstrCtrl) && m_instrCtrl)
            queue.PushBack(new CInstrCtrlEnable(m_instrCtrl.get(), false));
        if ((m_required & RequireMIDIX) && m_midix)
            queue.PushBack(new CMIDIXEnable(m_midix.get(), false));
        if ((m_required & RequireFileTransfer) && m_fileManager)
            queue.PushBack(new CFTReqInvalidateEnable(m_fileManager.get(), false));
        // Set before PostBatch, since OnBatchFinished must find StateQuit to end quietly and go on
        // to the port manager or the window.
        m_state = StateQuit;
        PostBatch(std::move(queue));
        return 0;
    }
    // Without an open port there is nobody to say goodbye to, so the same two endings as in
    // OnBatchFinished are taken at once.
    if (m_mode == 1 && m_portManagerQuit) {
        m_portManagerQuit = false;
        if (m_portManager)
            m_portManager->ContinueAfterQuit();
        return 0;
    }
    if (m_callback)
        m_callback->OnQuitReady();
    return 0;
}

void CManager::RequestQuit()
{
    // A switch whose goodbye is already running goes on; the port manager
    // connects the instrument chosen last once it has ended.
    if (m_portManagerQuit && m_state == StateQuit)
        return;
    // Raised before the call because both endings read it, and the one without a port runs inside
    // the call. A refusal takes it back; otherwise a later quit from the window could be taken for
    // a switch of instruments.
    m_portManagerQuit = true;
    if (RequestQuitWindow() != 0)
        m_portManagerQuit = false;
}

} // namespace Kolm::ProtocolManager
