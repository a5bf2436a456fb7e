#pragma once

#include <cstdint>

#include <wx/string.h>

namespace Kolm::FileManager::View {

// What a partition page shows in its notice line.
struct SPartitionNotice
{
    int32_t kind = 0;          // 0 none (line hidden), 1 information, 2 warning
    wxString text;             // also the tooltip of the icon
    bool refreshLists = false; // both lists re-sort by status when shown
    bool showButton1 = false;
    bool showButton2 = false;
    wxString button1Label;
    wxString button2Label;
};

} // namespace Kolm::FileManager::View
