#include "src/partitionctrl.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

namespace Kolm::FileManager::View {

CPartitionCtrl::CPartitionCtrl(bool compact, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                               long style)
    : wxPanel(parent, id, pos, size, style), m_compact(compact)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    m_message = new wxStaticText(this, wxID_ANY, "No synth connected");
    sizer->Add(m_message, 0, wxALL, 10);
    SetSizer(sizer);
}

void CPartitionCtrl::SetCommand(ICommand* command, int partition)
{
    m_command = command;
    m_partition = partition;
    m_message->SetLabel(wxEmptyString);
}

void CPartitionCtrl::SetCommandEx(ICommandEx* command)
{
    m_commandEx = command;
}

void CPartitionCtrl::SetProgress(ProtocolManager::IProgress* progress)
{
    m_progress = progress;
}

int CPartitionCtrl::GetPartitionIndex() const
{
    return m_partition;
}

const SPartitionViewInfo& CPartitionCtrl::GetPartitionViewInfo() const
{
    return m_viewInfo;
}

void CPartitionCtrl::SetPartitionViewInfo(const SPartitionViewInfo& info)
{
    m_viewInfo = info;
    Refresh();
}

void CPartitionCtrl::GetSelection(std::vector<SFileId>& out) const
{
    out.clear();
}

int CPartitionCtrl::GetSelectedBank() const
{
    return m_bank;
}

uint32_t CPartitionCtrl::GetSelectionSize() const
{
    return 0xFFFFFFFFu;
}

bool CPartitionCtrl::IsQueueList() const
{
    return false;
}

bool CPartitionCtrl::CanClean() const
{
    return false;
}

bool CPartitionCtrl::CanRename() const
{
    return false;
}

bool CPartitionCtrl::CanDeleteSelection() const
{
    return false;
}

bool CPartitionCtrl::CanSubstitute() const
{
    return false;
}

bool CPartitionCtrl::CanRelink() const
{
    return false;
}

void CPartitionCtrl::SetOrganizeMode(bool on)
{
    m_organize = on;
}

bool CPartitionCtrl::IsOrganizeMode() const
{
    return m_organize;
}

void CPartitionCtrl::SetAutoSelect(bool on)
{
    m_autoSelect = on;
}

bool CPartitionCtrl::IsAutoSelect() const
{
    return m_autoSelect;
}

void CPartitionCtrl::ShowSecondList(bool show)
{
    m_split = show;
}

bool CPartitionCtrl::IsSplit() const
{
    return m_split;
}

void CPartitionCtrl::SetLocationSortOrder(const int* banks, int count)
{
    m_sortOrder.assign(banks, banks + count);
}

void CPartitionCtrl::FocusActiveList()
{
    SetFocus();
}

void CPartitionCtrl::SelectFiles(const std::vector<SFileId>&) {}

void CPartitionCtrl::SelectBank(int bank)
{
    m_bank = bank == -1 ? -2 : bank;
}

void CPartitionCtrl::SetNotice(const SPartitionNotice& notice)
{
    m_notice = notice;
}

void CPartitionCtrl::Clean() {}

void CPartitionCtrl::Format() {}

void CPartitionCtrl::RenameSelection() {}

void CPartitionCtrl::DuplicateSelection() {}

void CPartitionCtrl::DeleteSelection() {}

void CPartitionCtrl::InvertSelection() {}

void CPartitionCtrl::SelectAll(bool) {}

void CPartitionCtrl::Find() {}

} // namespace Kolm::FileManager::View
