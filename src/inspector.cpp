/*
 * Stores the command interface, the partition view info and the selected file ids given to the
 * panel; the setters neither redraw nor notify.
 */
#include "src/inspector.h"

namespace Kolm::FileManager::View {

CInspector::CInspector(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {}

void CInspector::SetCommandEx(ICommandEx* command)
{
    m_command = command;
}

void CInspector::SetPartitionViewInfo(const SPartitionViewInfo& info)
{
    m_viewInfo = info;
}

void CInspector::ShowSelection(const std::vector<Pryd::Protocol::FileTransfer::SFileId>& ids)
{
    m_selection = ids;
}

} // namespace Kolm::FileManager::View
