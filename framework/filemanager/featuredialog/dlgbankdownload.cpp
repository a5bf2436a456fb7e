/*
 * Asks which bank of a partition local files go to, and whether they are added or replace what is
 * there; the answer is the modal result together with GetDestinationBank and IsReplace. New files
 * enter through SetSourceCollection, which checks them and sets the flags for several banks. From
 * there, and after each change of bank or radio button, UpdateSelection filters the files and
 * UpdateView refreshes the controls. CheckDestination, called by UpdateView, may switch the
 * destination to or from all banks and then runs that pair again. While files are being converted,
 * the buttons and an ordinary close are refused.
 */
#include "framework/filemanager/featuredialog/dlgbankdownload.h"

#include <map>
#include <set>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/wupdlock.h>

#include "framework/art/artcache.h"
#include "framework/filemodel/commandex.h"
#include "framework/filemanager/featuredialog/treectrlbank.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/filemanager/util/question.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/protocol/filetransfer/texthelpers.h"
#include "framework/widget/dpiscale.h"
#include "framework/widget/statictext.h"

namespace Kolm::FileManager::Feature {

namespace {

// Stands for the All Banks entry and differs from -1, which SelectedBank returns when nothing is
// selected. The value is also passed to m_files and returned by GetDestinationBank, so it is not
// private to this code.
constexpr int kAllBanks = -2;
// Five polls a second, so the dialog normally closes within about 0.2 seconds of the callback
// turning true.
constexpr int kAbandonPollMs = 200;
const wxColour kGrey(128, 128, 128);

} // namespace

wxIMPLEMENT_CLASS(CDlgBankDownload, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(CDlgBankDownload, wxDialog)
    EVT_CLOSE(CDlgBankDownload::OnClose)
    EVT_BUTTON(CDlgBankDownload::IdCancel, CDlgBankDownload::OnCancel)
    EVT_BUTTON(CDlgBankDownload::IdDownload, CDlgBankDownload::OnDownload)
    EVT_BUTTON(CDlgBankDownload::IdDetails, CDlgBankDownload::OnShowDetails)
    EVT_BUTTON(CDlgBankDownload::IdFolder, CDlgBankDownload::OnFolder)
    EVT_BUTTON(CDlgBankDownload::IdFiles, CDlgBankDownload::OnFiles)
    EVT_CHOICE(CDlgBankDownload::IdBank, CDlgBankDownload::OnDestinationChanged)
    EVT_RADIOBUTTON(CDlgBankDownload::IdAdd, CDlgBankDownload::OnDestinationChanged)
    EVT_RADIOBUTTON(CDlgBankDownload::IdReplace, CDlgBankDownload::OnDestinationChanged)
    EVT_TIMER(wxID_ANY, CDlgBankDownload::OnAbandonTimer)
wxEND_EVENT_TABLE()
    // clang-format on

    CDlgBankDownload::CDlgBankDownload(const CLocalFileCollection& files, const wxString& noun, ICommandEx* command,
                                       int partition, int bank, int replacePreset, IQuestion& question)
    : CDlgTranscodeBase(command, partition, question), m_command(command), m_question(question), m_partition(partition),
      m_initialBank(bank), m_noun(noun), m_files(command, partition), m_spacing(ScaleToDPI(10)),
      m_minimum(ScaleToDPI(wxSize(550, 200))), m_abandonTimer(this)
{
    const wxString title = Protocol::FileTransfer::TitleCase(noun) + wxT(" Download");
    // The window is made here and not by the base constructor; the controls created below need it
    // as their parent.
    Create(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    // Escape acts as the Cancel button, so it ends in OnCancel and is refused during a conversion
    // just like a click.
    SetEscapeId(IdCancel);
    SetAffirmativeId(IdDownload);

    m_bankCount = m_files.GetBankCount();
    const int s = m_spacing;
    const int icon = Product::PartitionDescriptor(partition).GetIconIndex();

    auto* top = new wxBoxSizer(wxVERTICAL);

    // Header: icon, title, description.
    auto* header = new wxBoxSizer(wxHORIZONTAL);
    m_headerIcon = new wxStaticBitmap(this, wxID_ANY, Art::GetArtCache()->GetBitmap48(icon));
    header->Add(m_headerIcon, 0, wxALL, s);
    auto* headerText = new wxBoxSizer(wxVERTICAL);
    auto* titleText = new Widget::CStaticText(this, wxID_ANY, title);
    Widget::SetBold(titleText, true);
    headerText->Add(titleText, 0, wxTOP | wxLEFT, s);
    m_description = new wxStaticText(this, wxID_ANY, wxEmptyString);
    headerText->Add(m_description, 0, wxALL, s);
    header->Add(headerText, 1, wxEXPAND);
    top->Add(header, 0, wxEXPAND);

    // Source.
    auto* sourceBox = new wxStaticBoxSizer(wxVERTICAL, this, wxT("Source"));
    // Controls inside a wxStaticBoxSizer take its static box as parent, not the dialog.
    m_source = new wxStaticText(sourceBox->GetStaticBox(), IdSourceText, wxEmptyString);
    sourceBox->Add(m_source, 0, wxALL | wxEXPAND, 5);
    auto* browse = new wxBoxSizer(wxHORIZONTAL);
    browse->AddStretchSpacer();
    m_browseFor = new wxStaticText(sourceBox->GetStaticBox(), wxID_ANY, wxT("Browse for"));
    browse->Add(m_browseFor, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, s);
    m_filesButton = new wxButton(sourceBox->GetStaticBox(), IdFiles, wxT("Files..."));
    browse->Add(m_filesButton, 0, wxRIGHT, s);
    m_folder = new wxButton(sourceBox->GetStaticBox(), IdFolder, wxT("Folder..."));
    browse->Add(m_folder, 0);
    sourceBox->Add(browse, 0, wxEXPAND | wxALL, 5);
    top->Add(sourceBox, 0, wxEXPAND | wxLEFT | wxRIGHT, s);

    // Destination.
    auto* destBox = new wxStaticBoxSizer(wxHORIZONTAL, this, wxT("Destination"));
    auto* radios = new wxBoxSizer(wxVERTICAL);
    // wxRB_GROUP starts a group that m_replace joins because it is created next without the flag.
    // CheckDestination relies on this when it selects one button to clear the other.
    m_add = new wxRadioButton(destBox->GetStaticBox(), IdAdd, wxT("Add to bank"), wxDefaultPosition, wxDefaultSize,
                              wxRB_GROUP);
    m_add->SetValue(true);
    radios->Add(m_add, 0, wxALL, s);
    m_replace = new wxRadioButton(destBox->GetStaticBox(), IdReplace, wxT("Replace the entire contents of bank"));
    radios->Add(m_replace, 0, wxALL, s);
    destBox->Add(radios, 1, wxEXPAND);
    auto* choice = new wxBoxSizer(wxVERTICAL);
    // The empty text fills the first row of this column, so that the choice sits beside the second
    // radio button and not the first.
    choice->Add(new wxStaticText(destBox->GetStaticBox(), wxID_ANY, wxEmptyString), 0, wxALL, s);
    m_bank = new wxChoice(destBox->GetStaticBox(), IdBank);
    choice->Add(m_bank, 0, wxALL | wxEXPAND, s);
    destBox->Add(choice, 1, wxEXPAND);
    top->Add(destBox, 0, wxEXPAND | wxALL, s);

    // Warning line.
    auto* warning = new wxBoxSizer(wxHORIZONTAL);
    m_warningIcon = new wxStaticBitmap(this, wxID_ANY, Art::GetArtCache()->GetBitmap16(Art::IconWarning));
    warning->Add(m_warningIcon, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 20);
    m_warning = new wxStaticText(this, IdWarningText, wxEmptyString);
    warning->Add(m_warning, 1, wxALL, s);
    m_warningIcon->Hide();
    m_warning->Hide();
    top->Add(warning, 0, wxEXPAND);

    // Buttons.
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_details = new wxButton(this, IdDetails, wxT("Show Details >>"));
    buttons->Add(m_details, 0, wxALL, s);
    buttons->AddStretchSpacer();
    m_download = new wxButton(this, IdDownload, wxT("Download"));
    buttons->Add(m_download, 0, wxALL, s);
    m_cancel = new wxButton(this, IdCancel, wxT("Cancel"));
    buttons->Add(m_cancel, 0, wxALL, s);
    top->Add(buttons, 0, wxEXPAND);

    // Details, hidden.
    m_separator = new wxStaticLine(this, wxID_ANY);
    top->Add(m_separator, 0, wxEXPAND | wxALL, s);
    m_detailsCaption = new wxStaticText(this, wxID_ANY, wxT("TODO what should the text be:"));
    top->Add(m_detailsCaption, 0, wxLEFT | wxRIGHT, s);
    m_tree = new CTreeCtrlBank(this, wxSize(m_minimum.x - 100, (m_minimum.x - 100) / 2),
                               wxTR_HIDE_ROOT | wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE);
    m_tree->SetImageList(Art::GetArtCache()->GetIconList());
    top->Add(m_tree, 1, wxEXPAND | wxALL, s);
    // Sizers give hidden windows no room, so the Fit below sizes the dialog without the details.
    // The three are hidden and shown together, here and in OnShowDetails.
    m_separator->Hide();
    m_detailsCaption->Hide();
    m_tree->Hide();

    SetSizer(top);
    SetMinSize(m_minimum);
    Fit();
    // Only a preset of 1 selects replacing; other values leave "Add to bank" set. This has to come
    // before SetSourceCollection, whose filtering already reads the radio buttons through
    // IsReplace.
    if (replacePreset == 1 && !m_replaceNotAllowed)
        m_replace->SetValue(true);

    FillBanks();
    CentreOnScreen();
    // Needs the entries made by FillBanks, since it may select one of them. Message boxes about
    // the files can therefore appear while the dialog is still being constructed, before it is
    // shown.
    SetSourceCollection(files);
    Layout();
    Raise();
}

// The timer sends its events to this dialog, so polling ends before the members its handler uses
// are destroyed.
CDlgBankDownload::~CDlgBankDownload()
{
    m_abandonTimer.Stop();
}

// Sets the callback that tells whether the dialog has lost its purpose, and polls it for as long
// as one is set. An empty function ends the polling.
void CDlgBankDownload::SetAbandoned(std::function<bool()> abandoned)
{
    m_abandoned = std::move(abandoned);
    if (m_abandoned)
        m_abandonTimer.Start(kAbandonPollMs);
    else
        m_abandonTimer.Stop();
}

// Ends the modal loop as cancelled once the callback returns true. Unlike OnCancel it does not ask
// IsConverting, so a running conversion does not hold it back. The timer stops first, so EndModal
// is not called again by a later tick.
void CDlgBankDownload::OnAbandonTimer(wxTimerEvent&)
{
    if (m_abandoned && m_abandoned()) {
        m_abandonTimer.Stop();
        if (IsModal())
            EndModal(wxID_CANCEL);
    }
}

// --- banks -----------------------------------------------------------------

void CDlgBankDownload::FillBanks()
{
    // Entry i of the choice stands for bank MapBank(i), so the entries must stay in this order and
    // unsorted. SelectBank and SelectedBank translate between the two numbers.
    m_bank->Clear();
    const CPartition* record = m_command ? m_command->GetPartition(m_partition) : nullptr;
    for (int i = 0; i < m_bankCount; ++i) {
        const int b = m_files.MapBank(i);
        // Without a partition record, or for a bank number outside the slot table, the label stays
        // empty; the range check also keeps banks[b] inside its array.
        const wxString label = record && b >= 0 && b < Protocol::FileTransfer::kBankSlotCount
            ? record->GetInfo().banks[b].GetLabel()
            : wxString();
        const int count = m_files.CountFiles(b);
        m_bank->Append(wxString::Format(wxT("%s (%d %s%s)"), label, count, m_noun, PluralEnding(count)));
    }
    if (m_bank->GetCount() > 0)
        m_bank->SetSelection(m_initialBank >= 0 && m_initialBank < m_bankCount ? m_initialBank : 0);
}

// Takes a bank number or kAllBanks, not a position in the choice, and searches for the position
// that MapBank turns into that number. If no entry matches, it returns early and leaves both the
// selection and the enabled state as they were.
void CDlgBankDownload::SelectBank(int bank)
{
    if (bank == kAllBanks) {
        // All Banks comes right after the real banks: with 4 banks, positions 0 to 3 are banks and
        // position 4 is All Banks. The entry exists only after CheckDestination has appended it,
        // hence the count check.
        if (int(m_bank->GetCount()) > m_bankCount)
            m_bank->SetSelection(m_bankCount);
    } else {
        int found = -1;
        for (int i = 0; i < m_bankCount && found < 0; ++i)
            if (m_files.MapBank(i) == bank)
                found = i;
        if (found < 0)
            return;
        m_bank->SetSelection(found);
    }
    // A bank chosen this way is fixed.
    m_bank->Disable();
}

// Gives a bank number, kAllBanks for the extra entry behind the real banks, or -1 when nothing is
// selected. The extra entry is tested first because MapBank is meant for positions below
// m_bankCount.
int CDlgBankDownload::SelectedBank() const
{
    const int selection = m_bank->GetSelection();
    if (selection == m_bankCount)
        return kAllBanks;
    return selection < 0 ? -1 : m_files.MapBank(selection);
}

int CDlgBankDownload::GetDestinationBank() const
{
    return SelectedBank();
}

// The radio button alone does not decide: it can still be set from an earlier choice when the
// present files do not allow replacing.
bool CDlgBankDownload::IsReplace() const
{
    return !m_replaceNotAllowed && m_replace->GetValue();
}

// --- files -----------------------------------------------------------------

void CDlgBankDownload::OnFiles(wxCommandEvent&)
{
    if (!IsConverting())
        BrowseFiles(true);
}

void CDlgBankDownload::OnFolder(wxCommandEvent&)
{
    if (IsConverting() || m_command == nullptr)
        return;
    wxString chosen;
    if (!m_question.ChooseFolder(wxT("Please select the bank folder"), m_command->GetLocalFolder(), chosen))
        return;
    CLocalFileCollection files;
    files.AddPath(chosen, 1);
    // The message for an empty folder has to follow this call, because a refresh through
    // UpdateView writes its own text to m_source.
    DownloadFiles(files);
    // Otherwise the prompt to browse would look as if nothing happened.
    if (files.GetCount() == 0)
        m_source->SetLabel(wxT("No valid source files found!"));
}

void CDlgBankDownload::OnFilesReady(const CLocalFileCollection& files)
{
    SetSourceCollection(files);
}

// Shows the boxes one after another in the order they were collected. They only inform, so the
// answers are not used.
void CDlgBankDownload::ShowBoxes(const std::vector<CFileList::SBox>& boxes)
{
    for (const CFileList::SBox& box : boxes) {
        SQuestion q;
        q.text = box.text;
        q.caption = box.caption;
        q.buttons = SQuestion::ButtonOK;
        q.icon = box.error ? SQuestion::IconError : SQuestion::IconInformation;
        m_question.Ask(q);
    }
}

// Takes over a new set of files. The bank analysis runs only when the file types pass, and every
// box is shown before the controls change. The flags for several banks are worked out afresh for
// each set, so nothing carries over from the one before.
void CDlgBankDownload::SetSourceCollection(const CLocalFileCollection& files)
{
    m_files.SetSource(files);
    std::vector<CFileList::SBox> boxes;
    CFileList::SBox box;
    const bool checked = m_files.CheckTypes(box);
    if (!checked)
        boxes.push_back(box);
    CFileList::SBankAnalysis analysis;
    if (checked)
        analysis = m_files.FindBank(boxes);
    ShowBoxes(boxes);

    m_severalBanks = false;
    m_replaceNotAllowed = false;
    if (!checked || analysis.outcome == CFileList::Unreadable) {
        // Rejected files are dropped from the list; with an empty source, UpdateView offers the
        // browse buttons again.
        m_files.Clear();
    } else if (analysis.outcome == CFileList::SeveralBanks) {
        m_severalBanks = true;
        // Files for several banks may replace the contents only if they lie in bank folders;
        // otherwise IsReplace answers false whatever the radio button shows.
        m_replaceNotAllowed = !analysis.inBankFolders;
    } else if (analysis.preselect) {
        SelectBank(analysis.commonBank);
    }
    UpdateSelection();
}

// --- refresh ---------------------------------------------------------------

void CDlgBankDownload::OnDestinationChanged(wxCommandEvent&)
{
    UpdateSelection();
}

// Must run after any change of source, bank or radio button, since the files to download depend on
// all three. The locker holds back repainting until the whole refresh is done, including a nested
// one started by CheckDestination.
void CDlgBankDownload::UpdateSelection()
{
    wxWindowUpdateLocker freeze(this);
    const int bank = SelectedBank();
    const bool replace = IsReplace();
    // m_allBanks is still the result of the last check here. If the new files change it,
    // CheckDestination corrects it and calls this method again, so the filter is repeated with the
    // right value.
    m_files.Filter(m_allBanks, replace, bank, m_question);
    // Only marks the details tree as out of date; it is rebuilt when it is next visible, which
    // spares the work while the details are hidden.
    m_detailsCurrent = false;
    UpdateView();
}

void CDlgBankDownload::UpdateView()
{
    const bool empty = m_files.GetSource().GetCount() == 0;
    m_browseFor->Show(empty);
    m_filesButton->Show(empty);
    m_folder->Show(empty);
    m_details->Enable(!empty);

    bool ok = true;
    wxString message;
    // True means that a nested UpdateSelection has already refreshed everything; going on would
    // use the ok and message of this outer call, which were never filled in.
    if (CheckDestination(ok, message))
        return;

    // Both conditions count: an acceptable destination is no use when every file is already there.
    m_download->Enable(m_files.GetToDownload().GetCount() > 0 && ok);

    wxString warning;
    if (m_allBanks && IsReplace())
        warning = ok ? wxString(wxT("This will replace all banks.")) : message;
    else if (!ok)
        warning = message;
    m_warning->SetLabel(warning);
    m_warningIcon->Show(!warning.empty());
    m_warning->Show(!warning.empty());

    m_description->SetLabel(
        wxString::Format(wxT("This will download %ss to the destination bank in instrument."), m_noun));
    // Wrap puts line breaks into the label itself, so the full text is set again before each wrap.
    m_description->Wrap(m_minimum.x);
    m_source->SetLabel(GetSourceText());

    if (m_detailsShown && !m_detailsCurrent)
        BuildDetailsTree();
    Relayout();
}

// Decides between one bank and all banks, and then checks the destination. When the decision
// changes, it adjusts the controls, reruns UpdateSelection and returns true; ok and message hold a
// result only when it returns false.
bool CDlgBankDownload::CheckDestination(bool& ok, wxString& message)
{
    ok = true;
    message.clear();
    // More source files than the location count of the first bank means all banks: with a count of
    // 8, a source of 10 files switches to all banks, while 8 files stay with one unless
    // m_severalBanks is set.
    const size_t first = size_t(m_files.GetLocationCount(m_files.MapBank(0)));
    const bool allBanks = m_files.GetSource().GetCount() > first || m_severalBanks;
    if (allBanks != m_allBanks) {
        // Stored before the nested UpdateSelection, so that its own check finds no change and goes
        // on to the real test instead of recursing again.
        m_allBanks = allBanks;
        if (allBanks) {
            // A radio button is cleared by selecting the other.
            (m_replaceNotAllowed ? m_add : m_replace)->SetValue(true);
            // Appended only on the change to all banks and deleted on the change back, so there is
            // at most one such entry and it is always the last.
            m_bank->Append(wxString::Format(wxT("All Banks (%d %s%s)"), m_files.CountFiles(kAllBanks), m_noun,
                                            PluralEnding(m_files.CountFiles(kAllBanks))));
            SelectBank(kAllBanks);
        } else {
            if (int(m_bank->GetCount()) > m_bankCount)
                m_bank->Delete(unsigned(m_bankCount));
            if (m_bank->GetCount() > 0)
                m_bank->SetSelection(0);
            m_bank->Enable();
        }
        UpdateSelection();
        return true;
    }
    std::vector<CFileList::SBox> boxes;
    const CFileList::SDestinationCheck check = m_files.CheckDestination(IsReplace(), SelectedBank(), m_noun, boxes);
    ShowBoxes(boxes);
    ok = check.ok;
    message = check.message;
    return false;
}

// The files missing from the download list are the ones reported as already downloaded: 12 source
// files with 9 left to download are shown with "(3 already downloaded)".
wxString CDlgBankDownload::GetSourceText() const
{
    const long count = long(m_files.GetSource().GetCount());
    if (count == 0)
        return wxT("Please browse for ") + m_noun + wxT("s to download.");
    const long left = long(m_files.GetToDownload().GetCount());
    if (left == count)
        return wxString::Format(wxT("%ld %s%s"), count, m_noun, PluralEnding(count));
    return wxString::Format(wxT("%ld %s%s (%ld already downloaded)"), count, m_noun, PluralEnding(count), count - left);
}

void CDlgBankDownload::Relayout()
{
    Layout();
    // SetSizeHints raises the smallest window size to what the sizer needs now. The fixed minimum
    // is set again after it, as otherwise the user could not make the dialog smaller than its
    // fitted size.
    GetSizer()->SetSizeHints(this);
    SetMinSize(m_minimum);
    Fit();
    Refresh();
}

// --- status and conversion -------------------------------------------------

void CDlgBankDownload::SetStatusText(const wxString& text)
{
    // Shares the source line with GetSourceText, so the text lasts until the next UpdateView.
    m_source->SetLabel(text);
}

// Locks the dialog for the time of a conversion and uses the warning line to say why. Download is
// not disabled here; OnDownload itself ignores clicks while converting. Enabling clears the
// warning line, and a warning about the destination returns only with the next UpdateView.
void CDlgBankDownload::EnableControls(bool enable)
{
    const wxString text = enable ? wxString() : wxString(wxT("Please wait for sample conversion to complete"));
    m_warning->SetLabel(text);
    m_warningIcon->Show(!enable);
    m_warning->Show(!enable);
    m_filesButton->Enable(enable);
    m_folder->Enable(enable);
    m_cancel->Enable(enable);
    Relayout();
}

// --- details ---------------------------------------------------------------

void CDlgBankDownload::OnShowDetails(wxCommandEvent&)
{
    m_detailsShown = !m_detailsShown;
    if (m_detailsShown && !m_detailsCurrent)
        BuildDetailsTree();
    m_details->SetLabel(m_detailsShown ? wxT("Hide Details <<") : wxT("Show Details >>"));
    m_separator->Show(m_detailsShown);
    m_detailsCaption->Show(m_detailsShown);
    m_tree->Show(m_detailsShown);
    Relayout();
}

// Rebuilds the tree from all source files, including those that will not be downloaded, in folders
// relative to their common folder. It sets m_detailsCurrent, so showing the details again costs
// nothing until the selection changes.
void CDlgBankDownload::BuildDetailsTree()
{
    m_detailsCurrent = true;
    m_tree->DeleteAllItems();
    const wxTreeItemId root = m_tree->AddRoot(wxT("Backup Root"), Art::IconFolder, Art::IconFolder);
    const int icon = Product::PartitionDescriptor(m_partition).GetIconIndex();

    const CLocalFileCollection& source = m_files.GetSource();
    const CLocalFileCollection& toDownload = m_files.GetToDownload();
    const wxString common = source.GetCommonFolder().GetPath();
    std::map<wxString, wxTreeItemId> folders;
    int folderCount = 0;
    for (auto it = source.Begin(); it != source.End(); ++it) {
        const CLocalFilePtr file = *it;
        wxFileName relative(file->GetFullPath());
        relative.MakeRelativeTo(common);
        wxTreeItemId parent = root;
        wxString path;
        for (const wxString& dir : relative.GetDirs()) {
            // The key is the whole path so far, so folders of the same name under different
            // parents stay apart: a/x/ and b/x/ get one item each. A folder's item is made when
            // the first file below it is met.
            path += dir + wxT("/");
            auto found = folders.find(path);
            if (found == folders.end()) {
                parent = m_tree->AppendItem(parent, dir, Art::IconFolder, Art::IconFolder);
                folders[path] = parent;
                // Each level counts by itself, so a first file in a/b/ adds two folders.
                ++folderCount;
            } else {
                parent = found->second;
            }
        }
        wxString label = wxFileName(file->GetFullPath()).GetName();
        bool grey = false;
        // Comparing the counts first saves the lookup for each file when nothing was filtered out.
        if (toDownload.GetCount() < source.GetCount() && !toDownload.Contains(file)) {
            label += wxT(" (already downloaded)");
            grey = true;
        } else if (m_files.GetDiffers().Contains(file)) {
            label += wxT(" (already downloaded, but content differs)");
        }
        const wxTreeItemId item = m_tree->AppendItem(parent, label, icon, icon);
        if (grey)
            m_tree->SetItemTextColour(item, kGrey);
    }
    const long count = long(toDownload.GetCount());
    wxString caption = wxString::Format(wxT("%ld %s%s"), count, m_noun, PluralEnding(count));
    if (folderCount > 0)
        caption += wxString::Format(wxT(" in %d folder%s"), folderCount, PluralEnding(folderCount));
    caption += wxT(" to download:");
    m_detailsCaption->SetLabel(caption);
}

// --- ending ----------------------------------------------------------------

wxString CDlgBankDownload::ReplacedInUseText() const
{
    // Builds the warning about users of files that replacing would remove. An empty result means
    // there is nothing to warn about, or no partition record to look in.
    CPartition* record = m_command != nullptr ? m_command->GetPartition(m_partition) : nullptr;
    if (record == nullptr)
        return wxString();
    // A file that comes back under its name keeps the users that find it by
    // name; every other file of the bank goes, and its users lose it.
    std::set<wxString> returning;
    // Names come from the whole source and not only from the files left to download. If the bank
    // holds A and B and the source has A, only B counts as replaced.
    const CLocalFileCollection& source = m_files.GetSource();
    for (size_t i = 0; i < source.GetCount(); ++i)
        returning.insert(source.GetAt(i)->GetName());
    const int bank = GetDestinationBank();
    std::vector<SFileId> replaced;
    for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
        if ((bank == kAllBanks || it->first.bank == bank) && !returning.count(it->second->GetName()))
            replaced.push_back(it->first);
    const Util::CDepWalker walker(m_command);
    // The walker is given all removed files together and yields the names of whatever links to
    // them.
    const wxArrayString users = walker.UserNames(walker.GetLinksTo(replaced));
    if (users.empty())
        return wxString();
    const wxString userNoun = Product::PartitionDescriptor(m_partition).GetUserNoun();
    const wxString where = bank == kAllBanks ? wxT("these banks") : wxT("this bank");
    if (users.size() == 1)
        return wxString::Format(wxT("The %s %s uses %ss of %s and will be incomplete."), userNoun,
                                Util::CDepWalker::NameList(users), m_noun, where);
    // The cast matches %lu, because size_t is wider than unsigned long on 64-bit Windows.
    return wxString::Format(wxT("These %lu %ss use %ss of %s and will be incomplete: %s."), (unsigned long)users.size(),
                            userNoun, m_noun, where, Util::CDepWalker::NameList(users));
}

// Adding ends the dialog at once, while replacing asks first and names the users that would become
// incomplete. The calls to EndModal need the dialog to be running through ShowModal.
void CDlgBankDownload::OnDownload(wxCommandEvent&)
{
    if (IsConverting())
        return;
    if (IsReplace()) {
        SQuestion q;
        const wxString inUse = ReplacedInUseText();
        q.text = wxT("This will replace all ") + m_noun + wxT("s in ") +
            (GetDestinationBank() == kAllBanks ? wxT("all banks") : wxT("the destination bank")) + wxT(".") +
            (inUse.empty() ? wxString() : wxT("\n\n") + inUse) + wxT("\n\nDo you wish to continue?");
        q.caption = wxT("Bank Download");
        q.buttons = SQuestion::ButtonYes | SQuestion::ButtonNo;
        q.icon = inUse.empty() ? SQuestion::IconQuestion : SQuestion::IconWarning;
        // Any answer but Yes ends the whole dialog as cancelled; it does not lead back to the
        // selection.
        EndModal(m_question.Ask(q) == SQuestion::ButtonYes ? wxID_OK : wxID_CANCEL);
        return;
    }
    EndModal(wxID_OK);
}

void CDlgBankDownload::OnCancel(wxCommandEvent&)
{
    if (!IsConverting())
        EndModal(wxID_CANCEL);
}

void CDlgBankDownload::OnClose(wxCloseEvent& event)
{
    // A close that cannot be vetoed goes through even during a conversion; any other is refused
    // until the conversion is over.
    if (IsConverting() && event.CanVeto()) {
        event.Veto();
        return;
    }
    if (IsModal())
        EndModal(wxID_CANCEL);
}

} // namespace Kolm::FileManager::Feature
