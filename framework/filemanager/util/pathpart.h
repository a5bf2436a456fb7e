#pragma once

#include <wx/string.h>

namespace Kolm::FileManager::Util {

// Makes a name that came from an instrument fit to be one part of a local path:
// path separators ("/" and "\") and control characters (C0, DEL and the C1
// range, where Windows-1252 bytes without a character land) become "_". An
// empty name and the names "." and ".." are refused: false, *out untouched.
bool ToSafePathPart(const wxString& name, wxString* out);

} // namespace Kolm::FileManager::Util
