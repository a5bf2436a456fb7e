#pragma once

#include <cstdint>
#include <vector>

namespace Kolm::FileManager::View {

// Display options a file list gets from its owner, copied whole.
struct SFileListOptions
{
    struct SBank
    {
        int32_t bank = 0;
        int32_t locationCount = 0;

        bool operator==(const SBank& other) const { return bank == other.bank && locationCount == other.locationCount; }
    };

    std::vector<SBank> bankLayout; // the banks whose free locations are shown
    bool deleteAllowed = false;
    bool renameAllowed = false;
    bool downloadSupported = false; // carried for the owner
    bool datesAllowed = false;
    bool copyDragAllowed = false;
    bool hideSize = false;
    bool hideBank = false;
    int32_t maxNameLength = 0; // carried for the owner

    bool operator==(const SFileListOptions& other) const
    {
        return bankLayout == other.bankLayout && deleteAllowed == other.deleteAllowed &&
            renameAllowed == other.renameAllowed && downloadSupported == other.downloadSupported &&
            datesAllowed == other.datesAllowed && copyDragAllowed == other.copyDragAllowed &&
            hideSize == other.hideSize && hideBank == other.hideBank && maxNameLength == other.maxNameLength;
    }
    bool operator!=(const SFileListOptions& other) const { return !(*this == other); }
};

} // namespace Kolm::FileManager::View
