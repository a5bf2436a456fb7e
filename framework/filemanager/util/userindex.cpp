/*
 * Finds the files that use a given file through per-partition tables kept between calls. GetUsers
 * checks the target, then takes each partition's links from LinksOf and, where links by location
 * point into the target's partition, the places bearing the target's name from NamesOf. Both
 * compare a stored record pointer and generation with the live record and refill their table when
 * either differs, so a change that leaves the generation alone goes unnoticed here.
 */
#include "framework/filemanager/util/userindex.h"

#include <algorithm>
#include <cstdio>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/depinfo.h"
#include "framework/filemanager/util/knownnametable.h"

namespace Kolm::FileManager::Util {

namespace {

using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SDepSpec;
using Pryd::Protocol::FileTransfer::DepByLocation;
using Pryd::Protocol::FileTransfer::DepByName;
using Pryd::Protocol::FileTransfer::DepMissing;
using Pryd::Protocol::FileTransfer::DepNone;
using Pryd::Protocol::FileTransfer::DepResolved;

// The place a link by location shows as "(bank:location is empty)" when no
// file is there; false for any other text.
bool EmptyPlaceOf(const wxString& text, std::pair<int, int>& place)
{
    int bank = 0, location = 0;
    // sscanf also accepts leading zeros and a wrong tail, so the numbers are formatted back and
    // compared: "(1:05 is empty)" is refused because it comes back as "(1:5 is empty)".
    if (std::sscanf(text.utf8_str().data(), "(%d:%d is empty)", &bank, &location) != 2 ||
        wxString::Format("(%d:%d is empty)", bank, location) != text)
        return false;
    // The text counts from 1, a Place from 0: "(2:5 is empty)" gives {1, 4}.
    place = {bank - 1, location - 1};
    return true;
}

} // namespace

size_t CUserIndex::KnownNameCount()
{
    return KnownNameTable::GetInstance()->GetNameCount();
}

void CUserIndex::Build(ICommandEx* command, const CPartition& record, SLinks& links)
{
    links.byText.clear();
    links.byPlace.clear();
    links.usesKnownNames = false;
    const wxString partitionName = record.GetName();
    int map = -1;
    const bool named = KnownNameTable::GetMapIndex(partitionName, &map);
    for (auto it = record.FilesBegin(); it != record.FilesEnd(); ++it) {
        const CFile& file = *it->second;
        if (file.GetDependencyState() != Kolm::Protocol::FileTransfer::DependenciesRead)
            continue;
        for (const SDepSpec& dep : file.GetDependencies()) {
            if (dep.status == DepNone)
                continue;
            // Kept by place because the target may lie in another partition, and renaming it there
            // would not rebuild this table; GetUsers matches the name when asked.
            if (dep.depType == DepByLocation && dep.status == DepResolved) {
                links.byPlace[dep.partition][Place(dep.bank, dep.location)].push_back(it->first);
                continue;
            }
            // The rest show a text of their own, whatever the target's
            // partition holds now; a missing link by name may show a name
            // the known-name table learns later.
            if (named && dep.depType == DepByName && dep.status == DepMissing)
                links.usesKnownNames = true;
            links.byText[dep.partition][CDepInfo(command, dep, partitionName, wxString()).GetText()].push_back(
                it->first);
        }
    }
    links.knownNames = links.usesKnownNames ? KnownNameCount() : 0;
}

CUserIndex::SLinks& CUserIndex::LinksOf(ICommandEx* command, size_t index, const CPartition& record)
{
    SLinks& links = m_links[index];
    // A new entry has a null record, so its first request builds it. The known-name count is
    // compared just for tables holding a missing link by name, whose text may change while the
    // record does not.
    if (links.record != &record || links.generation != record.GetGeneration() ||
        (links.usesKnownNames && links.knownNames != KnownNameCount())) {
        Build(command, record, links);
        links.record = &record;
        links.generation = record.GetGeneration();
    }
    return links;
}

CUserIndex::SNames& CUserIndex::NamesOf(size_t index, const CPartition& record)
{
    SNames& names = m_names[index];
    if (names.record != &record || names.generation != record.GetGeneration()) {
        names.places.clear();
        names.places.reserve(record.GetFileCount());
        for (auto it = record.FilesBegin(); it != record.FilesEnd(); ++it)
            names.places[it->second->GetName()].emplace_back(it->first.bank, it->first.location);
        names.record = &record;
        names.generation = record.GetGeneration();
    }
    return names;
}

// Returns 2 when the partition or file is not there, else 0, even if nothing uses the file. Users
// are appended behind whatever the vector already holds.
int CUserIndex::GetUsers(ICommandEx* command, const SFileId& id, std::vector<SFileId>& users)
{
    const int count = command->GetPartitionCount();
    if (id.partition < 0 || id.partition >= count)
        return 2;
    CPartition* own = command->GetPartition(id.partition);
    CFile* target = nullptr;
    if (own == nullptr || own->GetFile(id, &target) != 0 || target == nullptr)
        return 2;
    const wxString name = target->GetName();
    // Must come before the loop, which holds references and a pointer into these vectors; a resize
    // could move their elements.
    if (m_links.size() < size_t(count)) {
        m_links.resize(size_t(count));
        m_names.resize(size_t(count));
    }
    // Where the name shows for a link by location: each place of a file of
    // that name, and an empty place when the name is that place's own text.
    const std::vector<Place>* named = nullptr;
    Place empty;
    // A file may itself be named "(2:5 is empty)". Links to {1, 4} show that same text while no
    // file is there, so they count as its users too.
    const bool emptyText =
        EmptyPlaceOf(name, empty) && own->GetFile(SFileId(id.partition, empty.first, empty.second), nullptr) != 0;

    for (int index = 0; index < count; ++index) {
        CPartition* partition = command->GetPartition(index);
        if (partition == nullptr || !partition->GetFlag(PartFlagDependencies))
            continue;
        const SLinks& links = LinksOf(command, size_t(index), *partition);
        const size_t first = users.size();
        const auto texts = links.byText.find(id.partition);
        if (texts != links.byText.end()) {
            const auto found = texts->second.find(name);
            if (found != texts->second.end())
                users.insert(users.end(), found->second.begin(), found->second.end());
        }
        const auto places = links.byPlace.find(id.partition);
        if (places != links.byPlace.end()) {
            const auto add = [&](const Place& place) {
                const auto found = places->second.find(place);
                if (found != places->second.end())
                    users.insert(users.end(), found->second.begin(), found->second.end());
            };
            // Looked up at most once per call, and not until some partition has links by location
            // into this one. The empty static list keeps the pointer non-null when the name is not
            // found, so the search is not repeated.
            if (named == nullptr) {
                const SNames& names = NamesOf(size_t(id.partition), *own);
                const auto found = names.places.find(name);
                static const std::vector<Place> none;
                named = found != names.places.end() ? &found->second : &none;
            }
            for (const Place& place : *named)
                add(place);
            if (emptyText)
                add(empty);
        }
        // Each user once, in identity order, as a walk of the partition
        // meets them.
        std::sort(users.begin() + std::ptrdiff_t(first), users.end());
        users.erase(std::unique(users.begin() + std::ptrdiff_t(first), users.end()), users.end());
    }
    return 0;
}

} // namespace Kolm::FileManager::Util
