/*
 * Turns the connection state, the current page and its selection into enabled or greyed menu items
 * and tools. SetConnected is the full pass: it stores the ready flag, sets the commands that hang
 * on it, then calls UpdateForPage and, once it has read the page's selection, UpdateForSelection.
 * The setters in the header just store a value, so a new page or permission has no visible effect
 * until an update method runs. UpdateForPage ends by bringing the bundle tools' help texts up to
 * date, whose last state is shared by the whole process.
 */
#include "src/menucontroller.h"

#include <vector>

#include <wx/menu.h>
#include <wx/toolbar.h>

#include "framework/application/layout.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "src/toolbarbitmaps.h"

namespace {

// Whether the bundle tools show the song texts; one value for the process,
// so that showing another page of the same kind changes nothing.
bool g_songBundles = false;

} // namespace

CMenuController::CMenuController(wxMenuBar* menuBar, CToolbarBitmaps* toolbar, const SCmdLineOptions& options)
    : m_menuBar(menuBar), m_toolbar(toolbar), m_options(options)
{}

// A null name skips that half, which is how menu-only commands are passed. A given name must exist
// in the layout, because the lookup result is used directly.
void CMenuController::Enable(const char* item, const char* tool, bool enable)
{
    if (item)
        Kolm::Layout::FindMenuItem(m_menuBar, item)->Enable(enable);
    if (tool) {
        wxToolBar* bar = m_toolbar->GetToolBar();
        bar->EnableTool(Kolm::Layout::FindTool(bar, tool)->GetId(), enable);
    }
}

void CMenuController::SetConnected(bool ready)
{
    m_ready = ready;
    const Kolm::FileManager::View::SPartitionViewInfo* info = m_page ? &m_page->GetPartitionViewInfo() : nullptr;

    // A first value only: UpdateForPage sets the same pair again and lets a queue page keep it on.
    // With ready false on a queue page that can transfer, it goes off here and on again there.
    Enable("ID_MENUITEM_SOUND_DOWNLOAD", "ID_TOOL_SOUND_DOWNLOAD", ready && info && info->canTransfer);
    Enable("ID_MENUITEM_BACKUP", "ID_TOOL_BACKUP", ready);
    Enable("ID_MENUITEM_RESTORE", "ID_TOOL_RESTORE", ready);
    Enable("ID_MENUITEM_SHOW_EMPTY", "ID_TOOL_SHOW_EMPTY", ready);
    Enable("ID_MENUITEM_SELECT_ALL", nullptr, ready);
    Enable("ID_MENUITEM_INVERT_SELECTION", nullptr, ready);
    Enable("ID_MENUITEM_FIND", nullptr, ready);
    Enable("ID_MENUITEM_PREFERENCES", nullptr, ready);
    Enable("ID_MENUITEM_LOADONARROWKEYS", "ID_TOOL_LOADONARROWKEYS", ready && info && info->selectOnInstrument);
    Enable("ID_MENUITEM_EXPORT", nullptr, ready && m_exportAllowed);
    if (m_options.multiple) {
        Enable("ID_MENUITEM_SELECT_DEVICE", nullptr, ready);
        Enable("ID_MENUITEM_DISCONNECT_DEVICE", nullptr, ready);
    }
    UpdateForPage(ready);

    // While not ready, the selection counts as empty, so the selection commands go off even if the
    // list still has files marked.
    bool selected = false;
    if (ready && m_page) {
        std::vector<CPartitionCtrl::SFileId> ids;
        m_page->GetSelection(ids);
        selected = !ids.empty();
    }
    UpdateForSelection(selected);
}

