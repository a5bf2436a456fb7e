/*
 * Turns a snapshot of a file list's flags and selection into its context menu as plain data;
 * nothing here shows the menu or runs a command. BuildFileListMenu takes one of two paths: a queue
 * list gets at most one delete entry, another list gets its entries in a fixed order. A feature
 * the list lacks drops its entry, while an unsuitable selection leaves the entry in place but
 * disabled. For a list with dependencies but no users, AddRelinkSubmenus adds submenus built from
 * the slot layout.
 */
#include "framework/filemanager/view/filelistmenu.h"

#include "framework/product/partition.h"

namespace Kolm::FileManager::View {

namespace {

SMenuEntry Entry(int id, const wxString& label, bool enabled)
{
    SMenuEntry entry;
    entry.id = id;
    entry.label = label;
    entry.enabled = enabled;
    return entry;
}

SMenuEntry Separator()
{
    SMenuEntry entry;
    entry.kind = SMenuEntry::Separator;
    return entry;
}

wxString SlotText(const SFileListMenuState& state, int slot, const wxString& partitionName)
{
    // Slot texts come from the first selected row, so with several rows selected they would
    // describe just one of them.
    if (state.selectedCount > 1)
        return wxT("(For entire selection)");
    if (slot < state.dependencyCount && state.dependencyText)
        return state.dependencyText(slot, partitionName);
    return wxT("No dep");
}

void AddRelinkSubmenus(const SFileListMenuState& state, std::vector<SMenuEntry>& menu)
{
    if (!state.layout)
        return;
    const auto& layout = *state.layout;
    // The clamp keeps the loops below within the first kMaxSections sections, even if the layout
    // claims more slots.
    const int slots = std::min(layout.sectionCount, int(Kolm::Product::SDependencyLayout::kMaxSections));
    for (size_t k = 0; k < layout.names.size(); ++k) {
        SMenuEntry sub;
        sub.kind = SMenuEntry::SubMenu;
        sub.label = wxString::Format(wxT("Relink %s"), layout.names[k]);
        auto addSlot = [&](int slot, const wxString& label) {
            // The slot travels in the command id: slot 3 becomes 25003.
            sub.children.push_back(Entry(MenuRelinkSlot + slot, label, true));
        };
        // Labels drive the outer loop, so entries follow label order, not slot order: if slot 0
        // has label 1 and slot 1 has label 0, slot 1 comes first.
        if (layout.labelled) {
            for (size_t j = 0; j < layout.labels.size(); ++j)
                for (int s = 0; s < slots; ++s)
                    if (layout.sections[s].nameIndex == int(k) && layout.sections[s].labelIndex == int(j))
                        addSlot(
                            s, wxString::Format(wxT("%s:  %s"), layout.labels[j], SlotText(state, s, layout.names[k])));
        } else {
            for (int s = 0; s < slots; ++s)
                if (layout.sections[s].nameIndex == int(k))
                    addSlot(s, SlotText(state, s, layout.names[k]));
        }
        menu.push_back(std::move(sub));
    }
}

} // namespace

std::vector<SMenuEntry> BuildFileListMenu(const SFileListMenuState& state)
{
    std::vector<SMenuEntry> menu;
    const bool anyFile = !state.noFile;
    if (state.queueList) {
        if (state.noneTransferring) {
            if (state.deleteAllowed)
                menu.push_back(Entry(MenuDelete, wxT("Delete"), anyFile && state.selectionDeletable));
        } else {
            menu.push_back(Entry(MenuDeleteQueued, wxT("Delete From Download Queue"), state.allQueued));
        }
        return menu;
    }
    if (state.selectOnInstrument)
        menu.push_back(Entry(MenuSelectInInstrument, wxT("Select In Instrument"), anyFile));
    menu.push_back(Separator());
    if (state.canTransfer)
        menu.push_back(Entry(MenuUpload, wxT("Upload..."), anyFile));
    if (state.hasDependencies)
        menu.push_back(Entry(MenuUploadBundle, wxT("Upload To Bundle..."), anyFile));
    // Enabled the other way round from its neighbours: it needs a selection without files.
    if (state.canTransfer)
        menu.push_back(Entry(MenuDownload, wxT("Download..."), state.noFile));
    // Set once a separator has opened the group, so that Rename joins it instead of adding a
    // second separator.
    bool separated = false;
    if (state.hasUsers) {
        menu.push_back(Separator());
        separated = true;
        menu.push_back(Entry(MenuSubstitute, wxT("Substitute..."), state.canSubstitute));
        menu.push_back(Entry(MenuRelink,
                             wxT("Relink ") + state.userNounPlural + wxT(" using this ") + state.noun + wxT("..."),
                             state.canRelink));
    } else if (state.hasDependencies && anyFile) {
        menu.push_back(Separator());
        separated = true;
        AddRelinkSubmenus(state, menu);
    }
    if (state.renameAllowed) {
        if (!separated)
            menu.push_back(Separator());
        menu.push_back(Entry(MenuRename, wxT("Rename..."), anyFile));
    }
    if (state.canDuplicate)
        menu.push_back(Entry(MenuDuplicate, wxT("Duplicate"), anyFile));
    if (state.deleteAllowed) {
        menu.push_back(Separator());
        menu.push_back(Entry(MenuDelete, wxT("Delete"), anyFile));
    }
    return menu;
}

} // namespace Kolm::FileManager::View
