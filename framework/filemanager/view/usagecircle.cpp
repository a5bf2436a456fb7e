#include "framework/filemanager/view/usagecircle.h"

#include <cmath>
#include <memory>

#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include "framework/filemanager/view/usage.h"

namespace Kolm::FileManager::View {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Radians(double degrees)
{
    return degrees * kPi / 180.0;
}

// A pie slice from `from` to `to` degrees, counter-clockwise with 0 at three
// o'clock, as the toolkit's device contexts measure angles.
void Pie(wxGraphicsContext& gc, double cx, double cy, double r, double from, double to)
{
    wxGraphicsPath path = gc.CreatePath();
    path.MoveToPoint(cx, cy);
    // Screen y grows downwards: counter-clockwise on screen is a negative angle.
    path.AddArc(cx, cy, r, Radians(-from), Radians(-to), false);
    path.CloseSubpath();
    gc.DrawPath(path);
}

} // namespace

void CUsageCircle::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    const int w = size.x, h = size.y;
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc || w <= 0 || h <= 0)
        return;
    // The corners stay the page's own ground, light or dark as the theme
    // has it; the free share takes the colour of the theme's lists.
    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    const wxColour ring(204, 204, 204);

    const double cx = w / 2, cy = h / 2, r = w / 2 - 1;
    gc->SetPen(wxPen(ring, 1));
    gc->SetBrush(wxBrush(wxColour(192, 192, 192)));
    gc->DrawEllipse(cx - r, cy - r, 2 * r, 2 * r);

    if (m_freePercent == 0.0 && m_deletedPercent == 0.0 && m_usedPercent == 0.0)
        return;
    const double freeAngle = GetUsageCircleFreeAngle(m_freePercent, m_deletedPercent, m_usedPercent);
    const double pieRadius = (w - 2) / 2.0;
    const double pieCentre = 1 + pieRadius;
    gc->SetPen(wxPen(ring));
    if (freeAngle > 0.0) {
        gc->SetBrush(wxBrush(background));
        if (freeAngle >= 360.0)
            gc->DrawEllipse(1, 1, w - 2, w - 2);
        else
            Pie(*gc, pieCentre, pieCentre, pieRadius, 90.0, 90.0 + freeAngle);
    }
    if (freeAngle < 360.0) {
        gc->SetBrush(wxBrush(ring));
        if (freeAngle <= 0.0)
            gc->DrawEllipse(1, 1, w - 2, w - 2);
        else
            Pie(*gc, pieCentre, pieCentre, pieRadius, 90.0 + freeAngle, 450.0);
    }
}

} // namespace Kolm::FileManager::View
