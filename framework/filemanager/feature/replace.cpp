/*
 * Replaces a sound in the instrument, or points dependency entries at another file, and reports
 * the outcome through the owner. An operation starts from the idle phase, asks the user through
 * modal windows, locks the command queue, queues its deletes, download and dependency rewrites,
 * then calls Start and posts the batch. From there the callbacks move m_phase along, and
 * OnProtocolManagerReady either finishes or posts the rewrites that had to wait for the download.
 * m_started marks a running operation: result, command and progress reports are ignored without
 * it, and End is where it is cleared. An exit between LockQueue and QueuePost has to unlock the
 * queue.
 */
#include "framework/filemanager/feature/replace.h"

#include <wx/filename.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/ifeaturedialogs.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filemanager/feature/replacerequest.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemanager/util/depinfo.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Feature {

namespace {

using Kolm::Protocol::FileTransfer::CFile;

// These names go into m_operationName and from there into status texts and message captions, as in
// "Relink failed: ..." and "Relink Failed". Changing one changes what the user reads.
const wxString kRelink = wxT("Relink");
const wxString kSubstitute = wxT("Substitute");

// Looks a file up from its id and gives null for a null command, a partition out of range, a
// missing partition record or a failed GetFile. Callers repeat the lookup after a window has been
// open instead of keeping the pointer, so each must handle null.
CFile* FindRecord(ICommandEx* command, const SFileId& id)
{
    if (command == nullptr || id.partition < 0 || id.partition >= command->GetPartitionCount())
        return nullptr;
    CPartition* record = command->GetPartition(id.partition);
    CFile* file = nullptr;
    if (record == nullptr || record->GetFile(id, &file) != 0)
        return nullptr;
    return file;
}

} // namespace

CReplace::CReplace(ICommandEx* command, IFeature* owner, IQuestion* question, IFeatureDialogs* dialogs)
    : CFeatureBase(command, owner), m_question(question), m_dialogs(dialogs)
{
    // Without a command there is nothing to register with; the entry points still rely on a valid
    // command.
    if (m_command == nullptr)
        return;
    const int count = m_command->GetPartitionCount();
    for (int index = 0; index < count; ++index) {
        // Registering on every partition that is not hidden means that reports of other work can
        // arrive too, which is why the callbacks test m_started first.
        if (!Product::PartitionDescriptor(index).Hidden)
            m_command->Register(index, this);
    }
}

CReplace::~CReplace() = default;

// --- entry points -------------------------------------------------------

void CReplace::Substitute(const SFileId& file)
{
    // A partition whose files are not used as dependencies has no users to point elsewhere, so the
    // request is dropped without a status text.
    if (!Product::PartitionDescriptor(file.partition).UsedAsDependency)
        return;
    Replace(file, CLocalFilePtr(), ModeSubstitute);
}

void CReplace::SubstituteWithFile(const SFileId& file, const CLocalFilePtr& local)
{
    // The given file takes the place of the replacement window. If its path is empty,
    // ChooseReplacement falls back to asking.
    Replace(file, local, ModeSubstitute);
}

// Works in two directions. For a file that others depend on, Replace points all its users at
// another file; for a file that has dependencies itself, one of its own slots is pointed elsewhere
// by RelinkDependency.
void CReplace::Relink(const SFileId& file)
{
    if (Product::PartitionDescriptor(file.partition).UsedAsDependency) {
        Replace(file, CLocalFilePtr(), ModeRelink);
        return;
    }
    if (m_phase != PhaseIdle) {
        SetStatus(wxT("Unable to relink: Instrument seems busy."));
        return;
    }
    unsigned dependency = 0;
    // The slot is asked for only when there is a choice: with two or more sections the window
    // opens, with one section or none slot 0 is taken. A negative answer counts as no choice and
    // must not reach the unsigned conversion below.
    if (Product::PartitionDescriptor(file.partition).GetDependencyLayout().sectionCount >= 2) {
        SDependencyChoiceRequest request;
        request.command = m_command;
        request.program = file;
        const bool chosen =
            ShowDialog([&] { return m_dialogs != nullptr && m_dialogs->ChooseDependency(request); }, request.cancel);
        if (!chosen || request.dependency < 0)
            return;
        dependency = unsigned(request.dependency);
    }
    RelinkDependency(FileIdList{file}, dependency);
}

