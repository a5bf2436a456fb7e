#pragma once

#include <cstdint>

namespace Kolm::FileManager::View {

// How a simple file list looks. Mode 0 and 2 take a single selection, every
// other mode several; mode 1 is the read-only list of the Info panel.
struct SListSimpleStyle
{
    explicit SListSimpleStyle(int32_t mode_ = 0) : mode(mode_) {}

    int32_t mode = 0;
    bool showBank = true;
    bool showSize = false;
    bool showCategory = false;
    bool showInfo = false;
};

} // namespace Kolm::FileManager::View
