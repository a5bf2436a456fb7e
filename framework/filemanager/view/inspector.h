#pragma once

#include <vector>

#include <wx/scrolwin.h>

#include "framework/filemodel/partitionviewinfo.h"
#include "framework/protocol/filetransfer/file.h"

class wxBoxSizer;

namespace Kolm::Widget {
class CStaticText;
}
namespace Kolm::FileManager {
class ICommandEx;
}

namespace Kolm::FileManager::View {

class CPnlInfo;

// The Info side panel: one line that counts the selection of the shown
// page, and for up to ten selected files a panel each that shows how the
// file is linked to others. File panels are made on demand and then reused
// and hidden, never destroyed before the Info panel.
class CInspector : public wxScrolledWindow
{
public:
    using SFileId = Kolm::Protocol::FileTransfer::SFileId;

    static constexpr size_t kMaxPanels = 10;
    // The border around what the panel holds, scaled once per run.
    static int GetGap();

    CInspector(wxWindow* parent, wxWindowID id);

    void SetCommandEx(ICommandEx* command) { m_commandEx = command; }
    // Also forgets the partition icons, which follow the connected product.
    void SetPartitionViewInfo(const SPartitionViewInfo& viewInfo);
    const SPartitionViewInfo& GetPartitionViewInfo() const { return m_viewInfo; }
    void ShowSelection(const std::vector<SFileId>& ids);

    wxString GetSummaryText() const;
    // Every panel made so far, in the order they were made.
    const std::vector<CPnlInfo*>& GetPanels() const { return m_panels; }

private:
    ICommandEx* m_commandEx = nullptr;
    SPartitionViewInfo m_viewInfo;
    wxBoxSizer* m_panelBox = nullptr;
    Widget::CStaticText* m_summary = nullptr;
    std::vector<CPnlInfo*> m_panels;
};

} // namespace Kolm::FileManager::View
