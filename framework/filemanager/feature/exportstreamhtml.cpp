/*
 * Builds the page piece by piece as the table's writer calls Begin, then BeginRow, Cell and EndRow
 * for each row, then End. All output passes through Write, which throws on a short write, so the
 * calls above it need no checks of their own. The row counter decides between header, plain and
 * shaded cells.
 */
#include "framework/filemanager/feature/exportstreamhtml.h"

#include <wx/stream.h>

namespace Kolm::FileManager::Feature::Export {

wxString CExportHTML::Escape(const wxString& text)
{
    wxString out;
    out.reserve(text.length());
    // Each character is replaced once and the output is not scanned again, so the ampersand of a
    // replacement is not escaped a second time.
    for (wxUniChar c : text) {
        switch (c.GetValue()) {
        case '&': out += wxT("&amp;"); break;
        case '<': out += wxT("&lt;"); break;
        case '>': out += wxT("&gt;"); break;
        case '"': out += wxT("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

void CExportHTML::CExportStreamHTML::Begin()
{
    m_row = 0;
    Write(wxT("<html>\n"));
    Write(wxT("<meta charset=\"utf-8\">\n"));
    Write(wxT("<style>\n"));
    Write(wxT("table { border: no; border-collapse: collapse; }\n"));
    Write(wxT("td { font-family: \"Lucida Grande\", Helvetica, Arial, Verdana, sans-serif; padding: 5pt; "
              "font-size: 12px; }\n"));
    Write(wxT("th { font-family: \"Lucida Grande\", Helvetica, Arial, Verdana, sans-serif; padding: 5pt; "
              "font-size: 12px; }\n"));
    Write(wxT("td.odd { background-color: #d5d5d5; color: black; }\n"));
    Write(wxT("</style><table>\n"));
}

void CExportHTML::CExportStreamHTML::End()
{
    Write(wxT("</table></html>\n"));
}

void CExportHTML::CExportStreamHTML::BeginRow()
{
    Write(wxT("<tr>\n"));
}

void CExportHTML::CExportStreamHTML::Cell(const wxString& text)
{
    // Row 0 gives header cells, row 1 shaded ones, row 2 plain ones, row 3 shaded again.
    if (m_row == 0)
        Write(wxT("<th>") + Escape(text) + wxT("</th>\n"));
    else
        Write(wxString::Format(wxT("<td%s>%s</td>\n"), (m_row % 2) ? wxT(" class=odd") : wxT(""), Escape(text)));
}

void CExportHTML::CExportStreamHTML::EndRow()
{
    ++m_row;
    Write(wxT("</tr>\n"));
}

void CExportHTML::CExportStreamHTML::Write(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    // Counted in bytes after the conversion, not in characters: an "é" counts as two.
    const size_t length = bytes.length();
    m_out.Write(bytes.data(), length);
    if (m_out.LastWrite() != length) {
        m_lastResult = ResultWriteFailed;
        throw ResultWriteFailed;
    }
    m_lastResult = ResultSuccess;
}

} // namespace Kolm::FileManager::Feature::Export
