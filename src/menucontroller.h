#pragma once

#include "src/cmdlineoptions.h"

class wxMenuBar;
class CToolbarBitmaps;

namespace Kolm::FileManager::View {
class CPartitionCtrl;
} // namespace Kolm::FileManager::View

// Enables, checks and labels the commands of the main window from the
// connection state, the shown page and its selection. Each tool follows its
// menu item.
class CMenuController
{
public:
    using CPartitionCtrl = Kolm::FileManager::View::CPartitionCtrl;

    CMenuController(wxMenuBar* menuBar, CToolbarBitmaps* toolbar, const SCmdLineOptions& options);

    // ready: an instrument is connected and no operation runs.
    void SetConnected(bool ready);
    void UpdateForPage(bool ready);
    void UpdateForSelection(bool on);
    void UpdateBundleLabels();

    void SetCurrentPage(CPartitionCtrl* page) { m_page = page; }
    CPartitionCtrl* GetCurrentPage() const { return m_page; }
    bool IsReady() const { return m_ready; }
    void SetExportAllowed(bool allowed) { m_exportAllowed = allowed; }
    void SetBundlesAllowed(bool allowed) { m_bundlesAllowed = allowed; }
    void SetDependencyPartitions(bool has) { m_dependencyPartitions = has; }

    // Enables the menu item of that layout name and the tool of the same
    // command, when there is one.
    void Enable(const char* item, const char* tool, bool enable);

private:
    wxMenuBar* m_menuBar;
    CToolbarBitmaps* m_toolbar;
    SCmdLineOptions m_options;
    CPartitionCtrl* m_page = nullptr;
    bool m_ready = false;
    bool m_exportAllowed = false;
    bool m_bundlesAllowed = false;
    bool m_dependencyPartitions = false;
};
