#pragma once

#include <vector>

#include <wx/panel.h>

#include "framework/filemanager/view/partitionviewinfo.h"
#include "shared/protocol/filetransfer/fileid.h"

namespace Kolm::FileManager {
class ICommandEx;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::View {

// The content of the Info panel. This is its outline: it keeps what it is
// given and shows nothing until its file panels are built into it.
class CInspector : public wxPanel
{
public:
    CInspector(wxWindow* parent, wxWindowID id = wxID_ANY);

    void SetCommandEx(ICommandEx* command);
    void SetPartitionViewInfo(const SPartitionViewInfo& info);
    void ShowSelection(const std::vector<Pryd::Protocol::FileTransfer::SFileId>& ids);

private:
    ICommandEx* m_command = nullptr;
    SPartitionViewInfo m_viewInfo;
    std::vector<Pryd::Protocol::FileTransfer::SFileId> m_selection;
};

} // namespace Kolm::FileManager::View