// Points the same slot of every listed file at one instrument file. The first file supplies the
// old name and the partition choices shown in the window, and the user's single choice is then
// applied to the whole list.
void CReplace::RelinkDependency(const FileIdList& files, unsigned dependency)
{
    if (m_phase != PhaseIdle) {
        SetStatus(wxT("Unable to relink: Instrument seems busy."));
        return;
    }
    m_operationName = kRelink;
    m_touched.clear();
    CFile* first = files.empty() ? nullptr : FindRecord(m_command, files.front());
    if (first == nullptr) {
        SetStatus(wxT("Unable to relink: Cannot find source file."));
        return;
    }
    // Every file is checked before anything is asked or queued, so a short
    // list further down cannot leave half the selection relinked.
    for (const SFileId& id : files) {
        CFile* file = FindRecord(m_command, id);
        if (file == nullptr) {
            SetStatus(wxT("Unable to relink: Cannot find source file."));
            return;
        }
        // For example, with slot 1 and three files holding 2, 2 and 1 entries, the third one stops
        // the operation here while nothing has been locked or changed.
        if (dependency >= file->GetDependencies().size()) {
            SetStatus(wxT("Unable to relink: Incorrect dep index."));
            return;
        }
    }

    const SDepSpec entry = first->GetDependencies()[dependency];
    const int userPartition = files.front().partition;
    SReplaceRequest request;
    request.command = m_command;
    request.question = m_question;
    request.type = ReplaceRelinkProgram;
    request.partitionChoices = SlotPartitionChoices(userPartition, dependency);
    request.partition = entry.partition;
    // An entry without a partition would leave the window with no starting point, so the first
    // partition allowed for this slot is preselected.
    if (request.partition < 0 && !request.partitionChoices.empty())
        request.partition = request.partitionChoices.front();
    {
        CPartition* record = entry.partition >= 0 && entry.partition < m_command->GetPartitionCount()
            ? m_command->GetPartition(entry.partition)
            : nullptr;
        const Util::CDepInfo info(m_command, entry, record != nullptr ? record->GetName() : wxString(),
                                  Product::PartitionDescriptor(entry.partition).GetNoun());
        request.oldName = info.GetText();
    }
    request.secondText = Product::PartitionDescriptor(userPartition).GetNoun();

    m_phase = PhaseDialog;
    const bool accepted =
        ShowDialog([&] { return m_dialogs != nullptr && m_dialogs->ShowReplace(request); }, request.cancel);
    // On a disconnect OnDisconnected has already reset the phase through End, so this exit touches
    // neither the state nor the command.
    if (IsDisconnected())
        return;
    // Back to idle before the answer is examined, so that each early return below leaves the
    // feature ready for another operation.
    m_phase = PhaseIdle;
    if (!accepted)
        return;
    const SReplaceChoice choice = request.choice;
    CFile* target = choice.existing ? FindRecord(m_command, choice.file) : nullptr;
    if (!choice.existing || choice.file.location < 0) {
        SetStatus(wxT("Unable to relink: Not supported."));
        return;
    }

    if (!m_command->LockQueue()) {
        Fail(m_command->GetLastErrorText());
        return;
    }
    m_phase = PhaseRelinking;
    if (target == nullptr) {
        // The chosen file can no longer be found. The lock is already held here, so the exit has
        // to go through FailUnlocked.
        FailUnlocked(m_command->GetLastErrorText());
        return;
    }
    const SFileId targetId(choice.file.partition, target->GetBank(), target->GetLocation());
    const wxString targetName = target->GetName();
    m_pending = int(files.size());
    for (const SFileId& id : files) {
        // Looked up again because the window was open since the first check and the file list may
        // have changed meanwhile.
        CFile* file = FindRecord(m_command, id);
        if (file == nullptr) {
            // Ends with a status text and no message window. Start has not run yet, so the owner
            // needs no OnFinished, but the lock and the phase must be given back by hand.
            m_command->UnlockQueue();
            m_phase = PhaseIdle;
            SetStatus(wxT("Unable to relink: Cannot find source file."));
            return;
        }
        // A request carries the complete dependency list, so the list is copied and one entry
        // changed; the other entries go back as they were.
        DepSpecList dependencies = file->GetDependencies();
        Util::PointDependencyAt(dependencies[dependency], targetId, targetName);
        if (m_command->SetDependencyAsync(id, dependencies) != 0) {
            FailUnlocked(m_command->GetLastErrorText());
            return;
        }
    }
    // Start comes before QueuePost so that reports arriving during the post already find m_started
    // set, and so that a refused post ends with OnFinished paired to OnStarted.
    Start();
    if (!m_command->QueuePost())
        Fail(m_command->GetLastErrorText());
}

