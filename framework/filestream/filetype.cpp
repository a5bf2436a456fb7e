/*
 * Converts file-type tags between text, Windows-1252 bytes and a big-endian integer; the
 * conversions stop at the first zero byte, so a short tag survives the trip in either form.
 */
#include "framework/filestream/filetype.h"

#include <string>

#include "framework/filesystem/cp1252.h"

namespace Kolm::FileStream {

SFileType::SFileType(const wxString& tag) : SFileType(FileSystem::ToCP1252(tag.Left(4)).c_str()) {}

SFileType::SFileType(uint32_t packed)
{
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((packed >> (24 - 8 * i)) & 0xFF);
        if (c == 0)
            break;
        text[i] = c;
    }
}

wxString SFileType::ToString() const
{
    size_t n = 0;
    while (n < 4 && text[n])
        ++n;
    return FileSystem::FromCP1252(text, n);
}

// The tag "vsp" gives 0x76737000: the absent fourth character leaves the low byte zero, and the
// packed constructor stops there again.
uint32_t SFileType::ToInt() const
{
    uint32_t v = 0;
    for (int i = 0; i < 4 && text[i]; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (24 - 8 * i);
    return v;
}

SFileType AnyFileType()
{
    return SFileType("*");
}
const wxString& AnyFileExtension()
{
    // Made once: checks compare every file of a large download against it.
    static const wxString any(wxT("*"));
    return any;
}

} // namespace Kolm::FileStream
