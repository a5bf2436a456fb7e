/*
 * Sends a bundle to the instrument. Download extracts the archive, asks where it should go, and
 * has DownloadAll turn the items into a plan of deletes and downloads, which are queued under a
 * lock and then posted. Answers come back through OnDownloadResult, which counts down
 * `m_pendingTransfers` and records where each file landed. After the last one SetDependenciesStep
 * asks for the links of files whose dependencies now lie elsewhere, and OnDownloadedLinks corrects
 * them. `m_state` tells each step whether an earlier one has already ended the feature.
 */
#include <algorithm>
#include <vector>
#include <map>
#include <set>

#include <wx/filename.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/bundle.h"
#include "framework/filemanager/feature/bundlearchive.h"
#include "framework/filemanager/feature/bundledownloadcheck.h"
#include "framework/filemanager/feature/ifeaturedialogs.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Feature {

namespace {

// Results of the download entry and its steps.
enum : int {
    // Download also passes on results of EBundleExtract, so the two sets of numbers must not
    // clash: 1 means cancelled in both, while 8 and 9 come from the extraction.
    DownloadQueued = 0,
    DownloadCancelled = 1,
    DownloadNothing = 2,
    PlanKept = 3, // the instrument's file serves: nothing to plan
    DownloadRefused = 5,
    DownloadNoFile = 7,
    DownloadBadFile = 10,
};

const wxChar* const CancelledText = wxT("Bundle download cancelled.");

// These results stop the planning at once. Queued and kept, 0 and 3, let it go on to the next
// item.
bool IsFailureOrCancel(int result)
{
    return result == DownloadCancelled || result == DownloadRefused || result == DownloadBadFile;
}

} // namespace

int CBundle::Ask(const SQuestion& question)
{
    // Without a question object the answer is Cancel, which ConfirmReplace takes as a no.
    if (!m_question)
        return SQuestion::ButtonCancel;
    CLoopScope scope(*this);
    return m_question->Ask(question);
}

// Meant for use after a step during which the instrument can vanish. A caller that holds the queue
// lock must pass true: it only returns afterwards and does not unlock the queue itself.
bool CBundle::EndIfDisconnected(bool queueLocked)
{
    if (!IsDisconnected())
        return false;
    if (queueLocked)
        m_command->UnlockQueue();
    EndQuietly();
    m_owner->SetStatusText(this, wxT("Instrument disconnected."));
    return true;
}

