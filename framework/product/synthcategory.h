#pragma once

#include <cstdint>

#include <wx/string.h>

namespace Kolm::Product {

// A two-level synth category: the category (Strings, Synth, ...) and, for some
// categories, a sub-category (Ensemble, Lead, ...).
struct SSynthCategory
{
    int32_t category = 0;
    uint8_t subCategory = 0;

    SSynthCategory() = default;
    SSynthCategory(int32_t cat, uint8_t sub) : category(cat), subCategory(sub) {}
    void Clear()
    {
        category = 0;
        subCategory = 0;
    }
    bool operator==(const SSynthCategory& o) const { return category == o.category && subCategory == o.subCategory; }
};

// The packed id stored in a file's meta data: category in the high 16 bits,
// sub-category in the low 8 bits.
int MakePackedId(unsigned category, unsigned subCategory);
void SplitPackedId(unsigned id, int* category, uint8_t* subCategory);

// Long or short category name; empty for a category of 19 or more.
wxString GetSynthCategoryName(unsigned category, bool shortName);
// Number of sub-categories; 0 for a category outside the table (negative ones included).
unsigned GetSynthSubCategoryCount(int category);
// "Error" for a category or sub-category outside the table.
wxString GetSynthSubCategoryName(int category, uint8_t subCategory, bool shortName);
// Long names only. The shared buffer of the original design is not needed:
// the text is returned by value.
wxString FormatSynthCategoryName(unsigned category, uint8_t subCategory, bool categoryFirst);

// Walks the ordered list of the 26 category pairs the program offers.
class CSynthCategoryIterator
{
public:
    static CSynthCategoryIterator Begin() { return CSynthCategoryIterator(0); }
    static CSynthCategoryIterator End();

    CSynthCategoryIterator& operator++()
    {
        ++m_index;
        return *this;
    }
    SSynthCategory operator*() const;
    bool operator!=(const CSynthCategoryIterator& o) const { return m_index != o.m_index; }
    bool operator==(const CSynthCategoryIterator& o) const { return m_index == o.m_index; }

private:
    explicit CSynthCategoryIterator(unsigned index) : m_index(index) {}
    unsigned m_index;
};

} // namespace Kolm::Product
