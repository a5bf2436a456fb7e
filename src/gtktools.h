#pragma once

class wxToolBar;

// What the toolkit's GTK port does not reach and the window needs.
//
// GUI thread only.
namespace GtkTools {

// GTK gives every tool narrower than a limit the width of the widest of
// them, so that short labels ("Info") take as much room as long ones
// ("Substitute") and the last tools of the window's toolbar fall into the
// overflow menu. Each tool is made as wide as its own image and label.
void FitToolsToTheirLabels(wxToolBar* toolBar);

} // namespace GtkTools
