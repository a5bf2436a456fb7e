#pragma once

#include <cstdint>
#include <vector>

#include <wx/arrstr.h>

#include "framework/filemanager/view/idlgrename.h"

namespace Kolm::FileManager::View {

// What the caller hands to the rename dialog. The dialog borrows it and
// everything it points to.
struct SRenameSetup
{
    enum EFlags : uint32_t {
        ShowCategory = 2, // the category lists below are set
        CheckNames = 4,   // refuse names the service reports as taken
    };

    SRenameSetup() = default;
    SRenameSetup(IDlgRename* names_, uint32_t flags_, int maxNameLength_)
        : names(names_), flags(flags_), maxNameLength(maxNameLength_)
    {}

    IDlgRename* names = &CDummy::GetShared();
    uint32_t flags = 0;
    int maxNameLength = 0; // 0 or less: no limit
    const std::vector<int32_t>* categoryIds = nullptr;
    const wxArrayString* categoryNames = nullptr; // parallel to the ids
};

} // namespace Kolm::FileManager::View
