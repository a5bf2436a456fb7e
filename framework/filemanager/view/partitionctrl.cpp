/*
 * Runs one partition's page: one or two file lists above a line with the usage and a notice.
 * Requests from the lists come to the page as their command interface and go on to the real
 * command; reports come back to the page, which updates its own state and then tells the lists.
 * The second list is made on demand and may lag behind the first, so it must catch up before it is
 * shown or made active. What concerns the main window is queued as an event, and one index names
 * the active list that selection calls go to.
 */
#include "framework/filemanager/view/partitionctrl.h"
#include "framework/filemanager/view/statefades.h"

#include <algorithm>
#include <limits>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "framework/art/artcache.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/filelistevents.h"
#include "framework/filemanager/view/item.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/filemanager/view/librarianevents.h"
#include "framework/filemanager/view/pageevents.h"
#include "framework/filemanager/view/usage.h"
#include "framework/filemanager/view/usagebar.h"
#include "framework/filemanager/view/usagecircle.h"
#include "framework/windowapi/windowprogress.h"
#include "framework/widget/dlgmsg.h"
#include "framework/widget/dpiscale.h"
#include "framework/widget/statictext.h"

namespace Kolm::FileManager::View {

namespace {

// Index of the partition flag that OnPartitionUpdated() reads into m_canRename.
constexpr int kFlagRename = 6;

// The control states the page applies itself.
enum EState { StateUsable = 0, StateBusy = 1, StateQueue = 2 };

} // namespace

// Creation by class name needs a default constructor, hence the empty one below; a page made that
// way has none of the child windows that the other methods use.
wxIMPLEMENT_DYNAMIC_CLASS(CPartitionCtrl, wxPanel);

// clang-format off
wxBEGIN_EVENT_TABLE(CPartitionCtrl, wxPanel)
    EVT_COMMAND(CPartitionCtrl::kFirstListId, EVT_FILELIST_ITEM_SELECTED, CPartitionCtrl::OnItemSelected)
    EVT_COMMAND(CPartitionCtrl::kFirstListId, EVT_FILELIST_ITEM_DESELECTED, CPartitionCtrl::OnItemDeselected)
    EVT_COMMAND(CPartitionCtrl::kFirstListId, EVT_FILELIST_REFRESH, CPartitionCtrl::OnListRefresh)
    EVT_COMMAND(CPartitionCtrl::kSecondListId, EVT_FILELIST_ITEM_SELECTED, CPartitionCtrl::OnItemSelected)
    EVT_COMMAND(CPartitionCtrl::kSecondListId, EVT_FILELIST_ITEM_DESELECTED, CPartitionCtrl::OnItemDeselected)
    EVT_COMMAND(CPartitionCtrl::kSecondListId, EVT_FILELIST_REFRESH, CPartitionCtrl::OnListRefresh)
    EVT_COMMAND(wxID_ANY, EVT_LIBRARIAN_ACTIVATED, CPartitionCtrl::OnLibrarianActivated)
    EVT_COMMAND(CPartitionCtrl::kFirstListId, EVT_LIBRARIAN_SELECTION, CPartitionCtrl::OnLibrarianSelection)
    EVT_COMMAND(CPartitionCtrl::kSecondListId, EVT_LIBRARIAN_SELECTION, CPartitionCtrl::OnLibrarianSelection)
    EVT_COMMAND(wxID_ANY, EVT_LIBRARIAN_SUBSTITUTE, CPartitionCtrl::OnLibrarianSubstitute)
    EVT_COMMAND(wxID_ANY, EVT_LIBRARIAN_SUBSTITUTE_FILE, CPartitionCtrl::OnLibrarianSubstituteFile)
    EVT_COMMAND(wxID_ANY, EVT_LIBRARIAN_RELINK, CPartitionCtrl::OnLibrarianRelink)
    EVT_COMMAND(wxID_ANY, EVT_LIBRARIAN_RELINK_TO, CPartitionCtrl::OnLibrarianRelinkTo)
    EVT_COMMAND(wxID_ANY, EVT_FILELIST_UPLOAD_BUNDLE, CPartitionCtrl::OnUploadBundle)
    EVT_COMMAND(wxID_ANY, EVT_PARTITION_SELECTION_CHANGED, CPartitionCtrl::OnSelectionChangeDue)
    EVT_BUTTON(CPartitionCtrl::kNoticeButton1Id, CPartitionCtrl::OnNoticeButton1)
    EVT_BUTTON(CPartitionCtrl::kNoticeButton2Id, CPartitionCtrl::OnNoticeButton2)
wxEND_EVENT_TABLE()
    // clang-format on

