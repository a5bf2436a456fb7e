#pragma once

#include <functional>
#include <vector>

#include <wx/string.h>

namespace Kolm::Product {
struct SDependencyLayout;
}

namespace Kolm::FileManager::View {

// Command ids of a file list's context menu.
enum EFileListMenuId {
    MenuUpload = 20020,
    MenuDelete = 20021,
    MenuRename = 20022,
    MenuDownload = 20023,
    MenuSelectInInstrument = 20024,
    MenuGetDependencies = 20026,
    MenuDeleteQueued = 20027,
    MenuSubstitute = 20028,
    MenuRelink = 20029,
    MenuUploadBundle = 20031,
    MenuDuplicate = 20032,
    // One entry per dependency slot: MenuRelinkSlot + slot index.
    MenuRelinkSlot = 25000,
    MenuRelinkSlotLast = 25000 + 7,
};

// One entry of the context menu as data, so that its content and enabling
// can be checked without a window.
struct SMenuEntry
{
    enum EKind { Item, Separator, SubMenu };
    EKind kind = Item;
    int id = -1;
    wxString label;
    bool enabled = true;
    std::vector<SMenuEntry> children;
};

// What the context menu is built from: the list's flags, the selection and
// the partition's nouns and slot layout.
struct SFileListMenuState
{
    bool queueList = false;
    bool deleteAllowed = false;
    bool renameAllowed = false;
    bool selectOnInstrument = false;
    bool canTransfer = false;
    bool hasDependencies = false;
    bool hasUsers = false;
    bool canDuplicate = false;

    bool noFile = true;           // no selected row is a file
    bool noneTransferring = true; // every selected file has transfer state 0
    bool allQueued = true;        // every selected file has transfer state 1
    bool selectionDeletable = false;
    bool canSubstitute = false;
    bool canRelink = false;
    int selectedCount = 0;

    wxString noun;           // of the partition's files
    wxString userNounPlural; // of the files that use them
    const Kolm::Product::SDependencyLayout* layout = nullptr;
    // Number of dependencies of the first selected row, and the text of one
    // of them (slot index, name of the partition the slot refers to).
    int dependencyCount = 0;
    std::function<wxString(int slot, const wxString& partitionName)> dependencyText;
};

std::vector<SMenuEntry> BuildFileListMenu(const SFileListMenuState& state);

} // namespace Kolm::FileManager::View