// A result of DownloadQueued means that the commands are on their way, not that the files have
// arrived; the outcome follows through OnDownloadResult and OnDownloadedLinks.
int CBundle::Download(const CLocalFilePtr& bundle, const SFileId& target)
{
    if (bundle->GetFullPath().empty())
        return DownloadNoFile;
    // Checked before any field is changed, so a refused start leaves the direction, target and
    // file of a running transfer as they are.
    if (CheckIdle() != 0)
        return Busy;

    Reset();
    m_direction = 1;
    m_target = target;
    m_bundleFile = bundle;
    const Product::SPartition& descriptor = Product::PartitionDescriptor(target.partition);
    m_bundleName = descriptor.GetBundleName();
    // Asking from here on: a second start is refused while the archive is
    // read and while the window is open.
    m_state = StateDownloadAsking;
    m_owner->OnStarted(this);
    m_stepProgress->AddStep(10);
    m_stepProgress->AddStep(100);
    m_stepProgress->AddStep(2);

    int sourceBank = -1;
    std::unique_ptr<CBundleContents> contents;
    const int extracted = ExtractAndVerify(bundle->GetFullPath(), m_folder->GetPath(), sourceBank, contents);
    if (extracted == BundleExtractOk && EndIfDisconnected(false))
        return DownloadCancelled;
    if (extracted != BundleExtractOk)
        return extracted;
    // The feature takes ownership here, because the answers and the link step look items up after
    // this call has returned.
    m_contents = std::move(contents);
    m_sourceBank = sourceBank;
    m_stepProgress->NextStep();

    m_command->SetLocalFolder(wxFileName(bundle->GetFullPath()).GetPath());

    const bool sourceKnown = m_sourceBank != -2 && m_sourceBank != -1;
    // A target whose bank is -1 or -2 takes over the bank the manifest gives. With target bank -1
    // and source bank 3 the window is offered bank 3; a target bank of 1 stays 1 whatever the
    // source.
    SFileId proposed = m_target;
    if (proposed.bank == -2 || proposed.bank == -1)
        proposed.bank = m_sourceBank;
    m_hasSharedFiles = m_contents->HasSharedItems();

    SBundleDownloadRequest request;
    request.bundlePath = bundle->GetFullPath();
    request.bundleName = m_bundleName;
    request.noun = descriptor.GetNoun();
    request.dependencyNounPlural = descriptor.GetDependencyNounPlural();
    request.contents = m_contents.get();
    request.contentVersion = m_contentVersion;
    request.command = m_command;
    request.proposed = proposed;
    request.sourceBankKnown = sourceKnown;
    request.hasDependencyPartitions = m_hasDependencyPartitions;
    request.hasSharedFiles = m_hasSharedFiles;
    // Stays false when there is no dialogs object, and the download then ends as cancelled.
    bool accepted = false;
    if (m_dialogs) {
        CLoopScope scope(*this);
        accepted = m_dialogs->ShowBundleDownload(request);
    }
    // Looked at before the answer: once the instrument has gone, neither yes nor no matters, and
    // the feature must not be ended a second time as cancelled.
    if (EndIfDisconnected(false))
        return DownloadCancelled;
    if (!accepted) {
        EndCancelled(CancelledText);
        return DownloadCancelled;
    }
    m_replace = request.replace;
    const int destinationBank = request.bank;

    FileIdList deletes;
    if (m_replace) {
        // As -1 is none of the ECollect modes, Collect returns every item in list order. The first
        // is the file of the manifest's first record, and its partition is the only one that is
        // cleared.
        CBundleContents::ItemList items;
        m_contents->Collect(-1, items);
        int partition = -1;
        if (items.empty() || !PartitionOfName(*m_command, items.front()->name, partition)) {
            const wxString text = wxT("Unable to build delete list: Internal error");
            Fail(text, text);
            return DownloadRefused;
        }
        const CPartition& record = *m_command->GetPartition(partition);
        for (auto it = record.FilesBegin(); it != record.FilesEnd(); ++it) {
            // An entry without a file object has no bank to compare, so it is not picked when a
            // single bank is cleared.
            if (destinationBank == -2 || (it->second && it->second->GetBank() == destinationBank))
                deletes.push_back(it->first);
        }
    }

    // From here on the queue is held. An exit before QueuePost has to release it, either directly
    // or through EndIfDisconnected(true).
    if (!m_command->LockQueue()) {
        FailWithLastError(wxT("Unable to lock queue"));
        return DownloadRefused;
    }
    // With nothing to delete there is nothing to confirm, and the user is not asked.
    if (!deletes.empty()) {
        const int confirmed = ConfirmReplace(destinationBank);
        // A negative result came without a question and has already ended the feature, so the
        // check for a lost instrument applies only after an answer.
        if (confirmed >= 0 && EndIfDisconnected(true))
            return DownloadCancelled;
        if (confirmed < 0) {
            // The failure has been reported and has ended the feature.
            m_command->UnlockQueue();
            return DownloadRefused;
        }
        if (confirmed == 0) {
            m_command->UnlockQueue();
            EndCancelled(CancelledText);
            return DownloadCancelled;
        }
        if (m_command->DeleteAsync(deletes) != 0) {
            m_command->UnlockQueue();
            FailWithLastError(wxT("Unable to perform pre-download delete"));
            return DownloadRefused;
        }
    }

    const int planned = DownloadAll(destinationBank);
    if (planned == DownloadQueued) {
        // A plan of deletes alone hears no download answer: the end of the
        // batch finishes it.
        m_state = m_pendingTransfers > 0 ? StateDownloadTransfers : StateDownloadDone;
        // Comes last, when the state and the number of expected answers are in place, because
        // OnDownloadResult works with both.
        m_command->QueuePost();
        return DownloadQueued;
    }
    if (IsDisconnected())
        return DownloadCancelled; // ended by EndIfDisconnected
    m_command->UnlockQueue();
    // A failure inside the planning has ended the feature already.
    if (m_state != StateIdle)
        EndQuietly();
    // These two outcomes have not been reported yet. After a refusal or a bad file the failing
    // step has already told the user, so no second box follows.
    if (planned == DownloadNothing || planned == DownloadCancelled) {
        m_owner->ShowProgress(this, SProgressInfo());
        const bool nothing = planned == DownloadNothing;
        m_owner->SetStatusText(this, nothing ? wxT("Instrument is up to date.") : CancelledText);
        SQuestion box;
        box.text = nothing ? wxString(wxT("All files are already downloaded to instrument."))
                           : m_bundleName + wxT(" download cancelled.");
        box.caption = m_bundleName + wxT(" Download");
        box.buttons = SQuestion::ButtonOK;
        box.icon = SQuestion::IconInformation;
        Ask(box);
    }
    return planned;
}

