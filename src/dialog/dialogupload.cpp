/*
 * Lets the user choose what to take from the instrument, either the files already selected or one
 * whole bank, and keeps the Upload button in step with whether that choice holds anything. The
 * constructor builds the window with Upload disabled. SetSource has to follow before the dialog
 * runs, since it stores the record and the selection that the later steps read. Changes of choice
 * go through SourceChanged, and after ResultUpload the methods GetFiles and GetBank tell the
 * outcome.
 */
#include "src/dialog/dialogupload.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "framework/application/layout.h"
#include "framework/art/artcache.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/widget/statictext.h"

using Kolm::FileManager::CPartition;
using Kolm::Layout::Find;

namespace {

const char* Plural(size_t n)
{
    return n == 1 ? "" : "s";
}

} // namespace

CDialogUpload::CDialogUpload(wxWindow* parent, int mode, int partition, const wxString& noun,
                             const wxString& dependencyNouns, const wxString& targetName, bool filesHaveDependencies)
    : m_mode(mode), m_partition(partition), m_noun(noun), m_dependencyNouns(dependencyNouns), m_targetName(targetName)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    // CreateControls takes the parent from GetParent, so it has to be set first.
    SetParent(parent);
    CreateControls(filesHaveDependencies);
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    SetTitle(targetName + " Upload");
}

void CDialogUpload::CreateControls(bool filesHaveDependencies)
{
    Kolm::Layout::LoadDialog(this, GetParent(), "ID_DIALOG_BUNDLE_UPLOAD");
    m_selectionChoice = Find<wxRadioButton>(this, "ID_RADIOBUTTON_SELECTION");
    m_bankChoice = Find<wxRadioButton>(this, "ID_RADIOBUTTON_BANK");
    m_banks = Find<wxComboBox>(this, "ID_COMBOBOX_SOURCE");
    m_title = Find<wxStaticText>(this, "ID_TEXT_TITLE");
    m_title->SetLabel(m_targetName + " Upload");
    Kolm::Widget::SetBold(m_title, true);

    m_header = Find<wxStaticText>(this, "ID_TEXT_HEADER");
    m_icon = Find<wxStaticBitmap>(this, "ID_STATIC_BITMAP");
    // Stays 1 in mode 0, and in the other modes when there is no current product, the partition
    // index is negative or the product has no such partition.
    int icon = 1;
    if (m_mode != 0) {
        m_header->SetLabel("This will upload one or more " + m_noun +
                           "s from the instrument.\n\nIf source is set to Bank, the " + m_noun +
                           "s will be put in a folder with the same name as the source bank.");
        Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
        // The sign is tested before the cast, which would turn -1 into a huge unsigned index.
        Kolm::Product::SPartition* descriptor =
            product && m_partition >= 0 ? product->GetPartitionByIndex(static_cast<unsigned>(m_partition)) : nullptr;
        if (descriptor)
            icon = descriptor->GetIconIndex();
    } else if (filesHaveDependencies) {
        m_header->SetLabel("This will upload one or more " + m_noun + "s and their used " + m_dependencyNouns +
                           " to a " + m_targetName + ".");
    } else {
        m_header->SetLabel("This will upload one or more " + m_noun + "s to a " + m_targetName + ".");
    }
    if (Kolm::Art::CArtCache* art = Kolm::Art::GetArtCache()) {
        const wxBitmap& bitmap = art->GetBitmap48(icon);
        if (bitmap.IsOk())
            m_icon->SetBitmap(bitmap);
    }

    m_upload = Find<wxButton>(this, "ID_BUTTON_UPLOAD");
    m_upload->Enable(false);
    wxButton* cancel = Find<wxButton>(this, "ID_BUTTON_CANCEL");
    // The button has its id from the layout, so the dialog must be told which button Escape stands
    // for.
    SetEscapeId(cancel->GetId());

    Bind(wxEVT_CLOSE_WINDOW, &CDialogUpload::OnClose, this);
    Bind(wxEVT_SHOW, &CDialogUpload::OnShow, this);
    Bind(wxEVT_BUTTON, &CDialogUpload::OnUpload, this, m_upload->GetId());
    Bind(wxEVT_BUTTON, &CDialogUpload::OnCancel, this, cancel->GetId());
    Bind(wxEVT_COMBOBOX, &CDialogUpload::OnSourceChanged, this, m_banks->GetId());
    // Both buttons are bound because only the one being switched on reports the change.
    Bind(wxEVT_RADIOBUTTON, &CDialogUpload::OnSourceChanged, this, m_selectionChoice->GetId());
    Bind(wxEVT_RADIOBUTTON, &CDialogUpload::OnSourceChanged, this, m_bankChoice->GetId());

    // The layout has to run first: Wrap breaks the text at the width the header was given here.
    Layout();
    m_header->Wrap(m_header->GetSize().x);
}

// Turns a position in the bank list into the instrument's bank number. Without a current product,
// or when it has no partition of the record's name, the two are taken as equal.
int CDialogUpload::MapBank(int shownIndex) const
{
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    Kolm::Product::SPartition* descriptor = product ? product->GetPartitionByName(m_record.GetName()) : nullptr;
    return descriptor ? descriptor->MapBank(shownIndex) : shownIndex;
}

