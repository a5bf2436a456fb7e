/*
 * One notebook page wrapped around a single file list. Settings travel down: the setters keep what
 * the page itself must answer or use later, and most hand the value on to the list. Reports travel
 * up: SetCommand registers the page for its partition, and the callbacks then arrive here, where
 * OnStatus and OnCommand also switch the progress state before the list gets the report. Renaming,
 * duplicating, deleting and selecting files go straight to the list.
 */
#include "src/partitionctrl.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "framework/filemanager/command.h"
#include "framework/filemanager/commandex.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/protocolmanager/iprogress.h"

namespace Kolm::FileManager::View {

CPartitionCtrl::CPartitionCtrl(bool compact, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                               long style)
    : wxPanel(parent, id, pos, size, style), m_compact(compact)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    // Shown until SetCommand hides it; the zero proportion keeps it at its own height while the
    // list takes the rest.
    m_message = new wxStaticText(this, wxID_ANY, "No synth connected");
    sizer->Add(m_message, 0, wxALL, 10);
    m_librarian = new CLibrarianCtrl(this);
    sizer->Add(m_librarian, 1, wxEXPAND | wxALL, 2);
    SetSizer(sizer);
}

// The list gets its partition index and command before the page registers, so a report that
// arrives during Register finds them set. A null command skips the registration but still hides
// the message.
void CPartitionCtrl::SetCommand(ICommand* command, int partition)
{
    m_command = command;
    m_partition = partition;
    m_message->Hide();
    m_librarian->SetPartitionIndex(partition);
    m_librarian->SetCommand(command);
    // The page hears the partition's reports from now on; the pages live as
    // long as the connection's listeners.
    if (command)
        command->Register(partition, this);
    // Hiding a window does not move its neighbours; this gives the message's space to the list.
    Layout();
}

void CPartitionCtrl::SetCommandEx(ICommandEx* command)
{
    m_commandEx = command;
    m_librarian->SetCommandEx(command);
}

void CPartitionCtrl::SetProgress(ProtocolManager::IProgress* progress)
{
    m_progress = progress;
    m_librarian->SetProgress(progress);
}

void CPartitionCtrl::SetQuestion(IQuestion* question)
{
    m_librarian->SetQuestion(question);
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
    m_librarian->SetPartitionViewInfo(info);
    Refresh();
}

void CPartitionCtrl::GetSelection(std::vector<SFileId>& out) const
{
    out = m_librarian->GetSelectedFileIds();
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
    m_librarian->SetOrganizeMode(on);
}

bool CPartitionCtrl::IsOrganizeMode() const
{
    return m_organize;
}

void CPartitionCtrl::SetAutoSelect(bool on)
{
    m_autoSelect = on;
    m_librarian->SetAutoSelect(on);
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
    // Copies the numbers, so the page does not depend on the caller's array afterwards. banks must
    // hold at least count entries and count must not be negative; 0 empties the kept order.
    m_sortOrder.assign(banks, banks + count);
    m_librarian->SetLocationSortOrder(banks, static_cast<unsigned>(count));
}

void CPartitionCtrl::FocusActiveList()
{
    m_librarian->SetFocus();
}

void CPartitionCtrl::SelectFiles(const std::vector<SFileId>& ids)
{
    m_librarian->SelectFiles(ids);
}

void CPartitionCtrl::SelectBank(int bank)
{
    // The page keeps -2 for "all banks" while the list gets the caller's number: SelectBank(-1)
    // makes GetSelectedBank return -2, SelectBank(3) makes it return 3.
    m_bank = bank == -1 ? -2 : bank;
    m_librarian->SelectBank(bank);
}

void CPartitionCtrl::SetNotice(const SPartitionNotice& notice)
{
    m_notice = notice;
}

namespace {

// Decides which commands get EndProgress(true) when they are reported. Transfers and deletes do
// whatever the flag says; clean and format follow eraseCancellable; other types give false and
// leave the progress state as it is.
bool CancelsWith(int type, bool eraseCancellable)
{
    using namespace Kolm::FileManager;
    switch (type) {
    case CommandDownload:
    case CommandUpload:
    case CommandUploadCached:
    case CommandDelete: return true;
    case CommandClean:
    case CommandFormat: return eraseCancellable;
    default: return false;
    }
}

} // namespace

// Undoes what OnCommand switched on: ready, disconnected and stopped each give EndProgress(false),
// while other statuses leave it alone. The list hears the status in every case, also without a
// progress object.
void CPartitionCtrl::OnStatus(int partition, int status, const wxString& text)
{
    using namespace Kolm::FileManager;
    if (m_progress && (status == StatusReady || status == StatusDisconnected || status == StatusStopped))
        m_progress->EndProgress(false);
    m_librarian->OnStatus(partition, status, text);
}

int CPartitionCtrl::OnCommand(int partition, int type, const wxString& text)
{
    // The flag comes from the last SetPartitionViewInfo, so the info has to be set before a clean
    // or format is reported.
    if (m_progress && CancelsWith(type, m_viewInfo.eraseCancellable))
        m_progress->EndProgress(true);
    return m_librarian->OnCommand(partition, type, text);
}

bool CPartitionCtrl::OnProgress(int partition, int type, const Kolm::FileManager::SProgressInfo& info)
{
    return m_librarian->OnProgress(partition, type, info);
}

void CPartitionCtrl::OnResult(const Kolm::FileManager::SCommandResult& result)
{
    m_librarian->OnResult(result);
}

void CPartitionCtrl::OnPartitionUpdated(int partition, int resultClass,
                                        const Kolm::Protocol::FileTransfer::SPartInfo& info,
                                        const Kolm::Protocol::FileTransfer::FileMap& files, const wxString& text,
                                        bool localUpdate)
{
    m_librarian->OnPartitionUpdated(partition, resultClass, info, files, text, localUpdate);
}

void CPartitionCtrl::OnFileChanged(int partition, const Kolm::Protocol::FileTransfer::CFile& file)
{
    m_librarian->OnFileChanged(partition, file);
}

void CPartitionCtrl::Clean() {}

void CPartitionCtrl::Format() {}

void CPartitionCtrl::RenameSelection()
{
    m_librarian->Rename();
}

void CPartitionCtrl::DuplicateSelection()
{
    m_librarian->Duplicate();
}

void CPartitionCtrl::DeleteSelection()
{
    m_librarian->Delete();
}

void CPartitionCtrl::InvertSelection() {}

void CPartitionCtrl::SelectAll(bool select)
{
    if (select)
        m_librarian->SelectAll();
    else
        m_librarian->DeselectAll();
}

void CPartitionCtrl::Find() {}

} // namespace Kolm::FileManager::View
