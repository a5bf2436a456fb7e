/*
 * Shows a fixed help text in a resizable dialog. The constructor builds one HTML view, loads it
 * with the string from GetPage and lets a sizer fit the dialog around it; the text is compiled
 * into the program.
 */
#include "src/tellmemore.h"

#include <wx/html/htmlwin.h>
#include <wx/sizer.h>

CTellMeMore::CTellMeMore(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Orvanne Help", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    // The 600 by 510 asked for here is what the dialog is fitted to, as the dialog itself is given
    // only the default size.
    m_html = new wxHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxSize(600, 510));
    m_html->SetPage(GetPage());
    // Proportion 1 with wxGROW gives the view the added space when the user enlarges the dialog.
    sizer->Add(m_html, 1, wxGROW, 0);
    // Has to come before Centre, which uses the dialog's current size.
    SetSizerAndFit(sizer);
    Centre(wxBOTH);
}

wxString CTellMeMore::GetPage()
{
    // The first piece is wrapped in wxString so that each + joins strings; two bare literals
    // cannot be added in C++. Neighbouring literals without a + are joined by the compiler.
    return wxString("<html><head><style type=\"text/css\">margin: 20px 20px 20px 20px</style></head>") +
        "<p><h5>New features in Orvanne 6</h5>" +
        "<br>The Bundle, Substitute, Relink, Info and Export Sound List features are part of an updated program "
        "format, version 6. These features are made possible with a new technology that links programs with the "
        "pianos and samples they depend on <i>by name, instead of location</i>. Programs in the older formats that "
        "are present in the unit, that do not support these features can be converted by the Orvanne.</p>" +
        "<p><b>Conversion</b><br>The conversion will not change any files on the computer hard drive, just those "
        "in the unit. If you restore the unit with backups that contain programs with the older format, you will "
        "be asked to convert again. It is therefore recommended that you create new backups after the "
        "conversion.</p>" +
        "<p>If a program in the unit is missing pianos or samples, and the program is converted to version 6, the "
        "association in the program to the sound-location will be broken. This means that you have to manually "
        "re-link the program to pianos/samples.</p>" +
        "<p><b>The new features in brief:</b></p>" +
        "<br><br><b>Info pane</b> See which pianos and samples the programs use and vice versa." +
        "<br><br><b>Replace</b> Replace a sound and automatically make programs use that new sound instead." +
        "<br><br><b>Relink</b> Make one or several programs use another piano or sample." +
        "<br><br><b>Bundles</b> Upload and download programs and all the sounds they depend on as single bundle "
        "files. Only pianos and/or samples not already present in the unit will be downloaded." +
        "<br><br><b>Export Sound Lists</b> Present the memory content as comprehensive lists.</body> </html>";
}
