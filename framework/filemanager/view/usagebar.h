#pragma once

#include "framework/filemanager/view/usagebase.h"

namespace Kolm::FileManager::View {

// The usage indicator of the wide layout: a horizontal bar, used part red
// from the left, free part green.
class CUsageBar : public CUsageBase
{
public:
    CUsageBar(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
        : CUsageBase(parent, id, pos, size, style)
    {}

protected:
    void OnPaint(wxPaintEvent& event) override;
};

} // namespace Kolm::FileManager::View
