/*
 * Builds and runs the replace window in one of two shapes: a Browse button with a status line for
 * a substitute, or a list of files for a relink. Whatever the user does ends in UpdateState, which
 * derives the header, the choice and the OK button from the current partition and the selection.
 * m_current follows the partition box, while m_opened stays with the partition the window was
 * opened for, so the texts can name both. The base class reports browsing and conversion through
 * the overridden hooks, and the window refuses to close while a conversion runs.
 */
#include "framework/filemanager/featuredialog/dlgreplace.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/filelistsimple.h"
#include "framework/filemanager/view/listsimplestyle.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/widget/dpiscale.h"

namespace Kolm::FileManager::Feature {

namespace {} // namespace

wxIMPLEMENT_CLASS(CDlgReplace, wxDialog);

// The base class is set up first and the window itself is made by Create in the body, because the
// title depends on the type. Only the controls of the chosen shape are created; the pointers of
// the other shape stay null, which is why later code tests m_browse, m_status and m_list.
CDlgReplace::CDlgReplace(wxWindow* parent, ICommandEx* command, IQuestion& question, int partition, int type,
                         const wxString& oldName, const wxString& secondText)
    : Util::CDlgTranscodeBase(command, partition, question), m_command(command), m_current(partition), m_type(type),
      m_oldName(oldName), m_secondText(secondText), m_opened(&Product::PartitionDescriptor(partition)),
      m_headerWidth(ScaleToDPI(500))
{
    const wxString title = type == ReplaceSubstitute ? wxT("Substitute") : wxT("Relink");
    Create(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER,
           wxT("dialog"));
    const int border = ScaleToDPI(10);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* header = new wxBoxSizer(wxHORIZONTAL);
    header->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX)), 0,
                wxALL, border);
    m_header = new wxStaticText(this, wxID_ANY, wxString());
    m_header->SetMinSize(wxSize(m_headerWidth, -1));
    header->Add(m_header, 1, wxEXPAND | wxALL, border);
    sizer->Add(header, 0);

    wxBoxSizer* body = nullptr;
    if (type == ReplaceSubstitute) {
        body = new wxStaticBoxSizer(wxVERTICAL, this, wxT("Substitute"));
        sizer->Add(body, 1, wxEXPAND | wxALL, border);
    } else {
        body = new wxBoxSizer(wxVERTICAL);
        sizer->Add(body, 1, wxEXPAND);
    }
    m_partitionBox =
        new wxComboBox(this, IdPartition, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY);
    // Hidden until SetPartitionChoices gives it entries; without choices the window stays with the
    // partition it was opened for.
    m_partitionBox->Hide();
    body->Add(m_partitionBox, 0, wxALL, 10);

    if (type == ReplaceSubstitute) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        m_browse = new wxButton(this, IdBrowse, wxT("Browse"));
        row->Add(m_browse, 0, wxALL, border);
        m_status = new wxStaticText(this, wxID_ANY, wxT("No file selected."), wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_CENTRE_HORIZONTAL);
        row->Add(m_status, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
        body->Add(row, 0);
    } else {
        m_chooseNew = new wxStaticText(this, IdChooseNew, wxT("Choose new ") + m_opened->GetNoun() + wxT(":"));
        body->Add(m_chooseNew, 0, wxLEFT | wxRIGHT, border);
        m_list =
            new View::CFileListSimple(this, wxID_ANY, wxSize(m_headerWidth, m_headerWidth / 2),
                                      View::SListSimpleStyle(0), wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
        body->Add(m_list, 1, wxEXPAND | wxALL, border);
    }

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    m_ok = new wxButton(this, IdOK, title);
    // Stays disabled until UpdateState finds a usable choice.
    m_ok->Disable();
    buttons->Add(m_ok, 0, wxALL, border);
    m_cancel = new wxButton(this, IdCancel, wxT("Cancel"));
    buttons->Add(m_cancel, 0, wxALL, border);
    sizer->Add(buttons, 0, wxEXPAND);

    SetSizerAndFit(sizer);
    SetAffirmativeId(IdOK);
    SetEscapeId(IdCancel);

    m_ok->Bind(wxEVT_BUTTON, &CDlgReplace::OnOK, this);
    m_cancel->Bind(wxEVT_BUTTON, &CDlgReplace::OnCancel, this);
    if (m_browse != nullptr)
        m_browse->Bind(wxEVT_BUTTON, &CDlgReplace::OnBrowse, this);
    if (m_list != nullptr) {
        m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &CDlgReplace::OnListSelection, this);
        m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, &CDlgReplace::OnListSelection, this);
        m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CDlgReplace::OnListActivated, this);
        // The list must be filled before UpdateState below, which reads its selection.
        m_list->ShowPartitionFiles(m_command, m_current);
    }
    m_partitionBox->Bind(wxEVT_COMBOBOX, &CDlgReplace::OnPartitionChoice, this);
    Bind(wxEVT_CLOSE_WINDOW, &CDlgReplace::OnClose, this);

    UpdateState();
    Raise();
    Layout();
}

