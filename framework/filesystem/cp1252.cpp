#include "framework/filesystem/cp1252.h"

#include <wx/strconv.h>

namespace Kolm::FileSystem {
namespace {

wxCSConv& Conv()
{
    static wxCSConv conv(wxFONTENCODING_CP1252);
    return conv;
}

} // namespace

std::string ToCP1252(const wxString& text)
{
    if (text.empty())
        return std::string();
    // The code page keeps ASCII as it is: most names are, and need no
    // converter (a listing converts every name).
    std::string ascii;
    ascii.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar::value_type ch = (*it).GetValue();
        if (ch == 0 || ch >= 0x80)
            break;
        ascii.push_back(char(ch));
    }
    if (ascii.size() == text.length())
        return ascii;
    const wxScopedCharBuffer whole = text.mb_str(Conv());
    if (whole.length() > 0)
        return std::string(whole.data(), whole.length());

    // The whole text did not convert: take it character by character.
    std::string out;
    out.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar ch = *it;
        const wxString one(ch);
        const wxScopedCharBuffer b = one.mb_str(Conv());
        if (ch.GetValue() == 0)
            out.push_back('\0');
        else if (b.length() == 1)
            out.push_back(b.data()[0]);
        else
            out.push_back('?');
    }
    return out;
}

wxString FromCP1252(const char* bytes, size_t length)
{
    if (!bytes || length == 0)
        return wxString();
    // Most names are plain ASCII, which the code page leaves as it is: no
    // converter (whose cost shows when every link of a partition is looked
    // up by name).
    size_t ascii = 0;
    while (ascii < length && static_cast<unsigned char>(bytes[ascii]) - 1u < 0x7Fu)
        ++ascii;
    if (ascii == length)
        return wxString::FromAscii(bytes, length);
    wxString whole(bytes, Conv(), length);
    if (!whole.empty())
        return whole;

    wxString out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const wxString one(bytes + i, Conv(), 1);
        if (one.length() == 1)
            out += one;
        else
            out += wxUniChar(static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    }
    return out;
}

wxString FromCP1252(const std::string& bytes)
{
    return FromCP1252(bytes.data(), bytes.size());
}

} // namespace Kolm::FileSystem
