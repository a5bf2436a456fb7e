#pragma once

#include "framework/filemanager/view/usagebase.h"

namespace Kolm::FileManager::View {

// The usage indicator of the compact layout: a pie whose free slice starts
// at twelve o'clock and runs to the left, the used slice grey.
class CUsageCircle : public CUsageBase
{
public:
    CUsageCircle(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
        : CUsageBase(parent, id, pos, size, style)
    {}

protected:
    void OnPaint(wxPaintEvent& event) override;
};

} // namespace Kolm::FileManager::View
