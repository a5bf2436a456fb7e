#pragma once

#include <functional>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

class wxChoice;
class wxDialog;
class wxGauge;
class wxToolBar;
class wxWindow;

// What a user sees of GTK's own widgets, where the toolkit does not tell.
namespace GtkProbe {

struct SToolPlace
{
    bool shown = false; // false: the tool sits in the overflow menu
    wxRect rect;        // in the toolbar's coordinates
};
// Every tool of the toolbar, separators included, in toolbar order.
std::vector<SToolPlace> ToolPlaces(wxToolBar* toolBar);
// The size GTK gave the toolbar's visible area.
wxSize ToolbarArea(wxToolBar* toolBar);
// The labels of the tools a user cannot see whole: in the overflow menu, or
// placed beyond the toolbar's visible area; "?" when GTK's tools and the
// toolbar's do not match.
std::vector<wxString> ToolsOutOfSight(wxToolBar* toolBar);

// GTK's overflow menu of a toolbar: the arrow button at the toolbar's end
// that opens it, and the menu while it is open.
struct SOverflow
{
    bool shown = false;   // the arrow button is drawn (some tool is in the menu)
    bool focused = false; // the arrow button has the keyboard focus
    wxRect button;        // the arrow button, in screen coordinates
};
SOverflow OverflowButton(wxToolBar* toolBar);
struct SMenuEntry
{
    wxString label;
    wxRect rect; // in screen coordinates
};
// The entries of the toolbar's overflow menu while it is open on the
// screen; empty while it is closed.
std::vector<SMenuEntry> OverflowMenu(wxToolBar* toolBar);

// Whether GTK's keyboard focus is on the window's widget or on a widget
// inside it (a choice takes it on a button of its own).
bool HasFocusWithin(wxWindow* window);
// The type of the widget that has GTK's keyboard focus in the window's
// top-level window ("" when none), for messages.
wxString FocusedWidgetType(wxWindow* window);

// The folder a shown file or folder chooser lists; empty while it shows no
// folder (GTK's "Recent" view).
wxString ChooserFolder(wxDialog* chooser);

// How many pixels wider the selected entry of a shown choice is than the
// room GTK gave the cell that draws it (GTK cuts it off with "..." when
// positive), the text measured as Pango lays it out in the cell's own
// font; INT_MIN when the choice shows no cell.
int ChoiceEntryOverflow(wxChoice* choice);

// The part of a shown gauge's width that the screen shows filled, from 0.0
// to 1.0, read back from the screen's pixels: the coloured pixels of the
// fill against the grey of the trough.
double DrawnGaugeFraction(wxGauge* gauge);

// What the screen shows of a window, in the screen's own pixels (twice the
// window's size in each direction on a screen of double scale); not Ok when
// the screen could not be read.
wxImage ScreenPixels(wxWindow* window);

// Runs one main-loop turn at a time, each dispatching only the ready sources
// of the highest priority, until done() holds or timeoutMs passed. A user's
// click is dispatched in a turn of its own, before the idle turn that handles
// the program's queued events: done() sees the window as the click left it.
bool DispatchUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace GtkProbe