// --- substitute and relink of a piano or sample ---------------------------

void CReplace::Replace(const SFileId& file, const CLocalFilePtr& local, EMode mode)
{
    if (m_phase != PhaseIdle) {
        SetStatus(wxString::Format(wxT("Unable to %s: Instrument seems busy."), m_operationName));
        return;
    }
    m_operationName = mode == ModeRelink ? kRelink : kSubstitute;
    m_touched.clear();
    m_rewrites.clear();
    m_secondBatch = false;
    m_landed = SFileId(-1, -1, -1);

    SPlan plan;
    if (ChooseReplacement(mode, file, local, plan) != 0)
        return;
    if (plan.file->Exists())
        m_command->SetLocalFolder(wxFileName(plan.file->GetFullPath()).GetPath(wxPATH_GET_VOLUME));

    FileIdList users;
    // Done while the old file is still in place, because CollectRewrites recognises an entry by
    // resolving it to that file. After the delete there would be nothing left to resolve to.
    if (Util::CDepWalker(m_command).GetUsers(file, users) != 0 || !CollectRewrites(file, users, m_rewrites)) {
        SetStatus(wxString::Format(wxT("%s failed: Unable to get references to this sound."), m_operationName));
        return;
    }

    // Where the users will point: the file already in the instrument, or the
    // old file's place (unless a bank-locked partition puts it elsewhere).
    SFileId target = plan.existing;
    if (plan.download) {
        target = SFileId(plan.partition, file.bank, file.location);
        CPartition* record = m_command->GetPartition(plan.partition);
        if (record != nullptr && record->IsAnyBank()) {
            int status = 0;
            const Kolm::FileStream::CMetaData* meta = plan.file->GetMetaData(&status);
            if (meta == nullptr || status != 0) {
                Fail(plan.file->GetOpenErrorMessage());
                return;
            }
            // For example, the old file sits in bank 0, location 5. A new file whose metadata says
            // bank 0 gets that same place as its target; one that says bank 2 gets bank and
            // location -1, meaning that the place is unknown until the download reports it.
            if (meta->GetBank() != file.bank)
                target = SFileId(plan.partition, -1, -1);
        }
    }
    m_targetPartition = plan.partition;
    // Kept in a member because the plan is gone by the time PostSecondBatch needs the name.
    m_targetName = plan.newName;

    if (!plan.download) {
        // Nothing changes for a user already pointing at the target.
        bool changes = false;
        // The change is tried on copies of the entries. With no users at all the loop leaves
        // changes false as well, so no empty batch is locked and posted.
        for (const SRewrite& rewrite : m_rewrites) {
            for (size_t k : rewrite.entries) {
                SDepSpec dep = rewrite.dependencies[k];
                Util::PointDependencyAt(dep, target, plan.newName);
                changes = changes || !Util::CDepInfo::SameDependency(dep, rewrite.dependencies[k]);
            }
        }
        if (!changes) {
            m_rewrites.clear();
            SetStatus(wxString::Format(wxT("%s: Nothing to be done."), m_operationName));
            return;
        }
    }

    if (!m_command->LockQueue()) {
        Fail(m_command->GetLastErrorText());
        return;
    }
    if (plan.download) {
        // The delete is queued ahead of the download because the new file may be aimed at the
        // place the old one occupies. OnResult expects the same order: deleting, downloading,
        // relinking.
        if (plan.deleteOld && m_command->DeleteAsync(plan.toDelete) != 0) {
            FailUnlocked(m_command->GetLastErrorText());
            return;
        }
        CLocalFileCollection files;
        files.Add(plan.file);
        if (m_command->DownloadAsync(SLocation(target.partition, target.bank, target.location, 0), files,
                                     Util::KeepExisting) != 0) {
            FailUnlocked(m_command->GetLastErrorText());
            return;
        }
    }
    m_pending = 0;
    if (target.location >= 0) {
        // QueueRewrites has already unlocked and reported when it returns false, so a second
        // report here would be wrong.
        if (!QueueRewrites(target, plan.newName))
            return;
    } else {
        // The download's result names the landing place; the rewrites
        // follow in a batch of their own.
        m_secondBatch = true;
    }
    // The phase names the first kind of result to wait for. It is set before the post, since
    // OnResult chooses its handling by phase.
    m_phase = plan.download ? (plan.deleteOld ? PhaseDeleting : PhaseDownloading) : PhaseRelinking;
    Start();
    if (!m_command->QueuePost())
        Fail(m_command->GetLastErrorText());
}

