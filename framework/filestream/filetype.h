#pragma once

#include <cstdint>

#include <wx/string.h>

namespace Kolm::FileStream {

// Four-character file-type tag, 8-bit (Windows-1252), zero-padded, plus a
// terminator so that the tag is also a C string. Tags compare over the four
// text bytes only.
struct SFileType
{
    char text[4] = {0, 0, 0, 0};
    char terminator = 0;

    constexpr SFileType() = default;
    // The first four bytes of an 8-bit text, taken as they are.
    constexpr explicit SFileType(const char* bytes)
    {
        for (int i = 0; bytes && i < 4 && bytes[i]; ++i)
            text[i] = bytes[i];
    }
    // The first four characters, converted to Windows-1252.
    explicit SFileType(const wxString& tag);
    // Big-endian: first character in bits 31..24; the tag ends at the first
    // zero byte, so later bytes are dropped.
    explicit SFileType(uint32_t packed);
    explicit SFileType(int32_t packed) : SFileType(static_cast<uint32_t>(packed)) {}

    wxString ToString() const; // up to the first zero byte
    uint32_t ToInt() const;    // big-endian; characters after a zero byte count as 0

    constexpr bool operator==(const SFileType& o) const
    {
        return text[0] == o.text[0] && text[1] == o.text[1] && text[2] == o.text[2] && text[3] == o.text[3];
    }
    constexpr bool operator!=(const SFileType& o) const { return !(*this == o); }
};

static_assert(sizeof(SFileType) == 5, "a file type is four bytes and a terminator");

// Compile-time constants, so they exist before any static object uses them.
inline constexpr SFileType TypeNone{};
inline constexpr SFileType TypePedal{"vpdl"};
inline constexpr SFileType TypePipe{"vpip"};
inline constexpr SFileType TypePiano{"vpno"};
inline constexpr SFileType TypeSample{"vsmp"};
inline constexpr SFileType TypeSound{"vsp"};

inline constexpr const char ExtPedal[] = "vpdl";
inline constexpr const char ExtPipe[] = "vpip";
inline constexpr const char ExtPiano[] = "vpno";
inline constexpr const char ExtSample[] = "vsmp";
inline constexpr const char ExtSample3[] = "vsmp3";
inline constexpr const char ExtSample4[] = "vsmp4";
inline constexpr const char ExtSound[] = "vsp";

inline constexpr const char NamePiano[] = "Piano";
inline constexpr const char NameSampLib[] = "Samp Lib";
inline constexpr const char NameUnknown[] = "Unknown";
inline constexpr const char NameGeneric[] = "Generic";

// Wildcards; what they match is up to the file specs.
SFileType AnyFileType();            // "*"
const wxString& AnyFileExtension(); // "*"

} // namespace Kolm::FileStream
