#pragma once

#include <gtest/gtest.h>

#include <wx/event.h>
#include <wx/window.h>

namespace OrvanneTest {

// A click on a dialog's button as the button sends it: the button's own
// handlers first, then up to the dialog's. Fails the test where the dialog
// has no such button (a click on nothing would pass unnoticed).
inline void ClickButton(wxWindow* dialog, int id)
{
    wxWindow* button = dialog->FindWindow(id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

} // namespace OrvanneTest
