#pragma once

#include <wx/panel.h>

namespace Kolm::FileManager::View {

// The usage indicator of a partition page: three shares (0 to 100) that the
// derived classes draw. Deleted space is drawn as free space.
class CUsageBase : public wxPanel
{
public:
    CUsageBase() = default;
    CUsageBase(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // Stores the shares and repaints the whole indicator.
    void SetValues(double freePercent, double deletedPercent, double usedPercent);

    double GetFreePercent() const { return m_freePercent; }
    double GetUsedPercent() const { return m_usedPercent; }

protected:
    virtual void OnPaint(wxPaintEvent& event);

    double m_freePercent = 0.0;
    double m_deletedPercent = 0.0;
    double m_usedPercent = 0.0;

private:
    void OnPaintEvent(wxPaintEvent& event) { OnPaint(event); }

    wxDECLARE_DYNAMIC_CLASS(CUsageBase);
    wxDECLARE_EVENT_TABLE();
};

} // namespace Kolm::FileManager::View
