#include "framework/protocol/filetransfer/filemap.h"

namespace Kolm {
namespace Protocol {
namespace FileTransfer {

std::pair<FileMap::iterator, bool> FileMapInsert(FileMap& map, CFile* record)
{
    if (!record)
        return {map.end(), false};
    const SFileId id = record->GetFileId();
    // A listing and a copy of a map come in order: each record's place is
    // the end, found without a search.
    if (map.empty() || map.rbegin()->first < id)
        return {map.emplace_hint(map.end(), id, std::unique_ptr<CFile>(record)), true};
    auto it = map.lower_bound(id);
    if (it != map.end() && !(id < it->first))
        return {it, false};
    return {map.emplace_hint(it, id, std::unique_ptr<CFile>(record)), true};
}

void FileMapCopy(FileMap& target, const FileMap& source)
{
    for (const auto& entry : source) {
        std::unique_ptr<CFile> copy(new CFile(*entry.second));
        if (FileMapInsert(target, copy.get()).second)
            copy.release();
    }
}

CFile* FileMapFind(const FileMap& map, const SFileId& id)
{
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second.get();
}

void FileMapDeleteAll(FileMap& map)
{
    map.clear();
}

} // namespace FileTransfer
} // namespace Protocol
} // namespace Kolm