// Gives 1 for yes, 0 for every other answer, and -1 when the question could not be put; in that
// last case Fail has already run.
int CBundle::ConfirmReplace(int destinationBank)
{
    CBundleContents::ItemList items;
    m_contents->Collect(-1, items);
    int partition = -1;
    if (items.empty() || !PartitionOfName(*m_command, items.front()->name, partition)) {
        Fail(wxT("Unable to get partition"), wxT("Unable to get partition"));
        return -1;
    }
    const CPartition& record = *m_command->GetPartition(partition);
    // One unsigned comparison catches both ends: with 8 banks, 0 to 7 pass, while 8 and -1
    // (4294967295) are refused. It guards the index into `banks` below.
    if (unsigned(destinationBank) >= unsigned(record.GetInfo().bankCount)) {
        Fail(wxT("Meta data srcBank out of range"), wxT("Meta data srcBank out of range"));
        return -1;
    }
    SQuestion question;
    question.text = wxString::Format(wxT("The entire contents of %s will be replaced.\n\nDo you wish to continue?"),
                                     record.GetInfo().banks[destinationBank].GetLabel());
    question.caption = m_bundleName + wxT(" Download");
    question.buttons = SQuestion::ButtonYes | SQuestion::ButtonNo;
    question.icon = SQuestion::IconQuestion;
    return Ask(question) == SQuestion::ButtonYes ? 1 : 0;
}

