#pragma once

// The program's static text, made by code or by the layout (subclass
// "CStaticText", which the layout loader creates through the class
// information). It draws no background of its own, so it sits on whatever
// panel holds it.

#include <wx/stattext.h>

namespace Kolm::Widget {

class CStaticText : public wxStaticText
{
public:
    CStaticText() = default; // for the layout loader
    CStaticText(wxWindow* parent, wxWindowID id, const wxString& label);

private:
    void OnEraseBackground(wxEraseEvent&) {}

    wxDECLARE_DYNAMIC_CLASS(CStaticText);
    wxDECLARE_EVENT_TABLE();
};

// Makes the window's font bold (weight 700) or normal (weight 400).
void SetBold(wxWindow* window, bool bold);

} // namespace Kolm::Widget
