/*
 * Asks which one of a program's dependencies is to be relinked. The constructor looks the
 * program's file up through the command interface, lets the list show the file's links and words
 * the prompt from their number. Selection events then keep the OK button in step with the list,
 * and GetSelectedIndex gives the caller the chosen dependency.
 */
#include "framework/filemanager/featuredialog/dlgdepselect.h"

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/filelistsimple.h"
#include "framework/filemanager/view/listsimplestyle.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/widget/dpiscale.h"

namespace Kolm::FileManager::Feature {

namespace {} // namespace

CDlgDepSelect::CDlgDepSelect(wxWindow* parent, ICommandEx* command, const SFileId& program)
    : m_program(program), m_command(command)
{
    Create(parent, wxID_ANY, wxT("Relink"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER,
           wxT("dialog"));
    const int border = ScaleToDPI(10);
    const int width = ScaleToDPI(400);
    const Product::SPartition& programPartition = Product::PartitionDescriptor(program.partition);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_prompt = new wxStaticText(this, wxID_ANY, wxT("Select ") + programPartition.GetNoun() + wxT(" to relink:"));
    sizer->Add(m_prompt, 0, wxLEFT | wxRIGHT | wxTOP, border);

    m_list = new View::CFileListSimple(this, wxID_ANY, wxSize(width, width / 3), View::SListSimpleStyle(2),
                                       wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    sizer->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, border);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    // The standard ids let wxDialog handle both buttons itself, so there are no handlers for them
    // here.
    m_ok = new wxButton(this, wxID_OK, wxT("OK"));
    // Nothing is selected yet; OnSelection enables the button once the list reports a valid index.
    m_ok->Disable();
    buttons->Add(m_ok, 0, wxALL, border);
    m_cancel = new wxButton(this, wxID_CANCEL, wxT("Cancel"));
    buttons->Add(m_cancel, 0, wxALL, border);
    sizer->Add(buttons, 0, wxEXPAND);

    SetSizerAndFit(sizer);

    // The partition number is checked against the instrument's count before it is used. A null
    // record leaves the list empty, the general prompt in place and OK disabled.
    CPartition* record =
        m_command != nullptr && program.partition >= 0 && program.partition < m_command->GetPartitionCount()
        ? m_command->GetPartition(program.partition)
        : nullptr;
    Kolm::Protocol::FileTransfer::CFile* file = nullptr;
    // GetFile answers 0 on success, and the pointer is tested as well before the list uses it.
    if (record != nullptr && record->GetFile(program, &file) == 0 && file != nullptr) {
        m_list->ShowFileLinks(file, m_command, View::CFileListSimple::LinkDependencies);
        // The count comes from the list, so ShowFileLinks must have run first. It also picks the
        // noun: the singular for 1, the plural for 0 or 3.
        const int count = m_list->GetUserCount();
        m_prompt->SetLabel(wxString::Format(
            wxT("This %s uses %d %s. Select which one to relink."), programPartition.GetNoun(), count,
            count == 1 ? programPartition.GetDependencyNoun() : programPartition.GetDependencyNounPlural()));
    }

    // Bound after the list is filled, so events raised while filling do not reach OnSelection.
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &CDlgDepSelect::OnSelection, this);
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, &CDlgDepSelect::OnSelection, this);
    Bind(wxEVT_CLOSE_WINDOW, &CDlgDepSelect::OnClose, this);
    Raise();
    // The prompt may have changed after the sizer was fitted, so the controls are arranged once
    // more within the same window size.
    Layout();
}

int CDlgDepSelect::GetSelectedIndex() const
{
    // The rows leave out entries without a partition, so a row's position
    // is not its entry's index.
    return m_list->GetSelectedDependencyIndex();
}

void CDlgDepSelect::OnSelection(wxListEvent& event)
{
    // The list is asked again instead of reading the event, so one handler serves both selecting
    // and deselecting; a negative index means no choice.
    m_ok->Enable(GetSelectedIndex() >= 0);
    event.Skip();
}

void CDlgDepSelect::OnClose(wxCloseEvent&)
{
    // Ends the modal loop without a test, so the dialog has to be run with ShowModal.
    EndModal(wxID_CANCEL);
}

} // namespace Kolm::FileManager::Feature