int CBundle::DownloadAll(int destinationBank)
{
    m_pendingTransfers = 0;
    CBundleContents::ItemList selected;
    m_contents->Collect(CBundleContents::CollectSelected, selected);
    // Only a download that does not replace is sorted by the place each file came from. On false
    // the failure has been reported, and the queue is already unlocked if the instrument has gone.
    if (!m_replace && !OrderByStoredLocation(selected)) {
        if (m_state != StateIdle)
            EndQuietly();
        return DownloadBadFile;
    }

    // The whole plan is made before its first command is given, so a cancel or an error at a later
    // item leaves none of the plan's commands queued.
    Plan plan;
    for (SBundleItem* item : selected) {
        const int result = PlanItem(*item, destinationBank, plan);
        if (IsFailureOrCancel(result))
            return result;
    }
    // Every item was found on the instrument and kept, so there is nothing to send.
    if (plan.empty())
        return DownloadNothing;

    // The loop below gives the commands in plan order, so the sorting has to be done before it; a
    // file then goes out after the files it uses.
    OrderUsedFilesFirst(plan);

    const Product::CProductBase* product = Product::GetCurrentProduct();
    const bool convert = product && product->CanConvertContentVersion(m_contentVersion);
    for (const SPlanEntry& entry : plan) {
        // An entry with both flags queues its delete first, so the old file is removed before the
        // new one is sent.
        if (entry.remove) {
            const int code = m_command->DeleteAsync(FileIdList{entry.existing});
            if (code != 0) {
                Fail(wxT("Unable to delete file: ") + m_command->ErrorText(code), m_command->GetLastErrorText());
                return DownloadRefused;
            }
        }
        if (entry.download) {
            CLocalFileCollection files;
            files.Add(entry.file);
            // ReplaceExisting needs both conditions: the file goes to the target's partition, and
            // the product can convert the bundle's content version. Files for other partitions get
            // KeepExisting in either case.
            const int option =
                entry.target.partition == m_target.partition && convert ? Util::ReplaceExisting : Util::KeepExisting;
            const int code = m_command->DownloadAsync(
                SLocation(entry.target.partition, entry.target.bank, entry.target.location), files, option);
            if (code != 0) {
                Fail(wxString::Format(wxT("Unable to download %s: %s"),
                                      wxFileName(entry.file->GetFullPath()).GetFullName(), m_command->ErrorText(code)),
                     m_command->GetLastErrorText());
                return DownloadRefused;
            }
            // Raised only for a command that was accepted, so the count equals the answers to wait
            // for. The paths are kept in sending order, which OnDownloadResult and ProgramsReport
            // rely on.
            ++m_pendingTransfers;
            m_unanswered.push_back(entry.file->GetFullPath());
        }
    }
    // Only files that are really sent to the target's partition are listed for the report; kept
    // files and dependencies in other partitions are not. Each starts as not landed, and
    // OnDownloadResult sets the flag by name.
    for (const SPlanEntry& entry : plan)
        if (entry.download && entry.target.partition == m_target.partition && entry.item)
            m_programs.push_back({entry.item->name, entry.file->GetFullPath(), false});
    return DownloadQueued;
}

namespace {

// The level of `start` (see OrderUsedFilesFirst), computed with a stack of
// its own: a manifest may chain a hundred thousand files one to the next,
// deeper than the thread's stack would go. A walk does not enter an item on
// its own path; every level found is kept in `levels`.
int UseLevel(const SBundleItem* start, std::map<const SBundleItem*, int>& levels)
{
    // An entry without an item has no level; OrderUsedFilesFirst lifts the -1 to 0.
    if (!start)
        return -1;
    if (const auto known = levels.find(start); known != levels.end())
        return known->second;
    struct SFrame
    {
        const SBundleItem* item;
        size_t next;
        int own;
    };
    std::set<const SBundleItem*> path{start};
    std::vector<SFrame> stack{{start, 0, 0}};
    int level = 0;
    while (!stack.empty()) {
        SFrame& top = stack.back();
        if (top.next < top.item->dependencies.size()) {
            const SBundleItem* dependency = top.item->dependencies[top.next++];
            // For a dependency on the current path this stays -1, so `below + 1` is 0 and the link
            // back does not raise the level.
            int below = -1;
            if (dependency && path.count(dependency) == 0) {
                const auto known = levels.find(dependency);
                if (known == levels.end()) {
                    path.insert(dependency);
                    stack.push_back({dependency, 0, 0});
                    // The push may have moved the frames, so `top` must not be touched any more in
                    // this round. The level of the new frame reaches its parent when the frame is
                    // popped.
                    continue;
                }
                below = known->second;
            }
            top.own = std::max(top.own, below + 1);
            continue;
        }
        // Copied, because pop_back ends the life of the frame that `top` refers to.
        const SFrame done = top;
        stack.pop_back();
        path.erase(done.item);
        levels[done.item] = done.own;
        level = done.own;
        // The parent lies at least one level above what it uses. For A using B using C this gives
        // C 0, B 1 and A 2. If A and B use each other and the walk starts at A, B gets 0 and A
        // gets 1.
        if (!stack.empty())
            stack.back().own = std::max(stack.back().own, done.own + 1);
    }
    return level;
}

} // namespace