// Notes for each user the positions of the entries that resolve to the file. If a user's entries
// resolve to A, B, A and A is being replaced, entries becomes 0 and 2. Users with no match are
// left out, and one user that cannot be found fails the whole collection, because it would
// otherwise keep pointing at the old file.
bool CReplace::CollectRewrites(const SFileId& file, const FileIdList& users, std::vector<SRewrite>& rewrites) const
{
    for (const SFileId& id : users) {
        CFile* user = FindRecord(m_command, id);
        if (user == nullptr)
            return false;
        SRewrite rewrite;
        rewrite.user = id;
        rewrite.dependencies = user->GetDependencies();
        for (size_t k = 0; k < rewrite.dependencies.size(); ++k) {
            const SDepSpec& dep = rewrite.dependencies[k];
            CPartition* record = dep.partition >= 0 && dep.partition < m_command->GetPartitionCount()
                ? m_command->GetPartition(dep.partition)
                : nullptr;
            const Util::CDepInfo info(m_command, dep, record != nullptr ? record->GetName() : wxString(), wxString());
            CFile* target = nullptr;
            // Compared by partition, bank and location of the resolved file, so an entry counts by
            // what it leads to and not by how it is written.
            if (info.FindTarget(&target) && target != nullptr && target->GetPartition() == file.partition &&
                target->GetBank() == file.bank && target->GetLocation() == file.location)
                rewrite.entries.push_back(k);
        }
        if (!rewrite.entries.empty())
            rewrites.push_back(std::move(rewrite));
    }
    return true;
}

