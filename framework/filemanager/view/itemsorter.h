#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <wx/string.h>

namespace Kolm::FileManager::View {

class CItem;

// The display order of one file list: a sort column with its direction, a
// bank order table and one comparison rule per column. Holds no rows of its
// own: the list owns them.
class CItemSorter
{
public:
    enum EColumn {
        ColBank = 0,
        ColLocation = 1,
        ColName = 2,
        ColInfo = 3,
        ColVersion = 4,
        ColCategory = 5,
        ColSize = 6,
        ColDate = 7,
        ColStatus = 8,
    };
    static constexpr int kBankOrderSize = 6;

    // The Status rule asks this for a row's status text; without one it takes
    // the text stored in the row.
    using StatusTextFn = std::function<wxString(CItem&)>;

    CItemSorter() = default;

    int GetSortColumn() const { return m_sortColumn; }
    int GetDirection() const { return m_direction; }

    // The column already sorted flips the direction; another keeps it.
    void SetSortColumn(int column);
    void SetSort(int column, int direction);
    void ApplyBankOrder();
    void SetLocationSortOrder(const int* values, unsigned count);
    bool IsBankOrderSet() const { return m_bankOrderSet; }
    int MapBank(unsigned index) const;
    void SetSynthCategoryOrder(bool on) { m_synthCategoryOrder = on; }
    void SetStatusTextSource(StatusTextFn fn) { m_statusText = std::move(fn); }

    void SetRows(const std::vector<CItem*>& rows) { m_rows = rows; }
    // The list's own rows, in their order, into the room of the last ones
    // (a fresh vector per refresh of a large list costs its memory's first
    // touch every time).
    void SetRows(const std::vector<std::unique_ptr<CItem>>& rows)
    {
        m_rows.clear();
        m_rows.reserve(rows.size());
        for (const auto& row : rows)
            m_rows.push_back(row.get());
    }
    void ClearRows() { m_rows.clear(); }
    // The order of rows put aside, exchanged for the one shown.
    void SwapRows(std::vector<CItem*>& rows) { m_rows.swap(rows); }
    void Sort();
    CItem* GetRow(int index) const { return m_rows[size_t(index)]; }
    int GetRowCount() const { return int(m_rows.size()); }
    int IndexOf(const CItem* row) const;

    // The rank of a packed synth category in the category list; category -1
    // ranks first, a category outside the list after every listed one.
    static int SynthCategoryRank(int packed);

private:
    uint32_t BankKey(int bank) const;
    bool LocationLess(const CItem& x, const CItem& y) const;
    // The rule of the sort column, ascending, with its tie-break.
    bool Less(CItem& x, CItem& y) const;
    wxString StatusTextOf(CItem& row) const;

    int32_t m_sortColumn = 0;
    int32_t m_direction = 0;
    bool m_bankOrderActive = false;
    const int32_t* m_bankOrderActiveTable = nullptr;
    int32_t m_bankOrderActiveCount = kBankOrderSize;
    std::vector<CItem*> m_rows;
    bool m_bankOrderSet = false;
    int32_t m_bankOrder[kBankOrderSize] = {0, 1, 2, 3, 4, 5};
    bool m_synthCategoryOrder = false;
    StatusTextFn m_statusText;
};

} // namespace Kolm::FileManager::View
