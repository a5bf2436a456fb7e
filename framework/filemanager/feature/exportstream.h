#pragma once

#include <wx/string.h>

namespace Kolm::FileManager::Feature::Export {

// The outcome of writing one sound list. A failed write is thrown as this
// code inside the writer and caught where the table is written.
enum EResult : int {
    ResultSuccess = 0,
    ResultOpenFailed = 1,
    ResultWriteFailed = 2,
};

// "Success", "Unable to open stream", "Unable to write to stream"; "Unknown
// error" for any other code.
wxString ResultText(int result);

// A table written row by row; the first row is the header.
class CExportStreamBase
{
public:
    virtual ~CExportStreamBase() = default;
    virtual void Begin() = 0;
    virtual void End() = 0;
    virtual void BeginRow() = 0;
    virtual void Cell(const wxString& text) = 0;
    virtual void EndRow() = 0;
};

} // namespace Kolm::FileManager::Feature::Export