// Needs the queue lock to be held. Adds one request per user whose list really changes, however
// many entries change in it, and counts these in m_pending. The caller sets m_pending to 0
// beforehand.
bool CReplace::QueueRewrites(const SFileId& target, const wxString& name)
{
    for (const SRewrite& rewrite : m_rewrites) {
        DepSpecList dependencies = rewrite.dependencies;
        bool changed = false;
        for (size_t k : rewrite.entries) {
            const SDepSpec before = dependencies[k];
            Util::PointDependencyAt(dependencies[k], target, name);
            changed = changed || !Util::CDepInfo::SameDependency(before, dependencies[k]);
        }
        if (!changed)
            continue;
        if (m_command->SetDependencyAsync(rewrite.user, dependencies) != 0) {
            // FailUnlocked clears m_rewrites through End while this loop is walking it, so the
            // return must follow at once and rewrite must not be used again.
            FailUnlocked(m_command->GetLastErrorText());
            return false;
        }
        ++m_pending;
    }
    m_rewrites.clear();
    return true;
}

// Queues the rewrites held back in Replace, now that m_landed is known. The operation is still
// running, so Start is not called a second time. m_secondBatch is cleared first, so that the next
// OnProtocolManagerReady finishes instead of coming back here.
void CReplace::PostSecondBatch()
{
    m_secondBatch = false;
    if (m_rewrites.empty()) {
        Finish();
        return;
    }
    if (!m_command->LockQueue()) {
        Fail(m_command->GetLastErrorText());
        return;
    }
    m_pending = 0;
    if (!QueueRewrites(m_landed, m_targetName))
        return;
    // All entries already match the landing place. An empty batch is not posted; the lock is
    // released and the operation ends as a success.
    if (m_pending == 0) {
        m_command->UnlockQueue();
        Finish();
        return;
    }
    m_phase = PhaseRelinking;
    if (!m_command->QueuePost())
        Fail(m_command->GetLastErrorText());
}

// Fills the plan from the given local file or from the user's choice in the window. An instrument
// file chosen there returns early with download off; a local file for a substitute goes on to the
// check for a file already in the instrument.
int CReplace::ChooseReplacement(EMode mode, const SFileId& file, const CLocalFilePtr& local, SPlan& plan)
{
    plan.partition = file.partition;
    if (!GetFileName(file, plan.oldName)) {
        SetStatus(wxString::Format(wxT("%s failed: Unable to get source file information"), m_operationName));
        return 1;
    }
    if (!local->GetFullPath().empty()) {
        plan.newName = local->GetName();
        plan.file = local;
    } else {
        SReplaceRequest request;
        request.command = m_command;
        request.question = m_question;
        request.partition = file.partition;
        request.type = mode == ModeSubstitute ? ReplaceSubstitute : ReplaceRelinkUsers;
        request.oldName = plan.oldName;
        if (mode == ModeRelink)
            request.partitionChoices = ApplyProgramSlotChoices();
        m_phase = PhaseDialog;
        const bool accepted =
            ShowDialog([&] { return m_dialogs != nullptr && m_dialogs->ShowReplace(request); }, request.cancel);
        if (IsDisconnected())
            return 1;
        m_phase = PhaseIdle;
        if (!accepted)
            return 1;
        const SReplaceChoice& choice = request.choice;
        // The partition comes from the choice and may differ from that of the old file; the
        // download and the duplicate check use this one.
        plan.partition = choice.file.partition;
        if (choice.existing) {
            plan.download = false;
            plan.existing = choice.file;
            if (!GetFileName(choice.file, plan.newName)) {
                Fail(m_command->GetLastErrorText());
                return 2;
            }
            return 0;
        }
        if (mode == ModeRelink || choice.localFile->GetFullPath().empty()) {
            // Neither an instrument file nor a file to download.
            SetStatus(wxString::Format(wxT("Unable to %s: Not supported."), m_operationName.Lower()));
            return 1;
        }
        plan.newName = choice.localFile->GetName();
        plan.file = choice.localFile;
    }
    if (mode != ModeSubstitute)
        return 0;
    SFileId found(-1, -1, -1);
    if (CheckExistingSubstitute(plan, found) != 0)
        return 1;
    // At this point deleteOld speaks of the differing copy the user agreed to replace. Comparing
    // it with the old file keeps one file from being listed twice: if the copy is the old file,
    // the list ends up with one entry, otherwise with two.
    if (plan.deleteOld && found.location >= 0 && found != file)
        plan.toDelete.push_back(found);
    if (plan.download) {
        plan.deleteOld = true;
        plan.toDelete.push_back(file);
    }
    return 0;
}

