/*
 * Answers a test's questions about widgets by asking GTK directly, or by reading pixels back from
 * the root window where GTK has no answer. The toolbar functions start from the GtkToolbar behind
 * the wxToolBar, and ToolsOutOfSight combines the two basic ones, ToolPlaces and ToolbarArea, into
 * a verdict per tool. The functions hold no state between calls, so a result describes only the
 * moment of the call. Layout, mapping and painting have to be done by then, and DispatchUntil runs
 * the main loop until a condition shows that they are.
 */
#include "gtkprobe.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/toolbar.h>
#include <wx/window.h>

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
    // Item allocations are measured from the same origin as the bar's own, so subtracting the
    // bar's corner gives toolbar coordinates: an item at x 130 in a bar at x 10 is placed at 120.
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
    // The string belongs to the caller and is null when there is no current folder; g_free accepts
    // that null.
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
    // The widget itself is tested before its children, so the search runs depth first. A null
    // widget fails both type checks and gives null.
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    struct SSearch
    {
        GType type;
        GtkWidget* found;
    } search{type, nullptr};
    // gtk_container_forall cannot be stopped early, so the callback skips the remaining children
    // once something is found.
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

// The result is the text width plus the padding on both sides, less the cell's width: a text of
// 120 with padding 2 in a cell of 100 gives 24. Zero and negative results mean that the text fits,
// which is why a missing cell needs INT_MIN.
int ChoiceEntryOverflow(wxChoice* choice)
{
    GtkWidget* cell = choice ? FindDescendant(choice->GetHandle(), GTK_TYPE_CELL_VIEW) : nullptr;
    if (!cell || !gtk_widget_get_mapped(cell))
        return INT_MIN;
    GtkAllocation room;
    gtk_widget_get_allocation(cell, &room);
    // The text renderer keeps its padding on either side of the text.
    gint xpad = 0;
    // The list is ours to free, but the renderers in it stay with the cell view.
    GList* renderers = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(cell));
    for (GList* r = renderers; r; r = r->next)
        if (GTK_IS_CELL_RENDERER_TEXT(r->data))
            gtk_cell_renderer_get_padding(GTK_CELL_RENDERER(r->data), &xpad, nullptr);
    g_list_free(renderers);
    // The temporary UTF-8 buffer lives until the end of this statement, which is enough because
    // Pango copies the text.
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
            // Rows can be padded, so a row starts at a multiple of the stride, not of width times
            // channels.
            const guchar* p = pixels + y * stride + x * channels;
            // The spread between the strongest and weakest channel tells colour from grey: 200,
            // 200, 200 gives 0 and is skipped, while 50, 130, 230 gives 180 and counts as fill.
            if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60)
                ++row;
        }
        filled = std::max(filled, row);
    }
    g_object_unref(shot);
    // With 150 coloured pixels in the best row of a gauge 200 wide, this gives 0.75.
    return double(filled) / rect.width;
}

namespace {

// A widget's place on the screen, from its window's origin and its
// allocation there.
wxRect ScreenRectOf(GtkWidget* widget)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || !gtk_widget_get_mapped(widget))
        return wxRect();
    gint x = 0, y = 0;
    // The origin is in root window coordinates: a window at 500, 300 and a windowless widget
    // allocated at 40, 10 give 540, 310.
    gdk_window_get_origin(window, &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    // A widget with a window of its own is placed at that window's origin.
    if (gtk_widget_get_has_window(widget))
        a.x = a.y = 0;
    return wxRect(x + a.x, y + a.y, a.width, a.height);
}

// The toolbar's own children that are no tools: its arrow button.
GtkWidget* ArrowButton(GtkToolbar* bar)
{
    struct SSearch
    {
        GtkWidget* found;
    } search{nullptr};
    gtk_container_forall(
        GTK_CONTAINER(bar),
        [](GtkWidget* child, gpointer data) {
            // Tools are GtkToolItem children, so a bare toggle button among the internal children
            // is the arrow.
            if (GTK_IS_TOGGLE_BUTTON(child) && !GTK_IS_TOOL_ITEM(child))
                static_cast<SSearch*>(data)->found = child;
        },
        &search);
    return search.found;
}

} // namespace

