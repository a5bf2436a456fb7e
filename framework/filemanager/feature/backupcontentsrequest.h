#pragma once

#include <functional>

#include <wx/string.h>

namespace Kolm::Product {
class CProductBase;
}

namespace Kolm::FileManager::Feature {

// The restore's confirmation window: the archive, the folder it was
// extracted into and the connected product (null knows no partitions).
struct SBackupContentsRequest
{
    wxString archiveFile;
    wxString extractionFolder;
    const Product::CProductBase* product = nullptr;
    // Set by whoever shows the window for as long as it is open: ends it as
    // cancelled (the instrument went away meanwhile).
    std::function<void()> close;
};

} // namespace Kolm::FileManager::Feature