// Looks for the new file in the target partition and adjusts the plan. Not found means download;
// found but different lets the user decide; found without a difference means no download, and the
// users are pointed at the existing file.
int CReplace::CheckExistingSubstitute(SPlan& plan, SFileId& found)
{
    plan.download = true;
    plan.deleteOld = false;
    CPartition* record = plan.partition >= 0 && plan.partition < m_command->GetPartitionCount()
        ? m_command->GetPartition(plan.partition)
        : nullptr;
    // Without a partition record there is nothing to compare with, and the plan stays at download.
    if (record == nullptr)
        return 0;
    Util::SFindRes res;
    if (!Util::FindFile(*record, plan.file, res)) {
        Fail(res.error);
        return 1;
    }
    if (!(res.flags & Util::SFindRes::Found))
        return 0;
    const Product::SPartition& descriptor = Product::PartitionDescriptor(plan.partition);
    const wxString noun = descriptor.GetNoun();
    const wxString name = plan.file->GetName();
    if (res.flags & Util::SFindRes::Differs) {
        const wxString text = wxString::Format(
            wxT("The %s \"%s\" does already exist in instrument. The %s you are downloading is %s than the one in "
                "the instrument.\n\nDo you wish to replace this %s?"),
            noun, name, noun, (res.flags & Util::SFindRes::Older) ? wxT("older") : wxT("newer"), noun);
        // Yes deletes the differing copy and downloads, No keeps it and turns the operation into a
        // relink to it, and Cancel stops. A missing question interface gives Cancel.
        const int answer = Ask(text, SQuestion::ButtonYes | SQuestion::ButtonNo | SQuestion::ButtonCancel);
        if (IsDisconnected())
            return 1;
        if (answer == SQuestion::ButtonYes) {
            plan.deleteOld = true;
            found = res.id;
            return 0;
        }
        if (answer == SQuestion::ButtonNo) {
            plan.download = false;
            plan.existing = res.id;
            return 0;
        }
        return 1;
    }
    plan.download = false;
    plan.existing = res.id;
    FileIdList users;
    Util::CDepWalker(m_command).GetUsers(res.id, users);
    // The cast makes the count match %lu on platforms where size_t and unsigned long differ in
    // size.
    const wxString text = wxString::Format(
        wxT("The substitute %s \"%s\" does already exist in instrument and will not be downloaded. It is currently "
            "used by %lu %ss.\n\nIf you proceed a Relink operation to this %s will be performed instead of a "
            "Substitute (nothing will be deleted).\n\nDo you wish to continue?"),
        noun, name, (unsigned long)users.size(), descriptor.GetUserNoun(), noun);
    const int answer = Ask(text, SQuestion::ButtonYes | SQuestion::ButtonNo);
    if (IsDisconnected())
        return 1;
    return answer == SQuestion::ButtonYes ? 0 : 1;
}

// Translates the partition names allowed for a dependency slot into indexes, in the order of the
// layout, which decides the default taken from the front. Names without a partition here are
// skipped, the first match wins for each name, and a slot beyond the layout gives an empty list.
std::vector<int> CReplace::SlotPartitionChoices(int userPartition, size_t slot) const
{
    std::vector<int> choices;
    const Product::SDependencyLayout& layout = Product::PartitionDescriptor(userPartition).GetDependencyLayout();
    if (slot >= size_t(layout.sectionCount) || slot >= size_t(Product::SDependencyLayout::kMaxSections))
        return choices;
    const int count = m_command->GetPartitionCount();
    for (const wxString& name : layout.sections[slot].partitionNames) {
        for (int index = 0; index < count; ++index) {
            CPartition* record = m_command->GetPartition(index);
            if (record != nullptr && record->GetName() == name) {
                choices.push_back(index);
                break;
            }
        }
    }
    return choices;
}