    CPartitionCtrl::CPartitionCtrl() = default;

CPartitionCtrl::CPartitionCtrl(bool compact, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                               long style)
    : wxPanel(parent, id, pos, size, style, wxT("panel")), m_compact(compact)
{
    // The sample text gives the label a realistic width for the Fit() below; ResetUsage() replaces
    // it before the constructor ends.
    m_usageText = new Kolm::Widget::CStaticText(this, kUsageTextId, wxT("XXX.XX MB used, XXX.XX MB free."));
    if (compact)
        m_usage = new CUsageCircle(this, kUsageId, wxDefaultPosition, ScaleToDPI(wxSize(29, 29)), wxTAB_TRAVERSAL);
    else
        m_usage = new CUsageBar(this, kUsageId, wxDefaultPosition, ScaleToDPI(wxSize(350, 8)), wxTAB_TRAVERSAL);
    const int g = ScaleToDPI(5);

    // The second list waits until it is needed: building a list's widgets
    // is most of a page's cost, and every page is built in one turn.
    m_lists[0] =
        new CLibrarianCtrl(this, kFirstListId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, wxT("LibrarianCtrl"));
    // The page stands in as the drag and drop parent of both lists, so each can learn of a drag
    // begun in the other through IsDragging() and GetDragCount().
    m_lists[0]->SetParentDragDrop(this);

    Kolm::Art::CArtCache* art = Kolm::Art::GetArtCache();
    m_tipIcon = new wxStaticBitmap(this, wxID_ANY, art->GetBitmap16(Kolm::Art::IconInformation));
    m_warningIcon = new wxStaticBitmap(this, wxID_ANY, art->GetBitmap16(Kolm::Art::IconWarning));
    m_noticeText = new Kolm::Widget::CStaticText(this, wxID_ANY, wxString());
    m_noticeButton2 = new wxButton(this, kNoticeButton2Id, wxT("Button 2"));
    m_noticeButton1 = new wxButton(this, kNoticeButton1Id, wxT("Button 1"));
    // Hidden until SetNotice() shows what a notice needs; the button labels above are placeholders
    // that it overwrites.
    for (wxWindow* window :
         std::initializer_list<wxWindow*>{m_tipIcon, m_warningIcon, m_noticeText, m_noticeButton2, m_noticeButton1})
        window->Hide();
    // The notice may be longer than the line is wide: it takes the width
    // left beside the usage and wraps to it, however narrow the window.
    m_noticeText->SetMinSize(wxSize(ScaleToDPI(100), -1));
    m_noticeText->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // Deferred because WrapNotice() may call Layout(), which would resize the label again
        // inside its own size event. The width test ends the cycle: a resize to the width already
        // wrapped to schedules nothing.
        if (event.GetSize().x != m_noticeWrapWidth)
            CallAfter(&CPartitionCtrl::WrapNotice);
    });

    m_listRow = new wxBoxSizer(wxHORIZONTAL);
    m_listRow->Add(m_lists[0], 1, wxEXPAND);
    auto* listBox = new wxBoxSizer(wxVERTICAL);
    listBox->Add(m_listRow, 1, wxEXPAND);

    // The compact page sets usage and notice side by side, the full page stacks them; the same
    // items are added in the same order after this branch.
    auto* inner = new wxBoxSizer(compact ? wxHORIZONTAL : wxVERTICAL);
    if (compact) {
        inner->Add(m_usage, 0, wxALIGN_CENTER_VERTICAL);
        inner->AddSpacer(g);
        inner->Add(m_usageText, 0, wxALIGN_CENTER_VERTICAL | wxALL, g);
    } else {
        inner->Add(m_usageText, 0, wxBOTTOM, 2);
        inner->Add(m_usage, 0);
    }
    // A box sizer aligns items only across its own direction, so the flag has to change with the
    // orientation chosen above.
    const int centre = compact ? wxALIGN_CENTER_VERTICAL : wxALIGN_CENTER_HORIZONTAL;
    inner->AddSpacer(3 * g);
    inner->Add(m_tipIcon, 0, centre | wxLEFT, 2 * g);
    inner->Add(m_warningIcon, 0, centre | wxLEFT, 2 * g);
    // The only item with a proportion: in the compact row it takes the width the others leave,
    // while in the column wxEXPAND gives it the full width.
    inner->Add(m_noticeText, 1, wxEXPAND | wxLEFT, 2 * g);
    inner->Add(m_noticeButton2, 0, centre | wxLEFT, 2 * g);
    inner->Add(m_noticeButton1, 0, centre | wxLEFT, 2 * g);
    inner->AddSpacer(3 * g);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->AddSpacer(2 * g);
    bottom->Add(inner, 1, wxEXPAND);

    auto* main = new wxBoxSizer(wxVERTICAL);
    main->Add(listBox, 1, wxEXPAND);
    main->Add(bottom, 0, wxEXPAND);
    main->AddSpacer(g);
    SetSizer(main);
    Layout();
    GetSizer()->Fit(this);

    ChangeStatesWithoutFades(this);
    // The page starts disabled and stays so until OnStatus() reports ready or a running download,
    // or AllowBrowsing() is called.
    ApplyState(StateBusy);
    ResetUsage();
    m_usage->SetToolTip(wxT("No synth connected"));
}

CPartitionCtrl::~CPartitionCtrl()
{
    // The panels go first: their reports and drags ask the page.
    for (CLibrarianCtrl*& list : m_lists) {
        // Destroy() deletes a child window at once and takes it off the page's child list, so the
        // base destructor doesn't delete it a second time.
        if (list)
            list->Destroy();
        list = nullptr;
    }
}

// --- set-up ---------------------------------------------------------------------------

