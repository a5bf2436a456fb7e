/*
 * Fills frames and dialogs from the XRC layout and finds menu items and tools by name. Each
 * failure ends in Missing, which does not return, so callers need no null test.
 */
#include "framework/application/layout.h"

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <cstdio>
#include <cstdlib>

namespace Kolm::Layout {

void Missing(const char* kind, const wxString& name)
{
    std::fprintf(stderr, "layout: no %s named \"%s\" in the embedded layout\n", kind, name.utf8_str().data());
    // abort need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

void LoadFrame(wxFrame* frame, wxWindow* parent, const char* name)
{
    if (!wxXmlResource::Get()->LoadFrame(frame, parent, name))
        Missing("frame", name);
}

void LoadDialog(wxDialog* dialog, wxWindow* parent, const char* name)
{
    if (!wxXmlResource::Get()->LoadDialog(dialog, parent, name))
        Missing("dialog", name);
}

wxMenuItem* FindMenuItem(wxMenuBar* menuBar, const char* name)
{
    // A null menu bar is reported like a missing item.
    wxMenuItem* item = menuBar ? menuBar->FindItem(XRCID(name)) : nullptr;
    if (!item)
        Missing("menu item", name);
    return item;
}

wxToolBarToolBase* FindTool(wxToolBar* toolBar, const char* name)
{
    wxToolBarToolBase* tool = toolBar ? toolBar->FindById(XRCID(name)) : nullptr;
    if (!tool)
        Missing("tool", name);
    return tool;
}

} // namespace Kolm::Layout
