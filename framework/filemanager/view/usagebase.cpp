#include "framework/filemanager/view/usagebase.h"

#include <wx/dcclient.h>

namespace Kolm::FileManager::View {

wxIMPLEMENT_DYNAMIC_CLASS(CUsageBase, wxPanel);

wxBEGIN_EVENT_TABLE(CUsageBase, wxPanel) EVT_PAINT(CUsageBase::OnPaintEvent) wxEND_EVENT_TABLE()

    CUsageBase::CUsageBase(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style, wxT("panel"))
{
    // Every pixel is painted by OnPaint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // An indicator takes no input and draws no focus: Tab passes it by.
    m_container.DisableSelfFocus();
}

void CUsageBase::SetValues(double freePercent, double deletedPercent, double usedPercent)
{
    m_freePercent = freePercent;
    m_deletedPercent = deletedPercent;
    m_usedPercent = usedPercent;
    Refresh(false);
}

void CUsageBase::OnPaint(wxPaintEvent&)
{
    // A paint event must be answered with a paint context even when nothing
    // is drawn.
    wxPaintDC dc(this);
}

} // namespace Kolm::FileManager::View
