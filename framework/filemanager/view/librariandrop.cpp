// What a librarian panel does with what is dropped on its list: desktop files
// and folders (one archive is unpacked first) are downloaded, rows of the
// program's own lists are moved, swapped or copied.

#include <algorithm>

#include <wx/evtloop.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/filemanager/util/linksleftbehind.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemanager/util/transcodehelper.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/idlistdataobject.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/filemanager/view/librarianevents.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/windowapi/windowprogress.h"
#include "framework/widget/dlgmsg.h"
#include "framework/zip/archive.h"

namespace Kolm::FileManager::View {

using Kolm::FileManager::CLocalFileCollection;
using Kolm::Protocol::FileTransfer::FileMapFind;

namespace {

// A multi-location file takes its own location and the three after it.
constexpr int kMultiLocationSpan = 4;

// Compares partition, bank and location only. Two ids that agree in these three name the same
// place here, whatever file lies there.
bool SameId(const Pryd::Protocol::FileTransfer::SFileId& a, const Pryd::Protocol::FileTransfer::SFileId& b)
{
    return a.partition == b.partition && a.bank == b.bank && a.location == b.location;
}

} // namespace

// HandleWindowEvent runs the handlers before it returns, so whatever they do on activation is
// finished when a drop handler goes on to its next check.
void CLibrarianCtrl::Activate()
{
    wxCommandEvent event(EVT_LIBRARIAN_ACTIVATED, 0);
    event.SetEventObject(this);
    HandleWindowEvent(event);
}

// Returns true when the drop has to be refused, after writing the reason to the status line. Both
// drop handlers call it right after Activate, so a refused drop still activates the panel.
bool CLibrarianCtrl::RefuseBusyDrop()
{
    // The folder of a running extraction, or the target of a conversion, must
    // not be replaced by a second drop.
    if (!IsDropBusy())
        return false;
    SetStatusText(wxT("Please wait until the files dropped before are ready."));
    return true;
}

// Empty until an archive has been unpacked. The path belongs to m_extractFolder, which the next
// Unzip replaces, so a caller should not hold on to it across drops.
wxString CLibrarianCtrl::GetExtractFolder() const
{
    return m_extractFolder ? m_extractFolder->GetPath() : wxString();
}

// --- desktop files ----------------------------------------------------------------------

wxDragResult CLibrarianCtrl::OnDropFiles(const SFileId& target, const wxArrayString& names, wxDragResult def)
{
    Activate();
    if (RefuseBusyDrop())
        return wxDragNone;
    CLocalFileCollection files;
    Util::CollectFiles(names, files);
    // Only a drop that comes to exactly one zip file, in upper or lower case, is unpacked. On
    // success Unzip replaces the content of files, so the steps below work on the extracted files
    // instead of the archive.
    if (files.GetCount() == 1 && files.GetAt(0)->GetExt().IsSameAs(wxT("zip"), false)) {
        const int r = Unzip(files);
        if (r == Kolm::Zip::Cancelled)
            return wxDragCancel;
        if (r != 0)
            return wxDragNone;
    }
    if (!m_transcoder)
        return DropDownload(target, files, def);
    switch (m_transcoder->ConvertIfNeeded(files)) {
    case Util::CTranscodeHelper::NothingToConvert: return DropDownload(target, files, def);
    case Util::CTranscodeHelper::ConversionRunning:
        Enable(false);
        // The download cannot start before the conversion ends, so the target is parked here and
        // the panel disabled. The drop reports def already, although nothing has been sent yet.
        m_pendingDropTarget = target;
        m_dropConverting = true;
        return def;
    case Util::CTranscodeHelper::Declined: return wxDragCancel;
    default: SetStatusText(m_transcoder->GetResultText()); return wxDragError;
    }
}

// Unpacks the single archive in files into a fresh temporary folder and refills files from that
// folder. Returns 0, Zip::Cancelled or Zip::Failure; on the last two files still holds the archive
// and no extract folder is left.
int CLibrarianCtrl::Unzip(CLocalFileCollection& files)
{
    SetStatusText(wxT("Unzipping..."));
    // Destroys the old folder object before the new one is built. The assignment below would
    // otherwise build the new one first and drop the old one after.
    m_extractFolder.reset();
    m_extractFolder = std::make_unique<Kolm::FileSystem::CTempFolder>(0);
    // Starts as a failure, so a temporary folder without a path skips the extraction and still
    // ends in the error branch.
    int r = Kolm::Zip::Failure;
    if (!m_extractFolder->GetPath().empty()) {
        // User events are handled while ExtractArchive runs, see OnZipProgress. The flag is set
        // for exactly that call, so that code entered from such an event can tell that an
        // extraction is under way.
        m_extracting = true;
        r = Kolm::Zip::CZipArchive(files.GetAt(0)->GetFullPath(), this).ExtractArchive(m_extractFolder->GetPath());
        m_extracting = false;
    }
    if (r != 0) {
        // Nothing half-extracted is offered to the instrument.
        m_extractFolder.reset();
        SetStatusText(wxT("Unzip failed: Archive extraction error"));
        return r == Kolm::Zip::Cancelled ? Kolm::Zip::Cancelled : Kolm::Zip::Failure;
    }
    SetStatusText(wxString());
    // The archive's path was read above, so its entry can go now. AddPath then fills the same
    // collection from the folder, which is how the caller gets the content.
    files.Clear();
    files.SetExtracted(true);
    files.AddPath(m_extractFolder->GetPath(), 0);
    return 0;
}

// Called from within ExtractArchive, which was given this panel. It lets the window react to the
// user and then passes the percentage to the progress display, whose answer goes back to the
// archive code.
bool CLibrarianCtrl::OnZipProgress(double percent)
{
    // Only what the user does is handled meanwhile: a report of the
    // instrument could otherwise rebuild the pages and delete this panel in
    // the middle of its own extraction. The rest waits until it ends.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
    if (!m_progress)
        return false;
    Kolm::WindowApi::SProgressRecord report;
    report.percent = percent;
    return m_progress->ShowProgress(report);
}

// Offers a substitution first and turns the target into a download location if none took place.
// AskSubstitute answers 0 when the substitution was handed on, so nothing is left to download, 1
// when the user cancelled, and 2 when the ordinary download should go ahead.
wxDragResult CLibrarianCtrl::DropDownload(const SFileId& target, const CLocalFileCollection& files, wxDragResult def)
{
    const int a = AskSubstitute(target, files);
    if (a == 0)
        return def;
    if (a == 1)
        return wxDragNone;
    // In organize mode this exact place is used. Otherwise -1 stands for "not fixed": a drop on
    // bank 2, location 5 becomes bank 2, location -1, and bank -1 as well if all banks are shown
    // or the view allows any bank.
    Kolm::FileManager::SLocation location(target.partition, target.bank, target.location);
    if (IsAllBanks() && !m_organize) {
        location.bank = -1;
        location.location = -1;
    }
    if (!m_organize) {
        // Outside organize mode the files go to the shown bank, or to any
        // bank; the file manager chooses the locations.
        location.location = -1;
        if (location.bank == -1 || m_viewInfo.anyBank)
            location.bank = -1;
    }
    return Download(location, files, Util::AskReplace) == 0 ? def : wxDragNone;
}

// Asks only when one file lands on a taken place in organize mode, in a view whose files can have
// users, and its type fits the partition. Every other case returns 2 without a question, so the
// caller downloads as usual.
int CLibrarianCtrl::AskSubstitute(const SFileId& target, const CLocalFileCollection& files)
{
    if (!m_viewInfo.hasUsers || !m_organize || target.location == -1 || files.GetCount() != 1 ||
        IsFreeLocation(target) || !m_commandEx)
        return 2;
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    const Kolm::Product::SPartition* descriptor =
        product && m_partitionIndex >= 0 ? product->GetPartitionByIndex(unsigned(m_partitionIndex)) : nullptr;
    Kolm::FileManager::CLocalFilePtr dropped = files.GetAt(0);
    Kolm::FileStream::CMetaData* meta = dropped->GetMetaData();
    if (!descriptor || !meta || descriptor->CheckType(meta->GetType()) != 0)
        return 2;

    // FileMapFind looks at this exact location only. A place covered by a file that starts up to
    // three locations earlier counts as taken above, but gets the name "(Unknown)" here.
    const CFile* existing = FileMapFind(m_files, target);
    const wxString e = existing ? existing->GetName() : wxString(wxT("(Unknown)"));
    const wxString f = dropped->GetName();
    std::vector<SFileId> users;
    // If the users cannot be determined, the question could not say truthfully who is affected, so
    // the drop falls back to the plain download.
    if (Util::CDepWalker(m_commandEx).GetUsers(target, users) != 0)
        return 2;
    const wxString noun = descriptor->GetNoun();
    const wxString userNouns = descriptor->GetUserNounPlural();
    wxString question;
    if (!users.empty())
        question = wxT("The ") + noun + wxT(" \"") + e + wxT("\" is used by ") +
            wxString::Format(wxT("%lu"), (unsigned long)users.size()) + wxT(" ") + userNouns +
            wxT(".\n\nPress Substitute to replace it with \"") + f + wxT("\", and relink the ") + userNouns +
            wxT(" to use the new ") + noun + wxT(" instead.");
    else
        question = wxT("The ") + noun + wxT(" \"") + e +
            wxT("\" is currently unused.\n\nDo you wish to replace this ") + noun + wxT(" with \"") + f + wxT("\"?");

    Kolm::CDlgMsg box(this, question, wxT("Substitute"), wxYES_NO | wxCANCEL | wxICON_QUESTION);
    box.SetButtonLabel(Kolm::CDlgMsg::ButtonYes, wxT("Substitute"));
    box.SetButtonLabel(Kolm::CDlgMsg::ButtonNo, wxT("Just Download"));
    const int answer = box.ShowModal();
    if (answer == wxID_YES) {
        // The event carries only the path of the dropped file, not the place to replace. The
        // target is therefore made the selection before the event goes out.
        SelectFiles({target});
        wxCommandEvent event(EVT_LIBRARIAN_SUBSTITUTE_FILE, 0);
        event.SetEventObject(this);
        event.SetString(dropped->GetFullPath());
        HandleWindowEvent(event);
        return 0;
    }
    return answer == wxID_CANCEL ? 1 : 2;
}

// --- rows of the program's lists -------------------------------------------------------------

const CLibrarianCtrl::CFile* CLibrarianCtrl::FileAt(const SFileId& id) const
{
    if (const CFile* file = FileMapFind(m_files, id))
        return file;
    if (!m_viewInfo.multiLocation)
        return nullptr;
    // With location 10 it looks at 9, 8 and 7. A file of extent 4 at location 8 covers 8 to 11 and
    // is returned; a file of extent 1 at location 9 does not reach 10 and is passed over.
    for (int back = 1; back < kMultiLocationSpan; ++back) {
        const CFile* file = FileMapFind(m_files, SFileId(id.partition, id.bank, id.location - back));
        if (file && file->GetExtent() == kMultiLocationSpan)
            return file;
    }
    return nullptr;
}

// A location outside the bank is not free either, so false does not prove that a file is there.
// CanSwap relies on this to refuse a four-location file that would run past the end of a bank.
bool CLibrarianCtrl::IsFreeLocation(const SFileId& id) const
{
    if (id.location < 0 || id.location >= LocationCount(id.bank))
        return false;
    return FileAt(id) == nullptr;
}

// With sourcesFree a target that is itself one of the sources counts as free, since its file is
// leaving. Moving rows 3 and 4 to 4 and 5 then needs only 5 to be empty; copying them needs both 4
// and 5 empty.
bool CLibrarianCtrl::AllTargetsFree(const std::vector<SFileId>& sources, const std::vector<SFileId>& targets,
                                    bool sourcesFree) const
{
    if (sources.size() != targets.size())
        return false;
    for (const SFileId& target : targets) {
        if (sourcesFree &&
            std::any_of(sources.begin(), sources.end(), [&](const SFileId& s) { return SameId(s, target); }))
            continue;
        if (FileAt(target))
            return false;
    }
    return true;
}

// Accepts two shapes only: one file dropped on another, or one four-location file, dragged with
// its three continuation rows, dropped on four places. Any other occupied drop is reported as a
// failed move by the caller.
bool CLibrarianCtrl::CanSwap(const std::vector<SFileId>& sources, const std::vector<SFileId>& targets) const
{
    if (sources.size() != targets.size())
        return false;
    const bool multi = m_list->IsMultiLocationSetting();
    const auto followOnFree = [&](const SFileId& first) {
        for (int i = 1; i < kMultiLocationSpan; ++i)
            if (!IsFreeLocation(SFileId(first.partition, first.bank, first.location + i)))
                return false;
        return true;
    };
    if (sources.size() == 1) {
        if (!FileMapFind(m_files, sources[0]) || !FileMapFind(m_files, targets[0]))
            return false;
        // The file at the target takes four locations and will land at the source, so the three
        // places after the source must be free for it.
        if (multi && m_list->IsMultiLocationFile(targets[0]))
            return followOnFree(sources[0]);
        return true;
    }
    if (!multi || sources.size() != size_t(kMultiLocationSpan) || !m_list->IsMultiLocationFile(sources[0]))
        return false;
    for (size_t i = 1; i < sources.size(); ++i)
        if (!m_list->IsContinuationRow(sources[i]))
            return false;
    // For a file at 8, dragged as rows 8 to 11 and dropped on 20, locations 21 to 23 must be free.
    // Location 20 may hold a file, which is the one that changes places.
    return followOnFree(targets[0]);
}

// Puts the moves into an order in which each target is free when its turn comes, judged by m_files
// without changing it. The pairs come out in a and b at equal indexes; rows dropped on their own
// place go to kept. A pair whose target never becomes free is left out of a and b.
void CLibrarianCtrl::PlanMove(const std::vector<SFileId>& sources, const std::vector<SFileId>& targets,
                              std::vector<SFileId>& a, std::vector<SFileId>& b, std::vector<SFileId>& kept) const
{
    a.clear();
    b.clear();
    kept.clear();
    const size_t n = std::min(sources.size(), targets.size());
    std::vector<bool> ready(n), done(n, false);
    for (size_t i = 0; i < n; ++i)
        ready[i] = FileAt(targets[i]) == nullptr;
    // Moving 3, 4, 5 to 4, 5, 6 starts with only 6 free. The first round takes 5 to 6, which frees
    // 5 for the second round, and 4 follows in the third. At worst each round places one pair, so
    // n rounds are enough.
    for (size_t round = 0; round < n; ++round) {
        for (size_t j = 0; j < n; ++j) {
            if (!ready[j] || done[j])
                continue;
            a.push_back(sources[j]);
            b.push_back(targets[j]);
            ready[j] = false;
            done[j] = true;
            // The source's locations are free once its file has moved.
            const CFile* moved = FileMapFind(m_files, sources[j]);
            const int span =
                m_viewInfo.multiLocation && moved && moved->GetExtent() == kMultiLocationSpan ? kMultiLocationSpan : 1;
            // A target becomes ready once it lies in the range just vacated: one location, or four
            // for a multi-location file, so moving such a file away from 8 releases 8 to 11.
            for (size_t k = 0; k < n; ++k) {
                const SFileId& t = targets[k];
                if (!done[k] && t.partition == sources[j].partition && t.bank == sources[j].bank &&
                    t.location >= sources[j].location && t.location < sources[j].location + span)
                    ready[k] = true;
            }
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (SameId(sources[i], targets[i]))
            kept.push_back(sources[i]);
}

// Returns false when nothing may be sent. True with an empty follow means move without relinking,
// either because no link is affected or because the user chose No; true with entries means that
// SendMoves must write these links too.
bool CLibrarianCtrl::AskToFollowLinks(bool swap, const std::vector<SFileId>& from, const std::vector<SFileId>& to,
                                      std::vector<Util::CDepWalker::SRewrite>& follow)
{
    follow.clear();
    if (!m_commandEx || !m_viewInfo.hasUsers || from.empty())
        return true;
    std::vector<Util::CDepWalker::SRewrite> rewrites = Util::CDepWalker(m_commandEx).PlanFollow(from, to, swap);
    if (rewrites.empty())
        return true;
    // Without anyone to ask nothing moves that would break a program.
    if (!m_question)
        return false;
    // What No leaves: each link stays at its place and finds whatever lands
    // there, another sound after a swap, nothing after a plain move.
    const std::vector<Util::SLinkLeftBehind> left = Util::LinksLeftBehind(m_commandEx, from, to, swap);
    // One user can have several links in left. It is listed once in users, and userOf[i] gives the
    // index of the user of left[i], so its name is looked up and shown once but can be reused for
    // each outcome line.
    std::vector<SFileId> users;
    std::vector<size_t> userOf;
    for (const Util::SLinkLeftBehind& link : left) {
        size_t u = 0;
        while (u < users.size() && !SameId(users[u], link.user))
            ++u;
        if (u == users.size())
            users.push_back(link.user);
        userOf.push_back(u);
    }
    const wxArrayString names = Util::PlacedNames(m_commandEx, users);
    wxArrayString outcomes;
    bool anyOther = false;
    for (size_t i = 0; i < left.size(); ++i) {
        const Util::SLinkLeftBehind& link = left[i];
        const wxString& u = names[userOf[i]];
        // A single link that would find another file is enough to drop the words "will be
        // incomplete" from the heading, as they would not hold for all links. The outcome lines
        // still tell each link's fate.
        anyOther = anyOther || !link.then.empty();
        outcomes.push_back(
            link.then.empty() ? wxString::Format(wxT("%s will be incomplete without \"%s\""), u, link.now)
                              : wxString::Format(wxT("%s will use \"%s\" in place of \"%s\""), u, link.then, link.now));
    }
    const bool one = rewrites.size() == 1;
    const wxString& noun = m_viewInfo.noun;
    // A swap is worded in the plural even for a single source, because two files change their
    // places.
    const wxString plural = from.size() > 1 || swap ? wxT("s") : wxT("");
    const wxString operation = swap ? wxT("swap") : wxT("move");
    SQuestion question;
    question.caption = swap ? wxT("Swap") : wxT("Move");
    // "Incomplete" only where the places are left empty: after a swap the
    // programs play the other sounds.
    const wxString who = wxString::Format(
        wxT("%s %s %s the %s%s by location"),
        one ? wxT("This") : wxString::Format(wxT("These %lu"), (unsigned long)rewrites.size()),
        one ? m_viewInfo.linkNoun : m_viewInfo.linkNounPlural, one ? wxT("uses") : wxT("use"), noun, plural);
    question.text = (anyOther ? wxString::Format(wxT("%s: %s."), who, Util::JoinEntries(names))
                              : wxString::Format(wxT("%s, and will be incomplete after the %s: %s."), who, operation,
                                                 Util::JoinEntries(names))) +
        wxString::Format(wxT("\n\nDo you wish to relink th%s %s to the new location of the %s%s?\n\n"
                             "Yes: %s and relink. No: %s only, and then %s. Cancel: do nothing."),
                         one ? wxT("is") : wxT("ese"), one ? m_viewInfo.linkNoun : m_viewInfo.linkNounPlural, noun,
                         plural, operation, operation, Util::JoinEntries(outcomes));
    question.buttons = SQuestion::ButtonYes | SQuestion::ButtonNo | SQuestion::ButtonCancel;
    question.icon = SQuestion::IconWarning;
    question.defaultButton = SQuestion::ButtonYes;
    const int answer = m_question->Ask(question);
    // Only Yes hands the rewrites over. No leaves follow empty, and an answer other than Yes or
    // No, such as Cancel, makes the caller stop before anything is sent.
    if (answer == SQuestion::ButtonYes)
        follow = std::move(rewrites);
    return answer == SQuestion::ButtonYes || answer == SQuestion::ButtonNo;
}

// Sends a swap or an ordered list of moves and returns 0 on success. A non-empty follow comes from
// AskToFollowLinks, which fills it only when m_commandEx is set, so the pointer is used unchecked
// here.
int CLibrarianCtrl::SendMoves(bool swap, const std::vector<SFileId>& a, const std::vector<SFileId>& b,
                              const std::vector<Util::CDepWalker::SRewrite>& follow)
{
    if (follow.empty())
        return swap ? m_command->SwapAsync(a, b) : m_command->MoveAsync(a, b);
    // One batch: the links are written once their files have moved, and a
    // refusal on the way sends nothing at all.
    if (!m_commandEx->LockQueue())
        return Kolm::FileManager::ICommand::NotReady;
    int r = swap ? m_commandEx->SwapAsync(a, b) : m_commandEx->MoveAsync(a, b);
    // The loop ends at the first refusal and r keeps that code. The queue is then unlocked without
    // QueuePost, so neither the moves nor the links queued before go out.
    for (size_t i = 0; r == 0 && i < follow.size(); ++i)
        r = m_commandEx->SetDependencyAsync(follow[i].user, follow[i].dependencies);
    if (r != 0) {
        m_commandEx->UnlockQueue();
        return r;
    }
    return m_commandEx->QueuePost() ? 0 : int(Kolm::FileManager::ICommand::GenericError);
}

// Works in stages: find a target for each row, choose between copy, move and swap, reduce
// multi-location files to their first row, ask about links, then send. Every refusal comes before
// the sending, so returning early leaves the files untouched.
wxDragResult CLibrarianCtrl::OnDropIDList(const SFileId& target, const IDListDataObject& rows, wxDragResult def)
{
    if (!m_organize)
        return wxDragNone;
    Activate();
    if (RefuseBusyDrop())
        return wxDragNone;
    const std::vector<SFileId>& dragged = rows.GetIDList();
    if (rows.GetSourcePartition() != target.partition || dragged.empty())
        return wxDragNone;
    // A row with a bank but no location never comes from the list; it has
    // no place to count from.
    if (target.bank < 0 || target.location < 0)
        return wxDragNone;

    std::vector<SFileId> sources = dragged;
    std::vector<SFileId> targets;
    const int banks = BankCount();
    // Locations are counted through all banks in one line, so below is the number of places before
    // the target bank. The limit by banks keeps an overlarge target bank from being asked for its
    // size; its position then lies past the end and is refused below.
    long below = 0;
    for (int bank = 0; bank < std::min(target.bank, banks); ++bank)
        below += LocationCount(bank);
    for (size_t k = 0; k < sources.size(); ++k) {
        long p = long(target.location) + long(k) + below;
        int b = 0;
        // Turns the running position back into bank and location. With banks of 128, a drop of
        // three rows on bank 1, location 126 gives positions 254, 255 and 256: bank 1 at 126 and
        // 127, then bank 2 at 0. That last step is accepted only when all banks are shown.
        while (b < banks && p >= LocationCount(b)) {
            p -= LocationCount(b);
            ++b;
        }
        if (b >= banks || (!IsAllBanks() && !targets.empty() && b != targets.front().bank)) {
            SetStatusText(wxT("Files will not fit in this bank."));
            return wxDragNone;
        }
        targets.push_back(SFileId(target.partition, b, int(p)));
    }
    // Dropping the rows exactly where they came from ends quietly. If only some rows stay in
    // place, the move goes on and PlanMove reports those as kept.
    bool same = true;
    for (size_t k = 0; k < sources.size(); ++k)
        same = same && sources[k].bank == targets[k].bank && sources[k].location == targets[k].location;
    if (same)
        return wxDragNone;

    const bool copy = def == wxDragCopy;
    // A copy leaves its sources where they are: they are free for moves only.
    const bool allFree = AllTargetsFree(sources, targets, !copy);
    bool swap = false;
    if (copy) {
        // GTK lets a Ctrl+drag end only as a copy, whatever the partition
        // allows: the refusal is told in a box the user cannot miss, and
        // before the occupied check, which would send them looking for a free
        // place where no copy can go either.
        if (!GetPartInfoFlag(m_partInfo, PartFlagCopy)) {
            const wxString refused = wxT("Duplicate is not supported on this file system.");
            SetStatusText(refused);
            ShowMessage(refused, wxT("Duplicate Failed"));
            return wxDragNone;
        }
        if (!allFree) {
            ShowMessage(wxT("The duplicate operation could not be completed since the destination is occupied.\n\n"
                            "Please try again with an empty destination."),
                        wxT("Duplicate Failed"));
            SetStatusText(wxT("Duplicate failed: The destination is occupied."));
            return wxDragNone;
        }
    } else {
        if (allFree && !GetPartInfoFlag(m_partInfo, PartFlagMove)) {
            SetStatusText(wxT("Move is not supported on this file system."));
            return wxDragNone;
        }
        if (!allFree) {
            // Reached only when a target is held by a file that is not itself being moved. A swap
            // is the one way left, so its shape is checked first and the partition's support for
            // swapping after that.
            swap = CanSwap(sources, targets);
            if (!swap) {
                if (sources.size() < 2) {
                    SetStatusText(wxT("Move / swap failed."));
                    ShowMessage(wxT("The move / swap operation could not be completed."), wxT("Move/Swap Failed"));
                } else {
                    SetStatusText(wxT("Move failed."));
                    ShowMessage(wxT("The move operation could not be completed since the destination is occupied.\n\n"
                                    "Please try again with empty any destination."),
                                wxT("Move Failed"));
                }
                return wxDragNone;
            }
            if (!GetPartInfoFlag(m_partInfo, PartFlagSwap)) {
                SetStatusText(wxT("Swap is not supported on this file system."));
                return wxDragNone;
            }
        }
    }

    if (m_list->IsMultiLocationSetting()) {
        // A file that takes four locations moves as one: its continuation
        // rows go with it, and no other file lands on one of them.
        std::vector<SFileId> keptSources, keptTargets;
        // Rows 8 to 11 of one file dropped on 20 to 23 shrink to the single pair 8 and 20. This
        // must come after CanSwap, which recognises such a file by its four dragged rows.
        for (size_t k = 0; k < sources.size(); ++k) {
            if (m_list->IsContinuationRow(sources[k]))
                continue;
            if (m_list->IsContinuationRow(targets[k]) && !m_list->IsMultiLocationFile(sources[k]))
                continue;
            keptSources.push_back(sources[k]);
            keptTargets.push_back(targets[k]);
        }
        sources.swap(keptSources);
        targets.swap(keptTargets);
        if (sources.empty())
            return wxDragNone;
    }
    if (!m_command)
        return wxDragNone;

    std::vector<Util::CDepWalker::SRewrite> follow;
    if (!copy) {
        // Rows that stay in place are left out, so the link question counts and names only files
        // that really change their location.
        std::vector<SFileId> from, to;
        for (size_t k = 0; k < sources.size(); ++k) {
            if (!SameId(sources[k], targets[k])) {
                from.push_back(sources[k]);
                to.push_back(targets[k]);
            }
        }
        if (!AskToFollowLinks(swap, from, to, follow)) {
            SetStatusText(swap ? wxT("Swap cancelled.") : wxT("Move cancelled."));
            return wxDragNone;
        }
    }

    std::vector<SFileId> toSelect;
    int r = 0;
    if (swap) {
        r = SendMoves(true, sources, targets, follow);
        if (r != 0) {
            SetStatusText(wxString::Format(wxT("Swap failed: %s"), ErrorText(r)));
            ShowMessage(LastErrorText(), wxT("Swap Failed"));
            return wxDragNone;
        }
        toSelect = targets;
    } else if (!copy) {
        std::vector<SFileId> a, b, kept;
        // The order of a and b is the order of sending. Sending sources and targets as dragged
        // could put a file on a place whose own file has not left yet.
        PlanMove(sources, targets, a, b, kept);
        if (a.empty())
            return wxDragNone;
        r = SendMoves(false, a, b, follow);
        if (r != 0) {
            SetStatusText(wxString::Format(wxT("Move failed: %s"), ErrorText(r)));
            ShowMessage(LastErrorText(), wxT("Move Failed"));
            return wxDragNone;
        }
        if (m_list->IsQueueList())
            toSelect = b;
        // Rows that did not need to move are not in b, so they are added to the pending selection
        // separately.
        for (const SFileId& id : kept)
            AddPendingSelection(id);
    } else {
        r = m_command->CopyAsync(sources, targets);
        if (r != 0) {
            SetStatusText(wxString::Format(wxT("Duplicate failed: %s"), ErrorText(r)));
            ShowMessage(LastErrorText(), wxT("Duplicate Failed"));
            return wxDragNone;
        }
    }
    if (m_list->IsQueueList())
        SelectFiles(toSelect);
    return def;
}

} // namespace Kolm::FileManager::View
