#include <gtest/gtest.h>

#include <string>

#include "framework/filesystem/cp1252.h"
#include "framework/filesystem/stringhash.h"

using namespace Kolm::FileSystem;

TEST(StringHash, BlocksAreTakenBigEndian)
{
    // Expected values from a separate implementation of the same algorithm;
    // "abc" is the published reference value. "abcd" and longer texts differ
    // from a little-endian block reading, so they pin the byte order.
    struct Case
    {
        std::string text;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 1u}, // would hash to 0, which is never returned
        {"abc", 0x13577C9Bu},
        {"abcd", 0xA71AB2C5u},
        {"abcde", 0x6F5506FCu},
        {"Grand Piano", 0xD9EF5E28u},
        {"Caf\xE9 1", 0x0074690Cu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringHash(c.text), c.hash) << c.text;
        EXPECT_EQ(StringHash(c.text.c_str()), c.hash) << c.text;
    }
}

TEST(StringHash, WideTextIsHashedAsWindows1252)
{
    // U+00E9 is byte 0xE9 in Windows-1252, whatever the locale.
    EXPECT_EQ(StringHash(wxString::FromUTF8("Caf\xC3\xA9 1")), 0x0074690Cu);
    EXPECT_EQ(StringHash(static_cast<const char*>(nullptr)), 1u);
}

TEST(Cp1252, ConvertsBothWaysWithTheFixedCodePage)
{
    struct Case
    {
        const char* utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"Grand Piano", "Grand Piano"},
        {"Caf\xC3\xA9", "Caf\xE9"},
        {"\xE2\x82\xAC"
         "5",
         "\x80"
         "5"},                                        // euro sign
        {"\xE2\x80\x9CHi\xE2\x80\x9D", "\x93Hi\x94"}, // curly quotes
        {"", ""},
    };
    for (const Case& c : cases) {
        const wxString wide = wxString::FromUTF8(c.utf8);
        EXPECT_EQ(ToCP1252(wide), c.bytes) << c.utf8;
        EXPECT_EQ(FromCP1252(c.bytes), wide) << c.utf8;
    }
}

TEST(Cp1252, UnmappableCharactersDoNotLoseTheText)
{
    // A character outside the code page becomes '?', the rest survives.
    EXPECT_EQ(ToCP1252(wxString::FromUTF8("Piano \xE6\xBC\xA2 1")), "Piano ? 1");
    // A byte the code page leaves undefined keeps its number.
    const wxString back = FromCP1252(std::string("A\x81"
                                                 "B"));
    ASSERT_EQ(back.length(), 3u);
    EXPECT_EQ(back[1].GetValue(), 0x81u);
    EXPECT_EQ(back[2].GetValue(), static_cast<unsigned>('B'));
}
