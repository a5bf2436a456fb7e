#pragma once

#include <vector>

#include <wx/panel.h>
#include <wx/string.h>

#include "framework/filemanager/callback.h"
#include "framework/filemanager/view/partitionviewinfo.h"
#include "shared/protocol/filetransfer/fileid.h"

class wxStaticText;

namespace Kolm::FileManager {
class IQuestion;
} // namespace Kolm::FileManager

namespace Kolm::FileManager {
class ICommand;
class ICommandEx;
} // namespace Kolm::FileManager
namespace Kolm::ProtocolManager {
class IProgress;
} // namespace Kolm::ProtocolManager

namespace Kolm::FileManager::View {

class CLibrarianCtrl;

using SFileId = Pryd::Protocol::FileTransfer::SFileId;

// What a page's notice line shows.
struct SPartitionNotice
{
    int32_t kind = 0; // 0 none, 1 information, 2 warning
    wxString text;
    bool refreshLists = false;
    bool showButton1 = false;
    bool showButton2 = false;
    wxString button1Label;
    wxString button2Label;
};

// The notebook page of one partition. This is the page's outline: one file
// list panel, registered for the partition, shows and works on its files;
// the second list, the notice line and the usage display are still to come,
// and the page answers "nothing possible" for the commands they carry.
class CPartitionCtrl : public wxPanel, public Kolm::FileManager::ICallback
{
public:
    using SFileId = View::SFileId;

    CPartitionCtrl(bool compact, wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);

    void SetCommand(ICommand* command, int partition);
    void SetCommandEx(ICommandEx* command);
    void SetProgress(ProtocolManager::IProgress* progress);
    // Where the file list asks the user (file choices, sample conversion).
    void SetQuestion(IQuestion* question);
    CLibrarianCtrl* GetLibrarian() const { return m_librarian; }
    int GetPartitionIndex() const;

    const SPartitionViewInfo& GetPartitionViewInfo() const;
    void SetPartitionViewInfo(const SPartitionViewInfo& info);

    void GetSelection(std::vector<SFileId>& out) const;
    // -2 when all banks are shown.
    int GetSelectedBank() const;
    // All bits set when unknown.
    uint32_t GetSelectionSize() const;
    bool IsQueueList() const;

    bool CanClean() const;
    bool CanRename() const;
    bool CanDeleteSelection() const;
    bool CanSubstitute() const;
    bool CanRelink() const;

    void SetOrganizeMode(bool on);
    bool IsOrganizeMode() const;
    void SetAutoSelect(bool on);
    bool IsAutoSelect() const;
    void ShowSecondList(bool show);
    bool IsSplit() const;

    void SetLocationSortOrder(const int* banks, int count);
    void FocusActiveList();
    void SelectFiles(const std::vector<SFileId>& ids);
    void SelectBank(int bank);
    void SetNotice(const SPartitionNotice& notice);

    // The partition's reports: the page enables Cancel while a transfer,
    // delete or (where the instrument allows) clean runs, and hands every
    // report on to its file list.
    void OnStatus(int partition, int status, const wxString& text) override;
    int OnCommand(int partition, int type, const wxString& text) override;
    bool OnProgress(int partition, int type, const Kolm::FileManager::SProgressInfo& info) override;
    void OnResult(const Kolm::FileManager::SCommandResult& result) override;
    void OnPartitionUpdated(int partition, int resultClass, const Kolm::Protocol::FileTransfer::SPartInfo& info,
                            const Kolm::Protocol::FileTransfer::FileMap& files, const wxString& text,
                            bool localUpdate) override;
    void OnFileChanged(int partition, const Kolm::Protocol::FileTransfer::CFile& file) override;

    void Clean();
    void Format();
    void RenameSelection();
    void DuplicateSelection();
    void DeleteSelection();
    void InvertSelection();
    void SelectAll(bool select);
    void Find();

private:
    bool m_compact;
    ICommand* m_command = nullptr;
    ICommandEx* m_commandEx = nullptr;
    ProtocolManager::IProgress* m_progress = nullptr;
    int m_partition = -1;
    SPartitionViewInfo m_viewInfo;
    bool m_organize = false;
    bool m_autoSelect = false;
    bool m_split = false;
    int m_bank = -2;
    std::vector<int> m_sortOrder;
    SPartitionNotice m_notice;
    wxStaticText* m_message = nullptr;
    CLibrarianCtrl* m_librarian = nullptr;
};

} // namespace Kolm::FileManager::View
