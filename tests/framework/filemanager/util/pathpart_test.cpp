/*
 * Checks how a name from the instrument is made into one path part.
 */
#include <gtest/gtest.h>

#include "framework/filemanager/util/pathpart.h"

using Kolm::FileManager::Util::ToSafePathPart;

TEST(SafePathPart, InstrumentNamesBecomeOnePathPart)
{
    // Separators and control characters each become one underscore, dots stay. So ../../etc turns
    // into a single name, while a bare . or .. would still mean a folder and is refused.
    const struct
    {
        const wchar_t* in;
        bool ok;
        const wchar_t* out;
    } cases[] = {
        {L"Grand Piano", true, L"Grand Piano"},
        {L"A/B", true, L"A_B"},
        {L"A\\B", true, L"A_B"},
        {L"../../etc", true, L".._.._etc"},
        {L"Tab\there", true, L"Tab_here"},
        {L"Bell\x7f", true, L"Bell_"},
        {L"Odd\x81", true, L"Odd_"},                  // a Windows-1252 byte without a character
        {L"Caf\xe9 \x20ac", true, L"Caf\xe9 \x20ac"}, // 8-bit text stays
        {L"...", true, L"..."},
        {L".hidden", true, L".hidden"},
        {L".", false, L""},
        {L"..", false, L""},
        {L"", false, L""},
    };
    for (const auto& c : cases) {
        // The preset text shows that a refusal leaves the output alone.
        wxString out = wxT("untouched");
        EXPECT_EQ(ToSafePathPart(wxString(c.in), &out), c.ok) << wxString(c.in);
        EXPECT_EQ(out, c.ok ? wxString(c.out) : wxString(wxT("untouched"))) << wxString(c.in);
    }
    // Embedded NUL from a fixed-size name field.
    wxString out;
    ASSERT_TRUE(ToSafePathPart(wxString(L"ab", 2) + wxUniChar(0) + wxT("c"), &out));
    EXPECT_EQ(out, wxString("ab_c"));
}
