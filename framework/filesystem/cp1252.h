#pragma once

#include <string>

#include <wx/string.h>

namespace Kolm::FileSystem {

// Instrument names, file-type tags and name hashes use one fixed 8-bit code
// page, Windows-1252, whatever the locale, so that tags and hashes match what
// the instruments use.
//
// A character that Windows-1252 cannot hold becomes '?'; a byte that the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) becomes the character
// of the same number, so no text is ever dropped whole.
std::string ToCP1252(const wxString& text);
wxString FromCP1252(const std::string& bytes);
wxString FromCP1252(const char* bytes, size_t length);

} // namespace Kolm::FileSystem
