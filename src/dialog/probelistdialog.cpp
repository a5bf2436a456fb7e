/*
 * Shows the attached instruments in a one-column list and reports the user's pick to the callback.
 * The owner fills it with ClearDevices and AddDevice; row n of the list belongs to entry n of
 * m_rows, and all lookups rest on that match. OK and activating a row both require exactly one
 * selected compatible row, then close the list and pass on its slot. Cancel reports that the
 * dialog was closed, while HideList closes it without a report.
 */
#include "src/dialog/probelistdialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>

namespace Kolm::ProtocolManager {

CProbeListDialog::CProbeListDialog(wxWindow* parent, IProbeDialog* callback, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_callback(callback)
{
    wxBoxSizer* main = new wxBoxSizer(wxVERTICAL);
    m_list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(300, -1), wxLC_REPORT | wxLC_SINGLE_SEL,
                            wxDefaultValidator, "listCtrl");
    main->Add(m_list, 1, wxEXPAND, 0);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer(1);
    m_ok = new wxButton(this, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    m_ok->Enable(false);
    buttons->Add(m_ok, 0, wxALL, 5);
    wxButton* cancel =
        new wxButton(this, wxID_CANCEL, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    buttons->Add(cancel, 0, wxALL, 5);
    main->Add(buttons, 0, wxEXPAND | wxALL, 5);
    SetSizerAndFit(main);

    Bind(wxEVT_BUTTON, &CProbeListDialog::OnOK, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CProbeListDialog::OnCancel, this, wxID_CANCEL);
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CProbeListDialog::OnActivated, this);
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &CProbeListDialog::OnSelectionChanged, this);
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, &CProbeListDialog::OnSelectionChanged, this);
    Bind(wxEVT_SIZE, &CProbeListDialog::OnSize, this);
    // Comes last because it needs the list, the OK button and the fitted size; it also adds the
    // column.
    ClearDevices();
}

CProbeListDialog::~CProbeListDialog() = default;

// The width follows the list's client area, so it has to be set again after each change of size:
// 300 gives a column of 295.
void CProbeListDialog::FitColumn()
{
    if (m_list->GetColumnCount() > 0)
        m_list->SetColumnWidth(0, m_list->GetClientSize().x - 5);
}

void CProbeListDialog::ClearDevices()
{
    m_rows.clear();
    // ClearAll drops the columns along with the rows, which is why the column is inserted again.
    m_list->ClearAll();
    m_list->InsertColumn(0, "Device", wxLIST_FORMAT_LEFT);
    FitColumn();
    m_ok->Enable(false);
}

void CProbeListDialog::AddDevice(const SProbeListItem& item)
{
    // Stored before the row is inserted and selected: selecting can trigger OnSelectionChanged,
    // which looks the row up in m_rows.
    m_rows.push_back(item);
    const long row = m_list->InsertItem(m_list->GetItemCount(), item.text);
    if (item.selected) {
        wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        bold.MakeBold();
        m_list->SetItemFont(row, bold);
        m_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    // Grey is only a look. Such a row can still be selected, and the count below is what keeps OK
    // disabled for it.
    if (!item.compatible)
        m_list->SetItemTextColour(row, wxColour(192, 192, 192));
    m_ok->Enable(CountSelectedCompatible() == 1);
    FitRows();
}

void CProbeListDialog::FitRows()
{
    // Why an instrument cannot be chosen stands at the end of its row: the
    // window grows (within the screen) until every row can be read in full.
    const int kRowPadding = 24; // the list's own margins around a row's text
    int widest = 0;
    for (long row = 0; row < m_list->GetItemCount(); ++row) {
        int width = 0;
        // Rows set in bold are wider and are measured in their own font; a row without one is
        // measured in the list's font.
        const wxFont font = m_list->GetItemFont(row);
        m_list->GetTextExtent(m_list->GetItemText(row), &width, nullptr, nullptr, nullptr,
                              font.IsOk() ? &font : nullptr);
        widest = std::max(widest, width + kRowPadding);
    }
    // With a widest row of 420 and a client width of 300, 125 are missing and the window grows by
    // that much. A result of 0 or less leaves it alone, so it never shrinks here.
    const int missing = widest - (m_list->GetClientSize().x - 5);
    if (missing <= 0)
        return;
    const wxRect screen = wxDisplay(this).GetClientArea();
    SetSize(std::min(GetSize().x + missing, screen.width), GetSize().y);
    Layout();
    FitColumn();
}

// Also gives -1 when more than one compatible row is selected, so an ambiguous choice is never
// guessed at.
int CProbeListDialog::SelectedCompatibleRow() const
{
    int found = -1;
    long row = -1;
    while ((row = m_list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1) {
        if (row < static_cast<long>(m_rows.size()) && m_rows[row].compatible) {
            if (found != -1)
                return -1;
            found = static_cast<int>(row);
        }
    }
    return found;
}

int CProbeListDialog::CountSelectedCompatible() const
{
    int count = 0;
    long row = -1;
    while ((row = m_list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1) {
        if (row < static_cast<long>(m_rows.size()) && m_rows[row].compatible)
            ++count;
    }
    return count;
}

// EndModal is valid only in a modal run; a list shown without one is just hidden.
void CProbeListDialog::EndList(int result)
{
    if (IsModal())
        EndModal(result);
    else
        Hide();
}

void CProbeListDialog::HideList()
{
    EndList(wxID_CANCEL);
}

void CProbeListDialog::OnOK(wxCommandEvent&)
{
    const int row = SelectedCompatibleRow();
    if (row < 0)
        return;
    // Copied out before the list closes. The callback comes last, so the handler reads no member
    // after it.
    const int32_t slot = m_rows[row].slot;
    EndList(wxID_OK);
    m_callback->OnDeviceChosen(slot);
}

void CProbeListDialog::OnCancel(wxCommandEvent&)
{
    EndList(wxID_CANCEL);
    m_callback->OnDialogClosed();
}

void CProbeListDialog::OnActivated(wxListEvent&)
{
    // Activating a grey row gives a count of 0 and does nothing. Past this test
    // SelectedCompatibleRow cannot return -1.
    if (CountSelectedCompatible() != 1)
        return;
    const int32_t slot = m_rows[SelectedCompatibleRow()].slot;
    EndList(wxID_OK);
    m_callback->OnDeviceChosen(slot);
}

void CProbeListDialog::OnSelectionChanged(wxListEvent& event)
{
    m_ok->Enable(CountSelectedCompatible() == 1);
    event.Skip();
}

void CProbeListDialog::OnSize(wxSizeEvent& event)
{
    // The layout gives the list its new size first, and the column width is then taken from that.
    Layout();
    FitColumn();
    event.Skip();
}

} // namespace Kolm::ProtocolManager