CDlgReplace::~CDlgReplace() = default;

void CDlgReplace::SetPartitionChoices(const std::vector<int>& partitions)
{
    // The box gets one entry for each element, even when no partition record is found and the name
    // is empty. Box positions therefore equal positions in m_choices, and OnPartitionChoice relies
    // on that.
    m_choices = partitions;
    m_choicesInUse = true;
    m_partitionBox->Clear();
    for (size_t i = 0; i < partitions.size(); ++i) {
        const int index = partitions[i];
        CPartition* record = m_command != nullptr && index >= 0 && index < m_command->GetPartitionCount()
            ? m_command->GetPartition(index)
            : nullptr;
        m_partitionBox->Append(record != nullptr ? record->GetName() : wxString());
        if (index == m_current)
            m_partitionBox->SetSelection(int(i));
    }
    m_partitionBox->Show();
    Layout();
}

// Can be called at any time after construction, as it works everything out from m_type, m_current
// and the selection. The substitute branch returns early because the controls used below it exist
// only for a relink.
void CDlgReplace::UpdateState()
{
    const Product::SPartition& current = Product::PartitionDescriptor(m_current);
    wxString header;
    switch (m_type) {
    case ReplaceSubstitute:
        header = wxString::Format(wxT("This will delete \"%s\", download a replacement %s and relink the affected %s "
                                      "to use the replacement instead."),
                                  m_oldName, current.GetNoun(), current.GetUserNounPlural());
        break;
    case ReplaceRelinkUsers:
        // The users belong to the partition the window was opened for, but the new file comes from
        // the one now chosen, so the two nouns may differ.
        header = wxString::Format(wxT("This will relink all %s using \"%s\" to use the new %s."),
                                  m_opened->GetUserNounPlural(), m_oldName, current.GetNoun());
        break;
    default:
        header = wxString::Format(wxT("This will relink the selected %s to use the new %s instead of the current %s "
                                      "\"%s\"."),
                                  m_secondText, current.GetNoun(), m_opened->GetNoun(), m_oldName);
        break;
    }
    // Compared with the stored unwrapped text, because Wrap puts line breaks into the label and a
    // long label would then differ from the same header each time.
    if (header != m_headerText) {
        m_headerText = header;
        m_header->SetLabel(header);
        m_header->Wrap(m_headerWidth);
    }

    if (m_type == ReplaceSubstitute) {
        m_choice.existing = false;
        // Only the partition is known here; the replacement is a local file and has no place on
        // the instrument yet, hence the two -1 values.
        m_choice.file = SFileId(m_current, -1, -1);
        m_status->Enable();
        // The file is tested again on each update, so one deleted since it was chosen turns OK off
        // at the next update.
        const bool chosen = !m_choice.localFile->GetFullPath().empty() && m_choice.localFile->Exists();
        if (chosen)
            m_status->SetLabel(wxString::Format(wxT("Substitute with \"%s\"."), m_choice.localFile->GetName()));
        else
            m_status->SetLabel(wxT("No file selected."));
        m_ok->Enable(chosen && !IsConverting());
        // The status text changes length with the file name, so the row has to be laid out again.
        Layout();
        return;
    }

    const wxString chooseNew = wxT("Choose new ") + current.GetNoun() + wxT(":");
    if (m_chooseNew->GetLabel() != chooseNew)
        m_chooseNew->SetLabel(chooseNew);
    m_choice.existing = true;
    SFileId selected;
    if (m_list->GetSelectedItemData(&selected)) {
        m_choice.file = selected;
        m_ok->Enable();
    } else {
        // Clears the previous choice, so that GetChoice does not return a row that is no longer
        // selected.
        m_choice.file = SFileId(-1, -1, -1);
        m_ok->Disable();
    }
}

