/*
 * Checks which icon, buttons and default button a style gives the message box, which result each
 * way of ending it returns, and how labels and long texts are shown; the last test covers DPI
 * scaling. Boxes are built without a parent and inspected through FindWindow, by id or by window
 * name, before they are shown. ShowAndAnswer then runs them modally while a CModalAnswer carries
 * out the given action on the open dialog. Icons are compared as pixel bytes with the pictures of
 * wxArtProvider.
 */
#include <gtest/gtest.h>

#include <vector>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "framework/widget/dlgmsg.h"
#include "framework/widget/dpiscale.h"
#include "support/guiapp.h"

using Kolm::CDlgMsg;
using OrvanneTest::ClickButton;
using OrvanneTest::CModalAnswer;

namespace {

// Gives three colour bytes per pixel, followed by one alpha byte per pixel if the image has alpha.
// A 32x32 picture thus gives 3072 bytes, or 4096 with alpha, and two pictures that differ only in
// transparency still compare unequal.
std::vector<unsigned char> Pixels(const wxBitmap& bitmap)
{
    wxImage image = bitmap.ConvertToImage();
    std::vector<unsigned char> out(image.GetData(), image.GetData() + image.GetWidth() * image.GetHeight() * 3);
    if (image.HasAlpha())
        out.insert(out.end(), image.GetAlpha(), image.GetAlpha() + image.GetWidth() * image.GetHeight());
    return out;
}

std::vector<unsigned char> Art(const wxArtID& id)
{
    // The client id can decide the picture's size, and pictures of different sizes do not compare
    // equal.
    return Pixels(wxArtProvider::GetBitmap(id, wxART_MESSAGE_BOX));
}

// Null when the dialog has no window with this id or it is not a button; the tests use that to
// check that a button is absent.
wxButton* Button(wxDialog& dialog, int id)
{
    return dynamic_cast<wxButton*>(dialog.FindWindow(id));
}

// Hands the key event straight to the dialog's handler, so the test does not depend on keyboard
// focus or on the window system delivering a key.
void PressEscape(wxDialog* dialog)
{
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(key);
}

// Shows the box modally and answers it with act; the modal result.
int ShowAndAnswer(CDlgMsg& box, std::function<void(wxDialog*)> act)
{
    // Must exist before ShowModal, which does not return until the dialog has ended.
    CModalAnswer answer(std::move(act));
    const int result = box.ShowModal();
    EXPECT_EQ(answer.GetCount(), 1);
    return result;
}

} // namespace

