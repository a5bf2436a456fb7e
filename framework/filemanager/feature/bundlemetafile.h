#pragma once

#include <vector>

#include <wx/string.h>

namespace Kolm::FileManager::Feature {

// One "file" element of a bundle manifest, with platform separators.
struct SBundleMetaFile
{
    wxString name;
    std::vector<wxString> dependencies;
};

using BundleMetaFileList = std::vector<SBundleMetaFile>;

} // namespace Kolm::FileManager::Feature
