/*
 * Converts the old programs of the given partitions in two batches. Convert starts a
 * synchronisation; its end reaches OnProtocolManagerReady, which runs ConvertPhase to collect the
 * old files, queue their conversion under a queue lock and post it. OnResult then counts the
 * outcomes and sets the phase, from which the next ready notice picks the ending. SuccessEnd and
 * FailureEnd both reset to PhaseIdle, where the notifications are ignored, so one arriving late
 * cannot end the operation twice.
 */
#include "framework/filemanager/feature/programconvert.h"

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Feature {

namespace {

// More converted files than this are not selected in the pages afterwards.
constexpr size_t kMaxSelected = 19;

} // namespace

CProgramConvert::CProgramConvert(ICommandEx* command, IFeature* owner, IQuestion* question)
    : CFeatureBase(command, owner), m_question(question)
{}

void CProgramConvert::Reset()
{
    m_phase = PhaseIdle;
    m_pending = 0;
    m_queued = 0;
    m_converted.clear();
    m_partitions.clear();
    m_failure.clear();
    m_stepProgress->Reset();
}

// Answers 0 when started, 3 for an empty list, 2 while a conversion runs, and 4 when the
// synchronisation was refused. Only after 0 does the owner get a start and later a finish.
int CProgramConvert::Convert(const std::vector<int>& partitions)
{
    if (partitions.empty())
        return 3;
    if (m_phase != PhaseIdle)
        return 2;
    Reset();
    m_stepProgress->AddStep(2);
    m_stepProgress->AddStep(10);
    // Stored after Reset, which empties the list; ConvertPhase needs it once the synchronisation
    // has ended.
    m_partitions = partitions;

    const int result = m_command->GetPartitionStatesAndFileListsAsync();
    if (result != 0) {
        m_owner->SetStatusText(this, wxString::Format(wxT("Unable to synchronize: %s"), m_command->ErrorText(result)));
        Reset();
        return 4;
    }
    m_phase = PhaseSynchronising;
    m_owner->OnStarted(this);
    m_owner->SetStatusText(this, wxT("Synchronizing..."));
    return 0;
}

void CProgramConvert::ConvertPhase()
{
    // Progress now counts towards the second step added in Convert, the one of 10, instead of the
    // synchronisation's 2.
    m_stepProgress->NextStep();
    // A lock we did not get is not ours to release: unlocking would stop
    // whatever holds the queue.
    if (!m_command->LockQueue()) {
        FailureEnd(wxT("Unable to lock queue."));
        return;
    }

    const Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    const Util::CDepWalker walker(m_command);
    int missing = 0;
    for (int partition : m_partitions) {
        const CPartition* record = m_command->GetPartition(partition);
        const Kolm::Product::SPartition* descriptor =
            product != nullptr ? product->GetPartitionByIndex(static_cast<unsigned>(partition)) : nullptr;
        if (record == nullptr || descriptor == nullptr)
            continue;
        // Compared unsigned, as the file-version check does: an unknown
        // version (-1) is never taken for an old one.
        const auto threshold = static_cast<uint32_t>(descriptor->ConvertBelowVersion);
        FileIdList candidates;
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it) {
            const Kolm::Protocol::FileTransfer::CFile& file = *it->second;
            // With a threshold of 200, version 150 is converted and 200 is not; -1 turns into
            // 4294967295 and stays out as well.
            if (file.GetFileStatus() != 0 || static_cast<uint32_t>(file.GetVersion()) >= threshold)
                continue;
            candidates.push_back(it->first);
            std::vector<Kolm::Protocol::FileTransfer::SDepSpec> found;
            std::vector<Kolm::Protocol::FileTransfer::SDepSpec> lost;
            // Counts programs, not dependencies: one with three lost samples adds one, and so does
            // one whose dependencies could not be worked out.
            if (walker.GetDependencies(file, found, lost) != 0 || !lost.empty())
                ++missing;
        }
        if (candidates.empty())
            continue;
        // m_pending is counted down by OnResult, while m_queued keeps the total. Partitions with 3
        // and 2 old files bring both to 5.
        m_pending += int(candidates.size());
        m_queued += int(candidates.size());
        // A refusal for one partition gives up the whole conversion; nothing has been posted yet,
        // so the partitions queued before it are not converted either.
        if (m_command->ConvertAsync(candidates) != 0) {
            const wxString text = m_command->GetLastErrorText();
            m_command->UnlockQueue();
            FailureEnd(text);
            return;
        }
    }

    // Asked once for all partitions, while the lock still holds the queue back, so the user can
    // decline before the first program is changed.
    if (missing > 0) {
        SQuestion question;
        question.text = wxString::Format(
            wxT("%d of the programs to be converted cannot find their used pianos / samples. Since the old programs "
                "are based on location, this means that the piano / sample locations are empty.\n\nYou will have to "
                "relink the programs manually after the conversion by using the \"Relink\" command on the toolbar or "
                "menu.\n\nDo you wish to proceed with the conversion?"),
            missing);
        question.buttons = SQuestion::ButtonYes | SQuestion::ButtonNo;
        question.defaultButton = SQuestion::ButtonNo;
        question.icon = SQuestion::IconWarning;
        // No stands unless the user answers, so without a question interface programs with lost
        // dependencies are not converted.
        int answer = SQuestion::ButtonNo;
        if (m_question != nullptr) {
            CLoopScope scope(*this);
            answer = m_question->Ask(question);
        }
        if (IsDisconnected() || m_phase == PhaseIdle) {
            // The instrument went away under the question; the disconnect
            // has ended the conversion or ends it here.
            if (m_command->IsQueueLocked())
                m_command->UnlockQueue();
            // OnStatus may have run FailureEnd inside the question's loop; a second ending would
            // announce the finish twice.
            if (m_phase != PhaseIdle)
                FailureEnd(wxT("Instrument disconnected."));
            return;
        }
        if (answer != SQuestion::ButtonYes) {
            m_command->UnlockQueue();
            // The user's own refusal is not an error, so it takes the ending without a failure
            // box.
            SuccessEnd(wxT("Conversion cancelled."));
            return;
        }
    }

    // Set before the post, so that a ready notice raised by it finds PhasePosted; with
    // PhaseSynchronising still in place ConvertPhase would run again.
    m_phase = PhasePosted;
    if (!m_command->QueuePost()) {
        m_command->UnlockQueue();
        FailureEnd(wxT("Unable to unlock queue."));
    }
}

