/*
 * Works out which links by location will find another file, or none, once files have moved, and
 * words file names for messages. LinksLeftBehind first maps each destination to the file that will
 * land there, then walks the links to the moving files and looks up the present and the coming
 * file at each target. Both names are read from the live records, so it has to run before the
 * moves are made.
 */
#include "framework/filemanager/util/linksleftbehind.h"

#include <map>
#include <tuple>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/depwalker.h"

namespace Kolm::FileManager::Util {

namespace {

using Kolm::Protocol::FileTransfer::SFileId;
using Place = std::tuple<int, int, int>;

Place PlaceOf(const SFileId& id)
{
    return Place(id.partition, id.bank, id.location);
}

// Gives null for a partition index out of range, a null partition or a GetFile result other than
// 0, so callers have one pointer to test.
const Kolm::Protocol::FileTransfer::CFile* FileOf(ICommandEx* command, const SFileId& id)
{
    if (id.partition < 0 || id.partition >= command->GetPartitionCount())
        return nullptr;
    CPartition* partition = command->GetPartition(id.partition);
    Kolm::Protocol::FileTransfer::CFile* file = nullptr;
    if (partition == nullptr || partition->GetFile(id, &file) != 0)
        return nullptr;
    return file;
}

} // namespace

std::vector<SLinkLeftBehind> LinksLeftBehind(ICommandEx* command, const std::vector<SFileId>& from,
                                             const std::vector<SFileId>& to, bool swap)
{
    std::vector<SLinkLeftBehind> left;
    if (command == nullptr)
        return left;
    // Which file lands on each place the moves touch.
    std::map<Place, SFileId> arriving;
    std::vector<SFileId> leaving;
    const size_t n = std::min(from.size(), to.size());
    for (size_t i = 0; i < n; ++i) {
        // Moving place 0 to 5 without swap fills only the entry for 5, so a link to 0 gets an
        // empty `then`; with swap, the entry for 0 holds the file from 5.
        arriving[PlaceOf(to[i])] = from[i];
        leaving.push_back(from[i]);
        if (swap) {
            arriving[PlaceOf(from[i])] = to[i];
            leaving.push_back(to[i]);
        }
    }
    for (const CDepWalker::SLink& link : CDepWalker(command).GetLinksTo(leaving)) {
        if (!link.byLocation)
            continue;
        const auto* now = FileOf(command, link.target);
        if (now == nullptr)
            continue;
        SLinkLeftBehind entry;
        entry.user = link.user;
        entry.now = now->GetName();
        const auto lands = arriving.find(PlaceOf(link.target));
        if (lands != arriving.end())
            if (const auto* then = FileOf(command, lands->second))
                entry.then = then->GetName();
        left.push_back(entry);
    }
    return left;
}

wxArrayString PlacedNames(ICommandEx* command, const std::vector<SFileId>& files)
{
    wxArrayString names;
    std::map<wxString, int> seen;
    for (const SFileId& id : files) {
        const auto* file = command ? FileOf(command, id) : nullptr;
        names.push_back(file ? file->GetName() : wxString());
        ++seen[names.back()];
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // The counts are keyed by the bare names, so they are read before the quotes go on.
        const bool shared = seen[names[i]] > 1;
        names[i] = wxT("\"") + names[i] + wxT("\"");
        if (!shared)
            continue;
        const CPartition* partition = command->GetPartition(files[i].partition);
        const int bank = files[i].bank;
        // The range test guards the index into banks; bank 0 without a label reads "bank 1".
        const wxString label = partition && bank >= 0 && bank < Kolm::Protocol::FileTransfer::kBankSlotCount
            ? partition->GetInfo().banks[bank].GetLabel()
            : wxString();
        names[i] += wxT(" (") + (label.empty() ? wxString::Format(wxT("bank %d"), bank + 1) : label) + wxT(")");
    }
    return names;
}

wxString JoinEntries(const wxArrayString& entries, size_t most)
{
    wxString text;
    for (size_t i = 0; i < entries.size() && i < most; ++i)
        text += (i > 0 ? wxT(", ") : wxT("")) + entries[i];
    // With 12 entries and `most` 10, ten are joined and " and 2 more" follows.
    if (entries.size() > most)
        text += wxString::Format(wxT(" and %lu more"), (unsigned long)(entries.size() - most));
    return text;
}

} // namespace Kolm::FileManager::Util