TEST(DlgMsg, IconButtonsAndResultsFollowTheStyle)
{
    // The four pictures differ, so comparing with one of them means something.
    const wxArtID ids[] = {wxART_WARNING, wxART_ERROR, wxART_INFORMATION, wxART_QUESTION};
    for (int i = 0; i < 4; ++i) {
        // Starting at i + 1 compares each pair once, 3 + 2 + 1 = 6 in all, and no picture with
        // itself.
        for (int j = i + 1; j < 4; ++j)
            ASSERT_NE(Art(ids[i]), Art(ids[j])) << ids[i] << " and " << ids[j] << " look the same";
    }

    // In the table, 0x041A is wxICON_QUESTION (0x0400), wxCANCEL (0x0010) and wxYES_NO (0x000A)
    // together, and 0x0300 is wxICON_WARNING (0x0100) with wxICON_ERROR (0x0200). A style that
    // names no button gets OK, and wxNO alone brings Yes as well.
    struct SCase
    {
        const char* label;
        int style;
        const char* icon; // null: none
        bool ok, yes, no, cancel;
        int defaultId; // 0: none checked
        // Both follow one rule: Cancel if the box has that button, else No, else OK. So "OK
        // Cancel" gives wxID_CANCEL, while "error, No default" gives wxID_NO.
        int onClose, onEscape;
    } cases[] = {
        {"no style", 0, nullptr, true, false, false, false, 0, wxID_OK, wxID_OK},
        {"No alone", wxNO, nullptr, false, true, true, false, CDlgMsg::IdYes, wxID_NO, wxID_NO},
        {"question Yes No Cancel", 0x041A, wxART_QUESTION, false, true, true, true, CDlgMsg::IdYes, wxID_CANCEL,
         wxID_CANCEL},
        {"warning and error: warning wins", 0x0300, wxART_WARNING, true, false, false, false, 0, wxID_OK, wxID_OK},
        {"error, No default", wxICON_ERROR | wxYES_NO | wxNO_DEFAULT, wxART_ERROR, false, true, true, false,
         CDlgMsg::IdNo, wxID_NO, wxID_NO},
        {"information OK", wxICON_INFORMATION | wxOK, wxART_INFORMATION, true, false, false, false, 0, wxID_OK,
         wxID_OK},
        {"OK Cancel", wxOK | wxCANCEL, nullptr, true, false, false, true, 0, wxID_CANCEL, wxID_CANCEL},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        CDlgMsg box(nullptr, wxT("A message."), wxT("Caption"), c.style);
        EXPECT_EQ(box.GetTitle(), wxString("Caption"));
        // A class without its own wx class information would report the name of its base class
        // here.
        EXPECT_STREQ(box.GetClassInfo()->GetClassName(), L"CDlgMsg");
        // Found by window name, so renaming the control in the dialog makes the icon look absent.
        wxStaticBitmap* icon = dynamic_cast<wxStaticBitmap*>(box.FindWindow(wxT("staticBitmap")));
        if (c.icon) {
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(Pixels(icon->GetBitmap()), Art(c.icon));
        } else {
            EXPECT_EQ(icon, nullptr);
        }
        EXPECT_EQ(Button(box, CDlgMsg::IdOK) != nullptr, c.ok);
        EXPECT_EQ(Button(box, CDlgMsg::IdYes) != nullptr, c.yes);
        EXPECT_EQ(Button(box, CDlgMsg::IdNo) != nullptr, c.no);
        EXPECT_EQ(Button(box, CDlgMsg::IdCancel) != nullptr, c.cancel);
        if (c.defaultId) {
            ASSERT_NE(box.GetDefaultItem(), nullptr);
            EXPECT_EQ(box.GetDefaultItem()->GetId(), c.defaultId);
        }
        // Buttons run left to right in the order OK, Yes, No, Cancel.
        int lastX = -1;
        // Absent buttons are skipped, so only those present are compared; starting from -1 lets
        // the first one sit at 0. The positions are read before the box is shown, so the
        // constructor must already have laid it out.
        for (int id : {CDlgMsg::IdOK, CDlgMsg::IdYes, CDlgMsg::IdNo, CDlgMsg::IdCancel}) {
            if (wxButton* b = Button(box, id)) {
                EXPECT_GT(b->GetPosition().x, lastX) << id;
                lastX = b->GetPosition().x;
            }
        }
        // The same box is shown twice, so it must also work again after it has ended once.
        EXPECT_EQ(ShowAndAnswer(box, [](wxDialog* d) { d->Close(); }), c.onClose);
        EXPECT_EQ(ShowAndAnswer(box, PressEscape), c.onEscape);
    }
}

// Buttons are looked up by the dialog's own ids, while the result is expected as a standard wx id;
// the table keeps the two apart.
TEST(DlgMsg, EachButtonEndsWithItsIdentifier)
{
    struct SCase
    {
        int style;
        int button;
        int result;
    } cases[] = {
        {wxOK, CDlgMsg::IdOK, wxID_OK},
        {wxYES_NO | wxCANCEL, CDlgMsg::IdYes, wxID_YES},
        {wxYES_NO | wxCANCEL, CDlgMsg::IdNo, wxID_NO},
        {wxYES_NO | wxCANCEL, CDlgMsg::IdCancel, wxID_CANCEL},
    };
    for (const SCase& c : cases) {
        CDlgMsg box(nullptr, wxT("Replace it?"), wxT("Question"), c.style);
        EXPECT_EQ(ShowAndAnswer(box, [&](wxDialog* d) { ClickButton(*d, c.button); }), c.result) << c.button;
    }
}

