#pragma once

#include <wx/dialog.h>

class wxHtmlWindow;

// A small window with a fixed page about the features of the version-6
// program format. Closing it only hides it.
class CTellMeMore : public wxDialog
{
public:
    explicit CTellMeMore(wxWindow* parent);

    static wxString GetPage();

private:
    wxHtmlWindow* m_html;
};
