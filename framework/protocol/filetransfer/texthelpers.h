#pragma once

#include <wx/string.h>

namespace Kolm::Protocol::FileTransfer {

// Upper-cases the first character and each character that follows a blank.
// An upper-cased character never starts a word itself, even a blank, so
// after two blanks in a row the next letter stays as it is.
wxString TitleCase(const wxString& text);

// Replaces every "/" by "_", in place.
void SanitizeName(wxString& text);

} // namespace Kolm::Protocol::FileTransfer
