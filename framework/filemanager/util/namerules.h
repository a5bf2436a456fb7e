#pragma once

#include <string>

#include <wx/string.h>

namespace Kolm::FileManager {
class CLocalFileCollection;
class IQuestion;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Util {

// The name with every character outside blank, the 52 letters, the digits and
// "-" replaced by "-" (characters beyond 7-bit ASCII included).
wxString SanitizeFileName(const wxString& name);

// The text as Windows-1252 bytes; "" when a character has no place there.
std::string ToCString(const wxString& text);

// Asks, through the given question interface, whether to go on with files
// whose names (without folder and extension) hold characters beyond 7-bit
// ASCII; lists their full paths. True without asking when there are none;
// false when the user cancels.
bool ShowFileNameWarning(const CLocalFileCollection& files, IQuestion& question);

// True for no or one file, or when every extension equals the first file's
// exactly (case counts).
bool IsSingleFileType(const CLocalFileCollection& files);

// The file-type texts of the collection, ", "-separated, each once, the first
// file's first (the current product's text; the bare extension while there
// is no product).
wxString GetFileTypeList(const CLocalFileCollection& files);

} // namespace Kolm::FileManager::Util