void CBundle::OrderUsedFilesFirst(Plan& plan)
{
    // Level 0 uses nothing of the bundle, level n uses files of levels below
    // n. A manifest whose files lead back to themselves gets no level from
    // the loop: the walk does not enter an item that is on its own path.
    std::map<const SBundleItem*, int> levels;
    std::vector<std::pair<int, SPlanEntry>> ranked;
    // std::move is only a cast until the pair is built, so `entry.item` can still be read for the
    // level whatever the order in which the arguments are evaluated.
    for (SPlanEntry& entry : plan)
        ranked.emplace_back(std::max(UseLevel(entry.item, levels), 0), std::move(entry));
    // Level first, then target. Entries of one level whose targets are equal, such as those with
    // bank and location both -1, keep the order in which they were planned, thanks to the stable
    // sort.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.target < b.second.target;
    });
    plan.clear();
    for (auto& [rank, entry] : ranked)
        plan.push_back(std::move(entry));
}

wxString CBundle::ProgramsReport() const
{
    // The file that went out last and was never answered: the instrument may
    // have it whole.
    const wxString unknown = m_sending && !m_unanswered.empty() ? m_unanswered.front() : wxString();
    wxString installed;
    wxString missing;
    wxString maybe;
    for (const SProgram& program : m_programs) {
        // Shown without folder and extension. The comparison below uses the full local path
        // instead, since that is what `m_unanswered` holds.
        const wxString name = wxFileName(program.name).GetName();
        if (!program.landed && program.path == unknown) {
            maybe = name;
            continue;
        }
        wxString& list = program.landed ? installed : missing;
        list += (list.empty() ? wxString() : wxString(wxT(", "))) + name;
    }
    // Groups without a name give no line, so the report is empty when no programs were planned.
    wxString report;
    const auto line = [&report](const wxString& text) {
        report += (report.empty() ? wxString() : wxString(wxT("\n"))) + text;
    };
    if (!installed.empty())
        line(wxT("Installed: ") + installed);
    if (!maybe.empty())
        line(maybe + wxT(" may have been installed."));
    if (!missing.empty())
        line(wxT("Not installed: ") + missing);
    return report;
}

// Sorts the files by the bank and location that their own metadata names. The partition comes from
// the first file and is used for all of them, so it does not influence the order. When this
// returns false, `selected` is unchanged and the feature has been ended.
bool CBundle::OrderByStoredLocation(CBundleContents::ItemList& selected)
{
    if (selected.empty())
        return true;
    int partition = -1;
    if (!PartitionOfName(*m_command, selected.front()->name, partition)) {
        const wxString text = wxT("Unable to parse path ") + selected.front()->name;
        Fail(text, text);
        return false;
    }
    // Two files stored at one place both stay, in manifest order: dropping one
    // would leave it out of the download without a word.
    std::multimap<SFileId, SBundleItem*> byKey;
    for (SBundleItem* item : selected) {
        const CLocalFilePtr file =
            CLocalFile::Create(m_folder->GetPath() + wxFileName::GetPathSeparator() + item->name);
        int status = 0;
        const Kolm::FileStream::CMetaData* meta = file->GetMetaData(&status);
        if (!meta || status != 0) {
            SQuestion box;
            box.text = file->GetOpenErrorMessage();
            box.caption = wxT("Download Error");
            box.buttons = SQuestion::ButtonOK;
            box.icon = SQuestion::IconError;
            Ask(box);
            // The box may have been open while the instrument went away. Either branch ends the
            // feature, but only the first one unlocks the queue; otherwise Download does that.
            if (!EndIfDisconnected(true))
                EndQuietly();
            return false;
        }
        byKey.emplace(SFileId(partition, meta->GetBank(), meta->GetLocation()), item);
    }
    selected.clear();
    // Files stored at locations 5, 2 and 5 of one bank come out as 2, 5, 5, because a multimap
    // keeps equal keys in the order they were inserted.
    for (const auto& [key, item] : byKey)
        selected.push_back(item);
    return true;
}

