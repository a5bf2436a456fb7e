#pragma once

#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "framework/protocol/filetransfer/file.h"

namespace Kolm::FileManager {
class ICommandEx;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Util {

// A link by location that stays at its place while its file moves away: what
// its user finds there now and what it will find once the files have moved.
struct SLinkLeftBehind
{
    Kolm::Protocol::FileTransfer::SFileId user;
    wxString now;  // the file at the place today
    wxString then; // the file that lands there; empty when the place is left empty
};

// Every link by location to a file moving from[i] to to[i] (with `swap` the
// file at to[i] moves to from[i] too), in partition and list order, as it
// stands when the moves are made and the links are not rewritten.
//
// User-interface thread only; reads the live partition records.
std::vector<SLinkLeftBehind> LinksLeftBehind(ICommandEx* command,
                                             const std::vector<Kolm::Protocol::FileTransfer::SFileId>& from,
                                             const std::vector<Kolm::Protocol::FileTransfer::SFileId>& to, bool swap);

// The files' names for a message, quoted, one entry per file. Files of the
// same name are told apart by their bank's label: "Rock Stage" (Bank A),
// "Rock Stage" (Bank C).
wxArrayString PlacedNames(ICommandEx* command, const std::vector<Kolm::Protocol::FileTransfer::SFileId>& files);

// Up to `most` entries joined by commas, then how many more there are.
wxString JoinEntries(const wxArrayString& entries, size_t most = 10);

} // namespace Kolm::FileManager::Util
