#pragma once

typedef struct _GtkToolbar GtkToolbar;
typedef struct _GtkWidget GtkWidget;
class wxDialog;
class wxGauge;
class wxString;
class wxToolBar;
class wxWindow;

// What the toolkit's GTK port does not reach and the window needs.
//
// GUI thread only.
namespace GtkTools {

// The GTK toolbar inside a widget: the toolkit wraps it in an event box of
// its own. Null when there is none.
GtkToolbar* FindGtkToolbar(GtkWidget* widget);

// GTK gives every tool narrower than a limit the width of the widest of
// them, so that short labels ("Info") take as much room as long ones
// ("Substitute") and the last tools of the window's toolbar fall into the
// overflow menu. Each tool is made as wide as its own image and label.
void FitToolsToTheirLabels(wxToolBar* toolBar);

// GTK lays a gauge's new fill out only at the next frame and relies on the
// redraw that the new value queued. The status bar paints the window at once
// whenever its text changes (so that a text shows before lengthy work), which
// during an operation falls between the two: that paint draws the old fill
// and uses up the redraw, and the layout that follows moves the fill without
// drawing it. The gauge is drawn again after each of its layouts.
void RedrawGaugeAfterLayout(wxGauge* gauge);

// Draws now what is waiting to be drawn in the window and its children, as
// the toolkit's Update does, but without its wait for the display server
// to have handled every request sent before: drawing goes out in order on
// the one connection, so the wait bought nothing and cost a round trip.
void DrawNow(wxWindow* window);

// Lays out now the shown top-level window that holds this window, instead of
// at GTK's next frame. For a change whose new parts GTK cannot draw before
// they have a place: a paint that comes first (the status bar's, above)
// draws them without one, which GTK warns of.
void LayOutNow(wxWindow* window);

// The folder a file or folder chooser opens in: the one given when it
// exists, else the nearest folder above it that does, else the home folder.
// GTK shows a folder it cannot open as its "Recent" view, where a typed path
// does not lead anywhere.
wxString ChooserStartFolder(const wxString& folder);
// Makes a GTK file or folder chooser list that folder when it appears:
// set on the chooser itself and again once it is on screen, where GTK would
// otherwise apply its own start-up view.
void OpenChooserIn(wxDialog* chooser, const wxString& folder);

// At start GTK opens the display's GL driver only to pick visuals that GL
// drawing could use. The window draws nothing with GL, and the driver (with
// the code generator it loads) is about half of an idle window's memory, so
// it is left closed unless the user's environment says otherwise. Called
// just before the toolkit starts; ForgetGLSetting, once it has, takes the
// setting back so that programs started from the window do not inherit it.
void LeaveGLDriverClosed();
void ForgetGLSetting();

// Ends a dialog that is shown modally as if the user had cancelled it. A
// message box is GTK's own dialog running its own loop, which the toolkit's
// EndModal does not reach: it is given GTK's cancel response instead.
void CancelModal(wxDialog* dialog);

} // namespace GtkTools
