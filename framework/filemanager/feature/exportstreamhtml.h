#pragma once

#include <wx/string.h>

#include "framework/filemanager/feature/exportstream.h"

class wxOutputStream;

namespace Kolm::FileManager::Feature::Export {

class CExportHTML
{
public:
    // A sound list as an HTML page: UTF-8, declared as such, every cell's
    // text escaped so that a name shows as text and never as markup. Data
    // rows alternate, the odd ones shaded.
    class CExportStreamHTML : public CExportStreamBase
    {
    public:
        // The stream is not owned and must outlive this object.
        explicit CExportStreamHTML(wxOutputStream& out) : m_out(out) {}

        void Begin() override;
        void End() override;
        void BeginRow() override;
        void Cell(const wxString& text) override;
        void EndRow() override;
        // Writes the text as UTF-8; throws ResultWriteFailed when the stream
        // takes fewer bytes.
        void Write(const wxString& text);

        int GetLastResult() const { return m_lastResult; }

    private:
        wxOutputStream& m_out;
        int m_lastResult = ResultSuccess;
        int m_row = 0;
    };

    // The text with & < > and " replaced by their character references.
    static wxString Escape(const wxString& text);
};

} // namespace Kolm::FileManager::Feature::Export
