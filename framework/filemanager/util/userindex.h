#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <wx/string.h>

#include "framework/protocol/filetransfer/file.h"

namespace Kolm::FileManager {
class CPartition;
class ICommandEx;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Util {

// Who uses a file, by lookup: for each partition that records links, its
// users by the text each link shows (or, for a link by location to a file
// that is there, by the place), and for each partition a file may be named
// in, its places by name. A part is made again from its record when the
// record's generation moves on, so an answer costs lookups and each change
// costs one pass over the changed record, never files x files.
//
// The answer is the one a walk over every user's links gives: a file is
// used by each file with links read whose link into its partition shows the
// file's name, in partition and identity order.
//
// One thread only; reads the live partition records.
class CUserIndex
{
public:
    using SFileId = Kolm::Protocol::FileTransfer::SFileId;

    // As CDepWalker::GetUsers.
    int GetUsers(ICommandEx* command, const SFileId& id, std::vector<SFileId>& users);

private:
    struct SWideHash
    {
        size_t operator()(const wxString& text) const
        {
            return std::hash<std::wstring_view>()(std::wstring_view(text.wc_str(), text.length()));
        }
    };
    using Place = std::pair<int, int>; // bank, location
    using Users = std::vector<SFileId>;
    using ByText = std::unordered_map<wxString, Users, SWideHash>;
    // The links of one partition's files, by the partition they point into.
    struct SLinks
    {
        const CPartition* record = nullptr;
        uint64_t generation = 0;
        // The known-name table's count, for links whose text it gives.
        size_t knownNames = 0;
        bool usesKnownNames = false;
        std::map<int, ByText> byText;
        // Links by location to a file that is there: their text is the name
        // of whatever file is at the place when asked.
        std::map<int, std::map<Place, Users>> byPlace;
    };
    // The places of one partition's files by name.
    struct SNames
    {
        const CPartition* record = nullptr;
        uint64_t generation = 0;
        std::unordered_map<wxString, std::vector<Place>, SWideHash> places;
    };

    SLinks& LinksOf(ICommandEx* command, size_t index, const CPartition& record);
    SNames& NamesOf(size_t index, const CPartition& record);
    static void Build(ICommandEx* command, const CPartition& record, SLinks& links);
    static size_t KnownNameCount();

    std::vector<SLinks> m_links;
    std::vector<SNames> m_names;
};

} // namespace Kolm::FileManager::Util