// For one particular product the choices are those of the first slot of its "Program" partition;
// for others, or when no product is set, the list is empty.
std::vector<int> CReplace::ApplyProgramSlotChoices() const
{
    const Product::CProductBase* product = Product::GetCurrentProduct();
    if (product == nullptr || product->GetName() != wxT("Vesk Quennel 4"))
        return {};
    const int count = m_command->GetPartitionCount();
    for (int index = 0; index < count; ++index) {
        if (Product::PartitionDescriptor(index).GetName() == wxT("Program"))
            return SlotPartitionChoices(index, 0);
    }
    return {};
}

bool CReplace::GetFileName(const SFileId& id, wxString& name) const
{
    CFile* file = FindRecord(m_command, id);
    if (file == nullptr)
        return false;
    name = file->GetName();
    return true;
}

// --- windows and questions -------------------------------------------------

bool CReplace::ShowDialog(const std::function<bool()>& show, std::function<void()>& cancel)
{
    bool accepted = false;
    {
        CLoopScope scope(*this);
        m_openCancel = &cancel;
        accepted = show();
        m_openCancel = nullptr;
    }
    return accepted && !IsDisconnected();
}

// The answer alone does not tell whether the instrument went away while the question was open, so
// callers test IsDisconnected before using it.
int CReplace::Ask(const wxString& text, int buttons)
{
    if (m_question == nullptr)
        return SQuestion::ButtonCancel;
    SQuestion question;
    question.text = text;
    question.caption = kSubstitute;
    question.buttons = buttons;
    question.icon = SQuestion::IconQuestion;
    CLoopScope scope(*this);
    return m_question->Ask(question);
}

// --- notifications ---------------------------------------------------------

void CReplace::OnStatus(int, int status, const wxString& text)
{
    // A window is open before Start, so this test has to come ahead of the one on m_started. The
    // inner check matters because calling an empty std::function throws.
    if (m_openCancel != nullptr && status == StatusDisconnected) {
        if (*m_openCancel)
            (*m_openCancel)();
        return;
    }
    if (!m_started)
        return;
    // A cancelled and a failed batch arrive with the same status and differ in the text alone. A
    // cancel is worded as not completed, anything else as a failure.
    if (status == StatusStopped && text == kStoppedCancelledText)
        NotCompleted(text);
    else if (status == StatusStopped)
        OnQueueError(text, wxString(), wxString());
}

int CReplace::OnCommand(int, int type, const wxString& text)
{
    if (!m_started)
        return 0;
    SetStatus(text);
    m_owner->EnableCancel(this, m_command->IsCancellable(type));
    return 0;
}

bool CReplace::OnProgress(int, int, const SProgressInfo& info)
{
    if (!m_started)
        return false;
    return m_owner->ShowProgress(this, info);
}

void CReplace::OnResult(const SCommandResult& result)
{
    if (!m_started)
        return;
    const bool done = result.resultClass == ResultDone;
    const bool cancelled = result.resultClass == ResultCancelled;
    // Results are read by phase, and types that do not belong to the current phase are passed
    // over. No phase ends the operation on success here; that is left to OnProtocolManagerReady.
    switch (m_phase) {
    case PhaseDeleting:
        if (result.type != CommandDelete)
            return;
        if (done)
            m_phase = PhaseDownloading;
        else
            OnQueueError(result.message, wxString(), wxString());
        return;
    case PhaseDownloading:
        // A failed clean ends the operation like a failed download, while a successful clean just
        // leaves the phase waiting for the download.
        if ((result.type == CommandClean || result.type == CommandDownload) && !done) {
            if (cancelled)
                NotCompleted(result.message);
            else
                OnQueueError(result.message, wxString(), wxString());
            return;
        }
        if (result.type == CommandDownload) {
            m_touched.push_back(result.file);
            // The real landing place, which PostSecondBatch uses as the target when the place
            // could not be known beforehand.
            m_landed = result.file;
            m_phase = PhaseRelinking;
        }
        return;
    case PhaseRelinking:
        if (result.type != CommandSetDependency)
            return;
        if (!done) {
            if (cancelled)
                NotCompleted(result.message);
            else
                OnQueueError(result.message, wxString(), wxString());
            return;
        }
        if (--m_pending <= 0)
            m_pending = 0;
        return;
    default: return;
    }
}

