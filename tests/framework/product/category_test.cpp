/*
 * Checks the lookups that turn category numbers into names and the two-level synth category, whose
 * category and sub-category travel packed in one integer. The packed id is split first, and its
 * two halves then index the name and count functions, which answer out-of-range numbers with an
 * empty string, "Error" or 0. The iterator test feeds each offered pair back into the count
 * lookup, so the list and the tables have to agree.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/product/categoryname.h"
#include "framework/product/synthcategory.h"

using namespace Kolm::Product;

TEST(CategoryName, TableAndOutOfRange)
{
    struct Case
    {
        int id;
        const char* name;
    };
    // 46 still has a name and 47 is already "Undefined". -1 is apart from other negative ids: it
    // gives an empty name, while -2 gives "Undefined".
    const Case cases[] = {
        {0, "Acoustic"}, {2, "Wind"},       {17, "None"},      {23, "EPiano"},     {36, "Accordion/Harm"}, {37, "Wind"},
        {43, "User"},    {46, "Synth Pad"}, {47, "Undefined"}, {100, "Undefined"}, {-2, "Undefined"},      {-1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetCategoryName(c.id), wxString(c.name)) << c.id;
}

TEST(SynthCategory, PackAndSplit)
{
    // The category sits from bit 16 up and the sub-category in the low byte: 10 * 65536 + 7 =
    // 655367.
    EXPECT_EQ(MakePackedId(10, 7), 655367);
    // Bits 8 to 15 stay clear whatever the sub-category holds.
    EXPECT_EQ(MakePackedId(1, 0x1FF), 0x100FF);

    int cat = 0;
    uint8_t sub = 0;
    SplitPackedId(655367, &cat, &sub);
    EXPECT_EQ(cat, 10);
    EXPECT_EQ(sub, 7);

    // All bits set splits into 0xFFFF and 0xFF. The category comes out as 65535, not -1, so the
    // lookups below see a number past the table.
    SplitPackedId(static_cast<unsigned>(-1), &cat, &sub);
    EXPECT_EQ(cat, 65535);
    EXPECT_EQ(sub, 255);
    EXPECT_EQ(GetSynthCategoryName(static_cast<unsigned>(cat), false), wxString());
    EXPECT_EQ(GetSynthSubCategoryName(cat, sub, false), wxString("Error"));
}

TEST(SynthCategory, Names)
{
    EXPECT_EQ(GetSynthCategoryName(3, false), wxString("Accordion/Harm"));
    EXPECT_EQ(GetSynthCategoryName(3, true), wxString("Accord/Harm"));
    EXPECT_EQ(GetSynthCategoryName(18, true), wxString("Wind"));
    EXPECT_EQ(GetSynthCategoryName(19, false), wxString());

    EXPECT_EQ(GetSynthSubCategoryCount(10), 8u);
    EXPECT_EQ(GetSynthSubCategoryCount(7), 3u);
    EXPECT_EQ(GetSynthSubCategoryCount(19), 0u);
    EXPECT_EQ(GetSynthSubCategoryCount(-1), 0u);

    EXPECT_EQ(GetSynthSubCategoryName(9, 2, true), wxString("Ensem"));
    // Category 7 has three sub-categories, 0 to 2. Number 2 is valid with an empty short name,
    // whereas 3 is out of range and gives "Error".
    EXPECT_EQ(GetSynthSubCategoryName(7, 2, true), wxString());
    EXPECT_EQ(GetSynthSubCategoryName(7, 3, false), wxString("Error"));
    EXPECT_EQ(GetSynthSubCategoryName(-3, 0, false), wxString("Error"));
}

TEST(SynthCategory, FormatName)
{
    struct Case
    {
        unsigned cat;
        uint8_t sub;
        bool first;
        const char* text;
    };
    // The flag puts the category first or last. An empty sub-category name brings no space with it
    // (8/0 is "Piano"), but an empty category name still leaves one, hence " Error" for 40/0.
    const Case cases[] = {
        {9, 2, true, "Strings Ensemble"}, {8, 0, true, "Piano"},        {10, 0, true, "Synth Misc"},
        {10, 9, true, "Synth Error"},     {10, 7, false, "Lead Synth"}, {13, 0, false, "Orchestral"},
        {40, 0, true, " Error"},
    };
    // The sub-category is cast because a uint8_t would be streamed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(FormatSynthCategoryName(c.cat, c.sub, c.first), wxString(c.text)) << c.cat << "/" << int(c.sub);
}

TEST(SynthCategory, IteratorVisitsTheOfferedList)
{
    std::vector<SSynthCategory> seen;
    for (CSynthCategoryIterator it = CSynthCategoryIterator::Begin(); it != CSynthCategoryIterator::End(); ++it)
        seen.push_back(*it);
    ASSERT_EQ(seen.size(), 26u);
    EXPECT_EQ(seen.front(), SSynthCategory(9, 2));
    EXPECT_EQ(seen[9], SSynthCategory(7, 1));
    EXPECT_EQ(seen[18], SSynthCategory(10, 7));
    // The pair 0/0 is a real last entry, not an end mark, so it counts among the 26.
    EXPECT_EQ(seen.back(), SSynthCategory(0, 0));
    // Every offered pair names a real sub-category.
    for (const SSynthCategory& c : seen)
        EXPECT_LT(c.subCategory, GetSynthSubCategoryCount(c.category));
}
