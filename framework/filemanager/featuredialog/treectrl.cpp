/*
 * Fills a tree with a bundle's files by recursion: each item is looked up in the instrument's
 * partition, labelled with its size and state, and then followed by its dependencies. The set of
 * items on the current path, passed down through the calls, keeps circular dependencies from
 * recursing without end.
 */
#include "framework/filemanager/featuredialog/treectrl.h"

#include <wx/filename.h>

#include "framework/filemanager/feature/bundlecontents.h"
#include "framework/filemanager/feature/bundledownloadcheck.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/partition.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Feature {

CTreeCtrl::CTreeCtrl(wxWindow* parent, const wxSize& size, long style)
    : wxTreeCtrl(parent, wxID_ANY, wxDefaultPosition, size, style, wxDefaultValidator, wxT("treeCtrl"))
{}

void CTreeCtrl::AddItem(const CBundleContents& contents, const SBundleItem& item, const wxTreeItemId& parent,
                        ICommandEx& command)
{
    ItemSet onPath;
    AddItem(contents, item, parent, command, onPath);
}

void CTreeCtrl::AddItem(const CBundleContents& contents, const SBundleItem& item, const wxTreeItemId& parent,
                        ICommandEx& command, ItemSet& onPath)
{
    const wxString folder = GetPartitionFolder(item.name);
    const Product::CProductBase* product = Product::GetCurrentProduct();
    const Product::SPartition* descriptor = product ? product->GetPartitionByName(folder) : nullptr;
    // An unknown folder, or no current product, falls back to the null partition's descriptor, so
    // there is still an icon index to read.
    if (!descriptor)
        descriptor = Product::GetNullPartitionByName();
    const int icon = descriptor->GetIconIndex();
    const CPartition& partition = FindPartitionByName(command, folder);

    const CLocalFilePtr file = CLocalFile::Create(contents.GetFolder() + wxFileName::GetPathSeparator() + item.name);
    bool differs = false;
    const bool found = IsOnInstrument(partition, file, differs);

    wxString label = wxFileName(item.name).GetName();
    uint64_t bytes = 0;
    wxString error;
    // The size is shown only where the partition is not counted in files and the size can be
    // worked out. 3145728 bytes divided by 1048576 gives "[3.0 MB]".
    if (!IsCountedInFiles(partition) && LocalSizeOnInstrument(file, partition, bytes, error))
        label += wxString::Format(wxT(" [%.1f MB]"), double(bytes) / 1048576.0);
    if (found)
        label += differs ? wxT(" (already downloaded, but content differs)") : wxT(" (already downloaded)");

    // The tree owns the item data and deletes it with the item.
    const wxTreeItemId added = AppendItem(parent, label, icon, icon, new wxTreeItemData);
    if (found && !differs)
        SetItemTextColour(added, PresentColour());
    if (!item.IsSelected())
        return;
    // Contents may name a file among its own dependencies; the reader refuses
    // that, but the tree must end whatever it is given.
    onPath.insert(&item);
    for (const SBundleItem* dependency : item.dependencies)
        if (!onPath.count(dependency))
            AddItem(contents, *dependency, added, command, onPath);
    // Taken off again, so the set holds just the items above the current one. If A and B both use
    // C, C appears under each; if A uses B and B uses A, the second A is left out.
    onPath.erase(&item);
}

} // namespace Kolm::FileManager::Feature
