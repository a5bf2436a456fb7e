/*
 * Walks a folder once with wxDir and returns the full path of what it lists; a missing or
 * unreadable folder gives an empty array.
 */
#include "framework/filemodel/folderfiles.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "framework/filesystem/filehelpers.h"

namespace Kolm::FileManager::Util {

wxArrayString ListFolderFilePaths(const wxString& folder, bool withHidden)
{
    wxArrayString paths;
    if (!Kolm::FileSystem::LocalDirExists(folder))
        return paths;
    // wxDir logs an error when it cannot open a folder, so logging is silenced before the attempt.
    wxLogNull quiet;
    wxDir dir(folder);
    if (!dir.IsOpened())
        return paths;
    const int flags = wxDIR_FILES | (withHidden ? wxDIR_HIDDEN : 0);
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, flags); more; more = dir.GetNext(&name))
        paths.Add(folder + wxFileName::GetPathSeparator() + name);
    return paths;
}

} // namespace Kolm::FileManager::Util