CLibrarianCtrl* CPartitionCtrl::Second()
{
    // Makes the second list on first use and returns the same one afterwards. The setters reach
    // only lists that exist, so each of them also stores its value in a member, and all of these
    // are replayed here. A new setting for the lists needs both halves, or a list made late will
    // lack it.
    if (m_lists[1])
        return m_lists[1];
    auto* list = new CLibrarianCtrl(this, kSecondListId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                                    wxT("LibrarianCtrl"));
    // A new child window is visible by default; ShowSecondList() or the next good listing decides
    // when it appears.
    list->Hide();
    list->MoveAfterInTabOrder(m_lists[0]);
    m_listRow->Add(list, 1, wxEXPAND);
    m_lists[1] = list;
    list->SetParentDragDrop(this);
    list->SetPartitionIndex(m_partitionIndex);
    // Matches SetCommand(), which gives the lists the page even when the command is null. If
    // neither a command nor a partition has been set, that later call does it.
    if (m_command || m_partitionIndex >= 0)
        list->SetCommand(this);
    list->SetCommandEx(m_commandEx);
    list->SetProgress(m_progress);
    list->SetQuestion(m_question);
    list->SetPartitionViewInfo(m_viewInfo);
    if (!m_locationSortOrder.empty())
        list->SetLocationSortOrder(m_locationSortOrder.data(), unsigned(m_locationSortOrder.size()));
    list->SetAutoSelect(m_autoSelect);
    list->SetOrganizeMode(m_organize);
    if (m_sortedByStatus)
        list->SortByStatus();
    list->SetNarrow(m_split);
    // The same two rules as in ApplyState(), worked out from the stored state: usable and queue
    // enable the list, and queue alone marks it as a queue list.
    list->Enable(m_state == StateUsable || m_state == StateQueue);
    list->SetQueueList(m_state == StateQueue);
    list->SetActive(false);
    // It missed every listing the first list heard: it catches up with it
    // as a list kept waiting does.
    m_secondBehind = m_viewInfo.dualView && m_firstListed;
    return list;
}

std::vector<CLibrarianCtrl*> CPartitionCtrl::MadeLists() const
{
    // The first list exists from the constructor on, so only the second is tested. Callers can use
    // each returned pointer without a null check.
    std::vector<CLibrarianCtrl*> lists{m_lists[0]};
    if (m_lists[1])
        lists.push_back(m_lists[1]);
    return lists;
}

void CPartitionCtrl::SetCommand(ICommand* command, int partition)
{
    // The page registers itself for the partition's reports and hands itself, not the command, to
    // the lists. Their requests thus pass through the overrides below, which answer NotReady while
    // the command is null.
    m_command = command;
    m_partitionIndex = partition;
    if (m_command)
        m_command->Register(partition, this);
    for (CLibrarianCtrl* list : MadeLists()) {
        list->SetPartitionIndex(partition);
        list->SetCommand(this);
    }
}

void CPartitionCtrl::SetCommandEx(ICommandEx* command)
{
    m_commandEx = command;
    for (CLibrarianCtrl* list : MadeLists())
        list->SetCommandEx(command);
}

void CPartitionCtrl::SetProgress(Kolm::WindowApi::IProgress* progress)
{
    m_progress = progress;
    for (CLibrarianCtrl* list : MadeLists())
        list->SetProgress(progress);
}

void CPartitionCtrl::SetQuestion(IQuestion* question)
{
    m_question = question;
    for (CLibrarianCtrl* list : MadeLists())
        list->SetQuestion(question);
}

void CPartitionCtrl::SetPartitionViewInfo(const SPartitionViewInfo& info)
{
    // What the second list missed while it heard the partition.
    CatchUpSecondList();
    // Replaced only after the catch-up, so the second list takes its missed records under the old
    // view info, just as the first list did, and both then get the new one together.
    m_viewInfo = info;
    for (CLibrarianCtrl* list : MadeLists())
        list->SetPartitionViewInfo(info);
}

void CPartitionCtrl::SetLocationSortOrder(const int* banks, int count)
{
    // The numbers are copied because Second() may need them long after the caller's array is gone.
    // An empty copy there means no order to replay.
    m_locationSortOrder.assign(banks, banks + std::max(0, count));
    for (CLibrarianCtrl* list : MadeLists())
        list->SetLocationSortOrder(banks, unsigned(count));
}

void CPartitionCtrl::SetAutoSelect(bool on)
{
    m_autoSelect = on;
    for (CLibrarianCtrl* list : MadeLists())
        list->SetAutoSelect(on);
}

bool CPartitionCtrl::IsAutoSelect() const
{
    return Active()->GetList()->IsAutoSelect();
}

void CPartitionCtrl::SetOrganizeMode(bool on)
{
    m_organize = on;
    for (CLibrarianCtrl* list : MadeLists())
        list->SetOrganizeMode(on);
}

bool CPartitionCtrl::IsOrganizeMode() const
{
    return Active()->GetList()->IsOrganize();
}

// Shows or hides the second list and returns the new split state. Hiding never creates a list:
// with show false and no second list, only the narrow setting and the layout are touched.
bool CPartitionCtrl::ShowSecondList(bool show)
{
    // Filled before it shows, as a list kept current all along would be.
    if (show) {
        Second();
        CatchUpSecondList();
    }
    m_split = show;
    if (m_lists[1])
        m_lists[1]->Show(show);
    // Both lists share the row's width while split, so the narrow setting goes to the first list
    // as well.
    for (CLibrarianCtrl* list : MadeLists())
        list->SetNarrow(show);
    Layout();
    return m_split;
}