int CBundle::PlanItem(SBundleItem& item, int destinationBank, Plan& plan)
{
    // A file that several others need is planned once, at its first visit. This also ends the
    // recursion on cyclic lists, which is why the flag has to be set before the dependencies are
    // entered.
    if (item.handled)
        return DownloadQueued;
    SPlanEntry entry;
    const int result = PlanFile(item.name, destinationBank, entry);
    if (result == DownloadQueued) {
        item.SetHandled(true);
        entry.item = &item;
        plan.push_back(entry);
    } else if (result == PlanKept) {
        item.SetHandled(true);
        // A kept file gets no download answer that would bring its id. It is taken from the
        // comparison here, as the link step needs to know where the file lies.
        item.SetId(entry.existing);
    } else {
        return result;
    }
    if (item.IsSelected()) {
        for (SBundleItem* dependency : item.dependencies) {
            // Only a failure or a cancel of a dependency counts; whether it was queued or kept
            // does not change the result for this item.
            const int own = PlanItem(*dependency, destinationBank, plan);
            if (IsFailureOrCancel(own))
                return own;
        }
    }
    return result;
}

int CBundle::PlanFile(const wxString& name, int destinationBank, SPlanEntry& entry)
{
    int partition = -1;
    if (!PartitionOfName(*m_command, name, partition)) {
        const wxString text = wxString::Format(wxT("Unable to parse path %s"), name);
        Fail(text, text);
        return DownloadBadFile;
    }
    const CLocalFilePtr file = CLocalFile::Create(m_folder->GetPath() + wxFileName::GetPathSeparator() + name);
    // Takes the place of the question object when the feature has none.
    CNoQuestion cancelAll;
    Util::SCmpFileRes res;
    int compared = 0;
    {
        CLoopScope scope(*this);
        // The bundle's programs were made with its own sounds: an
        // instrument file of the same name is kept only when it is the same.
        compared =
            Util::CmpFile(*m_command->GetPartition(partition), file, m_bundleName + wxT(" Download"), Util::AskReplace,
                          res, m_question ? *m_question : cancelAll, nullptr, Util::EMatch::Same);
    }
    // The comparison may have put a question to the user, so the connection is checked before its
    // result is used. The queue is locked during planning, hence true.
    if (EndIfDisconnected(true))
        return DownloadCancelled;
    switch (compared) {
    case 3: return DownloadCancelled;
    case 0:
    case 2: break;
    default: {
        const wxString text = res.error;
        FailWithLastError(wxT("Unable to open file: ") + text);
        SQuestion box;
        box.text = text;
        box.caption = wxT("File Error");
        box.buttons = SQuestion::ButtonOK;
        box.icon = SQuestion::IconError;
        Ask(box);
        return DownloadRefused;
    }
    }
    entry.existing = res.id;
    entry.remove = (res.action & Util::SCmpFileRes::Replace) ? 1 : 0;
    entry.download = (res.action & Util::SCmpFileRes::Download) ? 1 : 0;
    entry.file = file;
    if (entry.download) {
        // Bank and location -1 leave the place open. Only a file of the target's partition gets a
        // bank, and only when a definite one was chosen.
        entry.target = SFileId(partition, -1, -1);
        if (partition == m_target.partition && destinationBank != -2 && destinationBank != -1) {
            entry.target.bank = destinationBank;
            // With the target at bank 2, location 40, a download into bank 2 asks for location 40,
            // and one into bank 3 for location 0. When the bank is replaced, the location stays
            // -1.
            if (!m_replace)
                entry.target.location =
                    destinationBank == m_target.bank && m_target.location != -1 ? m_target.location : 0;
        }
    }
    // Kept means nothing to delete and nothing to send, or a comparison result of 2 whatever the
    // flags say. PlanItem then relies on `entry.existing` as the file's id.
    return (!entry.remove && !entry.download) || compared == 2 ? PlanKept : DownloadQueued;
}

