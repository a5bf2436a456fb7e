#include <gtest/gtest.h>

#include "framework/filemanager/view/textcache.h"

using Kolm::FileManager::View::CTextCache;

namespace {

TEST(TextCache, KeepsCellsOfRowsInRangeAndForgetsInvalidated)
{
    CTextCache cache;
    cache.SetRowCount(10);
    cache.Store(3, 0, "name");
    cache.Store(3, 8, "size");
    cache.Store(10, 0, "past the end");
    cache.Store(4, CTextCache::kColumns, "past the columns");
    ASSERT_NE(cache.Find(3, 0), nullptr);
    EXPECT_EQ(*cache.Find(3, 0), "name");
    EXPECT_EQ(*cache.Find(3, 8), "size");
    EXPECT_EQ(cache.Find(3, 1), nullptr);
    EXPECT_EQ(cache.Find(10, 0), nullptr);
    EXPECT_EQ(cache.Find(4, CTextCache::kColumns), nullptr);
    EXPECT_EQ(cache.Find(3, -1), nullptr);

    cache.Store(5, 2, "bank");
    cache.Invalidate(3);
    EXPECT_EQ(cache.Find(3, 0), nullptr);
    EXPECT_EQ(*cache.Find(5, 2), "bank");

    // A new list of rows starts empty; fewer rows hide the old positions.
    cache.SetRowCount(4);
    EXPECT_EQ(cache.GetCachedRows(), 0u);
    cache.Store(5, 2, "gone");
    EXPECT_EQ(cache.Find(5, 2), nullptr);
}

// A list of many rows scrolled from top to bottom keeps a bounded number of
// rows, and the rows last shown are still found.
TEST(TextCache, HoldsAtMostItsBoundOfRows)
{
    CTextCache cache;
    const size_t rows = 100000;
    cache.SetRowCount(rows);
    for (size_t row = 0; row < rows; ++row)
        for (int column = 0; column < CTextCache::kColumns; ++column)
            cache.Store(row, column, wxString::Format("%zu/%d", row, column));
    EXPECT_LE(cache.GetCachedRows(), CTextCache::kMaxRows);
    EXPECT_GT(cache.GetCachedRows(), 0u);
    ASSERT_NE(cache.Find(rows - 1, 4), nullptr);
    EXPECT_EQ(*cache.Find(rows - 1, 4), "99999/4");
    // A row already held takes more columns without dropping the others.
    cache.InvalidateAll();
    for (size_t row = 0; row < CTextCache::kMaxRows; ++row)
        cache.Store(row, 0, "a");
    cache.Store(0, 1, "b");
    EXPECT_EQ(cache.GetCachedRows(), CTextCache::kMaxRows);
    EXPECT_EQ(*cache.Find(0, 0), "a");
    EXPECT_EQ(*cache.Find(0, 1), "b");
}

} // namespace
