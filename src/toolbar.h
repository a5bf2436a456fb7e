#pragma once

#include <wx/toolbar.h>

// The layout's toolbar class. The toolkit keeps every toolbar out of the
// keyboard's Tab order; this one takes the focus like the other controls,
// on its first tool in sight, so that the tools and GTK's overflow menu at
// the toolbar's end (where the tools that do not fit the window go) can be
// reached without a mouse: the arrow keys move between them there and
// Return or Space opens the menu.
//
// GUI thread only.
class CToolBar : public wxToolBar
{
public:
    CToolBar() = default;

    bool AcceptsFocus() const override { return true; }
    void SetFocus() override;

private:
    wxDECLARE_DYNAMIC_CLASS(CToolBar);
};
