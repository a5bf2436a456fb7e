#pragma once

#include <wx/string.h>
#include <wx/window.h>
#include <wx/xrc/xmlres.h>

class wxDialog;
class wxFrame;
class wxMenuBar;
class wxMenuItem;
class wxToolBar;
class wxToolBarToolBase;

namespace Kolm::Layout {

// Every look-up of a layout object by its name goes through these. A name
// that the embedded layout does not hold is a build fault, not a user
// error: it is reported on stderr and the program aborts, so it never hides
// behind a null pointer.
[[noreturn]] void Missing(const char* kind, const wxString& name);

// Loads a top-level object of the layout into an object constructed already.
void LoadFrame(wxFrame* frame, wxWindow* parent, const char* name);
void LoadDialog(wxDialog* dialog, wxWindow* parent, const char* name);

// The child window of that name, which must be a T.
template <class T> T* Find(wxWindow* parent, const char* name)
{
    T* found = dynamic_cast<T*>(parent->FindWindow(XRCID(name)));
    if (!found)
        Missing("window", name);
    return found;
}

wxMenuItem* FindMenuItem(wxMenuBar* menuBar, const char* name);
wxToolBarToolBase* FindTool(wxToolBar* toolBar, const char* name);

} // namespace Kolm::Layout
