#include "framework/protocol/filetransfer/filemap.h"

#include <iterator>
#include <typeinfo>
#include <vector>

namespace Kolm::Protocol::FileTransfer {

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

namespace {

// A record assigned over a held one of the same kind, or a new one in its
// place: one of a kind made from it would be cut down to a plain record.
void AssignRecord(std::unique_ptr<CFile>& held, const CFile& record)
{
    CFile& current = *held;
    if (typeid(current) == typeid(CFile))
        current = record;
    else
        held = std::make_unique<CFile>(record);
}

} // namespace

void FileMapAssign(FileMap& target, const FileMap& source)
{
    if (&target == &source)
        return;
    // A source keyed by its records' own ids (a listing always is) is
    // merged into the target in one walk of both: a record at a place held
    // is assigned where it stands, a place gone is erased and a new one
    // inserted beside, with no entry taken out and put back. The keys are
    // checked on the way, not in a walk of their own: what the other way
    // below leaves depends on the source alone, so a merge cut short by a
    // record keyed elsewhere is simply done again that way.
    auto held = target.begin();
    bool keyed = true;
    for (const auto& entry : source) {
        if (!(entry.second->GetFileId() == entry.first)) {
            keyed = false;
            break;
        }
        while (held != target.end() && held->first < entry.first)
            held = target.erase(held);
        if (held != target.end() && !(entry.first < held->first)) {
            AssignRecord(held->second, *entry.second);
            ++held;
        } else {
            target.emplace_hint(held, entry.first, std::make_unique<CFile>(*entry.second));
        }
    }
    if (keyed) {
        target.erase(held, target.end());
        return;
    }
    // The target's entries, whole, to be filled again.
    std::vector<FileMap::node_type> spare;
    spare.reserve(target.size());
    while (!target.empty())
        spare.push_back(target.extract(std::prev(target.end())));
    for (const auto& entry : source) {
        if (spare.empty()) {
            std::unique_ptr<CFile> copy(new CFile(*entry.second));
            if (FileMapInsert(target, copy.get()).second)
                copy.release();
            continue;
        }
        // Taken from the back of the reversed target: the first of its
        // entries first, whose texts are likeliest to fit the source's.
        // Only a record of the same kind is assigned over: one of a kind
        // made from it would be cut down to a plain record.
        FileMap::node_type& node = spare.back();
        AssignRecord(node.mapped(), *entry.second);
        const SFileId id = node.mapped()->GetFileId();
        // A record whose id differs from its key is placed by its id, as
        // FileMapInsert places it; one whose id is taken is dropped.
        const auto after = target.empty() || target.rbegin()->first < id ? target.end() : target.lower_bound(id);
        if (after != target.end() && !(id < after->first))
            continue;
        node.key() = id;
        target.insert(after, std::move(node));
        spare.pop_back();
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

} // namespace Kolm::Protocol::FileTransfer
