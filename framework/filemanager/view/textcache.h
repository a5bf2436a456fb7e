#pragma once

#include <array>
#include <cstddef>
#include <unordered_map>

#include <wx/string.h>

namespace Kolm::FileManager::View {

// The cell texts of a file list, nine columns for each display position.
// Only the rows the list has asked for are held, and at most kMaxRows of
// them: the list asks for the rows on screen, so a list of 100,000 files
// keeps a few screens of texts instead of 450 bytes for every row. When the
// bound is reached the cache starts again from empty; the rows then asked
// for are the ones in view.
class CTextCache
{
public:
    static constexpr int kColumns = 9;
    static constexpr size_t kMaxRows = 2048;

    // Positions at or past the count are neither stored nor found.
    void SetRowCount(size_t rows)
    {
        m_rows = rows;
        InvalidateAll();
    }
    size_t GetRowCount() const { return m_rows; }
    // The number of rows with cached texts.
    size_t GetCachedRows() const { return m_entries.size(); }

    void InvalidateAll() { m_entries.clear(); }
    void Invalidate(size_t position) { m_entries.erase(position); }
    // The cached text, or null when the cell is not cached.
    const wxString* Find(size_t position, int column) const
    {
        if (position >= m_rows || column < 0 || column >= kColumns)
            return nullptr;
        const auto found = m_entries.find(position);
        if (found == m_entries.end())
            return nullptr;
        const SEntry& entry = found->second;
        return entry.valid[size_t(column)] ? &entry.texts[size_t(column)] : nullptr;
    }
    void Store(size_t position, int column, const wxString& text)
    {
        if (position >= m_rows || column < 0 || column >= kColumns)
            return;
        if (m_entries.size() >= kMaxRows && m_entries.find(position) == m_entries.end())
            m_entries.clear();
        SEntry& entry = m_entries[position];
        entry.texts[size_t(column)] = text;
        entry.valid[size_t(column)] = true;
    }

private:
    struct SEntry
    {
        std::array<wxString, kColumns> texts;
        std::array<bool, kColumns> valid{};
    };
    std::unordered_map<size_t, SEntry> m_entries;
    size_t m_rows = 0;
};

} // namespace Kolm::FileManager::View
