#pragma once

#include <cstddef>
#include <map>
#include <unordered_map>
#include <vector>

#include <wx/string.h>

#include "framework/filemanager/feature/bundlemetafile.h"
#include "shared/protocol/filetransfer/fileid.h"

namespace Kolm::FileManager::Feature {

using BundleFileId = Pryd::Protocol::FileTransfer::SFileId;

// One instrument file of a bundle.
struct SBundleItem
{
    enum EKind {
        KindSelected = 0,   // chosen by the user, needed by no other item
        KindDependency = 1, // needed by a selected item, not chosen itself
        KindBoth = 2,       // chosen and needed by another item
        KindNew = 3,        // made by a look-up, not classified yet
    };

    void SetId(const BundleFileId& value) { id = value; }
    void SetHandled(bool value) { handled = value; }
    bool IsSelected() const { return kind == KindSelected || kind == KindBoth; }

    // Relative to the contents' folder, empty until known. Changed only
    // through the contents (SetNameForId, SetName), which looks items up by
    // name.
    wxString name;
    BundleFileId id;
    bool handled = false;
    int kind = KindNew;
    std::vector<SBundleItem*> dependencies; // items of the same contents, not owned
    size_t order = 0;                       // when the contents added it; list order
};

// The files a bundle holds and what each depends on. Owns its items; GUI
// thread only.
//
// Item pointers (in dependency lists and in Collect's lists) stay valid until
// the contents is deleted or RemoveSelected removes that item, so no caller
// keeps a Collect list across RemoveSelected.
//
// A dependency list may name an item that leads back to itself (a manifest can
// say so); every walk keeps the items on its current path and does not enter
// one of them again.
class CBundleContents
{
public:
    using ItemList = std::vector<SBundleItem*>;
    using FileIdList = std::vector<BundleFileId>;

    enum ECollect {
        CollectTree = 0,         // selected items, each followed by its dependencies (pre-order)
        CollectSelected = 1,     // the items of kind 0
        CollectDependencies = 2, // the dependencies of the items of kind 0, leaves first
    };

    // From a selection: every id becomes an item of kind 0.
    CBundleContents(const FileIdList& selection, const wxString& folder);
    // From the "file" records of a manifest.
    CBundleContents(const BundleMetaFileList& files, const wxString& folder);
    CBundleContents(const CBundleContents&) = delete;
    CBundleContents& operator=(const CBundleContents&) = delete;
    ~CBundleContents();

    SBundleItem* FindById(const BundleFileId& id) const;
    SBundleItem* FindOrAddById(const BundleFileId& id);
    // Exact comparison: names that differ only in case are different items.
    SBundleItem* FindByName(const wxString& name) const;
    SBundleItem* FindOrAddByName(const wxString& name);
    SBundleItem* FindByPath(const wxString& path) const;
    void SetNameForId(const BundleFileId& id, const wxString& path);
    // `item` is one of this contents' items; `name` is relative to the folder.
    void SetName(SBundleItem* item, const wxString& name);
    // The items of the ids become dependencies (kind 1) of the item of `id`;
    // that item turns from kind 1 into 2. Nothing happens when no item has `id`.
    void AddDependencies(const BundleFileId& id, const FileIdList& dependencies, bool allowDuplicates);
    void RemoveSelected(const BundleFileId& id);
    void MarkHandled(const FileIdList& ids);
    // Replaces `out` by the items in the order of the mode (any other mode:
    // every item in list order).
    void Collect(int mode, ItemList& out) const;
    bool HasSharedItems() const;
    size_t CountSelected() const;
    // True when some item depends on itself, directly or through others.
    bool HasCycle() const;
    // The items that depend on themselves, directly or through others, in
    // list order.
    ItemList CollectOnCycles() const;

    const ItemList& GetItems() const { return m_items; }
    const wxString& GetFolder() const { return m_folder; }

private:
    // The items of one name by the order they were added in: the first is
    // the one a lookup answers.
    using NameBucket = std::map<size_t, SBundleItem*>;

    SBundleItem* Append(SBundleItem* item);
    wxString MakeRelative(const wxString& path) const;
    void Index(SBundleItem* item);
    void Unindex(SBundleItem* item);

    ItemList m_items;
    wxString m_folder;
    // Lookups by name are hashed: a manifest of many files looks every name
    // up, and a list search per name would make reading it quadratic.
    std::unordered_map<wxString, NameBucket> m_byName;
    size_t m_nextOrder = 0;
};

} // namespace Kolm::FileManager::Feature
