/*
 * Builds and runs the window that asks where a bundle should go and whether it fits there. The
 * constructor stacks the sections in one vertical sizer, presets the radio button and then calls
 * RefreshContents, the one path that brings the window up to date. That path fills the tree, lets
 * CheckSpace work out a fresh SBundleCheck from the request and the current controls, and has
 * ApplyCheck turn the result into enabled buttons, warnings and a summary. A change of bank or
 * radio button runs the same path again. Nothing is transferred here: the modal result, the bank
 * and the replace choice are the outcome.
 */
#include "framework/filemanager/featuredialog/dlgbundledownload.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/wupdlock.h>

#include "framework/art/artcache.h"
#include "framework/filemanager/feature/bundlecontents.h"
#include "framework/filemanager/featuredialog/treectrl.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/widget/dpiscale.h"
#include "framework/widget/statictext.h"

namespace Kolm::FileManager::Feature {

// clang-format off
wxBEGIN_EVENT_TABLE(CDlgBundleDownload, wxDialog)
    EVT_CLOSE(CDlgBundleDownload::OnClose)
    EVT_BUTTON(CDlgBundleDownload::IdDownload, CDlgBundleDownload::OnDownload)
    EVT_BUTTON(CDlgBundleDownload::IdCancel, CDlgBundleDownload::OnCancel)
    EVT_BUTTON(CDlgBundleDownload::IdDetails, CDlgBundleDownload::OnShowDetails)
    EVT_COMBOBOX(CDlgBundleDownload::IdBank, CDlgBundleDownload::OnDestinationChanged)
    EVT_RADIOBUTTON(wxID_ANY, CDlgBundleDownload::OnDestinationChanged)
wxEND_EVENT_TABLE()
    // clang-format on

    CDlgBundleDownload::CDlgBundleDownload(const SBundleDownloadRequest& request)
    : wxDialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY, request.bundleName + wxT(" Download"),
               wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, wxT("dialog")),
      m_request(request), m_border(ScaleToDPI(10)), m_minimum(ScaleToDPI(wxSize(400, 200)))
{
    // The order of these calls is the order of the sections from top to bottom. All of them must
    // run before RefreshContents, which uses the tree, the labels, the radio buttons and the bank
    // list without null checks.
    auto* top = new wxBoxSizer(wxVERTICAL);
    CreateHeader(top);
    CreateSource(top);
    CreateDestination(top);
    CreateWarnings(top);
    CreateButtons(top);
    CreateDetails(top);

    SetMinSize(m_minimum);
    SetSizer(top);
    FitToSizer();

    (request.sourceBankKnown ? m_replaceButton : m_add)->SetValue(true);
    // Setting a radio button from code raises no event, so the first check has to be started by
    // hand, after the preset it depends on.
    RefreshContents();
    // The buttons have their own ids instead of wxID_OK and wxID_CANCEL, so the dialog must be
    // told which one Escape presses and which one is affirmative.
    SetEscapeId(IdCancel);
    SetAffirmativeId(IdDownload);
    Raise();
}

void CDlgBundleDownload::CreateHeader(wxSizer* top)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, Art::GetArtCache()->GetBitmap48(Art::IconBundle)), 0, wxALL, m_border);
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* title = new Widget::CStaticText(this, wxID_ANY, m_request.bundleName + wxT(" Download"));
    Widget::SetBold(title, true);
    column->Add(title, 0, wxLEFT | wxTOP, m_border);
    m_description = new wxStaticText(this, wxID_ANY, BundleDownloadDescription(m_request));
    m_description->Wrap(m_minimum.x);
    column->Add(m_description, 0, wxALL, m_border);
    row->Add(column, 1);
    top->Add(row, 0, wxEXPAND);
}

void CDlgBundleDownload::CreateSource(wxSizer* top)
{
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, wxT("Source"));
    // GetName drops both the folder and the extension: a path ending in "Sounds/Strings.abc" is
    // shown as "Strings".
    m_source =
        new wxStaticText(box->GetStaticBox(), wxID_ANY,
                         m_request.bundleName + wxT(": \"") + wxFileName(m_request.bundlePath).GetName() + wxT("\""));
    box->Add(m_source, 0, wxALL, 5);
    top->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, m_border);
}

