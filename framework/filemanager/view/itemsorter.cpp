/*
 * Orders the row pointers of a file list by one column and a direction, where 1 means descending.
 * Setting a column, a direction or a bank order moves no row; Sort does that, comparing pairs
 * through Less. Less picks the key for the column and falls back to the bank and location order on
 * a tie. A new bank order takes part in comparisons once ApplyBankOrder has run, which
 * SetSortColumn does itself and SetSort does not.
 */
#include "framework/filemanager/view/itemsorter.h"

#include <algorithm>
#include <climits>

#include <wx/datetime.h>

#include "framework/filemanager/view/item.h"
#include "framework/product/synthcategory.h"

namespace Kolm::FileManager::View {

namespace {

// Rank of each {category, sub-category} pair in the synth-category list.
class CSynthRankTable
{
public:
    // The ranks lie in one flat array, a stretch of m_width entries per category, with m_width the
    // largest sub-category count. With a width of 8, category 2 and sub-category 3 land at 2 * 8 +
    // 3 = 19.
    CSynthRankTable()
    {
        for (int c = 0; c < kCategories; ++c)
            m_width = std::max<unsigned>(m_width, Kolm::Product::GetSynthSubCategoryCount(c));
        m_entries.assign(size_t(kCategories) * m_width, 0);
        int n = 0;
        for (auto it = Kolm::Product::CSynthCategoryIterator::Begin();
             it != Kolm::Product::CSynthCategoryIterator::End(); ++it, ++n) {
            const auto pair = *it;
            // A pair outside the grid is skipped, but n still advances, so the other ranks remain
            // positions in the full list.
            if (pair.category >= 0 && pair.category < kCategories && pair.subCategory < m_width)
                m_entries[size_t(pair.category) * m_width + pair.subCategory] = n;
        }
        m_pastEnd = n;
    }

