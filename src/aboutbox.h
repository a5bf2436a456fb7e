#pragma once

#include <vector>

#include <wx/dialog.h>

class wxStaticText;

// The About box: the information icon, the program's lines, and the table
// of supported products in two columns that line up whatever the font (the
// text's tab stops do not, in a proportional font).
//
// GUI thread only.
class CAboutBox : public wxDialog
{
public:
    // text: lines; those holding a tab are rows of the table, the text
    // before the first tab in the first column, the rest in the second.
    CAboutBox(wxWindow* parent, const wxString& caption, const wxString& text);

    // The two columns' texts, row by row (the header first).
    const std::vector<wxStaticText*>& GetFirstColumn() const { return m_first; }
    const std::vector<wxStaticText*>& GetSecondColumn() const { return m_second; }
    const wxString& GetText() const { return m_text; }

private:
    std::vector<wxStaticText*> m_first;
    std::vector<wxStaticText*> m_second;
    wxString m_text;
};
