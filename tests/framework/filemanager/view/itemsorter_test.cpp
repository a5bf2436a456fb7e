/*
 * Tests the order of list rows for each sort column and both directions, and the state of a single
 * row. CRows owns labelled rows, passes them to a CItemSorter and returns the sorted order as a
 * string of labels, so an expected order is one short word. Rows that compare equal fall back to
 * their location, which stays ascending even in a descending sort. The sorter keeps its column,
 * direction and bank table between calls, so tests of those depend on the order of the calls.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/datetime.h>

#include "framework/filemanager/view/item.h"
#include "framework/filemanager/view/itemsorter.h"
#include "framework/product/synthcategory.h"

namespace {

using Kolm::FileManager::View::CItem;
using Kolm::FileManager::View::CItemSorter;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SFileId;

// Rows of one sort, made with labels so that an order reads as a string.
class CRows
{
public:
    // Returns the row so that a test can set one more field on it. The reference stays valid while
    // rows are added, because the vector moves the owning pointers and not the rows.
    CItem& File(char label, int bank, int location, const wxString& name, int size)
    {
        CFile record(SFileId(0, bank, location));
        record.SetName(name);
        record.SetSize(size);
        return Add(label, std::make_unique<CItem>(record, &sorter, nullptr));
    }
    CItem& Free(char label, int bank, int location)
    {
        return Add(label, std::make_unique<CItem>(SFileId(0, bank, location), &sorter, nullptr));
    }
    std::string Sorted()
    {
        std::vector<CItem*> view;
        for (auto& row : rows)
            view.push_back(row.get());
        // Each call starts from the order of insertion, so an earlier sort cannot influence the
        // result.
        sorter.SetRows(view);
        sorter.Sort();
        std::string order;
        for (int i = 0; i < sorter.GetRowCount(); ++i)
            order += labels[sorter.GetRow(i)];
        return order;
    }

    // Declared before rows, so it is destroyed after them: the rows hold a pointer to it.
    CItemSorter sorter;

private:
    CItem& Add(char label, std::unique_ptr<CItem> row)
    {
        // The label must be entered before the move, which leaves row null.
        labels[row.get()] = label;
        rows.push_back(std::move(row));
        return *rows.back();
    }
    std::vector<std::unique_ptr<CItem>> rows;
    std::map<const CItem*, char> labels;
};

// "Pad" and "pad" differ in case only and so tie by name, and the free location lies between them
// in bank 0.
void AddSampleRows(CRows& rows)
{
    rows.File('A', 0, 1, "Pad", 200);
    rows.File('B', 0, 3, "pad", 100);
    rows.File('C', 1, 0, "Bass", 300);
    rows.Free('F', 0, 2);
}

// In the descending name sort the tied A and B keep A first, at location 1 before 3, instead of
// turning around. The free row has size -1, hence its place before size 100.
TEST(ItemSorter, SortsTheSampleRowsByEveryRuleAndDirection)
{
    struct SCase
    {
        const char* label;
        int column;
        int direction;
        const char* expected;
    } const cases[] = {
        {"name ascending", CItemSorter::ColName, 0, "FCAB"},
        {"name descending, equal names by location", CItemSorter::ColName, 1, "ABCF"},
        {"size ascending, free location first", CItemSorter::ColSize, 0, "FBAC"},
        {"size descending", CItemSorter::ColSize, 1, "CABF"},
        {"location ascending", CItemSorter::ColLocation, 0, "AFBC"},
        {"location descending", CItemSorter::ColLocation, 1, "CBFA"},
        {"bank column is the location order", CItemSorter::ColBank, 0, "AFBC"},
        {"an unknown column is the location order", 42, 1, "CBFA"},
    };
    for (const auto& c : cases) {
        CRows rows;
        AddSampleRows(rows);
        rows.sorter.SetSort(c.column, c.direction);
        // No bank table was set, so this must leave the banks in their plain order.
        rows.sorter.ApplyBankOrder();
        EXPECT_EQ(rows.Sorted(), c.expected) << c.label;
    }
}

TEST(ItemSorter, BankOrderTableChangesTheLocationOrder)
{
    CRows rows;
    AddSampleRows(rows);
    // Bank 7 lies past the six table entries, while bank 5 below uses the last one.
    rows.File('X', 7, 0, "Far", 1);
    rows.File('Y', 5, 0, "Five", 1);
    // The index is the bank and the value its sort key, so bank 1 with key 2 comes before bank 0
    // with key 3.
    const int order[] = {3, 2, 1, 0, 4, 5};
    rows.sorter.SetLocationSortOrder(order, 6);
    // Location was not the sort column before, so this call selects it and leaves the direction
    // ascending.
    rows.sorter.SetSortColumn(CItemSorter::ColLocation);
    // The same column again: descending; once more: ascending.
    rows.sorter.SetSortColumn(CItemSorter::ColLocation);
    EXPECT_EQ(rows.sorter.GetDirection(), 1);
    rows.sorter.SetSortColumn(CItemSorter::ColLocation);
    EXPECT_EQ(rows.sorter.GetDirection(), 0);
    // Bank 1 has key 2, bank 0 key 3, bank 5 key 5, bank 7 keeps 7.
    EXPECT_EQ(rows.Sorted(), "CAFBYX");
}

// The direction belongs to the sorter and not to a column, so it carries over when another column
// is chosen.
TEST(ItemSorter, SortColumnFlipsOnlyForTheSortedColumn)
{
    CRows rows;
    AddSampleRows(rows);
    rows.sorter.SetSortColumn(CItemSorter::ColName); // 0 -> 2, stays ascending
    EXPECT_EQ(rows.sorter.GetDirection(), 0);
    rows.sorter.SetSortColumn(CItemSorter::ColName);
    EXPECT_EQ(rows.sorter.GetDirection(), 1);
    EXPECT_EQ(rows.Sorted(), "ABCF");
    rows.sorter.SetSortColumn(CItemSorter::ColSize); // another column keeps descending
    EXPECT_EQ(rows.sorter.GetSortColumn(), CItemSorter::ColSize);
    EXPECT_EQ(rows.sorter.GetDirection(), 1);
    EXPECT_EQ(rows.Sorted(), "CABF");
}

TEST(ItemSorter, BankOrderSettingAndMapping)
{
    CItemSorter sorter;
    EXPECT_FALSE(sorter.IsBankOrderSet());
    EXPECT_EQ(sorter.MapBank(0), 0);
    // Eight values are passed but the table takes six: the 9 given for bank 6 has no effect.
    const int eight[] = {5, 4, 3, 2, 1, 0, 9, 9};
    sorter.SetLocationSortOrder(eight, 8);
    EXPECT_TRUE(sorter.IsBankOrderSet());
    EXPECT_EQ(sorter.MapBank(0), 5);
    EXPECT_EQ(sorter.MapBank(5), 0);
    EXPECT_EQ(sorter.MapBank(6), 6); // beyond the table: itself
    // Clears the mark that a bank order is set and leaves the table alone.
    sorter.SetLocationSortOrder(nullptr, 0);
    EXPECT_FALSE(sorter.IsBankOrderSet());
    EXPECT_EQ(sorter.MapBank(0), 5); // the old values stay
}

// A signed comparison would put bank -1 in front. It has to rank above every real bank, here after
// bank 3.
TEST(ItemSorter, BankMinusOneSortsLastAscendingAndFirstDescending)
{
    CRows rows;
    rows.File('N', -1, 0, "Loose", 1);
    rows.File('A', 0, 0, "Zero", 1);
    rows.File('B', 3, 9, "Three", 1);
    rows.sorter.SetSort(CItemSorter::ColLocation, 0);
    EXPECT_EQ(rows.Sorted(), "ABN");
    rows.sorter.SetSort(CItemSorter::ColLocation, 1);
    EXPECT_EQ(rows.Sorted(), "NBA");
}

// E and S share a date and are ordered by locations 6 and 4, S first in both directions.
TEST(ItemSorter, DatesOrderByInstantAndFreeLocationsCountAsTheEpoch)
{
    CRows rows;
    wxDateTime day1(1, wxDateTime::Mar, 2024, 10, 0, 0);
    wxDateTime day2(2, wxDateTime::Mar, 2024, 10, 0, 0);
    rows.File('L', 0, 5, "Late", 1).SetDate(day2);
    rows.File('E', 0, 6, "Early", 1).SetDate(day1);
    rows.File('S', 0, 4, "Same", 1).SetDate(day1);
    rows.Free('F', 0, 9);
    rows.sorter.SetSort(CItemSorter::ColDate, 0);
    EXPECT_EQ(rows.Sorted(), "FSEL");
    rows.sorter.SetSort(CItemSorter::ColDate, 1);
    EXPECT_EQ(rows.Sorted(), "LSEF");
}

// The info key is the part of the name after an underscore. Whole names would give BAC, since Kit
// comes before x. An unsigned version compare would turn -1 into the largest value and give CAB.
TEST(ItemSorter, InfoVersionAndCategoryRules)
{
    CRows rows;
    rows.File('A', 0, 0, "Kit_zeta", 1).SetVersion(300);
    rows.File('B', 0, 1, "alpha", 1).SetVersion(-1);
    rows.File('C', 0, 2, "x_Beta_gamma", 1).SetVersion(100);
    rows.sorter.SetSort(CItemSorter::ColInfo, 0);
    EXPECT_EQ(rows.Sorted(), "BCA"); // alpha, gamma, zeta
    rows.sorter.SetSort(CItemSorter::ColVersion, 0);
    EXPECT_EQ(rows.Sorted(), "BCA"); // signed: -1 first
}

TEST(ItemSorter, SynthCategoryOrderRanksPairsAndPutsUnknownOnesLast)
{
    // The first two pairs are read from the product's own list, so the test does not depend on
    // which categories stand there.
    auto it = Kolm::Product::CSynthCategoryIterator::Begin();
    const auto first = *it;
    ++it;
    const auto second = *it;
    const int packedFirst = Kolm::Product::MakePackedId(unsigned(first.category), first.subCategory);
    const int packedSecond = Kolm::Product::MakePackedId(unsigned(second.category), second.subCategory);
    EXPECT_EQ(CItemSorter::SynthCategoryRank(-1), 0);
    EXPECT_EQ(CItemSorter::SynthCategoryRank(packedFirst), 0);
    EXPECT_EQ(CItemSorter::SynthCategoryRank(packedSecond), 1);
    // An unknown category and a known one with an unknown subcategory both get 26, a rank behind
    // the listed pairs.
    const int outside[] = {Kolm::Product::MakePackedId(19, 0), Kolm::Product::MakePackedId(200, 0),
                           Kolm::Product::MakePackedId(unsigned(first.category), 255)};
    for (const int packed : outside)
        EXPECT_EQ(CItemSorter::SynthCategoryRank(packed), 26) << packed;

    CRows rows;
    rows.File('U', 0, 0, "Unknown", 1).SetCategory(Kolm::Product::MakePackedId(19, 0));
    rows.File('S', 0, 1, "Second", 1).SetCategory(packedSecond);
    rows.File('N', 0, 2, "None", 1).SetCategory(-1);
    rows.File('F', 0, 3, "First", 1).SetCategory(packedFirst);
    rows.sorter.SetSynthCategoryOrder(true);
    rows.sorter.SetSort(CItemSorter::ColCategory, 0);
    // N precedes F by location 2 before 3, S follows with rank 1, and U comes last with rank 26.
    EXPECT_EQ(rows.Sorted(), "NFSU"); // -1 and the first pair share rank 0: by location
    rows.sorter.SetSynthCategoryOrder(false);
    // The raw ids compare as numbers, and which of the two pairs has the smaller one depends on
    // the list, so the expected order is worked out here.
    EXPECT_EQ(rows.Sorted(), packedSecond < packedFirst ? "NSFU" : "NFSU"); // raw ids
}

// B is last because its file status is 2 and the others have 0, whatever their texts say. "Alpha"
// and "alpha" tie, and transfer state 0 puts Y before Q. Descending gives Q before Y, which shows
// that the state decided and not the location.
TEST(ItemSorter, StatusRuleComparesFileStatusThenTextThenTransferState)
{
    CRows rows;
    rows.File('B', 0, 0, "a", 1).SetFileStatus(2);
    CItem& x = rows.File('X', 0, 1, "b", 1);
    x.StoreStatusText("beta");
    CItem& y = rows.File('Y', 0, 2, "c", 1);
    y.StoreStatusText("Alpha");
    CItem& q = rows.File('Q', 0, 3, "d", 1);
    q.StoreStatusText("alpha");
    q.SetTransferState(1);
    rows.sorter.SetSort(CItemSorter::ColStatus, 0);
    EXPECT_EQ(rows.Sorted(), "YQXB");
    rows.sorter.SetSort(CItemSorter::ColStatus, 1);
    EXPECT_EQ(rows.Sorted(), "BXQY");
}

TEST(ItemSorter, IndexOfAndRows)
{
    CRows rows;
    CItem& a = rows.File('A', 0, 1, "a", 1);
    // Called for its effect: it hands the rows to the sorter, which knows none of them before.
    rows.Sorted();
    EXPECT_EQ(rows.sorter.IndexOf(&a), 0);
    CItem other(SFileId(0, 0, 0), &rows.sorter, nullptr);
    EXPECT_EQ(rows.sorter.IndexOf(&other), -1);
    rows.sorter.ClearRows();
    EXPECT_EQ(rows.sorter.GetRowCount(), 0);
}

// A free location reports a valid date at the epoch, not an invalid one, which is what lets the
// date sort compare it with files. For a file, clearing the status text drops the mark and the
// missing count but not the characters.
TEST(Item, FreeFileAndStatusTextState)
{
    CItemSorter sorter;
    CItem free(SFileId(3, 1, 7), &sorter, nullptr);
    EXPECT_TRUE(free.IsEmpty());
    EXPECT_EQ(free.GetPartition(), 3);
    EXPECT_EQ(free.GetSize(), -1);
    EXPECT_EQ(free.GetDependencyState(), 1);
    ASSERT_TRUE(free.GetDate().IsValid());
    EXPECT_EQ(free.GetDate().GetValue(), 0);
    EXPECT_EQ(free.GetMainBank(), -1);

    CFile record(SFileId(3, 1, 8));
    record.SetName("Piano");
    CItem file(record, &sorter, nullptr);
    EXPECT_FALSE(file.IsEmpty());
    EXPECT_EQ(file.GetName(), "Piano");
    EXPECT_FALSE(file.HasStatusText());
    file.StoreStatusText("Missing");
    file.StoreMissingCount(2);
    EXPECT_EQ(file.GetMissingCount(), 2);
    file.ClearStatusText();
    EXPECT_FALSE(file.HasStatusText());
    EXPECT_EQ(file.GetStatusText(), "Missing"); // kept, no longer shown
    EXPECT_EQ(file.GetMissingCount(), -1);      // the count goes with the text
}

} // namespace
