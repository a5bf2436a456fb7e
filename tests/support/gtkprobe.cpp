#include "gtkprobe.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <climits>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/toolbar.h>

#include "src/gtktools.h"

namespace GtkProbe {

using GtkTools::FindGtkToolbar;

std::vector<SToolPlace> ToolPlaces(wxToolBar* toolBar)
{
    std::vector<SToolPlace> places;
    GtkToolbar* bar = FindGtkToolbar(toolBar->GetHandle());
    if (!bar)
        return places;
    GtkAllocation area;
    gtk_widget_get_allocation(GTK_WIDGET(bar), &area);
    for (gint i = 0; i < gtk_toolbar_get_n_items(bar); ++i) {
        GtkWidget* item = GTK_WIDGET(gtk_toolbar_get_nth_item(bar, i));
        GtkAllocation a;
        gtk_widget_get_allocation(item, &a);
        SToolPlace place;
        // An item that does not fit is moved to the overflow menu and not
        // drawn in the bar.
        place.shown = gtk_widget_get_child_visible(item) && gtk_widget_get_mapped(item);
        place.rect = wxRect(a.x - area.x, a.y - area.y, a.width, a.height);
        places.push_back(place);
    }
    return places;
}

wxSize ToolbarArea(wxToolBar* toolBar)
{
    GtkToolbar* bar = FindGtkToolbar(toolBar->GetHandle());
    if (!bar)
        return wxSize();
    GtkAllocation area;
    gtk_widget_get_allocation(GTK_WIDGET(bar), &area);
    return wxSize(area.width, area.height);
}

wxString ChooserFolder(wxDialog* chooser)
{
    GtkWidget* widget = chooser ? chooser->GetHandle() : nullptr;
    if (!widget || !GTK_IS_FILE_CHOOSER(widget))
        return wxString();
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(widget));
    const wxString text = folder ? wxString::FromUTF8(folder) : wxString();
    g_free(folder);
    return text;
}

namespace {

// The first widget of a type among a widget and its descendants, a
// container's internal children included.
GtkWidget* FindDescendant(GtkWidget* widget, GType type)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    struct SSearch
    {
        GType type;
        GtkWidget* found;
    } search{type, nullptr};
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
            auto* s = static_cast<SSearch*>(data);
            if (!s->found)
                s->found = FindDescendant(child, s->type);
        },
        &search);
    return search.found;
}

} // namespace

int ChoiceEntryOverflow(wxChoice* choice)
{
    GtkWidget* cell = choice ? FindDescendant(choice->GetHandle(), GTK_TYPE_CELL_VIEW) : nullptr;
    if (!cell || !gtk_widget_get_mapped(cell))
        return INT_MIN;
    GtkAllocation room;
    gtk_widget_get_allocation(cell, &room);
    // The text renderer keeps its padding on either side of the text.
    gint xpad = 0;
    GList* renderers = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(cell));
    for (GList* r = renderers; r; r = r->next)
        if (GTK_IS_CELL_RENDERER_TEXT(r->data))
            gtk_cell_renderer_get_padding(GTK_CELL_RENDERER(r->data), &xpad, nullptr);
    g_list_free(renderers);
    PangoLayout* layout = gtk_widget_create_pango_layout(cell, choice->GetStringSelection().utf8_str());
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    return width + 2 * xpad - room.width;
}

double DrawnGaugeFraction(wxGauge* gauge)
{
    const wxRect rect = gauge->GetScreenRect();
    if (rect.width <= 0 || rect.height <= 0)
        return 0.0;
    // What the X server shows, as a user sees it.
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.x, rect.y, rect.width, rect.height);
    if (!shot)
        return 0.0;
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    // The theme draws the trough as a thin line somewhere in the gauge's
    // height: the row with the most fill tells.
    int filled = 0;
    for (int y = 0; y < rect.height; ++y) {
        int row = 0;
        for (int x = 0; x < rect.width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60)
                ++row;
        }
        filled = std::max(filled, row);
    }
    g_object_unref(shot);
    return double(filled) / rect.width;
}

std::vector<wxString> ToolsOutOfSight(wxToolBar* toolBar)
{
    const wxSize area = ToolbarArea(toolBar);
    const std::vector<SToolPlace> places = ToolPlaces(toolBar);
    if (places.size() != toolBar->GetToolsCount())
        return {"?"};
    std::vector<wxString> out;
    for (size_t i = 0; i < places.size(); ++i) {
        const wxToolBarToolBase* tool = toolBar->GetToolByPos(static_cast<int>(i));
        if (tool->IsSeparator())
            continue;
        const wxRect& rect = places[i].rect;
        if (!places[i].shown || rect.x < 0 || rect.GetRight() > area.x - 1 || rect.width <= 0)
            out.push_back(tool->GetLabel());
    }
    return out;
}

wxImage ScreenPixels(wxWindow* window)
{
    const wxRect rect = window->GetScreenRect();
    if (rect.width <= 0 || rect.height <= 0)
        return wxImage();
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.x, rect.y, rect.width, rect.height);
    if (!shot)
        return wxImage();
    const int w = gdk_pixbuf_get_width(shot), h = gdk_pixbuf_get_height(shot);
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    wxImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            image.SetRGB(x, y, p[0], p[1], p[2]);
        }
    g_object_unref(shot);
    return image;
}

} // namespace GtkProbe
