#pragma once

#include <cstddef>
#include <map>

#include <wx/datetime.h>
#include <wx/string.h>

namespace Kolm::FileManager {

// One file of the cache's Data folder and when it was last used.
struct SCacheEntry
{
    wxString name; // full name (name and extension) of a file in the Data folder
    wxDateTime lastUse;
};

// The file cache's index (cache_db.xml): file name to last use, local time in
// whole seconds. Names are ordered by code unit, case matters.
//
// Only plain file names are kept: a name that could reach outside the Data
// folder ("../x", "a/b", "..") is never taken from the file, so clean-up can
// only delete inside the Data folder.
//
// User-interface thread only.
class CCacheDb
{
public:
    using EntryMap = std::map<wxString, wxDateTime>;

    // Entries handled by one load or one save at most.
    static constexpr size_t MaxEntries = 8192;
    // Longest name taken from the file.
    static constexpr size_t MaxNameLength = 128;

    explicit CCacheDb(const wxString& path) : m_path(path) {}

    // 0 loaded; 3 no file; 1 not XML; 5 no root or no numeric "version";
    // 4 another version. Entries already held stay; duplicates keep the first.
    int Load();
    // 0 written (the old file is replaced in one step); 2 the file may not be
    // written or writing failed, and the old file is left as it was.
    int Save();

    // The entry's time becomes now; a missing entry is added.
    void Touch(const wxString& name);
    void Erase(const wxString& name);
    bool Contains(const wxString& name) const { return m_entries.count(name) != 0; }
    // The entry with the oldest time; among equal times the first name.
    bool FindOldest(SCacheEntry* entry) const;

    const EntryMap& GetEntries() const { return m_entries; }
    const wxString& GetPath() const { return m_path; }
    bool IsDirty() const { return m_dirty; }

    // Not empty, not "." or "..", and free of "/", "\" and control characters.
    static bool IsPlainFileName(const wxString& name);

private:
    wxString m_path;
    EntryMap m_entries;
    bool m_dirty = false;
};

} // namespace Kolm::FileManager
