/*
 * Shows the current selection as a summary line above a column of file panels. ShowSelection does
 * the work: it writes the summary, looks up each id through the command interface, fills panels
 * from the front of m_panels, and hides those left over. SetCommandEx and SetPartitionViewInfo
 * only store what the next ShowSelection uses, so they come before it.
 */
#include "framework/filemanager/view/inspector.h"

#include <wx/sizer.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/partitioniconcache.h"
#include "framework/filemanager/view/pnlinfo.h"
#include "framework/widget/dpiscale.h"
#include "framework/widget/statictext.h"

namespace Kolm::FileManager::View {

namespace {

wxString NothingSelected(const SPartitionViewInfo& viewInfo)
{
    return wxT("No ") + viewInfo.noun + wxT(" selected.");
}

} // namespace

int CInspector::GetGap()
{
    static const int gap = ScaleToDPI(5);
    return gap;
}

CInspector::CInspector(wxWindow* parent, wxWindowID id)
    : wxScrolledWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxVSCROLL, wxT("panel"))
{
    // Only the link lists of its file panels take the focus; the panel
    // itself draws none, so Tab passes it by while it shows no file.
    m_container.DisableSelfFocus();
    const int gap = GetGap();
    m_summary = new Widget::CStaticText(this, wxID_ANY, NothingSelected(m_viewInfo));
    m_panelBox = new wxBoxSizer(wxVERTICAL);
    auto* main = new wxBoxSizer(wxVERTICAL);
    main->Add(m_summary, 0, wxEXPAND | wxALL, gap);
    main->Add(m_panelBox, 0, wxEXPAND, 0);
    // Takes up the spare height below the panels, so that the content stays at the top.
    main->AddStretchSpacer(1);
    // Scrolls vertically in steps of 20 pixels; the range of 50 steps holds until FitInside
    // derives one from the sizer.
    SetScrollbars(0, 20, 0, 50);
    EnableScrolling(false, true);
    SetSizer(main);
}

// Panels already on screen keep their content until ShowSelection runs again.
void CInspector::SetPartitionViewInfo(const SPartitionViewInfo& viewInfo)
{
    PartitionIconCache::Clear();
    m_viewInfo = viewInfo;
}

wxString CInspector::GetSummaryText() const
{
    return m_summary->GetLabel();
}

// Freeze and Thaw must stay paired, so a failed lookup leaves the loop with break and not the
// method with return.
void CInspector::ShowSelection(const std::vector<SFileId>& ids)
{
    Freeze();
    const size_t n = ids.size();
    // With the noun "file", 1 id gives "1 file selected:", 2 give "2 files selected:" and 12 give
    // "Showing 10 out of 12 selected files:".
    if (n == 0)
        m_summary->SetLabel(NothingSelected(m_viewInfo));
    else if (n <= kMaxPanels)
        m_summary->SetLabel(wxString::Format(wxT("%lu %s%s selected:"), static_cast<unsigned long>(n), m_viewInfo.noun,
                                             n < 2 ? wxT("") : wxT("s")));
    else
        m_summary->SetLabel(wxString::Format(wxT("Showing %d out of %lu selected %s%s:"), int(kMaxPanels),
                                             static_cast<unsigned long>(n), m_viewInfo.noun, wxT("s")));

    size_t shown = 0;
    for (const SFileId& id : ids) {
        if (shown >= kMaxPanels)
            break;
        // The records are looked up afresh: the file manager replaces them
        // whenever it re-reads a partition.
        CPartition* record = m_commandEx != nullptr ? m_commandEx->GetPartition(id.partition) : nullptr;
        CPartition::CFile* file = nullptr;
        if (record == nullptr || record->GetFile(id, &file) != 0 || file == nullptr)
            break;
        // `shown` is both the number of panels filled and the index of the next one. A panel is
        // made only when it equals m_panels.size(), so push_back puts the new panel at exactly
        // that index.
        if (shown < m_panels.size()) {
            CPnlInfo* panel = m_panels[shown];
            panel->SetIconPartition(file->GetPartition());
            panel->SetName(file->GetName());
            panel->Update(file, m_commandEx, m_viewInfo);
            panel->Show();
        } else {
            auto* panel = new CPnlInfo(this, wxID_ANY, file, m_commandEx, m_viewInfo);
            m_panels.push_back(panel);
            m_panelBox->Add(panel, 0, wxEXPAND | wxALL, GetGap());
        }
        ++shown;
    }
    // After three panels were made, a selection of one file hides those at index 1 and 2; the
    // sizer gives hidden panels no room.
    for (size_t i = shown; i < m_panels.size(); ++i)
        m_panels[i]->Hide();

    Layout();
    FitInside();
    Thaw();
}

} // namespace Kolm::FileManager::View