void CPartitionCtrl::SetNotice(const SPartitionNotice& notice)
{
    const bool shown = notice.kind != 0;
    // Every listing of a partition gives its notice again: the line that
    // shows it already is left alone, as laying it out afresh (the labels
    // set again) takes longer than the rest of a small listing.
    if (!m_notice || !m_notice->ShowsAs(notice)) {
        m_notice = notice;
        m_warningIcon->Show(notice.kind == 2);
        m_tipIcon->Show(notice.kind == 1);
        m_warningIcon->SetToolTip(notice.text);
        m_tipIcon->SetToolTip(notice.text);
        // No real width equals -1, so the WrapNotice() call below can't mistake the new text for
        // one already wrapped.
        m_noticeWrapWidth = -1;
        m_noticeText->SetLabel(notice.text);
        m_noticeText->Show(shown);
        m_noticeButton1->SetLabel(notice.button1Label);
        m_noticeButton2->SetLabel(notice.button2Label);
        // A notice of kind 0 hides the whole line, whatever else it holds.
        m_noticeButton1->Show(shown && notice.showButton1);
        m_noticeButton2->Show(shown && notice.showButton2);
        Layout();
        // Called straight after Layout(), when the label has its new width; wrapping earlier would
        // use the width left by the previous notice.
        WrapNotice();
        wxPanel::Refresh();
    }
    // Outside the test above on purpose of effect: an unchanged notice still sorts the lists again
    // after a new listing. The flag is kept so that Second() sorts a list made later too.
    if (shown && notice.refreshLists) {
        m_sortedByStatus = true;
        for (CLibrarianCtrl* list : MadeLists())
            list->SortByStatus();
    }
}

// Wraps the notice to the label's present width. It returns early when there is no visible notice,
// no width yet, or a width already handled, so calls from both SetNotice() and the size handler
// cost little.
void CPartitionCtrl::WrapNotice()
{
    const int width = m_noticeText->GetSize().x;
    if (!m_notice || !m_noticeText->IsShown() || width <= 0 || width == m_noticeWrapWidth)
        return;
    m_noticeWrapWidth = width;
    const int height = m_noticeText->GetBestSize().y;
    // Wrap() puts line breaks into the label itself. Starting from the full text each time lets a
    // widened label join lines that a narrower width had broken.
    m_noticeText->SetLabel(m_notice->text);
    m_noticeText->Wrap(width);
    m_noticeText->InvalidateBestSize();
    // Laid out again only if the text's height changed or the label is too low for it. Going from
    // one line to two needs this; a new width that leaves the line count alone doesn't.
    if (m_noticeText->GetBestSize().y != height || m_noticeText->GetSize().y < m_noticeText->GetBestSize().y)
        Layout();
}

// --- the active list ------------------------------------------------------------------------

void CPartitionCtrl::GetSelection(std::vector<SFileId>& out) const
{
    out = Active()->GetSelectedFileIds();
}

int CPartitionCtrl::GetSelectedBank() const
{
    return Active()->GetSelectedBank();
}

// Adds up the sizes on the instrument of the selected files in the active list. The sum is kept in
// 64 bits so that it can't wrap: 3,000,000,000 and 2,000,000,000 give 5,000,000,000, which is over
// the 32-bit limit and returns 0xFFFFFFFF, where a 32-bit sum would have shown 705,032,704.
uint32_t CPartitionCtrl::GetSelectionSize() const
{
    const CLibrarianCtrl* active = Active();
    const CFileListCtrl* list = active->GetList();
    uint64_t sum = 0;
    for (long row : list->GetSelectedRows()) {
        // Rows without an item, empty rows and continuation rows add nothing; a file spread over
        // several rows is counted by its main row.
        const CItem* item = list->GetRow(row);
        if (!item || item->IsEmpty() || item->IsContinuation())
            continue;
        // A negative size counts as 0; cast directly to unsigned it would become a huge number.
        sum += active->GetSizeOnInstrument(uint32_t(std::max(0, item->GetSize())));
    }
    // Too much to tell in 32 bits: the caller's "unknown".
    return sum > std::numeric_limits<uint32_t>::max() ? 0xFFFFFFFFu : uint32_t(sum);
}

void CPartitionCtrl::SelectAll(bool select)
{
    if (select) {
        // Only one list holds a selection at a time, so selecting in the active list clears the
        // other. Deselecting clears both, whichever is active.
        Active()->SelectAll();
        if (CLibrarianCtrl* other = m_lists[1 - m_activeList])
            other->DeselectAll();
    } else {
        for (CLibrarianCtrl* list : MadeLists())
            list->DeselectAll();
    }
}

void CPartitionCtrl::InvertSelection()
{
    CFileListCtrl* list = Active()->GetList();
    // Every row's state is read before any is changed. With rows 0 to 3 and 1 and 2 selected, off
    // becomes {1, 2} and on {0, 3}; the two calls below then leave 0 and 3 selected.
    std::vector<long> on, off;
    const long rows = list->GetRowCount();
    for (long row = 0; row < rows; ++row)
        (list->GetItemState(row, wxLIST_STATE_SELECTED) ? off : on).push_back(row);
    list->SelectRows(off, false);
    list->SelectRows(on, true);
}

void CPartitionCtrl::SelectFiles(const std::vector<SFileId>& ids)
{
    Active()->SelectFiles(ids);
}

void CPartitionCtrl::SelectBank(int bank)
{
    Active()->SelectBank(bank);
}

void CPartitionCtrl::FocusActiveList()
{
    // Tells the lists afresh which one is active without changing m_activeList, unlike
    // MakeActive(), and never makes a second list.
    m_lists[m_activeList]->SetActive(true);
    if (CLibrarianCtrl* other = m_lists[1 - m_activeList])
        other->SetActive(false);
}

void CPartitionCtrl::DeleteSelection()
{
    Active()->Delete();
}

void CPartitionCtrl::DuplicateSelection()
{
    Active()->Duplicate();
}