void CDlgReplace::SetStatusText(const wxString& text)
{
    if (m_status != nullptr)
        m_status->SetLabel(text);
}

// When enabling, OK is first switched on and then set by UpdateState according to the choice, so
// the end of a conversion does not leave it enabled without a file.
void CDlgReplace::EnableControls(bool enable)
{
    m_cancel->Enable(enable);
    m_ok->Enable(enable);
    if (m_browse != nullptr)
        m_browse->Enable(enable);
    if (enable)
        UpdateState();
}

// Accepts exactly one file. With none or with two, the choice becomes an empty pointer and not the
// first of them.
void CDlgReplace::OnFilesReady(const CLocalFileCollection& files)
{
    m_choice.localFile = files.GetCount() == 1 ? files.GetAt(0) : CLocalFilePtr();
    UpdateState();
}

void CDlgReplace::OnCancel(wxCommandEvent&)
{
    if (!IsConverting())
        EndModal(wxID_CANCEL);
}

// Ends with wxID_OK and not with the button's own id; ShowReplace accepts either and then reads
// GetChoice.
void CDlgReplace::OnOK(wxCommandEvent&)
{
    if (!IsConverting())
        EndModal(wxID_OK);
}

void CDlgReplace::OnBrowse(wxCommandEvent&)
{
    BrowseFiles(false);
}

// A close request during a conversion is vetoed, matching OnCancel, which ignores the button for
// the same time.
void CDlgReplace::OnClose(wxCloseEvent& event)
{
    if (IsConverting()) {
        event.Veto();
        return;
    }
    EndModal(wxID_CANCEL);
}

// Bound to both selecting and deselecting, so OK is also turned off when the row is given up. Skip
// lets other handlers of the list see the event.
void CDlgReplace::OnListSelection(wxListEvent& event)
{
    UpdateState();
    event.Skip();
}

// Activating a row counts as choosing it and pressing OK. UpdateState runs first so that m_choice
// holds the row and the OK button tells whether it can be accepted.
void CDlgReplace::OnListActivated(wxListEvent&)
{
    UpdateState();
    if (m_ok->IsEnabled())
        EndModal(wxID_OK);
}

void CDlgReplace::OnPartitionChoice(wxCommandEvent&)
{
    if (!m_choicesInUse)
        return;
    const int selection = m_partitionBox->GetSelection();
    // The box gives -1 when nothing is selected, so the index is checked before use. With choices
    // {3, 5}, position 1 makes partition 5 current.
    if (selection < 0 || size_t(selection) >= m_choices.size())
        return;
    m_current = m_choices[size_t(selection)];
    // The list is refilled before UpdateState, so the choice is read from the new partition's
    // files and not from the old rows.
    if (m_list != nullptr)
        m_list->ShowPartitionFiles(m_command, m_current);
    UpdateState();
}

} // namespace Kolm::FileManager::Feature