void CBundle::OnDownloadResult(const SCommandResult& result)
{
    // This answer belongs to no single file, so it returns before the list of unanswered files and
    // the count of transfers are touched.
    if (result.type == CommandClean) {
        if (result.resultClass == ResultCancelled)
            m_state = StateDownloadCancelled;
        else if (result.resultClass != ResultDone)
            FailWithLastError(result.message);
        return;
    }
    // Answered, whatever the answer: the file is no longer on its way.
    m_sending = false;
    if (!m_unanswered.empty()) {
        // `extra` is compared with the local path that was sent. When it is not in the list, the
        // oldest entry is taken as answered, so that each answer still shortens the list by one.
        const auto sent = std::find(m_unanswered.begin(), m_unanswered.end(), result.extra);
        m_unanswered.erase(sent != m_unanswered.end() ? sent : m_unanswered.begin());
    }
    // On a cancel or a failure the count stays as it is and no link step follows.
    if (!AnswerDone(result))
        return;
    m_downloaded.push_back(result.file);
    if (SBundleItem* item = m_contents ? m_contents->FindByPath(result.extra) : nullptr) {
        // From here on the item knows where its file really landed, which StoredPlace and
        // DependencyMoved compare with the place it came from.
        item->SetId(result.file);
        for (SProgram& program : m_programs)
            program.landed = program.landed || program.name == item->name;
    }
    if (--m_pendingTransfers > 0)
        return;
    m_pendingTransfers = 0;
    if (m_contents) {
        // Waits for the last transfer, because only then are the new places of all dependencies
        // known.
        SetDependenciesStep();
        if (m_state == StateIdle || m_state == StateDownloadLinks)
            return; // the step failed and ended the feature, or waits for the links
    }
    m_state = StateDownloadDone;
}

// Finds where the dependency lay on the instrument the bundle came from, read from the extracted
// file, so the working folder must still exist. False means that the item has no place on this
// instrument yet or that its metadata cannot be read.
bool CBundle::StoredPlace(const SBundleItem& dependency, SFileId& place) const
{
    if (dependency.id.partition < 0)
        return false;
    const CLocalFilePtr file =
        CLocalFile::Create(m_folder->GetPath() + wxFileName::GetPathSeparator() + dependency.name);
    int status = 0;
    const Kolm::FileStream::CMetaData* meta = file->GetMetaData(&status);
    if (!meta || status != 0)
        return false;
    // The partition is that of the present id, so comparing the two shows a difference in bank or
    // location only.
    place = SFileId(dependency.id.partition, meta->GetBank(), meta->GetLocation());
    return true;
}

bool CBundle::DependencyMoved(const SBundleItem& item) const
{
    for (const SBundleItem* dependency : item.dependencies) {
        SFileId stored;
        // A dependency stored at bank 0, location 12 and now at bank 1, location 3 counts as
        // moved. One whose stored place cannot be found does not.
        if (StoredPlace(*dependency, stored) && dependency->id != stored)
            return true;
    }
    return false;
}

void CBundle::SetDependenciesStep()
{
    // When the bundle has items of kind 2 and the product's options are set with mode 1, the items
    // of kind 0 get their links written even if nothing has moved.
    CBundleContents::ItemList always;
    Product::CProductBase* product = Product::GetCurrentProduct();
    const Product::SBundleOptions* options = product ? product->GetBundleOptions() : nullptr;
    if (m_contents->HasSharedItems() && options && options->set && options->mode == 1)
        m_contents->Collect(CBundleContents::CollectSelected, always);
    // A file's links were made on the instrument the bundle came from and
    // point where its dependencies lay there. One that now lies elsewhere (an
    // equal file found at another place, or a place that was taken) would
    // leave the file using the wrong sound or none.
    m_relinks.clear();
    FileIdList ids;
    for (SBundleItem* item : m_contents->GetItems()) {
        // Files that are only dependencies are passed over, as are files without a place on the
        // instrument, which could not be asked for their links.
        if (!item->IsSelected() || item->id.partition < 0)
            continue;
        const bool wanted = std::find(always.begin(), always.end(), item) != always.end();
        if (!wanted && !DependencyMoved(*item))
            continue;
        m_relinks.push_back({item, wanted});
        ids.push_back(item->id);
    }
    // The state is left alone, and OnDownloadResult goes on to mark the download as done.
    if (ids.empty())
        return;
    // Only the instrument knows how each link was made (by name or by
    // location), from the file itself; it is asked before any link is set.
    m_queried.clear();
    m_pendingDependencies = 0;
    if (const int code = QueryDependencies(ids)) {
        FailWithLastError(
            wxString::Format(wxT("Unable to execute GetDependencyAsync: %s"), m_command->ErrorText(code)));
        return;
    }
    // Tells OnDownloadResult that answers are still to come; without it the download would be
    // marked as done at once.
    m_state = StateDownloadLinks;
}

