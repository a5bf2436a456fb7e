#pragma once

// The program's own message box: an icon chosen by the style, the wrapped
// message and a right-aligned row of OK / Yes / No / Cancel buttons whose
// labels the caller may change before ShowModal. ShowModal answers with the
// toolkit's wxID_OK, wxID_YES, wxID_NO or wxID_CANCEL.
//
// Style bits are the toolkit's message-box ones: wxOK, wxYES / wxNO (either
// gives both), wxCANCEL, wxNO_DEFAULT, and the icons wxICON_WARNING,
// wxICON_ERROR, wxICON_INFORMATION, wxICON_QUESTION (the first of these, in
// that order, wins). A style without a button gets OK.

#include <wx/dialog.h>

class wxButton;

namespace Kolm {

class CDlgMsg : public wxDialog
{
public:
    enum EButton { ButtonOK = 0, ButtonYes = 1, ButtonNo = 2, ButtonCancel = 3 };
    enum EId { IdOK = 22222, IdYes = 22223, IdNo = 22224, IdCancel = 22225 };

    CDlgMsg(wxWindow* parent, const wxString& message, const wxString& caption, int style);

    // Relabels a button the style created; nothing for one it did not.
    void SetButtonLabel(int button, const wxString& label);
    const wxString& GetMessage() const { return m_message; }
    // The style with the OK bit added when it named no button.
    int GetStyle() const { return m_style; }

private:
    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxButton* m_buttons[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_style;
    wxString m_message;

    wxDECLARE_CLASS(CDlgMsg);
    wxDECLARE_EVENT_TABLE();
};

} // namespace Kolm
