/*
 * Turns CSS transitions off for a window by adding one shared style provider to its GTK widget
 * and, recursively, to the widgets inside.
 */
#include "framework/filemanager/view/statefades.h"

#include <gtk/gtk.h>

#include <wx/window.h>

namespace Kolm::FileManager::View {

void AddStyleThroughout(GtkWidget* widget, GtkStyleProvider* style)
{
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), style,
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Unlike gtk_container_foreach, forall also visits a container's internal children.
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) { AddStyleThroughout(child, GTK_STYLE_PROVIDER(data)); }, style);
}

void ChangeStatesWithoutFades(wxWindow* window)
{
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    if (!widget)
        return;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "* { transition: none; }", -1, nullptr);
    AddStyleThroughout(widget, GTK_STYLE_PROVIDER(css));
    // Each style context holds its own reference, so the creating one can go.
    g_object_unref(css);
}

} // namespace Kolm::FileManager::View
