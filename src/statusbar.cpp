#include "src/statusbar.h"

#include "src/gtktools.h"

wxIMPLEMENT_DYNAMIC_CLASS(CStatusBar, wxStatusBar);

void CStatusBar::DoUpdateStatusText(int number)
{
    // The whole field: an ellipsized text changes beyond its own extent.
    wxRect rect;
    if (!GetFieldRect(number, rect))
        return;
    RefreshRect(rect);
    GtkTools::DrawNow(this);
}