TEST(DlgMsg, ChangedLabelsAreShownAndKeepTheirResults)
{
    CDlgMsg box(nullptr, wxT("The piano is used by programs on the instrument."), wxT("Download"),
                wxICON_QUESTION | wxYES_NO | wxCANCEL);
    box.SetButtonLabel(CDlgMsg::ButtonYes, wxT("Substitute"));
    box.SetButtonLabel(CDlgMsg::ButtonNo, wxT("Just Download"));
    // This call and the next address no existing button and must do nothing. The checks below
    // would show a changed Cancel label or an OK button that had appeared.
    box.SetButtonLabel(CDlgMsg::ButtonOK, wxT("Not there")); // the style made no OK button
    box.SetButtonLabel(7, wxT("Out of range"));
    EXPECT_EQ(Button(box, CDlgMsg::IdYes)->GetLabel(), wxString("Substitute"));
    EXPECT_EQ(Button(box, CDlgMsg::IdNo)->GetLabel(), wxString("Just Download"));
    EXPECT_EQ(Button(box, CDlgMsg::IdCancel)->GetLabel(), wxString("Cancel"));
    EXPECT_EQ(Button(box, CDlgMsg::IdOK), nullptr);
    EXPECT_EQ(ShowAndAnswer(box, [](wxDialog* d) { ClickButton(*d, CDlgMsg::IdNo); }), wxID_NO);
    // Shown again after ending with No, so the earlier result must not carry over.
    EXPECT_EQ(ShowAndAnswer(box, PressEscape), wxID_CANCEL);
}

TEST(DlgMsg, LongMessagesWrapAtTheMessageWidth)
{
    wxString longText;
    // 200 times five characters make 1000, far too many for one line of the allowed width.
    for (int i = 0; i < 200; ++i)
        longText += wxT("word ");
    CDlgMsg box(nullptr, longText, wxT("Caption"), wxOK);
    wxStaticText* text = dynamic_cast<wxStaticText*>(box.FindWindow(wxT("staticText")));
    ASSERT_NE(text, nullptr);
    EXPECT_LE(text->GetSize().x, Kolm::ScaleToDPI(350));
    EXPECT_GT(text->GetSize().y, 5 * text->GetCharHeight()) << "wrapped over several lines";
    // Limits the whole box, borders and button included, to less than twice the text width: 700 at
    // scale 1.
    EXPECT_LT(box.GetSize().x, 2 * Kolm::ScaleToDPI(350));
}

TEST(DpiScale, ScaleToDPI)
{
    // GTK scales whole windows itself; the program does not scale again.
    EXPECT_EQ(Kolm::GetDPIScale(), 1.0);
    // Without a scale argument the current one is used, which is 1.0 here, so sizes come back
    // unchanged.
    EXPECT_EQ(Kolm::ScaleToDPI(1230), 1230);
    EXPECT_EQ(Kolm::ScaleToDPI(wxSize(400, -1)), wxSize(400, -1));
    struct SCase
    {
        // Passing the scale explicitly tests other factors whatever the screen. 1230 * 1.25 is
        // 1537.5 and gives 1537. A component of -1 is wx's mark for a default size and must stay
        // -1; multiplied by 2.0 it would turn into -2.
        double scale;
        wxSize in, out;
    } cases[] = {
        {1.0, wxSize(1230, 600), wxSize(1230, 600)},  {1.25, wxSize(1230, 700), wxSize(1537, 875)},
        {1.25, wxSize(1230, 600), wxSize(1537, 750)}, {1.5, wxSize(-1, 40), wxSize(-1, 60)},
        {1.5, wxSize(7, -1), wxSize(10, -1)}, // truncated toward zero
        {2.0, wxSize(-1, -1), wxSize(-1, -1)},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Kolm::ScaleToDPI(c.in, c.scale), c.out) << c.scale << " " << c.in.x << "x" << c.in.y;
        // The overload for a single number is checked only with real lengths, not with the -1
        // mark.
        if (c.in.x != -1) {
            EXPECT_EQ(Kolm::ScaleToDPI(c.in.x, c.scale), c.out.x);
        }
    }
}
