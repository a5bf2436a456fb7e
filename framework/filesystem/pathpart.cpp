/*
 * Turns a foreign name into a single path part and fits long names to a byte limit. ToSafePathPart
 * replaces characters one for one, while FitPathPart counts UTF-8 bytes, so the two measure length
 * differently.
 */
#include "framework/filesystem/pathpart.h"

namespace Kolm::FileSystem {

bool ToSafePathPart(const wxString& name, wxString* out)
{
    if (name.empty() || name == wxT(".") || name == wxT(".."))
        return false;
    wxString safe;
    safe.reserve(name.length());
    for (wxUniChar c : name) {
        const wxUint32 code = c.GetValue();
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        // "A/B" and "A\B" both give "A_B", so different names can come out equal.
        safe += (control || code == '/' || code == '\\') ? wxUniChar('_') : c;
    }
    if (out)
        *out = safe;
    return true;
}

namespace {

size_t Utf8Bytes(wxUint32 code)
{
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

size_t Utf8Bytes(const wxString& text)
{
    size_t n = 0;
    for (wxUniChar c : text)
        n += Utf8Bytes(c.GetValue());
    return n;
}

// The longest start of the text that takes at most `maxBytes` bytes.
wxString LeftBytes(const wxString& text, size_t maxBytes)
{
    size_t bytes = 0;
    size_t chars = 0;
    for (wxUniChar c : text) {
        const size_t n = Utf8Bytes(c.GetValue());
        // A character that would pass the limit is left out whole: with 4 bytes, "aéé" (1 + 2 + 2)
        // gives "aé".
        if (bytes + n > maxBytes)
            break;
        bytes += n;
        ++chars;
    }
    return text.Left(chars);
}

} // namespace

wxString FitPathPart(const wxString& stem, const wxString& tail, size_t maxBytes, bool* cut)
{
    const size_t tailBytes = Utf8Bytes(tail);
    const size_t stemBytes = Utf8Bytes(stem);
    if (cut)
        *cut = stemBytes + tailBytes > maxBytes;
    if (stemBytes + tailBytes <= maxBytes)
        return stem + tail;
    // Returning here keeps the unsigned subtraction below from wrapping.
    if (tailBytes >= maxBytes)
        return LeftBytes(stem + tail, maxBytes);
    // With a limit of 255 and the tail ".wav", the stem gets 251 bytes.
    return LeftBytes(stem, maxBytes - tailBytes) + tail;
}

bool IsSafePathPart(const wxString& name)
{
    wxString safe;
    return ToSafePathPart(name, &safe) && safe == name;
}

} // namespace Kolm::FileSystem
