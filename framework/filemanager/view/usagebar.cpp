/*
 * Paints the bar from the shares held by the base class. GetUsageBarParts turns them into pixel
 * positions, and the layers go on in order: background, used part, free part, dividing line,
 * frame.
 */
#include "framework/filemanager/view/usagebar.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include "framework/filemanager/view/usage.h"

namespace Kolm::FileManager::View {

void CUsageBar::OnPaint(wxPaintEvent&)
{
    // Created before the size check, because a paint event needs its paint context even when there
    // is nothing to draw.
    wxPaintDC window(this);
    const wxSize size = GetClientSize();
    const int w = size.x, h = size.y;
    if (w <= 0 || h <= 0)
        return;
    // Drawn off-screen and copied in one step, so the bar never flickers.
    wxBitmap bitmap(w, h);
    wxMemoryDC dc(bitmap);
    const wxColour background = GetBackgroundColour();
    // The pen matches the brush, since DrawRectangle also draws an outline with the current pen.
    dc.SetPen(wxPen(background));
    dc.SetBrush(wxBrush(background));
    dc.DrawRectangle(0, 0, w, h);

    const SUsageBarParts parts = GetUsageBarParts(m_freePercent, m_deletedPercent, m_usedPercent, w);
    if (parts.usedWidth >= 1) {
        const wxColour used(224, 116, 116);
        dc.SetPen(wxPen(used));
        dc.SetBrush(wxBrush(used));
        dc.DrawRectangle(0, 0, parts.usedWidth, h);
    }
    if (parts.drawFree) {
        const wxColour free(116, 224, 116);
        dc.SetPen(wxPen(free));
        dc.SetBrush(wxBrush(free));
        dc.DrawRectangle(parts.freeStart, 0, w - parts.freeStart, h);
        dc.SetPen(*wxBLACK_PEN);
        dc.DrawLine(parts.freeStart, 0, parts.freeStart, h);
    }
    // The frame comes last so that the coloured parts cannot cover it.
    dc.SetPen(wxPen(wxColour(30, 30, 30)));
    dc.DrawLine(0, 0, w, 0);
    dc.DrawLine(0, h - 1, w, h - 1);
    dc.DrawLine(0, 0, 0, h - 1);
    dc.DrawLine(w - 1, 0, w - 1, h - 1);
    // The bitmap must be released from the memory context before it is drawn through another one.
    dc.SelectObject(wxNullBitmap);
    window.DrawBitmap(bitmap, 0, 0);
}

} // namespace Kolm::FileManager::View
