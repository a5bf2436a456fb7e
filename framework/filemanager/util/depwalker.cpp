/*
 * Follows links between instrument files in both directions: from a file to what it needs, and
 * from a set of files back to those that use them. CDepInfo resolves the single link. PlanFollow
 * builds on GetLinksTo to work out which users need new dependency lists when files move; it
 * returns the lists and changes no record itself. It resolves links against the live records, so a
 * plan has to be made while the files are still at their old places.
 */
#include "framework/filemanager/util/depwalker.h"

#include <map>
#include <set>
#include <tuple>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/depinfo.h"
#include "framework/filemanager/util/userindex.h"
#include "framework/filesystem/cp1252.h"
#include "framework/filesystem/stringhash.h"

namespace Kolm::FileManager::Util {

namespace {

constexpr int StatusNone = 3;

using Place = std::tuple<int, int, int>;

// A tuple brings the ordering that the sets and maps below need for their keys.
Place PlaceOf(const Kolm::Protocol::FileTransfer::SFileId& id)
{
    return Place(id.partition, id.bank, id.location);
}

} // namespace

void PointDependencyAt(Kolm::Protocol::FileTransfer::SDepSpec& dep, const Kolm::Protocol::FileTransfer::SFileId& target,
                       const wxString& name)
{
    using Pryd::Protocol::FileTransfer::DepByLocation;
    dep.partition = target.partition;
    dep.status = Pryd::Protocol::FileTransfer::DepResolved;
    // An entry that searches by name keeps its bank and location as they were; only its partition,
    // status, name and hash change.
    if (dep.depType == DepByLocation) {
        dep.bank = target.bank;
        dep.location = target.location;
    }
    // Names travel as 8-bit text; one that does not fit is sent empty rather
    // than cut into another name.
    const std::string bytes = Kolm::FileSystem::ToCP1252(name);
    // The terminating zero needs a byte too: of the 128 bytes, a name may use 127.
    if (bytes.size() >= size_t(Pryd::Protocol::FileTransfer::kDepNameSize)) {
        dep.SetName("");
        dep.nameHash = 0;
        return;
    }
    dep.SetName(bytes.c_str());
    // The hash is taken over the same 8-bit bytes that were just stored, not over the wide text,
    // so name and hash have to change together.
    dep.nameHash = int32_t(Kolm::FileSystem::StringHash(bytes));
}

// Appends to both lists without clearing them. A partition index outside the instrument ends the
// run with 2, and the entries sorted before it stay in the lists.
int CDepWalker::GetDependencies(const CFile& file, std::vector<SDepSpec>& found, std::vector<SDepSpec>& missing) const
{
    const int count = m_command->GetPartitionCount();
    for (const SDepSpec& dep : file.GetDependencies()) {
        // An entry that points at nothing cannot be missing, so it counts as found. It is taken
        // out first because its partition index has no bearing on it.
        if (dep.status == StatusNone) {
            found.push_back(dep);
            continue;
        }
        // Unsigned, so -1 is outside too.
        if (static_cast<unsigned>(dep.partition) >= static_cast<unsigned>(count))
            return 2;
        // Finding the target needs no names: no partition name copied per link.
        const CDepInfo info(m_command, dep, wxString(), wxString());
        if (info.FindTarget(nullptr))
            found.push_back(dep);
        else
            missing.push_back(dep);
    }
    return 0;
}

// Stops at the first link without a target; an index out of range is a plain false here, not an
// error code. With `nested`, one more level is checked: in a chain from the file to A, B and C, A
// and B must be found, but C is not looked for.
bool CDepWalker::AllLinksFound(const CFile& file, bool nested) const
{
    const int count = m_command->GetPartitionCount();
    for (const SDepSpec& dep : file.GetDependencies()) {
        if (dep.status == StatusNone)
            continue;
        if (static_cast<unsigned>(dep.partition) >= static_cast<unsigned>(count))
            return false;
        // No entry object (and none of its texts) per link: a search makes
        // this check for most records of a large list.
        const CFile* target = CDepInfo::FindTarget(m_command, dep);
        if (target == nullptr)
            return false;
        // The target is at hand: its own links are checked without finding
        // it a second time.
        if (nested && CDepInfo::TargetHasDependencies(m_command, dep) && !CDepInfo::LinksFound(m_command, *target))
            return false;
    }
    return true;
}

int CDepWalker::GetUsers(const SFileId& id, std::vector<SFileId>& users) const
{
    // One index per thread, kept between walkers: a status text asks for
    // every row of a list, and the index follows the records' changes.
    thread_local CUserIndex index;
    return index.GetUsers(m_command, id, users);
}

std::vector<CDepWalker::SLink> CDepWalker::GetLinksTo(const std::vector<SFileId>& files) const
{
    std::vector<SLink> links;
    // Duplicate ids collapse in the set, and a single pass over the records serves all the wanted
    // files together.
    std::set<Place> wanted;
    for (const SFileId& id : files)
        wanted.insert(PlaceOf(id));
    if (wanted.empty())
        return links;
    const int count = m_command->GetPartitionCount();
    for (int index = 0; index < count; ++index) {
        CPartition* partition = m_command->GetPartition(index);
        if (partition == nullptr || !partition->GetFlag(PartFlagDependencies))
            continue;
        for (auto it = partition->FilesBegin(); it != partition->FilesEnd(); ++it) {
            const CFile& file = *it->second;
            // Until a file's dependencies have been read, its list cannot tell what it uses, so it
            // yields no links.
            if (file.GetDependencyState() != Kolm::Protocol::FileTransfer::DependenciesRead)
                continue;
            const std::vector<SDepSpec>& deps = file.GetDependencies();
            for (size_t k = 0; k < deps.size(); ++k) {
                if (deps[k].status == StatusNone)
                    continue;
                CFile* target = nullptr;
                if (!CDepInfo(m_command, deps[k], wxString(), wxString()).FindTarget(&target) || target == nullptr)
                    continue;
                // Links by name and links by location are both resolved to a record first and then
                // compared by that record's place. That is how a link holding only a name is
                // matched to a wanted place.
                const SFileId place(target->GetPartition(), target->GetBank(), target->GetLocation());
                if (!wanted.count(PlaceOf(place)))
                    continue;
                SLink link;
                link.user = it->first;
                // The position in the full list, with skipped entries counted: a match behind one
                // "no dependency" entry is 1. PlanFollow uses it as an index into its copy of that
                // list.
                link.entry = k;
                link.target = place;
                link.byLocation = deps[k].depType == Pryd::Protocol::FileTransfer::DepByLocation;
                links.push_back(link);
            }
        }
    }
    return links;
}

std::vector<CDepWalker::SRewrite> CDepWalker::PlanFollow(const std::vector<SFileId>& from,
                                                         const std::vector<SFileId>& to, bool swap) const
{
    std::map<Place, SFileId> moves;
    // Places are paired by position and any surplus is ignored: three sources with two
    // destinations make two moves.
    const size_t n = std::min(from.size(), to.size());
    for (size_t i = 0; i < n; ++i) {
        moves[PlaceOf(from[i])] = to[i];
        // In a swap the file at the destination moves as well, so links to it must be pointed at
        // the source place.
        if (swap)
            moves[PlaceOf(to[i])] = from[i];
    }
    std::vector<SFileId> moved;
    for (const auto& entry : moves)
        moved.push_back(SFileId(std::get<0>(entry.first), std::get<1>(entry.first), std::get<2>(entry.first)));

    std::vector<SRewrite> rewrites;
    std::map<Place, size_t> byUser;
    for (const SLink& link : GetLinksTo(moved)) {
        // A link by name holds no place that the move would make wrong, so it needs no rewrite.
        if (!link.byLocation)
            continue;
        CPartition* own = m_command->GetPartition(link.target.partition);
        CFile* target = nullptr;
        if (own == nullptr || own->GetFile(link.target, &target) != 0 || target == nullptr)
            continue;
        // A user gets one rewrite however many of its links are affected. The map holds an index
        // and not a pointer, because the vector may move its elements as it grows.
        auto slot = byUser.find(PlaceOf(link.user));
        if (slot == byUser.end()) {
            CPartition* users = m_command->GetPartition(link.user.partition);
            CFile* user = nullptr;
            if (users == nullptr || users->GetFile(link.user, &user) != 0 || user == nullptr)
                continue;
            SRewrite rewrite;
            rewrite.user = link.user;
            rewrite.name = user->GetName();
            // The whole list is copied, so untouched links stay in it and link.entry still fits.
            rewrite.dependencies = user->GetDependencies();
            // The size is read before the push below, which makes it the index the new rewrite
            // will get.
            slot = byUser.emplace(PlaceOf(link.user), rewrites.size()).first;
            rewrites.push_back(std::move(rewrite));
        }
        // The target's place is sure to be a key of the map, as the links were searched for
        // exactly those places. For a file moving from bank 0, location 5 to bank 1, location 3,
        // the link then holds 1 and 3.
        PointDependencyAt(rewrites[slot->second].dependencies[link.entry], moves[PlaceOf(link.target)],
                          target->GetName());
    }
    // The rewrites reach the instrument after the moves: a user that moved
    // is found at its new place.
    for (SRewrite& rewrite : rewrites) {
        // Must wait until the loop above is done, as that loop looks users up by their old places.
        auto it = moves.find(PlaceOf(rewrite.user));
        if (it != moves.end())
            rewrite.user = it->second;
    }
    return rewrites;
}

namespace {

// A place outside the partitions, or one without a file, gives an empty name.
wxString NameAt(ICommandEx* command, const Kolm::Protocol::FileTransfer::SFileId& id)
{
    CPartition* partition = id.partition >= 0 && id.partition < command->GetPartitionCount()
        ? command->GetPartition(id.partition)
        : nullptr;
    Kolm::Protocol::FileTransfer::CFile* file = nullptr;
    if (partition == nullptr || partition->GetFile(id, &file) != 0 || file == nullptr)
        return wxString();
    return file->GetName();
}

} // namespace

wxArrayString CDepWalker::UserNames(const std::vector<SLink>& links) const
{
    wxArrayString names;
    std::set<Place> seen;
    // The set only filters repeats, so the names keep the order in which their users first appear.
    // A user with several links is named once, while two users with the same name both appear.
    for (const SLink& link : links)
        if (seen.insert(PlaceOf(link.user)).second)
            names.push_back(NameAt(m_command, link.user));
    return names;
}

wxString CDepWalker::NameList(const wxArrayString& names, size_t most)
{
    wxString text;
    // Three names A, B and C with a limit of 2 give "A", "B" and 1 more, with the quotes in the
    // text. No names give an empty text.
    for (size_t i = 0; i < names.size() && i < most; ++i)
        text += (i > 0 ? wxT(", \"") : wxT("\"")) + names[i] + wxT("\"");
    if (names.size() > most)
        text += wxString::Format(wxT(" and %lu more"), (unsigned long)(names.size() - most));
    return text;
}

} // namespace Kolm::FileManager::Util