void CProgramConvert::OnProtocolManagerReady()
{
    switch (m_phase) {
    case PhaseSynchronising: ConvertPhase(); break;
    case PhaseAllConverted: SuccessEnd(wxT("Conversion completed sucessfully.")); break;
    case PhaseCancelled: SuccessEnd(wxT("Conversion cancelled.")); break;
    case PhasePosted:
        // The batch ended without every conversion confirmed: nothing was
        // queued, or one of them failed.
        if (m_queued == 0)
            SuccessEnd(wxT("Conversion completed sucessfully."));
        else
            FailureEnd(m_failure.empty() ? m_command->GetLastErrorText() : m_failure);
        break;
    default: break;
    }
}

// Ends the conversion at once instead of waiting for the batch's ready notice, which then finds
// PhaseIdle and does nothing.
void CProgramConvert::OnQueueError(const wxString& message, const wxString&, const wxString&)
{
    if (m_phase != PhaseIdle)
        FailureEnd(message);
}

void CProgramConvert::OnStatus(int, int status, const wxString& text)
{
    if (m_phase != PhaseIdle && (status == StatusDisconnected || status == StatusStopped))
        FailureEnd(text);
}

int CProgramConvert::OnCommand(int, int type, const wxString&)
{
    if (m_phase != PhaseIdle && type == CommandConvert) {
        m_owner->SetStatusText(this, wxT("Converting..."));
        // Cancel follows what the command side says about conversions, so the button is offered
        // only when it can take effect.
        m_owner->EnableCancel(this, m_command->IsCancellable(CommandConvert));
    }
    return 0;
}

bool CProgramConvert::OnProgress(int, int, const SProgressInfo& info)
{
    if (m_phase == PhaseIdle)
        return false;
    // A fresh record: only the queue percent is passed on, not the other fields of the notice.
    SProgressInfo mapped;
    mapped.queuePercent = m_stepProgress->Map(info.queuePercent);
    return m_owner->ShowProgress(this, mapped);
}

void CProgramConvert::OnResult(const SCommandResult& result)
{
    if (m_phase == PhaseIdle || result.type != CommandConvert)
        return;
    if (result.resultClass == ResultDone) {
        m_converted.push_back(result.file);
        // With 5 queued, five done results bring the count to 0 and the phase to
        // PhaseAllConverted. If one fails, the count stops at 1, the phase stays PhasePosted, and
        // the ready notice reports the failure.
        if (--m_pending == 0)
            m_phase = PhaseAllConverted;
    } else if (result.resultClass == ResultCancelled) {
        m_phase = PhaseCancelled;
    } else if (m_failure.empty()) {
        // Only the first failure is kept, since the ending shows a single text.
        m_failure = result.message;
    }
}

void CProgramConvert::SuccessEnd(const wxString& text)
{
    // Comes before Reset, which clears the list. Up to 19 converted files are selected, 20 are
    // not; after a cancel those already converted are selected too.
    if (!m_converted.empty() && m_converted.size() <= kMaxSelected)
        m_owner->SelectFiles(this, m_converted);
    Reset();
    ReportCompleted(text);
}

// The message box comes last, because its loop can deliver further notices: by then the phase is
// idle and the finish announced. Callers must return straight after this, as all the operation's
// data is gone.
void CProgramConvert::FailureEnd(const wxString& text)
{
    Reset();
    m_owner->EnableCancel(this, false);
    m_owner->OnFinished(this);
    m_owner->SetStatusText(this, text);
    CLoopScope scope(*this);
    m_owner->ShowMessage(this, text, wxT("Conversion Failed"));
}

} // namespace Kolm::FileManager::Feature