void CDlgBundleDownload::CreateDestination(wxSizer* top)
{
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, wxT("Destination"));
    wxWindow* panel = box->GetStaticBox();
    auto* radios = new wxBoxSizer(wxVERTICAL);
    // wxRB_GROUP starts a new group and the next radio button joins it, so exactly these two
    // exclude each other.
    m_add = new wxRadioButton(panel, wxID_ANY, wxT("Add to bank"), wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_replaceButton = new wxRadioButton(panel, wxID_ANY, wxT("Replace the entire contents of bank"));
    radios->Add(m_add, 0, wxALL, m_border);
    radios->Add(m_replaceButton, 0, wxALL, m_border);
    box->Add(radios, 0);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(panel, wxID_ANY, wxEmptyString), 0, wxALL, m_border);
    m_bankChoice =
        new wxComboBox(panel, IdBank, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY);
    // Without contents or a command interface the list stays empty, and GetSelectedBank then
    // answers wxNOT_FOUND.
    if (m_request.contents && m_request.command) {
        const SBankChoice choice = MakeBankChoice(*m_request.contents, *m_request.command, m_request.proposed.bank);
        for (const wxString& entry : choice.entries)
            m_bankChoice->Append(entry);
        // An empty list has no valid position to select, hence the test.
        if (!choice.entries.empty())
            m_bankChoice->SetSelection(choice.selection);
    }
    column->Add(m_bankChoice, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, m_border);
    box->Add(column, 1);
    top->Add(box, 0, wxEXPAND | wxALL, m_border);
}

void CDlgBundleDownload::CreateWarnings(wxSizer* top)
{
    const wxBitmap& warning = Art::GetArtCache()->GetBitmap16(Art::IconWarning);
    // The pointers are taken by reference so that one helper fills the members of both rows. Icon
    // and text start hidden and take no room in the sizer; ApplyCheck replaces the placeholder and
    // decides what is shown.
    auto makeRow = [&](wxStaticBitmap*& icon, wxStaticText*& text, const wxString& placeholder) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        icon = new wxStaticBitmap(this, wxID_ANY, warning);
        text = new wxStaticText(this, wxID_ANY, placeholder);
        icon->Hide();
        text->Hide();
        row->Add(icon, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 20);
        row->Add(text, 0, wxALL, m_border);
        top->Add(row, 0);
    };
    makeRow(m_bankIcon, m_bankWarning, wxT("Destination bank requires XXX additional free locations."));
    makeRow(m_bytesIcon, m_bytesWarning, wxT("Samp Lib partition requires an additional XXX.X MB of free space."));
}

void CDlgBundleDownload::CreateButtons(wxSizer* top)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_details = new wxButton(this, IdDetails, wxT("Show Details >>"));
    m_download = new wxButton(this, IdDownload, wxT("Download"));
    m_cancel = new wxButton(this, IdCancel, wxT("Cancel"));
    row->Add(m_details, 0, wxALL, m_border);
    row->AddStretchSpacer();
    row->Add(m_download, 0, wxALL, m_border);
    row->Add(m_cancel, 0, wxALL, m_border);
    top->Add(row, 0, wxEXPAND);
}

void CDlgBundleDownload::CreateDetails(wxSizer* top)
{
    // With a minimum width of 400 this gives 300, and a tree that starts at 300 by 150.
    const int width = m_minimum.x - 100;
    m_separator = new wxStaticLine(this, wxID_ANY);
    m_separator->Hide();
    top->Add(m_separator, 0, wxEXPAND | wxALL, m_border);
    m_contentsLabel = new wxStaticText(this, wxID_ANY, wxT("Bundle contents:"), wxDefaultPosition, wxSize(width, -1));
    m_contentsLabel->Hide();
    top->Add(m_contentsLabel, 0, wxLEFT | wxRIGHT, m_border);
    // The root is hidden, so the selected items added below it appear as the top level.
    m_tree = new CTreeCtrl(this, wxSize(width, width / 2),
                           wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_TWIST_BUTTONS | wxTR_MULTIPLE | wxTR_HIDE_ROOT);
    m_tree->SetImageList(Art::GetArtCache()->GetIconList());
    m_tree->Hide();
    top->Add(m_tree, 1, wxEXPAND | wxALL, m_border);
}

// Sizes the window to its visible controls. It needs the sizer to be set already, and it is called
// again whenever controls appear, vanish or change their text.
void CDlgBundleDownload::FitToSizer()
{
    // Never below the least size, so that hiding the details again brings
    // back the first size.
    wxSize fit = GetSizer()->ComputeFittingClientSize(this);
    // m_minimum includes the window frame, so it is converted before the two are compared. IncTo
    // takes the larger value for each axis: a fit of 350 by 250 against 390 by 170 becomes 390 by
    // 250.
    fit.IncTo(WindowToClientSize(m_minimum));
    // The minimum goes first, since an earlier, larger one would keep the window from shrinking
    // when the details are hidden.
    SetMinClientSize(fit);
    SetClientSize(fit);
}

int CDlgBundleDownload::GetSelectedBank() const
{
    // This is a position in the list, or wxNOT_FOUND (-1) when nothing is selected.
    return m_bankChoice->GetSelection();
}

bool CDlgBundleDownload::IsReplace() const
{
    return m_replaceButton->GetValue();
}

