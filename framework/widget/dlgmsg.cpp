/*
 * Builds a modal message box from style bits and reports the answer as a toolkit id. The
 * constructor settles the style, creates the buttons it calls for and lays them out; a button it
 * doesn't call for stays null in m_buttons, which the layout and the relabelling check. A click or
 * a close of the window then ends the modal loop, and the close picks its answer from the same
 * settled style.
 */
#include "framework/widget/dlgmsg.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "framework/widget/dpiscale.h"

namespace Kolm {

namespace {

const int kButtonBits = wxOK | wxYES | wxNO | wxCANCEL;
const int kIconBits = 0x0F00;

// Border unit and message size, taken from the display scale when the first
// box opens.
struct SSizes
{
    int border;
    wxSize message;
};

const SSizes& Sizes()
{
    // A function-local static delays the measurement until a box is built. At a scale of 1.5 the
    // border becomes 15 and the message width 525; the height of -1 stays free.
    static const SSizes sizes = {ScaleToDPI(10), ScaleToDPI(wxSize(350, -1))};
    return sizes;
}

wxArtID IconFor(int style)
{
    if (style & wxICON_WARNING)
        return wxART_WARNING;
    if (style & wxICON_ERROR)
        return wxART_ERROR;
    if (style & wxICON_INFORMATION)
        return wxART_INFORMATION;
    if (style & wxICON_QUESTION)
        return wxART_QUESTION;
    return wxART_MISSING_IMAGE;
}

} // namespace

wxIMPLEMENT_CLASS(CDlgMsg, wxDialog);

wxBEGIN_EVENT_TABLE(CDlgMsg, wxDialog) EVT_BUTTON(CDlgMsg::IdOK, CDlgMsg::OnButton)
    EVT_BUTTON(CDlgMsg::IdYes, CDlgMsg::OnButton) EVT_BUTTON(CDlgMsg::IdNo, CDlgMsg::OnButton)
        EVT_BUTTON(CDlgMsg::IdCancel, CDlgMsg::OnButton) EVT_CLOSE(CDlgMsg::OnClose) wxEND_EVENT_TABLE()

            CDlgMsg::CDlgMsg(wxWindow* parent, const wxString& message, const wxString& caption, int style)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, wxT("dialog")),
      m_style(style), m_message(message)
{
    const int b = Sizes().border;
    wxBoxSizer* main = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* content = new wxBoxSizer(wxHORIZONTAL);
    main->Add(content, 0, 0, 0);

    if (style & kIconBits) {
        wxBitmap icon = wxArtProvider::GetBitmap(IconFor(style), wxART_MESSAGE_BOX);
        wxStaticBitmap* bitmap =
            new wxStaticBitmap(this, wxID_ANY, icon, wxDefaultPosition, wxDefaultSize, 0, wxT("staticBitmap"));
        content->Add(bitmap, 0, wxLEFT | wxTOP | wxBOTTOM, 2 * b);
    }

    wxStaticText* text =
        new wxStaticText(this, wxID_ANY, message, wxDefaultPosition, Sizes().message, 0, wxT("staticText"));
    // Wrapping has to come before the final fit, so that the box gets the height of the broken
    // lines.
    text->Wrap(Sizes().message.x);
    content->Add(text, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2 * b);

    // The member is changed, not the parameter, because OnClose and GetStyle read it later.
    // wxCANCEL alone counts as a button and gets no OK.
    if (!(m_style & kButtonBits))
        m_style |= wxOK;

    if (m_style & wxOK) {
        m_buttons[ButtonOK] =
            new wxButton(this, IdOK, wxT("OK"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, wxT("button"));
        SetAffirmativeId(IdOK);
    }
    if (m_style & (wxYES | wxNO)) {
        m_buttons[ButtonYes] = new wxButton(this, IdYes, wxT("Yes"), wxDefaultPosition, wxDefaultSize, 0,
                                            wxDefaultValidator, wxT("button"));
        m_buttons[ButtonNo] =
            new wxButton(this, IdNo, wxT("No"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, wxT("button"));
        // When OK is present too, Yes replaces it as the affirmative button.
        SetAffirmativeId(IdYes);
        SetEscapeId(IdNo);
        m_buttons[(m_style & wxNO_DEFAULT) ? ButtonNo : ButtonYes]->SetDefault();
    }
    if (m_style & wxCANCEL) {
        m_buttons[ButtonCancel] = new wxButton(this, IdCancel, wxT("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                                               wxDefaultValidator, wxT("button"));
        // Comes after the Yes/No block on purpose: with Yes, No and Cancel together, Escape must
        // mean Cancel, not No.
        SetEscapeId(IdCancel);
    }

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer(1);
    // Array order gives the order on screen, and the stretch spacer before it pushes the row to
    // the right.
    for (wxButton* button : m_buttons) {
        if (button)
            row->Add(button, 0, wxALL, b);
    }
    main->Add(row, 0, wxEXPAND, 0);

    // The fit sets the final size, which the centring below depends on.
    SetSizerAndFit(main);
    Centre(wxBOTH);
    Raise();
}

void CDlgMsg::SetButtonLabel(int button, const wxString& label)
{
    if (button >= 0 && button < 4 && m_buttons[button])
        m_buttons[button]->SetLabel(label);
}

void CDlgMsg::OnButton(wxCommandEvent& event)
{
    // The buttons carry private ids, translated here to the toolkit's. The event table routes just
    // four ids here, so the default case is Cancel.
    switch (event.GetId()) {
    case IdOK: EndModal(wxID_OK); break;
    case IdYes: EndModal(wxID_YES); break;
    case IdNo: EndModal(wxID_NO); break;
    default: EndModal(wxID_CANCEL); break;
    }
}

void CDlgMsg::OnClose(wxCloseEvent&)
{
    // Closing the window gives the most cautious answer on offer: a Yes/No box returns wxID_NO,
    // and one with Cancel returns wxID_CANCEL.
    if (m_style & wxCANCEL)
        EndModal(wxID_CANCEL);
    else if (m_style & (wxYES | wxNO))
        EndModal(wxID_NO);
    else
        EndModal(wxID_OK);
}

} // namespace Kolm
