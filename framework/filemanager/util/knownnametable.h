#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <wx/string.h>

namespace Kolm::FileManager {

// The process-wide memory of piano and sample-library names by their 32-bit
// hash (programs refer to them by hash only): map 0 pianos, map 1 sample
// libraries. Seeded with the factory names, it learns every name listed in an
// instrument's piano and sample-library partitions and keeps what it learned
// in sniffed_names.xml between runs (read on first use, written at exit by an
// exit hook). The first name stored under a hash stays.
//
// User-interface thread only; no locks.
class KnownNameTable
{
public:
    // Entries handled by one load or one save at most.
    static constexpr size_t MaxEntries = 16384;
    // Longest name read from (and so written to) the file.
    static constexpr size_t MaxNameLength = 128;

    // The table, made, seeded and loaded on the first call.
    static KnownNameTable* GetInstance();
    // 0 for "Piano", 1 for "Samp Lib" (exact); false for any other name.
    static bool GetMapIndex(const wxString& partitionName, int* index);
    // The table's file: the user data folder and "sniffed_names.xml".
    static wxString GetDefaultPath();

    // A table seeded with the factory names that reads and writes `path`;
    // GetInstance makes the shared one.
    explicit KnownNameTable(const wxString& path);
    KnownNameTable(const KnownNameTable&) = delete;
    KnownNameTable& operator=(const KnownNameTable&) = delete;

    // True when the hash is known now (already, or the name was added); false
    // for a map index other than 0 and 1.
    bool AddName(int index, const wxString& name);
    bool Contains(int index, const std::string& name) const;
    // The 8-bit name stored under the hash, or empty.
    std::string GetName(int index, uint32_t hash) const;
    // Names are only ever added and a hash keeps its first name: while this
    // count stays, every answer of GetName stays.
    size_t GetNameCount() const { return m_maps[0].size() + m_maps[1].size(); }

    void Load();
    void Save() const;

private:
    // Stores a learned name unless its hash is known; false when known.
    bool Learn(int index, std::string name);

    wxString m_path;
    // Hashed, not ordered: a first listing learns some 20,000 names in the
    // window's turn, each a probe instead of a walk down a tree.
    std::unordered_map<uint32_t, std::string> m_maps[2];
    // Learned names in the order learned, as their map and hash (the name is
    // the one stored there, as the first under a hash stays); the factory
    // names are not in it.
    std::vector<std::pair<int, uint32_t>> m_learned;
    // The last name AddName took, in the code page; its room is kept.
    std::string m_scratch;
};

} // namespace Kolm::FileManager
