#pragma once

#include <set>

#include <wx/treectrl.h>

namespace Kolm::FileManager {
class ICommandEx;
}

namespace Kolm::FileManager::Feature {

class CBundleContents;
struct SBundleItem;

// The files of a bundle as a tree: each selected file with the files it
// uses below it, with their size and whether the instrument holds them.
class CTreeCtrl : public wxTreeCtrl
{
public:
    CTreeCtrl(wxWindow* parent, const wxSize& size, long style);

    // Appends the item under parent, then (for a selected item) its
    // dependencies under it, leaving out any that would lead back to an item
    // above it.
    void AddItem(const CBundleContents& contents, const SBundleItem& item, const wxTreeItemId& parent,
                 ICommandEx& command);

    // The colour of files the instrument already holds unchanged.
    static wxColour PresentColour() { return wxColour(128, 128, 128); }

private:
    using ItemSet = std::set<const SBundleItem*>;
    void AddItem(const CBundleContents& contents, const SBundleItem& item, const wxTreeItemId& parent,
                 ICommandEx& command, ItemSet& onPath);
};

} // namespace Kolm::FileManager::Feature
