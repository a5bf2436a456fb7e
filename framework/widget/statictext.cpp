/*
 * Registers the static text for creation by class name and routes its erase event to a handler
 * that does nothing, so default erasing is suppressed.
 */
#include "framework/widget/statictext.h"

namespace Kolm::Widget {

wxIMPLEMENT_DYNAMIC_CLASS(CStaticText, wxStaticText);

wxBEGIN_EVENT_TABLE(CStaticText, wxStaticText) EVT_ERASE_BACKGROUND(CStaticText::OnEraseBackground) wxEND_EVENT_TABLE()

    CStaticText::CStaticText(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxStaticText(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxT("staticText"))
{}

void SetBold(wxWindow* window, bool bold)
{
    wxFont font = window->GetFont();
    font.SetNumericWeight(bold ? 700 : 400);
    // GetFont returned a copy, so the new weight reaches the window only here.
    window->SetFont(font);
}

} // namespace Kolm::Widget
