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

    // Whether the line would look the same for both (the re-sort aside).
    bool ShowsAs(const SPartitionNotice& other) const
    {
        return kind == other.kind && text == other.text && showButton1 == other.showButton1 &&
            showButton2 == other.showButton2 && button1Label == other.button1Label &&
            button2Label == other.button2Label;
    }
};

} // namespace Kolm::FileManager::View