// Works out the links a file should have from those it holds now. `changed` tells whether they
// differ, so that the caller can leave the file unwritten when they do not.
DepSpecList CBundle::LinksAfterDownload(const SBundleItem& item, const DepSpecList& held, bool& changed) const
{
    changed = false;
    DepSpecList links;
    if (held.empty()) {
        // The instrument read no links out of the file: the manifest's list
        // is all there is to go on.
        for (const SBundleItem* dependency : item.dependencies)
            links.push_back(SDepSpec(dependency->id));
        changed = !links.empty();
        return links;
    }
    // Starting from a copy keeps the order and leaves links that are not by location exactly as
    // they are.
    links = held;
    for (SDepSpec& link : links) {
        if (link.depType != Pryd::Protocol::FileTransfer::DepByLocation)
            continue;
        for (const SBundleItem* dependency : item.dependencies) {
            SFileId stored;
            // Looks for the dependency that lay where the link points. A link to bank 0, location
            // 12 matches the one stored there; if that file is now at bank 1, location 3, the link
            // is set to 1 and 3.
            if (dependency->id.partition != link.partition || !StoredPlace(*dependency, stored) ||
                stored.bank != link.bank || stored.location != link.location)
                continue;
            if (dependency->id != stored) {
                link.bank = dependency->id.bank;
                link.location = dependency->id.location;
                link.status = Pryd::Protocol::FileTransfer::DepResolved;
                changed = true;
            }
            // The first match settles the link, moved or not. Going on could match the new place
            // with another dependency that was stored there, and the link would be moved a second
            // time.
            break;
        }
    }
    return links;
}

// True only for a finished command. A cancel is merely noted in the state, while any other result
// goes through FailWithLastError, so the caller has to return at once on false.
bool CBundle::AnswerDone(const SCommandResult& result)
{
    if (result.resultClass == ResultCancelled) {
        m_state = StateDownloadCancelled;
        return false;
    }
    if (result.resultClass != ResultDone) {
        FailWithLastError(result.message);
        return false;
    }
    return true;
}

void CBundle::OnDownloadedLinks(const SCommandResult& result)
{
    if (!AnswerDone(result))
        return;
    for (const SRelink& relink : m_relinks) {
        if (relink.item->id != result.file)
            continue;
        // Stays empty when the partition or the file cannot be found, and LinksAfterDownload then
        // falls back on the manifest's list.
        DepSpecList held;
        CPartition* record = m_command->GetPartition(result.file.partition);
        CPartition::CFile* file = nullptr;
        if (record && record->GetFile(result.file, &file) == 0 && file)
            held = file->GetDependencies();
        bool changed = false;
        const DepSpecList links = LinksAfterDownload(*relink.item, held, changed);
        // A file whose links stay is not written again: its checksum stays.
        if ((changed || relink.always) && m_command->SetDependencyAsync(result.file, links) != 0) {
            const wxString text = m_command->GetLastErrorText();
            Fail(text, text);
            // The feature has ended with the failure, so the remaining answers are no longer
            // counted.
            return;
        }
        break;
    }
    // Counted for each finished answer, also when no entry matched or the links stayed as they
    // were; otherwise the download would wait for ever in StateDownloadLinks.
    if (--m_pendingDependencies <= 0) {
        m_pendingDependencies = 0;
        m_state = StateDownloadDone;
    }
}

} // namespace Kolm::FileManager::Feature
