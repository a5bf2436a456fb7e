/*
 * Looks up synth category names in a fixed table and converts category pairs to and from one
 * packed integer. The table row is the category number and the position inside the row is the
 * sub-category number, so a name lookup is a range check and an array access. A second list gives
 * pairs of these numbers in the order offered, and the iterator walks it. Moving a table row would
 * change the meaning of that list and of packed ids already stored.
 */
#include "framework/product/synthcategory.h"

#include <iterator>

namespace Kolm::Product {

namespace {

struct SSubName
{
    const char* longName;
    const char* shortName;
};

struct SCategoryRow
{
    const char* longName;
    const char* shortName;
    // Number of filled entries in subs, 8 at most. The entries after them hold null pointers, so
    // subs must not be read at or beyond this count.
    unsigned subCount;
    SSubName subs[8];
};

const SCategoryRow kCategories[] = {
    {"Undefined", "Undef", 1, {{"", ""}}},
    {"Bass", "Bass", 4, {{"", ""}, {"Acoustic", ""}, {"Electric", ""}, {"Synth", ""}}},
    {"Drums", "Drums", 4, {{"", ""}, {"Acoustic", ""}, {"Electric", ""}, {"Loops", ""}}},
    {"Accordion/Harm", "Accord/Harm", 4, {{"", ""}, {"Accordion", ""}, {"Harmonica", ""}, {"Organ", ""}}},
    {"Effects", "FX", 1, {{"", ""}}},
    {"Guitar/Plucked", "Gtr/Pluck", 4, {{"", ""}, {"Acoustic", ""}, {"Electric", ""}, {"Traditional", ""}}},
    {"Organ", "Organ", 4, {{"", ""}, {"Pipe", ""}, {"Transistor", ""}, {"Tonewheel", ""}}},
    {"Percussion", "Perc", 3, {{"", ""}, {"Tuned", "Tuned"}, {"Percussive", ""}}},
    {"Piano", "Piano", 4, {{"", ""}, {"Acoustic", ""}, {"Electric", ""}, {"Synth", ""}}},
    {"Strings", "Strings", 4, {{"", ""}, {"Solo", "Solo"}, {"Ensemble", "Ensem"}, {"Analog", "Ana"}}},
    {"Synth",
     "Syn",
     8,
     {{"Misc", "Misc"},
      {"Pad", "Pad"},
      {"FX", "FX"},
      {"Bass", "Bass"},
      {"Classic", "Cla"},
      {"Rhythmic", "Rhy"},
      {"Brass", "Bra"},
      {"Lead", "Lead"}}},
    {"Choir", "Choir", 3, {{"", ""}, {"Solo", "Solo"}, {"Ensemble", "Ensem"}}},
    {"Brass", "Brass", 3, {{"", ""}, {"Solo", "Solo"}, {"Ensemble", "Ensem"}}},
    {"Orchestral", "Orchest", 1, {{"", ""}}},
    {"Misc", "Misc", 1, {{"", ""}}},
    {"User", "User", 1, {{"", ""}}},
    {"Mellotron", "Mello", 1, {{"", ""}}},
    {"Rhythmic", "Rhythm", 1, {{"", ""}}},
    {"Wind", "Wind", 3, {{"", ""}, {"Solo", "Solo"}, {"Ensemble", "Ensem"}}},
};
constexpr unsigned kCategoryCount = std::size(kCategories);

const SSynthCategory kCategoryList[] = {
    {9, 2},  {9, 1}, {12, 2}, {12, 1}, {18, 2}, {18, 1}, {13, 0}, {1, 0},  {5, 0}, {7, 1}, {8, 0},  {6, 0},  {3, 0},
    {11, 0}, {9, 3}, {16, 0}, {10, 4}, {10, 1}, {10, 7}, {10, 3}, {17, 0}, {2, 0}, {4, 0}, {14, 0}, {15, 0}, {0, 0},
};

} // namespace

// Category 9 with sub-category 2 gives 9 * 65536 + 2 = 589826. Only the low eight bits of the
// sub-category are kept, so it cannot spill into the category.
int MakePackedId(unsigned category, unsigned subCategory)
{
    return static_cast<int>((category << 16) | (subCategory & 0xFFu));
}

// Undoes MakePackedId: 589826 gives 9 and 2. Bits 8 to 15 are ignored, and either output may be
// null.
void SplitPackedId(unsigned id, int* category, uint8_t* subCategory)
{
    if (category)
        *category = static_cast<int>(id >> 16);
    if (subCategory)
        *subCategory = static_cast<uint8_t>(id & 0xFFu);
}

wxString GetSynthCategoryName(unsigned category, bool shortName)
{
    if (category >= kCategoryCount)
        return wxString();
    return wxString::FromAscii(shortName ? kCategories[category].shortName : kCategories[category].longName);
}

unsigned GetSynthSubCategoryCount(int category)
{
    if (category < 0 || static_cast<unsigned>(category) >= kCategoryCount)
        return 0;
    return kCategories[category].subCount;
}

wxString GetSynthSubCategoryName(int category, uint8_t subCategory, bool shortName)
{
    // One test covers both numbers: the count is 0 for a category outside the table, so no
    // sub-category is below it and the index stays valid.
    if (subCategory >= GetSynthSubCategoryCount(category))
        return wxT("Error");
    const SSubName& sub = kCategories[category].subs[subCategory];
    return wxString::FromAscii(shortName ? sub.shortName : sub.longName);
}

wxString FormatSynthCategoryName(unsigned category, uint8_t subCategory, bool categoryFirst)
{
    const wxString cat = GetSynthCategoryName(category, false);
    const int signedCategory = category < kCategoryCount ? static_cast<int>(category) : -1;
    const wxString sub = GetSynthSubCategoryName(signedCategory, subCategory, false);
    // A nameless sub-category must not leave a stray space: 13 and 0 give "Orchestral", while 9
    // and 2 give "Strings Ensemble" or "Ensemble Strings".
    if (sub.empty())
        return cat;
    return categoryFirst ? cat + wxT(" ") + sub : sub + wxT(" ") + cat;
}

CSynthCategoryIterator CSynthCategoryIterator::End()
{
    return CSynthCategoryIterator(static_cast<unsigned>(std::size(kCategoryList)));
}

// Does no range check, so compare with End(), which holds index 26, before dereferencing.
SSynthCategory CSynthCategoryIterator::operator*() const
{
    return kCategoryList[m_index];
}

} // namespace Kolm::Product