void CReplace::OnProtocolManagerReady()
{
    if (!m_started)
        return;
    if (m_secondBatch) {
        if (m_landed.location < 0) {
            // The batch ended without the download's result.
            Fail(m_command->GetLastErrorText());
            return;
        }
        PostSecondBatch();
        return;
    }
    Finish();
}

// Closes an open window and drops the waiting rewrites. It ends through End without a failure
// message; the code that opened the window sees IsDisconnected and returns.
void CReplace::OnDisconnected()
{
    if (m_openCancel != nullptr && *m_openCancel)
        (*m_openCancel)();
    m_rewrites.clear();
    m_secondBatch = false;
    if (m_phase != PhaseDialog)
        m_phase = PhaseIdle;
    End();
}

void CReplace::OnQueueError(const wxString& message, const wxString&, const wxString&)
{
    // Queue failures of other work, or a second report of a failure this
    // feature has already ended with, are not this feature's.
    if (!m_started)
        return;
    Fail(message);
}

// --- endings ---------------------------------------------------------------

void CReplace::SetStatus(const wxString& text)
{
    if (m_owner != nullptr)
        m_owner->SetStatusText(this, text);
}

void CReplace::Start()
{
    m_started = true;
    m_owner->OnStarted(this);
}

// Brings the feature back to idle on success, failure and disconnect alike, and may be called
// before Start or twice. m_started is cleared ahead of the owner calls, so the owner gets one
// OnFinished for each OnStarted.
void CReplace::End()
{
    m_phase = PhaseIdle;
    m_pending = 0;
    m_rewrites.clear();
    m_secondBatch = false;
    if (!m_started)
        return;
    m_started = false;
    m_owner->EnableCancel(this, false);
    m_owner->OnFinished(this);
}

// Ends first and reports afterwards, so a later queue error for the same failure finds m_started
// false and is ignored. It does not release the queue; FailUnlocked is for exits that still hold
// the lock.
void CReplace::Fail(const wxString& text)
{
    End();
    const wxString message = wxString::Format(wxT("%s failed: %s"), m_operationName, text);
    SetStatus(message);
    m_owner->ShowMessage(this, message, wxString::Format(wxT("%s Failed"), m_operationName));
}

void CReplace::NotCompleted(const wxString& text)
{
    End();
    const wxString message = wxString::Format(wxT("%s not completed: %s"), m_operationName, text);
    SetStatus(message);
    m_owner->ShowMessage(this, message, wxString::Format(wxT("%s Not Completed"), m_operationName));
}

void CReplace::FailUnlocked(const wxString& text)
{
    m_command->UnlockQueue();
    Fail(text);
}

// Selection happens while the operation is still running, then End, then the full progress bar and
// the closing text. m_touched holds downloaded files, so a plain relink leaves the selection
// alone.
void CReplace::Finish()
{
    if (!m_touched.empty()) {
        m_owner->SelectFiles(this, m_touched);
        m_touched.clear();
    }
    End();
    SProgressInfo done;
    done.queuePercent = 100.0;
    m_owner->ShowProgress(this, done);
    SetStatus(wxString::Format(wxT("%s completed successfully."), m_operationName));
}

} // namespace Kolm::FileManager::Feature
