#pragma once

class wxWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkStyleProvider GtkStyleProvider;

namespace Kolm::FileManager::View {

// The theme fades a control from enabled to disabled and back over a fifth
// of a second, redrawing the window at every frame meanwhile. A page is
// disabled and enabled again for every step an instrument takes while it is
// read, so those fades would keep the window drawing through most of a
// connection (each frame of a large window costs milliseconds), and they
// flicker. The page's controls change state at once instead; the theme's
// colours for each state are kept.
//
// GUI thread only; controls added to the window later keep the fades.
void ChangeStatesWithoutFades(wxWindow* window);

// Gives a GTK widget and every widget inside it a style: a style provider
// reaches only the widget it is given, so the widgets inside a control (a
// choice's button and entry, a tool's label) get it one by one.
void AddStyleThroughout(GtkWidget* widget, GtkStyleProvider* style);

} // namespace Kolm::FileManager::View
