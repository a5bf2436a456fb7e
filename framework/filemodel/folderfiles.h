#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

namespace Kolm::FileManager::Util {

// The paths of the files directly inside a folder, in the order the file
// system lists them; hidden files only when asked for. Empty when the folder
// is missing or cannot be read.
wxArrayString ListFolderFilePaths(const wxString& folder, bool withHidden);

} // namespace Kolm::FileManager::Util
