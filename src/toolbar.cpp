#include "src/toolbar.h"

#include <gtk/gtk.h>

#include "src/gtktools.h"

wxIMPLEMENT_DYNAMIC_CLASS(CToolBar, wxToolBar);

void CToolBar::SetFocus()
{
    // The toolbar's own widget takes no focus; GTK gives it to the first
    // tool that is in sight, or to the overflow menu's button.
    GtkToolbar* bar = GtkTools::FindGtkToolbar(GetHandle());
    if (bar && !gtk_container_get_focus_child(GTK_CONTAINER(bar)))
        gtk_widget_child_focus(GTK_WIDGET(bar), GTK_DIR_TAB_FORWARD);
}
