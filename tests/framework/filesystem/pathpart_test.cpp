#include <gtest/gtest.h>

#include "framework/filesystem/pathpart.h"

using Kolm::FileSystem::ToSafePathPart;

TEST(SafePathPart, InstrumentNamesBecomeOnePathPart)
{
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
        wxString out = wxT("untouched");
        EXPECT_EQ(ToSafePathPart(wxString(c.in), &out), c.ok) << wxString(c.in);
        EXPECT_EQ(out, c.ok ? wxString(c.out) : wxString(wxT("untouched"))) << wxString(c.in);
    }
    // Embedded NUL from a fixed-size name field.
    wxString out;
    ASSERT_TRUE(ToSafePathPart(wxString(L"ab", 2) + wxUniChar(0) + wxT("c"), &out));
    EXPECT_EQ(out, wxString("ab_c"));
}

// Names longer than a file name may be, in bytes of UTF-8, are cut before
// their tail at a character boundary.
TEST(SafePathPart, FitCutsTheStemAtACharacterBoundaryAndKeepsTheTail)
{
    using Kolm::FileSystem::FitPathPart;
    const wxString e(wxUniChar(0xE9), 200);      // two bytes each
    const wxString euro(wxUniChar(0x20AC), 100); // three bytes each
    const wxString clef(wxUniChar(0x1D11E), 80); // four bytes each
    const struct
    {
        const char* label;
        wxString stem;
        wxString tail;
        size_t bytes; // of the result
        bool cut;
    } cases[] = {
        {"fits", "Grand", ".vpno", 10, false},
        {"exactly the limit", wxString('a', 250), ".vpno", 255, false},
        {"one byte over", wxString('a', 251), ".vpno", 255, true},
        {"two-byte characters", e, ".vsmp", 255, true},
        {"three-byte characters", euro, ".vsmp", 254, true}, // 83 characters: no third of one
        {"four-byte characters", clef, ".vsmp", 253, true},
        {"a tail too long by itself", "x", wxString('t', 300), 255, true},
    };
    for (const auto& c : cases) {
        bool cut = !c.cut;
        const wxString out = FitPathPart(c.stem, c.tail, 255, &cut);
        const wxScopedCharBuffer utf8 = out.utf8_str();
        EXPECT_EQ(utf8.length(), c.bytes) << c.label;
        EXPECT_EQ(wxString::FromUTF8(utf8.data(), utf8.length()), out) << c.label << ": a whole number of characters";
        EXPECT_EQ(cut, c.cut) << c.label;
        if (c.tail.length() < 255) {
            EXPECT_TRUE(out.EndsWith(c.tail)) << c.label;
            EXPECT_TRUE(c.stem.StartsWith(out.Left(out.length() - c.tail.length()))) << c.label;
        }
    }
}