void CMenuController::UpdateForPage(bool ready)
{
    const bool page = m_page != nullptr;
    const Kolm::FileManager::View::SPartitionViewInfo empty;
    // Both arms are const objects of one type, so info refers to the page's record or to empty
    // without a copy; empty must outlive it.
    const Kolm::FileManager::View::SPartitionViewInfo& info = page ? m_page->GetPartitionViewInfo() : empty;
    const bool queue = page && m_page->IsQueueList();

    Enable("ID_MENUITEM_FORMAT", nullptr, page && ready);
    Enable("ID_MENUITEM_CLEAN", nullptr, page && ready && m_page->CanClean());
    Enable("ID_MENUITEM_SPLIT_PANE", "ID_TOOL_SPLIT_PANE", page && ready && info.dualView);
    Enable("ID_MENUITEM_INSPECTOR", "ID_TOOL_INSPECTOR",
           page && ready && (info.hasUsers || info.hasDependencies) && m_dependencyPartitions);
    Enable("ID_MENUITEM_SOUND_DOWNLOAD", "ID_TOOL_SOUND_DOWNLOAD", page && info.canTransfer && (ready || queue));
    Enable("ID_MENUITEM_SOUND_UPLOAD", "ID_TOOL_SOUND_UPLOAD", page && ready && info.canTransfer && !queue);
    const bool bundles = page && ready && m_bundlesAllowed && info.hasDependencies;
    Enable("ID_MENUITEM_BUNDLE_UPLOAD", "ID_TOOL_BUNDLE_UPLOAD", bundles);
    Enable("ID_MENUITEM_BUNDLE_DOWNLOAD", "ID_TOOL_BUNDLE_DOWNLOAD", bundles);
    UpdateBundleLabels();
}

// Does not look at the ready state itself; SetConnected passes false when not ready, and another
// caller has to do likewise.
void CMenuController::UpdateForSelection(bool on)
{
    const bool page = m_page != nullptr;
    const bool queue = page && m_page->IsQueueList();
    const bool usesLinks = page && m_page->GetPartitionViewInfo().hasDependencies;
    // The page test comes first so that a null m_page is not read; Duplicate below relies on
    // rename for the same reason.
    const bool rename = page && on && !queue && m_page->CanRename();
    Enable("ID_MENUITEM_RENAME", "ID_TOOL_RENAME", rename);
    // Duplicating is copying on the instrument: off where the partition refuses copies.
    Enable("ID_MENUITEM_DUPLICATE", nullptr, rename && m_page->GetPartitionViewInfo().canDuplicate);
    Enable("ID_MENUITEM_DELETE", "ID_TOOL_DELETE", page && on && m_page->CanDeleteSelection());
    Enable("ID_MENUITEM_REPLACE", "ID_TOOL_REPLACE",
           page && on && !queue && m_page->CanSubstitute() && m_dependencyPartitions);
    Enable("ID_MENUITEM_RELINK", "ID_TOOL_RELINK",
           page && on && !queue && m_page->CanRelink() && usesLinks && m_dependencyPartitions);
}

void CMenuController::UpdateBundleLabels()
{
    if (!m_page)
        return;
    const Kolm::FileManager::View::SPartitionViewInfo& info = m_page->GetPartitionViewInfo();
    const bool song = info.noun == "song" && !info.canTransfer;
    // The texts are touched only when the kind changes. The flag starts false, so the program
    // wording is taken to be in place at first, and the flag must change together with the four
    // help texts.
    if (song == g_songBundles)
        return;
    wxToolBar* bar = m_toolbar->GetToolBar();
    const wxString up = song ? "Upload song(s) from instrument including used programs and their used pianos/samples "
                               "to a bundle"
                             : "Upload program(s) from instrument including any used pianos/samples to a bundle";
    const wxString down = song ? "Download song(s) to instrument including used programs and pianos/samples"
                               : "Download program(s) to instrument including any used pianos/samples";
    const int upId = Kolm::Layout::FindTool(bar, "ID_TOOL_BUNDLE_UPLOAD")->GetId();
    const int downId = Kolm::Layout::FindTool(bar, "ID_TOOL_BUNDLE_DOWNLOAD")->GetId();
    bar->SetToolShortHelp(upId, up);
    bar->SetToolLongHelp(upId, up);
    bar->SetToolShortHelp(downId, down);
    bar->SetToolLongHelp(downId, down);
    g_songBundles = song;
}
