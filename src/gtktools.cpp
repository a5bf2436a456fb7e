/*
 * Works on the GTK widgets behind the toolkit's windows to fit the toolbar, steer file choosers,
 * force drawing and layout, and cancel dialogs. The functions stand mostly alone, and several
 * return quietly when the widget is missing or of another kind. OpenChooserIn gets its folder from
 * ChooserStartFolder and leaves a signal handler that acts after it has returned. The one piece of
 * shared state is the flag that links LeaveGLDriverClosed, called before the toolkit starts, to
 * ForgetGLSetting, called after.
 */
#include "src/gtktools.h"

#include <cstdlib>

#include <gtk/gtk.h>

#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/utils.h>
#include <wx/toolbar.h>
#include <wx/window.h>

#include "framework/filemanager/view/statefades.h"

namespace GtkTools {

GtkToolbar* FindGtkToolbar(GtkWidget* widget)
{
    // Goes down through containers with a single child until it meets the toolbar. A widget that
    // is neither ends the search with null.
    while (widget && !GTK_IS_TOOLBAR(widget))
        widget = GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
    return widget ? GTK_TOOLBAR(widget) : nullptr;
}

void FitToolsToTheirLabels(wxToolBar* toolBar)
{
    GtkToolbar* bar = toolBar ? FindGtkToolbar(toolBar->GetHandle()) : nullptr;
    if (!bar)
        return;
    // The theme's room beside each label (in the button and in the label)
    // is trimmed too, so that the fourteen tools fit the window's width.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "button { padding-left: 2px; padding-right: 2px; }\n"
                                    "label { padding-left: 4px; padding-right: 4px; }\n",
                                    -1, nullptr);
    const gint count = gtk_toolbar_get_n_items(bar);
    for (gint i = 0; i < count; ++i) {
        GtkToolItem* item = gtk_toolbar_get_nth_item(bar, i);
        gtk_tool_item_set_homogeneous(item, FALSE);
        if (GtkWidget* button = gtk_bin_get_child(GTK_BIN(item)))
            Kolm::FileManager::View::AddStyleThroughout(button, GTK_STYLE_PROVIDER(css));
    }
    // Gives up only the reference made at creation; style contexts that took the provider hold
    // their own.
    g_object_unref(css);
    gtk_widget_queue_resize(GTK_WIDGET(bar));
}

wxString ChooserStartFolder(const wxString& folder)
{
    if (!folder.empty()) {
        wxFileName dir = wxFileName::DirName(folder);
        dir.MakeAbsolute();
        // Drops one folder at a time from the end: if only /data exists, /data/a/b becomes /data/a
        // and then /data. The count stops the loop at the root.
        while (!dir.DirExists() && dir.GetDirCount() > 0)
            dir.RemoveLastDir();
        if (dir.DirExists())
            return dir.GetPath();
    }
    return wxGetHomeDir();
}

void OpenChooserIn(wxDialog* chooser, const wxString& folder)
{
    GtkWidget* widget = chooser ? chooser->GetHandle() : nullptr;
    if (!widget || !GTK_IS_FILE_CHOOSER(widget))
        return;
    const wxString start = ChooserStartFolder(folder);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(widget), start.utf8_str());
    g_signal_connect_data(
        widget, "map", G_CALLBACK(+[](GtkWidget* shown, gpointer path) {
            GtkFileChooser* files = GTK_FILE_CHOOSER(shown);
            gchar* now = gtk_file_chooser_get_current_folder(files);
            // Sets the folder again only if the chooser has moved away from it. The path is a copy
            // owned by the signal connection and is freed along with it.
            if (!now || g_strcmp0(now, static_cast<const gchar*>(path)) != 0)
                gtk_file_chooser_set_current_folder(files, static_cast<const gchar*>(path));
            g_free(now);
        }),
        g_strdup(start.utf8_str()), +[](gpointer path, GClosure*) { g_free(path); }, G_CONNECT_AFTER);
}

void RedrawGaugeAfterLayout(wxGauge* gauge)
{
    g_signal_connect_after(
        gauge->GetHandle(), "size-allocate",
        G_CALLBACK(+[](GtkWidget* widget, GdkRectangle*, gpointer) { gtk_widget_queue_draw(widget); }), nullptr);
}

void DrawNow(wxWindow* window)
{
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    const wxSize size = window ? window->GetSize() : wxSize();
    if (!widget || !gtk_widget_get_mapped(widget) || size.x <= 0 || size.y <= 0)
        return;
    // Some controls have no drawing window of the toolkit's own; the widget's GDK window serves
    // instead.
    GdkWindow* drawing = window->GTKGetDrawingWindow();
    if (!drawing)
        drawing = gtk_widget_get_window(widget);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(drawing, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // Sent now, not at the loop's return, so it shows during the work after.
    gdk_display_flush(gtk_widget_get_display(widget));
}

void LayOutNow(wxWindow* window)
{
    GtkWidget* top = window && window->GetHandle() ? gtk_widget_get_toplevel(window->GetHandle()) : nullptr;
    if (top && GTK_IS_WINDOW(top) && gtk_widget_get_visible(top))
        gtk_container_check_resize(GTK_CONTAINER(top));
}

namespace {

const char* const kGLSetting = "GDK_GL";
bool glSettingIsOurs = false;

} // namespace

void LeaveGLDriverClosed()
{
    // A value the user has set is kept, and the flag stays false. It becomes true only when setenv
    // succeeded, so ForgetGLSetting removes nothing but our own setting.
    if (!std::getenv(kGLSetting))
        glSettingIsOurs = setenv(kGLSetting, "disable", 0) == 0;
}

void ForgetGLSetting()
{
    if (glSettingIsOurs)
        unsetenv(kGLSetting);
    glSettingIsOurs = false;
}

void CancelModal(wxDialog* dialog)
{
    GtkWidget* widget = dialog->GetHandle();
    if (widget && GTK_IS_DIALOG(widget))
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
    else if (dialog->IsModal())
        dialog->EndModal(wxID_CANCEL);
}

} // namespace GtkTools