// Appends to out and leaves what it already holds, so a caller wanting only this bank passes an
// empty vector.
void CDialogUpload::CollectBankFiles(const CPartition& record, int bank, std::vector<SFileId>& out)
{
    for (const auto& entry : record.GetFileMap()) {
        if (bank == -2 || entry.second->GetBank() == bank)
            out.push_back(entry.first);
    }
}

// Counts through the same mapping and filter as GetFiles, so the number shown is the number
// uploaded.
size_t CDialogUpload::CountBankFiles(int shownIndex) const
{
    std::vector<SFileId> files;
    CollectBankFiles(m_record, MapBank(shownIndex), files);
    return files.size();
}

void CDialogUpload::SetSource(const CPartition& record, const std::vector<SFileId>& selection, int bank)
{
    m_selection = selection;
    // Must be stored before the loop: MapBank and CountBankFiles read the member, not the
    // argument.
    m_record = record;
    const int bankCount = m_record.GetInfo().bankCount;
    m_banks->Clear();
    for (int i = 0; i < bankCount; ++i) {
        const int mapped = MapBank(i);
        const size_t n = CountBankFiles(i);
        // A mapped number outside the slot range never indexes the bank array; such an entry shows
        // only its file count.
        const wxString label = mapped >= 0 && mapped < Kolm::Protocol::FileTransfer::kBankSlotCount
            ? m_record.GetInfo().banks[mapped].GetLabel()
            : wxString();
        m_banks->Append(wxString::Format("%s (%d %s%s)", label, static_cast<int>(n), m_noun, Plural(n)));
    }
    // The page reports an instrument bank; the list shows its own order.
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    Kolm::Product::SPartition* descriptor = product ? product->GetPartitionByName(m_record.GetName()) : nullptr;
    // If the product puts instrument bank 3 at list position 1, the second entry is chosen. A
    // negative bank, or a position outside the list, falls back to entry 0.
    int shown = bank >= 0 ? (descriptor ? descriptor->UnmapBank(bank) : bank) : 0;
    if (shown < 0 || shown >= bankCount)
        shown = 0;
    if (bankCount > 0)
        m_banks->SetSelection(shown);

    const size_t n = m_selection.size();
    m_selectionChoice->SetLabel(
        wxString::Format("Selection (%lu %s%s)", static_cast<unsigned long>(n), m_noun, Plural(n)));
    // Setting the radio buttons from code sends no event, hence the direct call of SourceChanged
    // at the end.
    if (n > 0) {
        m_selectionChoice->Enable(true);
        m_selectionChoice->SetValue(true);
    } else {
        m_selectionChoice->Enable(false);
        m_bankChoice->SetValue(true);
    }
    FitEntries();
    SourceChanged();
}

void CDialogUpload::FitEntries()
{
    // The layout gives the bank list a width for short entries; the texts
    // are known only once the source is set, and GTK measures the list
    // fully only once it is shown. The box grows to show each entry whole.
    m_banks->InvalidateBestSize();
    // The larger of the two widths wins, so the list never shrinks: with a minimum of 150, a best
    // width of 210 gives 210, and a later best width of 120 keeps it.
    m_banks->SetMinSize(wxSize(std::max(m_banks->GetMinSize().x, m_banks->GetBestSize().x), -1));
    m_selectionChoice->InvalidateBestSize();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
}

void CDialogUpload::OnShow(wxShowEvent& event)
{
    event.Skip();
    if (event.IsShown())
        FitEntries();
}

void CDialogUpload::OnSourceChanged(wxCommandEvent&)
{
    SourceChanged();
}

// With the bank choice on but no entry selected, as in a partition without banks, the count is 0
// and Upload stays disabled.
void CDialogUpload::SourceChanged()
{
    const bool bank = m_bankChoice->GetValue();
    m_banks->Enable(bank);
    size_t n = m_selection.size();
    if (bank)
        n = m_banks->GetSelection() >= 0 ? CountBankFiles(m_banks->GetSelection()) : 0;
    m_upload->Enable(n > 0);
}

// Reads the controls as they stand, so it must be called while the dialog still exists. The files
// are appended to out.
void CDialogUpload::GetFiles(std::vector<SFileId>& out) const
{
    if (m_bankChoice->GetValue()) {
        const int entry = m_banks->GetSelection();
        if (entry >= 0 && entry < m_record.GetInfo().bankCount)
            CollectBankFiles(m_record, MapBank(entry), out);
        return;
    }
    out.insert(out.end(), m_selection.begin(), m_selection.end());
}

// Gives the instrument's bank number, not the list position; -1 means that the selection was
// chosen.
int CDialogUpload::GetBank() const
{
    if (m_bankChoice->GetValue())
        return MapBank(m_banks->GetSelection());
    return -1;
}

// Does nothing unless the dialog is running modally, as EndModal is only valid then.
void CDialogUpload::CancelForDisconnect()
{
    if (IsModal())
        EndModal(ResultCancel);
}

// Only ends the modal loop. The result is 0 here, not wxID_OK, so callers have to compare with
// EResult.
void CDialogUpload::OnUpload(wxCommandEvent&)
{
    EndModal(ResultUpload);
}

void CDialogUpload::OnCancel(wxCommandEvent&)
{
    EndModal(ResultCancel);
}

void CDialogUpload::OnClose(wxCloseEvent&)
{
    EndModal(ResultCancel);
}
