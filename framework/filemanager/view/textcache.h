#pragma once

#include <array>
#include <vector>

#include <wx/string.h>

namespace Kolm::FileManager::View {

// The cell texts of a file list, one entry per display position and nine
// columns each. It grows with the rows and never shrinks, so a rebuild reuses
// its storage.
class CTextCache
{
public:
    static constexpr int kColumns = 9;

    size_t GetCount() const { return m_entries.size(); }
    void EnsureSize(size_t rows)
    {
        if (m_entries.size() < rows)
            m_entries.resize(rows);
    }
    void InvalidateAll()
    {
        for (auto& entry : m_entries)
            entry.valid.fill(false);
    }
    void Invalidate(size_t position)
    {
        if (position < m_entries.size())
            m_entries[position].valid.fill(false);
    }
    // The cached text, or null when the cell is not cached.
    const wxString* Find(size_t position, int column) const
    {
        if (position >= m_entries.size() || column < 0 || column >= kColumns)
            return nullptr;
        const auto& entry = m_entries[position];
        return entry.valid[size_t(column)] ? &entry.texts[size_t(column)] : nullptr;
    }
    void Store(size_t position, int column, const wxString& text)
    {
        if (position >= m_entries.size() || column < 0 || column >= kColumns)
            return;
        m_entries[position].texts[size_t(column)] = text;
        m_entries[position].valid[size_t(column)] = true;
    }

private:
    struct SEntry
    {
        std::array<wxString, kColumns> texts;
        std::array<bool, kColumns> valid{};
    };
    std::vector<SEntry> m_entries;
};

} // namespace Kolm::FileManager::View