    int Rank(int packed) const
    {
        int category = 0;
        uint8_t sub = 0;
        Kolm::Product::SplitPackedId(unsigned(packed), &category, &sub);
        // m_pastEnd is the length of the list, one more than its last rank.
        if (category < 0 || category >= kCategories || sub >= m_width)
            return m_pastEnd;
        return m_entries[size_t(category) * m_width + sub];
    }

private:
    static constexpr int kCategories = 19;
    unsigned m_width = 0;
    std::vector<int> m_entries;
    int m_pastEnd = 0;
};

// Compares instead of subtracting, because a 64-bit difference could overflow or lose its sign
// when cut to int.
int CompareInt(int64_t a, int64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Takes what follows the last underscore: "A_B_C" gives "C", and a name without one is used whole.
wxString InfoPart(const wxString& name)
{
    const int pos = name.Find('_', true);
    return pos == wxNOT_FOUND ? name : name.Mid(size_t(pos) + 1);
}

// An invalid date gets the smallest key and so comes first in ascending order.
int64_t DateKey(const CItem& row)
{
    const wxDateTime date = row.GetDate();
    return date.IsValid() ? date.GetValue().GetValue() : INT64_MIN;
}

} // namespace

int CItemSorter::SynthCategoryRank(int packed)
{
    if (packed == -1)
        return 0;
    // Built on the first call that gets here and kept for the rest of the run.
    static const CSynthRankTable table;
    return table.Rank(packed);
}

void CItemSorter::SetSortColumn(int column)
{
    if (column == m_sortColumn && (m_direction == 0 || m_direction == 1))
        m_direction = 1 - m_direction;
    m_sortColumn = column;
    ApplyBankOrder();
}

void CItemSorter::SetSort(int column, int direction)
{
    m_sortColumn = column;
    m_direction = direction;
}

void CItemSorter::ApplyBankOrder()
{
    m_bankOrderActive = m_bankOrderSet;
    // Points at the live table, so values set later are seen without another call; only switching
    // the order on or off waits for ApplyBankOrder.
    m_bankOrderActiveTable = m_bankOrder;
    m_bankOrderActiveCount = kBankOrderSize;
}

void CItemSorter::SetLocationSortOrder(const int* values, unsigned count)
{
    // Null or a zero count switches the order off and leaves the table as it was.
    m_bankOrderSet = values != nullptr && count > 0;
    if (!m_bankOrderSet)
        return;
    // Entries past the sixth are ignored, and a shorter list leaves the rest unchanged: {2, 0, 1}
    // over the initial table gives {2, 0, 1, 3, 4, 5}.
    const unsigned n = std::min<unsigned>(count, kBankOrderSize);
    for (unsigned i = 0; i < n; ++i)
        m_bankOrder[i] = values[i];
}

int CItemSorter::MapBank(unsigned index) const
{
    // Reads the table whether or not a bank order is active; an index of 6 or more comes back
    // unchanged.
    return index >= unsigned(kBankOrderSize) ? int(index) : m_bankOrder[index];
}

int CItemSorter::IndexOf(const CItem* row) const
{
    const auto it = std::find(m_rows.begin(), m_rows.end(), row);
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

uint32_t CItemSorter::BankKey(int bank) const
{
    // The unsigned cast makes a negative bank a huge number, so it misses the table and sorts
    // last. With {2, 0, 1, 3, 4, 5} active, bank 1 has key 0 and comes first.
    if (m_bankOrderActive && m_bankOrderActiveTable && uint32_t(bank) < uint32_t(m_bankOrderActiveCount))
        return uint32_t(m_bankOrderActiveTable[bank]);
    return uint32_t(bank);
}

bool CItemSorter::LocationLess(const CItem& x, const CItem& y) const
{
    const uint32_t bx = BankKey(x.GetBank()), by = BankKey(y.GetBank());
    if (bx != by)
        return bx < by;
    return uint32_t(x.GetLocation()) < uint32_t(y.GetLocation());
}

wxString CItemSorter::StatusTextOf(CItem& row) const
{
    return m_statusText ? m_statusText(row) : row.GetStatusText();
}

bool CItemSorter::Less(CItem& x, CItem& y) const
{
    int c = 0;
    switch (m_sortColumn) {
    case ColName: c = x.GetName().CmpNoCase(y.GetName()); break;
    case ColInfo: c = InfoPart(x.GetName()).CmpNoCase(InfoPart(y.GetName())); break;
    case ColVersion: c = CompareInt(x.GetVersion(), y.GetVersion()); break;
    case ColCategory:
        if (m_synthCategoryOrder)
            c = CompareInt(SynthCategoryRank(x.GetCategory()), SynthCategoryRank(y.GetCategory()));
        else
            c = CompareInt(x.GetCategory(), y.GetCategory());
        break;
    case ColSize: c = CompareInt(x.GetSize(), y.GetSize()); break;
    case ColDate: c = CompareInt(DateKey(x), DateKey(y)); break;
    case ColStatus:
        c = CompareInt(x.GetFileStatus(), y.GetFileStatus());
        // The texts are asked for only when the file statuses are equal, since the source may have
        // to make them.
        if (c == 0)
            c = StatusTextOf(x).CmpNoCase(StatusTextOf(y));
        if (c == 0)
            c = CompareInt(x.GetTransferState(), y.GetTransferState());
        break;
    // Bank, Location and unknown columns end here; the exchanged arguments in Sort are enough to
    // reverse them.
    default: return LocationLess(x, y);
    }
    if (c != 0)
        return c < 0;
    // Equal keys fall back to the location order, reversed for a descending
    // sort, so that ties read in ascending location order either way.
    return m_direction == 1 ? LocationLess(y, x) : LocationLess(x, y);
}

void CItemSorter::Sort()
{
    const auto sort = [this](const auto& less) {
        // Rows that already stand in strictly ascending order (a list
        // rebuilt in key order and sorted by location) are the only order a
        // sort can give them: one pass instead of a sort.
        if (std::adjacent_find(m_rows.begin(), m_rows.end(), [&less](CItem* a, CItem* b) { return !less(a, b); }) !=
            m_rows.end())
            std::sort(m_rows.begin(), m_rows.end(), less);
    };
    // Descending order exchanges the arguments rather than negating the result, as a negated rule
    // would call equal rows less than each other, which std::sort doesn't allow. On a tie,
    // Less(*b, *a) exchanges them back and compares a with b by location.
    if (m_direction == 1)
        sort([this](CItem* a, CItem* b) { return Less(*b, *a); });
    else
        sort([this](CItem* a, CItem* b) { return Less(*a, *b); });
}

} // namespace Kolm::FileManager::View