void CDlgBundleDownload::RefreshContents()
{
    // The tree is rebuilt from nothing on each call, otherwise every change of destination would
    // add the items again.
    m_tree->DeleteAllItems();
    const wxTreeItemId root = m_tree->AddRoot(wxT("Bundle Root"));
    if (m_request.contents && m_request.command) {
        for (const SBundleItem* item : m_request.contents->GetItems()) {
            if (item->kind == SBundleItem::KindSelected)
                m_tree->AddItem(*m_request.contents, *item, root, *m_request.command);
        }
    }
    // A new check each time, so no result of an earlier destination lingers. If CheckSpace returns
    // early, ApplyCheck shows the defaults of the struct.
    SBundleCheck check;
    CheckSpace(check);
    ApplyCheck(check);

    // The warnings may have come, gone or changed length, so the window is laid out and fitted
    // again, without drawing the steps between.
    wxWindowUpdateLocker freeze(this);
    Layout();
    FitToSizer();
    Refresh();
}

void CDlgBundleDownload::CheckSpace(SBundleCheck& check)
{
    if (!m_request.contents || !m_request.command)
        return;
    BundleTally tally;
    wxString error;
    // An unreadable file blocks the download and puts its message in the bank warning row; the
    // space check is skipped because there is no complete tally to judge.
    if (!TallyBundleFiles(*m_request.contents, *m_request.command, tally, error)) {
        check.canDownload = false;
        check.bankFits = false;
        check.bankText = wxT("A file inside bundle could not be opened");
        wxMessageBox(wxT("An error occured while processing files inside the bundle:\n\n") + error, wxT("Bundle Error"),
                     wxOK | wxICON_ERROR, this);
        return;
    }
    SBundleSpaceInput input;
    input.bundleName = m_request.bundleName;
    input.noun = m_request.noun;
    input.dependencyNounPlural = m_request.dependencyNounPlural;
    input.destinationPartition = m_request.proposed.partition;
    input.bank = GetSelectedBank();
    input.replace = IsReplace();
    input.hasDependencyPartitions = m_request.hasDependencyPartitions;
    input.hasSharedFiles = m_request.hasSharedFiles;
    const Product::CProductBase* product = Product::GetCurrentProduct();
    // With no current product the answer is false, and the product is not asked.
    input.canConvert = product && product->CanConvertContentVersion(m_request.contentVersion);
    CheckBundleSpace(tally, *m_request.command, input, check);
}

void CDlgBundleDownload::ApplyCheck(const SBundleCheck& check)
{
    // Download follows canDownload alone, while the destination controls follow bytesFit. Once the
    // bytes do not fit, the user can no longer change the destination, only look at the details or
    // leave.
    m_download->Enable(check.canDownload);
    m_add->Enable(check.bytesFit);
    m_replaceButton->Enable(check.bytesFit);
    m_bankChoice->Enable(check.bytesFit);

    m_bytesWarning->SetLabel(check.bytesText);
    m_bytesWarning->Show(!check.bytesFit);
    m_bytesIcon->Show(!check.bytesFit);

    // Two findings share one label. If both fail, the bank text comes first and the other text
    // follows on a new line; if only the others fail, their text stands alone with no empty line
    // before it.
    wxString bank;
    if (!check.bankFits)
        bank = check.bankText;
    if (!check.othersFit) {
        if (!bank.empty())
            bank += wxT("\n");
        bank += check.othersText;
    }
    m_bankWarning->SetLabel(bank);
    const bool showBank = !(check.bankFits && check.othersFit);
    m_bankWarning->Show(showBank);
    m_bankIcon->Show(showBank);

    m_contentsLabel->SetLabel(check.summary);
}

void CDlgBundleDownload::OnShowDetails(wxCommandEvent&)
{
    // The tree and summary are kept current while hidden, so showing them needs no refresh, only a
    // new layout and size.
    m_detailsShown = !m_detailsShown;
    m_details->SetLabel(m_detailsShown ? wxT("Hide Details <<") : wxT("Show Details >>"));
    m_separator->Show(m_detailsShown);
    m_contentsLabel->Show(m_detailsShown);
    m_tree->Show(m_detailsShown);
    Layout();
    FitToSizer();
    Refresh();
}

void CDlgBundleDownload::OnDestinationChanged(wxCommandEvent&)
{
    // This lock also covers the rebuilding of the tree. The one inside RefreshContents nests in
    // it, and drawing resumes when the outer one ends.
    wxWindowUpdateLocker freeze(this);
    RefreshContents();
}

void CDlgBundleDownload::EndCancelled()
{
    // EndModal is valid only while a modal loop runs, so a window shown without one is left as it
    // is.
    if (IsModal())
        EndModal(wxID_CANCEL);
}

void CDlgBundleDownload::OnDownload(wxCommandEvent&)
{
    if (IsModal())
        EndModal(wxID_OK);
}

void CDlgBundleDownload::OnCancel(wxCommandEvent&)
{
    EndCancelled();
}

void CDlgBundleDownload::OnClose(wxCloseEvent&)
{
    // A window that is not modal is only hidden, so the object stays valid for its owner.
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

} // namespace Kolm::FileManager::Feature
