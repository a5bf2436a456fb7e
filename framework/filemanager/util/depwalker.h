#pragma once

#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "framework/protocol/filetransfer/file.h"

namespace Kolm::FileManager {
class ICommandEx;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Util {

// Resolves the dependencies of instrument files against the file manager's
// partition records, in both directions.
//
// User-interface thread only; reads the live partition records.
class CDepWalker
{
public:
    using CFile = Kolm::Protocol::FileTransfer::CFile;
    using SDepSpec = Kolm::Protocol::FileTransfer::SDepSpec;
    using SFileId = Kolm::Protocol::FileTransfer::SFileId;

    explicit CDepWalker(ICommandEx* command) : m_command(command) {}

    // Appends, in list order, what needs nothing or is present to `found`
    // and what is missing to `missing`: 0, or 2 at the first dependency on a
    // partition the instrument does not have (the lists keep what came
    // before).
    int GetDependencies(const CFile& file, std::vector<SDepSpec>& found, std::vector<SDepSpec>& missing) const;
    // Every link of the file finds its target, and with `nested` every
    // target whose partition records links finds all of its own: the case
    // where the file's missing-link text is empty. Copies no link and makes
    // no text.
    bool AllLinksFound(const CFile& file, bool nested) const;
    // Appends every file whose dependencies (already read) name the file by
    // its name: 0, or 2 when the file is not in its partition record. A
    // lookup in an index that follows the records, not a walk.
    int GetUsers(const SFileId& id, std::vector<SFileId>& users) const;

    // One entry of a user's dependency list (already read) and the file it
    // finds now.
    struct SLink
    {
        SFileId user;
        size_t entry = 0;
        SFileId target;
        bool byLocation = false;
    };
    // Every link that finds one of `files`, in partition and list order.
    std::vector<SLink> GetLinksTo(const std::vector<SFileId>& files) const;

    // A user's dependency list with its links to moved files pointed at
    // their new places.
    struct SRewrite
    {
        SFileId user;
        wxString name; // the user's
        std::vector<SDepSpec> dependencies;
    };
    // The links by location that moving from[i] to to[i] would leave
    // behind, rewritten to follow their files; with `swap` the files at to[i]
    // move to from[i] as well. A user that moves itself is named by its new
    // place. Links by name follow on their own and are left alone.
    std::vector<SRewrite> PlanFollow(const std::vector<SFileId>& from, const std::vector<SFileId>& to, bool swap) const;

    // The names of the links' users, each once, in the links' order.
    wxArrayString UserNames(const std::vector<SLink>& links) const;

    // Names for a message: up to `most` quoted and joined by commas, then how
    // many more there are.
    static wxString NameList(const wxArrayString& names, size_t most = 10);

private:
    ICommandEx* m_command;
};

// Points a dependency entry at a file: by location its bank and location, by
// name its name; the name (8-bit, sent empty when it does not fit) is kept in
// step either way.
void PointDependencyAt(Kolm::Protocol::FileTransfer::SDepSpec& dep, const Kolm::Protocol::FileTransfer::SFileId& target,
                       const wxString& name);

} // namespace Kolm::FileManager::Util