SOverflow OverflowButton(wxToolBar* toolBar)
{
    SOverflow overflow;
    GtkToolbar* bar = FindGtkToolbar(toolBar->GetHandle());
    GtkWidget* arrow = bar ? ArrowButton(bar) : nullptr;
    if (!arrow || !gtk_widget_get_mapped(arrow) || !gtk_widget_get_child_visible(arrow))
        return overflow;
    overflow.shown = true;
    overflow.focused = gtk_widget_has_focus(arrow);
    overflow.button = ScreenRectOf(arrow);
    return overflow;
}

std::vector<SMenuEntry> OverflowMenu(wxToolBar* toolBar)
{
    std::vector<SMenuEntry> entries;
    GtkToolbar* bar = FindGtkToolbar(toolBar->GetHandle());
    if (!bar)
        return entries;
    // This list is owned by GTK and must not be freed, unlike the list of children below.
    GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(bar));
    for (GList* m = menus; m; m = m->next) {
        GtkWidget* menu = GTK_WIDGET(m->data);
        // A menu stays attached to the bar while closed; only a mapped one is on the screen.
        if (!gtk_widget_get_mapped(menu))
            continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* i = items; i; i = i->next) {
            GtkWidget* item = GTK_WIDGET(i->data);
            if (!GTK_IS_MENU_ITEM(item) || GTK_IS_SEPARATOR_MENU_ITEM(item) || !gtk_widget_get_visible(item))
                continue;
            const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
            SMenuEntry entry;
            entry.label = wxString::FromUTF8(label ? label : "");
            // Underscores mark mnemonics in a GTK label, so "_Open" becomes "Open". Every
            // underscore goes, including one that belongs to the text.
            entry.label.Replace("_", "");
            entry.rect = ScreenRectOf(item);
            entries.push_back(entry);
        }
        g_list_free(items);
    }
    return entries;
}

namespace {

GtkWidget* FocusedWidget(wxWindow* window)
{
    // gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, hence the
    // type check that follows.
    GtkWidget* top = window && window->GetHandle() ? gtk_widget_get_toplevel(window->GetHandle()) : nullptr;
    return top && GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
}

} // namespace

bool HasFocusWithin(wxWindow* window)
{
    GtkWidget* focus = FocusedWidget(window);
    GtkWidget* widget = window->GetHandle();
    // A window remembers its focus widget while it is inactive; gtk_widget_has_focus holds only
    // when the window has the keyboard focus too.
    return focus && gtk_widget_has_focus(focus) && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

wxString FocusedWidgetType(wxWindow* window)
{
    // Unlike HasFocusWithin, this also names the remembered widget of an inactive window.
    GtkWidget* focus = FocusedWidget(window);
    return focus ? wxString(G_OBJECT_TYPE_NAME(focus)) : wxString();
}

std::vector<wxString> ToolsOutOfSight(wxToolBar* toolBar)
{
    const wxSize area = ToolbarArea(toolBar);
    const std::vector<SToolPlace> places = ToolPlaces(toolBar);
    // Places and tools are paired by index below, which is only valid when both lists have the
    // same length.
    if (places.size() != toolBar->GetToolsCount())
        return {"?"};
    std::vector<wxString> out;
    for (size_t i = 0; i < places.size(); ++i) {
        const wxToolBarToolBase* tool = toolBar->GetToolByPos(static_cast<int>(i));
        if (tool->IsSeparator())
            continue;
        const wxRect& rect = places[i].rect;
        // GetRight is the last pixel inside the rectangle: in an area 200 wide, a tool at 170 with
        // width 30 ends at 199 and is in sight, while width 31 ends at 200 and is reported.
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
    // The size comes from the picture, not from the window's rectangle, because a scaled screen
    // returns more pixels than were asked for.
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

bool DispatchUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Not blocking: the deadline is looked at even when nothing comes.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    return true;
}

} // namespace GtkProbe
