/*
 * Keeps a bundle's files as a graph: each item points at the items it depends on, and its kind
 * tells whether it was chosen, is needed, or both. The graph grows from a selection through
 * AddDependencies and SetNameForId, or is built in one go from manifest records. `m_items` owns
 * the items in list order, while `m_byName` indexes the same items by name and has to follow each
 * addition, renaming and removal. Collect flattens the graph into the order a caller needs;
 * HasCycle and CollectOnCycles find lists that lead back to themselves.
 */
#include "framework/filemanager/feature/bundlecontents.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <wx/filename.h>

namespace Kolm::FileManager::Feature {

namespace {

using ItemSet = std::set<const SBundleItem*>;

bool Contains(const CBundleContents::ItemList& list, const SBundleItem* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Pre-order below `item`: each dependency, then (for a selected one) its own.
void WalkTree(const SBundleItem* item, ItemSet& onPath, CBundleContents::ItemList& out)
{
    // The item is marked only while its own walk runs. A file shared by two parents is therefore
    // put out under both of them, and `out` may hold it more than once.
    onPath.insert(item);
    for (SBundleItem* dependency : item->dependencies) {
        if (onPath.count(dependency))
            continue;
        out.push_back(dependency);
        if (dependency->IsSelected())
            WalkTree(dependency, onPath, out);
    }
    onPath.erase(item);
}

// Post-order below `item`: a selected dependency's own dependencies first.
void WalkLeavesFirst(const SBundleItem* item, ItemSet& onPath, CBundleContents::ItemList& out)
{
    onPath.insert(item);
    for (SBundleItem* dependency : item->dependencies) {
        if (onPath.count(dependency))
            continue;
        if (dependency->IsSelected())
            WalkLeavesFirst(dependency, onPath, out);
        // A manifest that lists A before B, where B depends on A, leaves A at kind 0. Such an item
        // is still walked for its own dependencies but not put out itself, since CollectSelected
        // already returns it.
        if (dependency->kind != SBundleItem::KindSelected)
            out.push_back(dependency);
    }
    onPath.erase(item);
}

// Whether a walk from `item` comes back to an item still on its path. The
// walk keeps its own stack: a manifest can chain a million files one to the
// next, deeper than the thread's stack would go.
bool ReachesPathItem(const SBundleItem* item, ItemSet& onPath, ItemSet& done)
{
    // `done` holds items whose whole reach was walked without meeting the path. Skipping them
    // keeps shared parts of the graph from being walked again.
    if (done.count(item))
        return false;
    std::vector<std::pair<const SBundleItem*, size_t>> path{{item, 0}};
    onPath.insert(item);
    while (!path.empty()) {
        // Both names refer into the stack entry, so raising `next` below is remembered for the
        // next round. Neither may be used after the emplace_back further down, which can move the
        // entries.
        auto& [current, next] = path.back();
        if (next == current->dependencies.size()) {
            onPath.erase(current);
            done.insert(current);
            path.pop_back();
            continue;
        }
        const SBundleItem* dependency = current->dependencies[next++];
        if (onPath.count(dependency))
            return true;
        if (!done.count(dependency)) {
            onPath.insert(dependency);
            path.emplace_back(dependency, 0);
        }
    }
    return false;
}

} // namespace

CBundleContents::CBundleContents(const FileIdList& selection, const wxString& folder) : m_folder(folder)
{
    // An id that occurs twice finds the item made for its first occurrence, so the selection
    // yields one item per id.
    for (const BundleFileId& id : selection)
        FindOrAddById(id)->kind = SBundleItem::KindSelected;
}

CBundleContents::CBundleContents(const BundleMetaFileList& files, const wxString& folder) : m_folder(folder)
{
    for (const SBundleMetaFile& file : files) {
        // Whether the name is known already decides the kind. With the records A (needs B) and
        // then B, A becomes kind 0, B enters as kind 1 through A's list, and B's own record then
        // raises it to kind 2. A second record of the same file raises it to kind 2 as well.
        const bool named = FindByName(file.name) != nullptr;
        SBundleItem* item = FindOrAddByName(file.name);
        item->kind = named ? SBundleItem::KindBoth : SBundleItem::KindSelected;
        for (const wxString& name : file.dependencies) {
            const bool known = FindByName(name) != nullptr;
            SBundleItem* dependency = FindOrAddByName(name);
            if (!known)
                dependency->kind = SBundleItem::KindDependency;
            item->dependencies.push_back(dependency);
        }
    }
    // A file that several others depend on is listed once for each of them,
    // each time with its whole dependency list. Found first and pruned after:
    // a file that names itself would have its list replaced while it is
    // being walked.
    std::set<SBundleItem*> shared;
    for (SBundleItem* item : m_items) {
        for (SBundleItem* dependency : item->dependencies)
            if (dependency->IsSelected())
                shared.insert(dependency);
    }
    for (SBundleItem* dependency : shared) {
        // The first occurrence of each entry stays, so the manifest's order survives: B, C, B, C
        // becomes B, C.
        ItemList unique;
        for (SBundleItem* entry : dependency->dependencies)
            if (!Contains(unique, entry))
                unique.push_back(entry);
        dependency->dependencies.swap(unique);
    }
}

CBundleContents::~CBundleContents()
{
    for (SBundleItem* item : m_items)
        delete item;
}

SBundleItem* CBundleContents::Append(SBundleItem* item)
{
    // Numbers only grow and are not used again after a removal. Within one name the smallest
    // number thus marks the oldest item, the one FindByName answers.
    item->order = m_nextOrder++;
    m_items.push_back(item);
    Index(item);
    return item;
}

void CBundleContents::Index(SBundleItem* item)
{
    // Several items can share a name. Items made from ids all sit in the bucket of the empty name
    // until SetNameForId gives them theirs.
    m_byName[item->name].emplace(item->order, item);
}

void CBundleContents::Unindex(SBundleItem* item)
{
    auto bucket = m_byName.find(item->name);
    if (bucket == m_byName.end() || bucket->second.erase(item->order) == 0) {
        // The name was changed past the contents: find the item wherever it
        // is, so that no lookup answers a deleted item.
        for (bucket = m_byName.begin(); bucket != m_byName.end(); ++bucket) {
            auto found = bucket->second.find(item->order);
            if (found != bucket->second.end() && found->second == item) {
                bucket->second.erase(found);
                break;
            }
        }
    }
    // An emptied bucket has to go, because FindByName takes the first entry of any bucket it finds
    // without checking for one.
    if (bucket != m_byName.end() && bucket->second.empty())
        m_byName.erase(bucket);
}

void CBundleContents::SetName(SBundleItem* item, const wxString& name)
{
    // Has to run while the item still carries its old name, which is the key it is looked up
    // under. The order number stays, so an older item renamed to a taken name becomes the one that
    // lookups answer.
    Unindex(item);
    item->name = name;
    Index(item);
}

SBundleItem* CBundleContents::FindById(const BundleFileId& id) const
{
    // A plain search through the list; the first item with the id wins. Items read from a manifest
    // carry a default id until SetId gives them a real one.
    for (SBundleItem* item : m_items)
        if (item->id == id)
            return item;
    return nullptr;
}

SBundleItem* CBundleContents::FindOrAddById(const BundleFileId& id)
{
    if (SBundleItem* item = FindById(id))
        return item;
    SBundleItem* item = new SBundleItem;
    item->id = id;
    return Append(item);
}

SBundleItem* CBundleContents::FindByName(const wxString& name) const
{
    const auto bucket = m_byName.find(name);
    if (bucket == m_byName.end())
        return nullptr;
    return bucket->second.begin()->second;
}

SBundleItem* CBundleContents::FindOrAddByName(const wxString& name)
{
    if (SBundleItem* item = FindByName(name))
        return item;
    SBundleItem* item = new SBundleItem;
    item->name = name;
    return Append(item);
}

wxString CBundleContents::MakeRelative(const wxString& path) const
{
    wxFileName name(path);
    // Where no relative form exists, for instance on another volume, the path itself serves as the
    // name.
    if (name.MakeRelativeTo(m_folder))
        return name.GetFullPath();
    return path;
}

SBundleItem* CBundleContents::FindByPath(const wxString& path) const
{
    return FindByName(MakeRelative(path));
}

void CBundleContents::SetNameForId(const BundleFileId& id, const wxString& path)
{
    if (SBundleItem* item = FindById(id))
        SetName(item, MakeRelative(path));
}

void CBundleContents::AddDependencies(const BundleFileId& id, const FileIdList& dependencies, bool allowDuplicates)
{
    SBundleItem* item = FindById(id);
    if (!item)
        return;
    // From now on the item counts as selected, so the walks go into its own list. This happens
    // even when `dependencies` is empty.
    if (item->kind == SBundleItem::KindDependency)
        item->kind = SBundleItem::KindBoth;
    for (const BundleFileId& dependencyId : dependencies) {
        SBundleItem* dependency = FindOrAddById(dependencyId);
        // Set whatever the kind was before: a chosen item drops to kind 1 here, and becomes
        // selected again, as kind 2, when AddDependencies is later called with its own id.
        dependency->kind = SBundleItem::KindDependency;
        if (allowDuplicates || !Contains(item->dependencies, dependency))
            item->dependencies.push_back(dependency);
    }
}

void CBundleContents::RemoveSelected(const BundleFileId& id)
{
    // An item of kind 2 is not removed, since another item still needs it. The dependencies of the
    // removed item stay in the contents, even when nothing else refers to them.
    auto found = std::find_if(m_items.begin(), m_items.end(), [&id](const SBundleItem* item) {
        return item->kind == SBundleItem::KindSelected && item->id == id;
    });
    if (found == m_items.end())
        return;
    SBundleItem* removed = *found;
    m_items.erase(found);
    // Unindex reads the item's name and order, so it has to come before the delete.
    Unindex(removed);
    // A manifest can name a selected file as another's dependency; that list
    // must not keep a pointer to the deleted item.
    for (SBundleItem* item : m_items)
        item->dependencies.erase(std::remove(item->dependencies.begin(), item->dependencies.end(), removed),
                                 item->dependencies.end());
    delete removed;
}

void CBundleContents::MarkHandled(const FileIdList& ids)
{
    for (const BundleFileId& id : ids)
        if (SBundleItem* item = FindById(id))
            item->handled = true;
}

void CBundleContents::Collect(int mode, ItemList& out) const
{
    out.clear();
    // Each walk takes off what it put on, so the set is empty again after every top-level item and
    // one set serves them all.
    ItemSet onPath;
    for (SBundleItem* item : m_items) {
        switch (mode) {
        case CollectTree:
            if (item->kind == SBundleItem::KindSelected) {
                out.push_back(item);
                WalkTree(item, onPath, out);
            }
            break;
        case CollectSelected:
            if (item->kind == SBundleItem::KindSelected)
                out.push_back(item);
            break;
        case CollectDependencies:
            if (item->kind == SBundleItem::KindSelected)
                WalkLeavesFirst(item, onPath, out);
            break;
        default: out.push_back(item); break;
        }
    }
}

bool CBundleContents::HasSharedItems() const
{
    return std::any_of(m_items.begin(), m_items.end(),
                       [](const SBundleItem* item) { return item->kind == SBundleItem::KindBoth; });
}

size_t CBundleContents::CountSelected() const
{
    return static_cast<size_t>(std::count_if(m_items.begin(), m_items.end(), [](const SBundleItem* item) {
        return item->kind == SBundleItem::KindSelected;
    }));
}

bool CBundleContents::HasCycle() const
{
    // Both sets are kept across the starting items: what one start has cleared is not walked again
    // from the next, which keeps the check in step with the number of items and links.
    ItemSet onPath;
    ItemSet done;
    for (const SBundleItem* item : m_items)
        if (ReachesPathItem(item, onPath, done))
            return true;
    return false;
}

CBundleContents::ItemList CBundleContents::CollectOnCycles() const
{
    ItemList out;
    for (SBundleItem* item : m_items) {
        ItemSet seen;
        // The search starts at the item's dependencies, not at the item, so meeting it proves a
        // way back. An item that merely leads into a cycle is not reported: with A to B, B to C
        // and C to B the result is B and C.
        std::vector<const SBundleItem*> next(item->dependencies.begin(), item->dependencies.end());
        bool back = false;
        while (!next.empty() && !back) {
            const SBundleItem* current = next.back();
            next.pop_back();
            back = current == item;
            if (!back && seen.insert(current).second)
                next.insert(next.end(), current->dependencies.begin(), current->dependencies.end());
        }
        if (back)
            out.push_back(item);
    }
    return out;
}

} // namespace Kolm::FileManager::Feature