void CPartitionCtrl::RenameSelection()
{
    Active()->Rename();
}

void CPartitionCtrl::Find()
{
    Active()->FocusSearch();
}

bool CPartitionCtrl::IsQueueList() const
{
    return Active()->GetList()->IsQueueList();
}

bool CPartitionCtrl::CanDeleteSelection() const
{
    return Active()->GetList()->SelectionIsDeletable();
}

bool CPartitionCtrl::CanRelink() const
{
    return Active()->GetList()->CanRelink();
}

bool CPartitionCtrl::CanSubstitute() const
{
    return Active()->GetList()->CanSubstitute();
}

// True means only that the command accepted the request by returning 0. How the erase went comes
// later through the report methods, so the caller must not take the files as gone yet.
bool CPartitionCtrl::Clean()
{
    const int r = m_command ? m_command->EraseAsync(m_partitionIndex) : int(NotReady);
    if (r != 0) {
        if (m_progress)
            m_progress->SetStatusText(wxT("Unable to issue erase command."));
        return false;
    }
    return true;
}

bool CPartitionCtrl::Format()
{
    // The program's own box: GTK's message box draws no question icon.
    Kolm::CDlgMsg ask(this,
                      wxString::Format(wxT("Are you sure you want to format the %s partition? All files will be "
                                           "lost."),
                                       m_partitionName),
                      wxT("Format"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    // Anything but Yes cancels, including closing the box, and No is the default button. The
    // command is not touched until this has passed.
    if (ask.ShowModal() != wxID_YES) {
        if (m_progress)
            m_progress->SetStatusText(wxT("Format cancelled."));
        return false;
    }
    const int r = m_command ? m_command->FormatAsync(m_partitionIndex) : int(NotReady);
    if (r != 0) {
        if (m_progress)
            m_progress->SetStatusText(wxT("Unable to issue format command."));
        return false;
    }
    return true;
}

void CPartitionCtrl::RefreshPartition()
{
    // Success needs no text here, since the listing itself arrives through OnPartitionUpdated();
    // only a request that could not be issued is reported.
    const int r =
        m_command ? m_command->GetPartitionStateAndFileListAsync(m_lists[0]->GetPartitionIndex()) : int(NotReady);
    if (r != 0 && m_progress)
        m_progress->SetStatusText(wxString::Format(wxT("Refresh failed: %s"), ErrorText(r)));
}

// --- the panels' command interface ------------------------------------------------------------

int CPartitionCtrl::Register(int, ICallback*)
{
    // The panels hear the file manager through the page only.
    return 0;
}

int CPartitionCtrl::DownloadAutoAsync(const SLocation& target, const CLocalFileCollection& files, int option)
{
    // This and the other forwarding overrides pass the request on unchanged and return the
    // command's own code, or NotReady when no command is set. Nothing is stored in the page.
    return m_command ? m_command->DownloadAutoAsync(target, files, option) : int(NotReady);
}

int CPartitionCtrl::DownloadAsync(const SLocation&, const CLocalFileCollection&, int)
{
    // Refused whatever the command: a list on this page can download only through
    // DownloadAutoAsync().
    return NotAllowed;
}

int CPartitionCtrl::UploadAsync(const FileIdList& files, int folderMode, const wxString&)
{
    // No folder: the protocol manager asks the user for one.
    return m_command ? m_command->UploadAsync(files, folderMode, wxString()) : int(NotReady);
}

int CPartitionCtrl::UploadStreamAsync(const SFileId& file, Kolm::Stream::IOutput* out)
{
    return m_command ? m_command->UploadStreamAsync(file, out) : int(NotReady);
}

int CPartitionCtrl::DeleteAsync(const FileIdList& files)
{
    return m_command ? m_command->DeleteAsync(files) : int(NotReady);
}

int CPartitionCtrl::SwapAsync(const FileIdList& first, const FileIdList& second)
{
    return m_command ? m_command->SwapAsync(first, second) : int(NotReady);
}

int CPartitionCtrl::MoveAsync(const FileIdList& sources, const FileIdList& targets)
{
    return m_command ? m_command->MoveAsync(sources, targets) : int(NotReady);
}

int CPartitionCtrl::CopyAsync(const FileIdList& sources, const FileIdList& targets)
{
    return m_command ? m_command->CopyAsync(sources, targets) : int(NotReady);
}

int CPartitionCtrl::SetFilePropsAsync(int what, const FileIdList& files, const wxArrayString& names,
                                      const std::vector<int>& categories)
{
    return m_command ? m_command->SetFilePropsAsync(what, files, names, categories) : int(NotReady);
}

int CPartitionCtrl::ConvertAsync(const FileIdList&)
{
    // Not offered to the lists, as with SetDependencyAsync(): the answer is an error even when a
    // command is set.
    return GenericError;
}

int CPartitionCtrl::EraseAsync(int partition)
{
    return m_command ? m_command->EraseAsync(partition) : int(NotReady);
}

int CPartitionCtrl::FormatAsync(int partition)
{
    return m_command ? m_command->FormatAsync(partition) : int(NotReady);
}

int CPartitionCtrl::GetDependencyAsync(const FileIdList& files)
{
    return m_command ? m_command->GetDependencyAsync(files) : int(NotReady);
}

int CPartitionCtrl::SetDependencyAsync(const SFileId&, const DepSpecList&)
{
    return GenericError;
}

int CPartitionCtrl::GetPartitionStateAndFileListAsync(int partition)
{
    return m_command ? m_command->GetPartitionStateAndFileListAsync(partition) : int(NotReady);
}

wxString CPartitionCtrl::ErrorText(int code)
{
    // The qualified name is needed: inside the class a plain ErrorText would find this method and
    // call itself without end. The free function serves while there is no command.
    return m_command ? m_command->ErrorText(code) : Kolm::FileManager::ErrorText(code);
}

int CPartitionCtrl::SetFocusAsync(const SFileId& file)
{
    return m_command ? m_command->SetFocusAsync(file) : int(NotReady);
}

int CPartitionCtrl::GetFocusAsync(int partition)
{
    return m_command ? m_command->GetFocusAsync(partition) : int(NotReady);
}

wxString CPartitionCtrl::GetLastErrorText()
{
    return m_command ? m_command->GetLastErrorText() : wxString();
}

// --- the partition's reports -------------------------------------------------------------------

void CPartitionCtrl::ApplyState(int state)
{
    // A queue state keeps the page usable, so the user can go on browsing and adding files during
    // a download; only busy disables it.
    const bool enable = state == StateUsable || state == StateQueue;
    m_usageText->Enable(enable);
    // Remembered so that Second() can put a list made later into the same state.
    m_state = state;
    for (CLibrarianCtrl* list : MadeLists()) {
        list->Enable(enable);
        list->SetQueueList(state == StateQueue);
    }
    for (wxWindow* window :
         std::initializer_list<wxWindow*>{m_noticeText, m_noticeButton1, m_noticeButton2, m_tipIcon, m_warningIcon})
        window->Enable(enable);
}

void CPartitionCtrl::AllowBrowsing()
{
    // A list opened to the user is whole.
    for (CLibrarianCtrl* list : MadeLists())
        list->BuildPendingRows();
    ApplyState(StateUsable);
}

void CPartitionCtrl::ResetUsage()
{
    // Qualified because this method hides the function of the same name. The text depends on the
    // count mode, while the bar or circle goes to zero in either case.
    const SUsage usage = View::ResetUsage(m_countMode, m_compact);
    m_usageText->SetLabel(usage.text);
    m_usage->SetValues(0.0, 0.0, 0.0);
}

void CPartitionCtrl::UpdateUsage(const Kolm::Protocol::FileTransfer::SPartInfo& info, size_t fileCount)
{
    const SUsage usage = ComputeUsage(info, fileCount, m_compact);
    m_usageText->SetLabel(usage.text);
    m_usage->SetToolTip(usage.tooltip);
    m_usage->SetValues(usage.freePercent, usage.deletedPercent, usage.usedPercent);
    m_canClean = usage.canClean;
    // The new text may be longer or shorter than the last, so the line is laid out again around
    // it.
    Layout();
}

void CPartitionCtrl::OnStatus(int partition, int status, const wxString& text)
{
    // The page brings its own state up to date first and passes the status to the lists at the
    // end. Statuses without a case here still reach them.
    switch (status) {
    case StatusReady:
        if (m_progress) {
            if (m_countMode) {
                // In count mode OnCommand() set this flag with the first command of the run, so
                // the progress is closed once, here, and not after each file.
                if (m_endPending) {
                    m_progress->EndProgress(false);
                    m_endPending = false;
                }
                if (!m_heldStatusText.empty()) {
                    // The last success message of the run, held back by OnResult(); it is shown
                    // now that the run is over, then cleared so a later ready status doesn't
                    // repeat it.
                    m_progress->SetStatusText(m_heldStatusText);
                    m_heldStatusText.clear();
                }
            } else {
                m_progress->EndProgress(false);
            }
        }
        ApplyState(StateUsable);
        // Files selected after an operation are selected in one list only.
        if (m_split) {
            CLibrarianCtrl* active = Active();
            CLibrarianCtrl* other = m_lists[1 - m_activeList];
            // The other list gives up its pending selection only if both may show the same files:
            // equal banks, or -2 on either side. With banks 1 and 2 both keep theirs, as they do
            // when the active list has nothing pending.
            const int a = active->GetSelectedBank(), b = other->GetSelectedBank();
            if ((a == b || a == -2 || b == -2) && active->HasPendingSelection())
                other->ClearPendingSelection();
        } else if (m_lists[1]) {
            m_lists[1]->ClearPendingSelection();
        }
        break;
    case StatusBusy: ApplyState(StateBusy); break;
    case StatusBusyDownloading:
        // The lists stay enabled but turn into queue lists, and the main window learns of it
        // through the queued event.
        ApplyState(StateQueue);
        Post(EVT_PARTITION_STATUS);
        break;
    case StatusDisconnected:
        ResetUsage();
        m_usage->SetToolTip(wxT("No synth connected"));
        if (m_progress)
            m_progress->EndProgress(false);
        m_endPending = false;
        SetNotice(SPartitionNotice());
        ApplyState(StateBusy);
        // Done before the lists hear of the disconnection, so that both take it from the same
        // listing.
        CatchUpSecondList();
        // A second list made from now on has no current listing to copy, so Second() must not mark
        // it as behind.
        m_firstListed = false;
        break;
    case StatusStopped:
        ApplyState(StateBusy);
        // A counted run that stops gets no further command, so its progress is closed here and the
        // flag cleared; the next run can then offer Cancel again.
        if (m_countMode && m_progress && m_endPending) {
            m_progress->EndProgress(false);
            m_endPending = false;
        }
        break;
    default: break;
    }
    PassStatusToLists(partition, status, text);
}

void CPartitionCtrl::PassStatusToLists(int partition, int status, const wxString& text)
{
    for (CLibrarianCtrl* list : MadeLists())
        list->OnStatus(partition, status, text);
}

int CPartitionCtrl::OnCommand(int partition, int type, const wxString& text)
{
    // Cleaning and formatting count as cancellable only if the view info says so. Other command
    // types leave the progress as it is.
    const bool cancellable = type == CommandDownload || type == CommandUpload || type == CommandUploadCached ||
        type == CommandDelete || ((type == CommandClean || type == CommandFormat) && m_viewInfo.eraseCancellable);
    if (cancellable) {
        bool value = true;
        if (m_countMode) {
            // Counted runs send one command per file: only the first of a
            // run offers Cancel.
            value = !m_endPending;
            m_endPending = true;
        }
        if (m_progress)
            m_progress->EndProgress(value);
    }
    for (CLibrarianCtrl* list : MadeLists())
        list->OnCommand(partition, type, text);
    if (m_progress)
        m_progress->SetStatusText(text);
    return 0;
}

bool CPartitionCtrl::OnProgress(int partition, int type, const SProgressInfo& info)
{
    for (CLibrarianCtrl* list : MadeLists())
        list->OnProgress(partition, type, info);
    // The answer is fixed; what the lists return, if anything, is not used.
    return false;
}

void CPartitionCtrl::OnResult(const SCommandResult& result)
{
    const bool transfer = result.type == CommandDownload || result.type == CommandUpload ||
        result.type == CommandUploadCached || result.type == CommandDelete;
    // Without count mode each transfer closes its own progress. In count mode more files may
    // follow, so that is left to OnStatus().
    if (transfer && !m_countMode && m_progress)
        m_progress->EndProgress(false);
    for (CLibrarianCtrl* list : MadeLists())
        list->OnResult(result);
    // The begin and end markers of a run have no news for the user when they succeed; a failed one
    // goes on and shows its message.
    if ((result.type == CommandBegin || result.type == CommandEnd) && result.resultClass == ResultDone)
        return;
    if (m_countMode && result.resultClass == ResultDone) {
        // Each success overwrites the one before, so only the last is shown when the run ends.
        // Failures skip this and appear at once.
        m_heldStatusText = result.message;
        return;
    }
    if (m_progress)
        m_progress->SetStatusText(result.message);
}

void CPartitionCtrl::OnPartitionUpdated(int partition, int resultClass,
                                        const Kolm::Protocol::FileTransfer::SPartInfo& info,
                                        const Kolm::Protocol::FileTransfer::FileMap& files, const wxString& text,
                                        bool localUpdate)
{
    // A failed listing has no usable figures, so the usage is emptied and cleaning is switched
    // off. The name, rename flag and count mode of the last good listing stay.
    if (resultClass != 0) {
        ResetUsage();
        m_usage->SetToolTip(wxString());
        m_canClean = false;
    } else {
        m_canRename = GetPartInfoFlag(info, kFlagRename);
        // Read from each good listing; it decides how OnStatus(), OnCommand() and OnResult()
        // handle progress and messages from here on.
        m_countMode = IsCountMode(info);
        m_partitionName = info.name;
        if (m_lists[1])
            m_lists[1]->Show(m_split);
        Layout();
        UpdateUsage(info, files.size());
    }
    // A hidden second list would copy every record and build its rows for
    // nothing: it waits. It hears a failure and a new bank count at once,
    // after catching up, so that its bank choice takes the same steps.
    // A second list not made yet hears nothing: it catches up when made.
    const bool wait = !m_lists[1] ||
        (resultClass == 0 && SecondListWaits() &&
         (!m_secondBehind || m_lists[0]->GetPartInfo().bankCount == info.bankCount));
    // Must come before the first list takes the new listing, because catching up copies that
    // list's present records. Say the second list is behind, the first holds 4 banks and the new
    // listing has 8: wait is false, the second list takes the old records here and the new ones
    // below, just like the first.
    if (!wait)
        CatchUpSecondList();
    m_lists[0]->OnPartitionUpdated(partition, resultClass, info, files, text, localUpdate);
    m_firstListed = true;
    // A missing second list makes wait true, so the else branch can use it without a test. Outside
    // dual view that branch is skipped and the second list isn't told of the listing.
    if (wait && m_lists[1])
        m_secondBehind = true;
    else if (!wait && m_viewInfo.dualView)
        m_lists[1]->OnPartitionUpdated(partition, resultClass, info, files, text, localUpdate);
}

void CPartitionCtrl::OnFileChanged(int partition, const Kolm::Protocol::FileTransfer::CFile& file)
{
    // The first list is told in every case, as its records are the source for a second list that
    // catches up later.
    m_lists[0]->OnFileChanged(partition, file);
    // A list that waits takes the change from the first list's records.
    if (m_lists[1] && m_viewInfo.dualView && !m_secondBehind)
        m_lists[1]->OnFileChanged(partition, file);
}

bool CPartitionCtrl::SecondListWaits() const
{
    // All three must hold: the view has two lists, the second isn't shown, and it isn't the active
    // one, whose selection the page's methods would read.
    return m_viewInfo.dualView && !m_split && m_activeList == 0;
}

void CPartitionCtrl::CatchUpSecondList()
{
    if (!m_secondBehind || !m_lists[1])
        return;
    // Cleared first, so that a call back into this method while the list catches up returns at
    // once.
    m_secondBehind = false;
    m_lists[1]->CatchUp(*m_lists[0]);
}

// --- drags -----------------------------------------------------------------------------------

bool CPartitionCtrl::IsDragging() const
{
    return m_lists[0]->IsDragging() || (m_lists[1] && m_lists[1]->IsDragging());
}

int CPartitionCtrl::GetDragCount() const
{
    // The first list also answers when neither is dragging, or when there is no second list to
    // ask.
    if (m_lists[0]->IsDragging() || !m_lists[1])
        return m_lists[0]->GetDragCount();
    return m_lists[1]->GetDragCount();
}

// --- events ----------------------------------------------------------------------------------

void CPartitionCtrl::Post(wxEventType type, int value, const wxString& text)
{
    // A selection change carries nothing: its handler reads the selection
    // as it is then, so one waiting in the queue tells every later change
    // too. Files changed one by one (a bank replaced) would otherwise queue
    // one each, and each reads the whole list's selection.
    if (type == EVT_PARTITION_SELECTION_CHANGED) {
        if (m_selectionChangeQueued)
            return;
        // Stays set until OnSelectionChangeDue() sees the queued event. Ten changes within one
        // report therefore give one event, and the selection read then includes all ten.
        m_selectionChangeQueued = true;
    }
    // QueueEvent() takes ownership and deletes the event after handling, so it must be on the heap
    // and not be touched once queued.
    auto* event = new wxCommandEvent(type, 0);
    event->SetEventObject(this);
    event->SetInt(value);
    event->SetString(text);
    // Queued: the main window handles it from its loop, never inside a
    // report of the file manager.
    GetEventHandler()->QueueEvent(event);
}

int CPartitionCtrl::ListIndex(wxObject* object) const
{
    // Any object that isn't the second list counts as the first, including null while no second
    // list exists; only a null object then needs care, as it would equal the unset pointer.
    return object == m_lists[1] ? 1 : 0;
}

// Makes list n active and the other inactive. The index must be 0 or 1, since 1 - n picks the
// other list.
void CPartitionCtrl::MakeActive(int n)
{
    if (n == 1) {
        // The second list must exist and hold current records before it is active, because the
        // selection calls then read from it.
        Second();
        CatchUpSecondList();
    }
    m_activeList = n;
    m_lists[n]->SetActive(true);
    if (m_lists[1 - n])
        m_lists[1 - n]->SetActive(false);
}

void CPartitionCtrl::OnItemSelected(wxCommandEvent& event)
{
    // List events carry the list's window id, so the id tells the lists apart here, where
    // OnLibrarianActivated() goes by the event object.
    const int n = event.GetId() == kSecondListId ? 1 : 0;
    m_activeList = n;
    // Keeps the selection in one list. Any deselect events this causes ask for the same selection
    // event, and Post() folds them into one.
    if (m_lists[1 - n])
        m_lists[1 - n]->DeselectAll();
    Post(EVT_PARTITION_SELECTION_CHANGED);
}

void CPartitionCtrl::OnItemDeselected(wxCommandEvent&)
{
    Post(EVT_PARTITION_SELECTION_CHANGED);
}

void CPartitionCtrl::OnSelectionChangeDue(wxCommandEvent& event)
{
    // Handled from here on: a later change is queued anew.
    m_selectionChangeQueued = false;
    // Without Skip() the event would end here; with it, it climbs on to the main window, which it
    // is meant for.
    event.Skip();
}

void CPartitionCtrl::OnListRefresh(wxCommandEvent&)
{
    RefreshPartition();
}

void CPartitionCtrl::OnLibrarianActivated(wxCommandEvent& event)
{
    // Activation comes before the post, so the selection is read from the newly active list when
    // the event is handled.
    MakeActive(ListIndex(event.GetEventObject()));
    Post(EVT_PARTITION_SELECTION_CHANGED);
}

void CPartitionCtrl::OnLibrarianSelection(wxCommandEvent&)
{
    Post(EVT_PARTITION_SELECTION_CHANGED);
}

void CPartitionCtrl::OnLibrarianSubstitute(wxCommandEvent&)
{
    Post(EVT_PARTITION_SUBSTITUTE);
}

void CPartitionCtrl::OnLibrarianSubstituteFile(wxCommandEvent& event)
{
    // The event's own string, the path of the dropped file, is carried over; a new event is needed
    // because the main window listens for the page's type.
    Post(EVT_PARTITION_SUBSTITUTE_FILE, 0, event.GetString());
}

void CPartitionCtrl::OnLibrarianRelink(wxCommandEvent&)
{
    Post(EVT_PARTITION_RELINK);
}

void CPartitionCtrl::OnLibrarianRelinkTo(wxCommandEvent& event)
{
    // The chosen slot travels as the event's integer.
    Post(EVT_PARTITION_RELINK_TO, event.GetInt());
}

void CPartitionCtrl::OnUploadBundle(wxCommandEvent& event)
{
    // The main window starts the bundle upload of the shown page.
    event.Skip();
}

void CPartitionCtrl::OnNoticeButton1(wxCommandEvent&)
{
    // The page only reports the press; what the button does is up to the main window that handles
    // the event.
    Post(EVT_PARTITION_NOTICE_BUTTON1);
}

void CPartitionCtrl::OnNoticeButton2(wxCommandEvent&)
{
    Post(EVT_PARTITION_NOTICE_BUTTON2);
}

} // namespace Kolm::FileManager::View
