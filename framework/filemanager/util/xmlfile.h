#pragma once

#include <cstddef>

#include <wx/string.h>

class wxXmlDocument;

namespace Kolm::FileManager {

// Writes the document (UTF-8, two spaces of indentation) to a temporary file
// beside `path` and renames it over `path`, so that a crash or a full disk
// leaves either the old file or the new one, never a part of one. False,
// with the old file untouched, when `path` exists but may not be written or
// when writing fails. The caller silences logging.
bool SaveXmlReplacing(const wxXmlDocument& doc, const wxString& path);

// What an XML file of one of the program's formats can be at most: its size
// in bytes, how deep its elements nest (the root is depth 1), how many
// attributes one element has and how many elements the whole file has.
struct SXmlBounds
{
    size_t maxBytes;
    int maxDepth;
    size_t maxAttributes;
    size_t maxElements;
};

// True when the bytes nest elements no deeper than `maxDepth` and declare no
// document type. None of the program's formats has a document type, so a
// file with one (and with it entities of its own, inside or outside the
// file) is not one of them. The scan only bounds what the toolkit's parser
// and tree will see; whether the text is well-formed is the parser's
// question.
bool IsWithinXmlBounds(const char* data, size_t size, int maxDepth);

// Reads the file at `path` into `doc` as UTF-8 XML, but only when it is no
// larger than the bounds' size and passes IsWithinXmlBounds: a file from
// outside never reaches the toolkit's tree otherwise (a deeply nested one
// would exhaust the stack when that tree is freed). An element with more
// attributes, or a file with more elements, than the bounds allow is refused
// as soon as the parser meets it. The tree is built in time linear in the
// file's size (the toolkit's own reader appends each attribute by walking
// its element's list). Text that is only white space is dropped, as the
// toolkit's reader does. False for a file that cannot be read, is out of
// bounds or is not well-formed; `doc` is then left as it was. The caller
// silences logging.
bool LoadXmlBounded(wxXmlDocument& doc, const wxString& path, const SXmlBounds& bounds);

// True when every character of the text is 7-bit ASCII.
bool IsPureAscii(const wxString& text);

} // namespace Kolm::FileManager
