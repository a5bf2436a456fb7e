/*
 * Builds the whole About dialog in its constructor from one text. Lines without a tab are gathered
 * into a single label, and lines with a tab become rows of a two-column sizer, whose labels are
 * also kept in m_first and m_second. The icon, the texts and the OK button are then nested in box
 * sizers and the dialog is fitted to them.
 */
#include "src/aboutbox.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>

#include "framework/widget/dpiscale.h"

CAboutBox::CAboutBox(wxWindow* parent, const wxString& caption, const wxString& text)
    : wxDialog(parent, wxID_ANY, caption), m_text(text)
{
    const int b = Kolm::ScaleToDPI(10);
    wxString lines;
    auto* table = new wxFlexGridSizer(2, 0, 2 * b);
    wxArrayString all = wxStringTokenize(text, wxT("\n"), wxTOKEN_RET_EMPTY_ALL);
    for (const wxString& line : all) {
        if (!line.Contains(wxT("\t"))) {
            // Plain lines count only before the first table row; later ones, such as blank lines
            // between or after rows, are dropped.
            if (table->GetItemCount() == 0)
                lines += (lines.empty() ? wxT("") : wxT("\n")) + line;
            continue;
        }
        // The second column may hold more than one version, parted by tabs too.
        wxArrayString rest = wxStringTokenize(line.AfterFirst('\t'), wxT("\t"), wxTOKEN_STRTOK);
        // wxTOKEN_STRTOK has already dropped empty parts, so "Name, tab, tab, 1.0, tab, 2.0" ends
        // up as "1.0 2.0" in the second column.
        for (wxString& part : rest)
            part.Trim(true).Trim(false);
        auto* first = new wxStaticText(this, wxID_ANY, line.BeforeFirst('\t').Strip(wxString::both));
        auto* second = new wxStaticText(this, wxID_ANY, wxJoin(rest, wxT(' '), 0));
        table->Add(first);
        table->Add(second);
        m_first.push_back(first);
        m_second.push_back(second);
    }
    // Removes the line breaks left by blank lines just above the table.
    lines.Trim();

    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(new wxStaticText(this, wxID_ANY, lines), 0, wxBOTTOM, b);
    content->Add(table);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX)), 0,
             wxALL, 2 * b);
    row->Add(content, 1, wxTOP | wxBOTTOM | wxRIGHT, 2 * b);

    auto* main = new wxBoxSizer(wxVERTICAL);
    main->Add(row, 1, wxEXPAND);
    auto* ok = new wxButton(this, wxID_OK, wxT("OK"));
    ok->SetDefault();
    main->Add(ok, 0, wxALIGN_RIGHT | wxALL, b);
    SetSizerAndFit(main);
    Centre(wxBOTH);
}
