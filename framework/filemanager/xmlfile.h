#pragma once

#include <wx/string.h>

class wxXmlDocument;

namespace Kolm::FileManager {

// Writes the document (UTF-8, two spaces of indentation) to a temporary file
// beside `path` and renames it over `path`, so that a crash or a full disk
// leaves either the old file or the new one, never a part of one. False,
// with the old file untouched, when `path` exists but may not be written or
// when writing fails. The caller silences logging.
bool SaveXmlReplacing(const wxXmlDocument& doc, const wxString& path);

// True when every character of the text is 7-bit ASCII.
bool IsPureAscii(const wxString& text);

} // namespace Kolm::FileManager
