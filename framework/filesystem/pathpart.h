#pragma once

#include <wx/string.h>

namespace Kolm::FileSystem {

// Makes a name that came from an instrument fit to be one part of a local path:
// path separators ("/" and "\") and control characters (C0, DEL and the C1
// range, where Windows-1252 bytes without a character land) become "_". An
// empty name and the names "." and ".." are refused: false, *out untouched.
bool ToSafePathPart(const wxString& name, wxString* out);

// A name that ToSafePathPart keeps as it is: usable as a file name as it stands.
bool IsSafePathPart(const wxString& name);

// The longest name of one path part, in bytes, that local file systems take.
constexpr size_t MaxPathPartBytes = 255;

// `stem` + `tail` as one path part of at most `maxBytes` bytes of UTF-8 (the
// file names' encoding here): the stem is cut at a character boundary so
// that the tail (an extension with its dot, a "#n" suffix) stays whole. Only
// a tail longer than the limit by itself is cut too. *cut, when given, tells
// whether anything was cut.
wxString FitPathPart(const wxString& stem, const wxString& tail, size_t maxBytes = MaxPathPartBytes,
                     bool* cut = nullptr);

} // namespace Kolm::FileSystem
