#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <wx/panel.h>
#include <wx/string.h>

#include "framework/filemodel/callback.h"
#include "framework/filemodel/command.h"
#include "framework/filemanager/view/iparentdragdrop.h"
#include "framework/filemanager/view/partitionnotice.h"
#include "framework/filemodel/partitionviewinfo.h"
#include "shared/protocol/filetransfer/fileid.h"

class wxButton;
class wxStaticBitmap;
class wxStaticText;

namespace Kolm::FileManager {
class ICommandEx;
class IQuestion;
} // namespace Kolm::FileManager
namespace Kolm::WindowApi {
class IProgress;
} // namespace Kolm::WindowApi

namespace Kolm::FileManager::View {

class CLibrarianCtrl;
class CUsageBase;

// The notebook page of one partition: the usage text and indicator, two
// librarian panels of which the second shows only in dual view, and a notice
// line with an icon, a text and two buttons.
//
// It listens to the file manager for its partition and hands every report on
// to its panels; it is the panels' command interface, passing most requests
// on and refusing the few that must go through the main window; it posts the
// page events (pageevents.h) to the main window. GUI thread only.
class CPartitionCtrl : public wxPanel,
                       public Kolm::FileManager::ICommand,
                       public Kolm::FileManager::ICallback,
                       public IParentDragDrop
{
public:
    using SFileId = Pryd::Protocol::FileTransfer::SFileId;

    static constexpr int kUsageTextId = 20262;
    static constexpr int kUsageId = 20263;
    static constexpr int kFirstListId = 20264;
    static constexpr int kSecondListId = 20265;
    static constexpr int kNoticeButton1Id = 20266;
    static constexpr int kNoticeButton2Id = 20267;

    CPartitionCtrl(); // for the class information only: a page without controls
    CPartitionCtrl(bool compact, wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    ~CPartitionCtrl() override;

    // --- set-up by the main window ---------------------------------------------
    void SetCommand(ICommand* command, int partition);
    void SetCommandEx(ICommandEx* command);
    void SetProgress(Kolm::WindowApi::IProgress* progress);
    // Where the panels ask the user (file choices, sample conversion).
    void SetQuestion(IQuestion* question);
    void SetPartitionViewInfo(const SPartitionViewInfo& info);
    void SetLocationSortOrder(const int* banks, int count);
    void SetAutoSelect(bool on);
    bool IsAutoSelect() const;
    void SetOrganizeMode(bool on);
    bool IsOrganizeMode() const;
    bool ShowSecondList(bool show);
    bool IsSplit() const { return m_split; }
    void SetNotice(const SPartitionNotice& notice);
    // The partition's own list has come while the link still lists others:
    // the page can be browsed and searched meanwhile.
    void AllowBrowsing();

    int GetPartitionIndex() const { return m_partitionIndex; }
    const SPartitionViewInfo& GetPartitionViewInfo() const { return m_viewInfo; }

    // --- the active list ----------------------------------------------------------
    void GetSelection(std::vector<SFileId>& out) const;
    // -2 while all banks are shown.
    int GetSelectedBank() const;
    // Bytes the selected files take on the instrument; all bits set when the
    // sum does not fit.
    uint32_t GetSelectionSize() const;
    void SelectAll(bool select);
    void InvertSelection();
    void SelectFiles(const std::vector<SFileId>& ids);
    void SelectBank(int bank);
    void FocusActiveList();
    void DeleteSelection();
    void DuplicateSelection();
    void RenameSelection();
    void Find();
    bool Clean();
    bool Format();
    bool CanClean() const { return m_canClean; }
    bool CanRename() const { return m_canRename; }
    bool IsQueueList() const;
    bool CanDeleteSelection() const;
    bool CanRelink() const;
    bool CanSubstitute() const;

    // --- read by the tests ------------------------------------------------------------
    // The second list is made when first asked for: most pages never show it.
    CLibrarianCtrl* GetList(int n) const { return n == 0 ? m_lists[0] : const_cast<CPartitionCtrl*>(this)->Second(); }
    int GetActiveList() const { return m_activeList; }
    wxStaticText* GetUsageText() const { return m_usageText; }
    CUsageBase* GetUsage() const { return m_usage; }
    wxStaticText* GetNoticeText() const { return m_noticeText; }
    wxButton* GetNoticeButton(int n) const { return n == 1 ? m_noticeButton1 : m_noticeButton2; }
    wxStaticBitmap* GetNoticeIcon(int kind) const { return kind == 1 ? m_tipIcon : m_warningIcon; }
    const wxString& GetPartitionName() const { return m_partitionName; }

    // --- the panels' command interface ----------------------------------------------
    int Register(int partition, ICallback* listener) override;
    int DownloadAutoAsync(const SLocation& target, const CLocalFileCollection& files, int option) override;
    int DownloadAsync(const SLocation& target, const CLocalFileCollection& files, int option) override;
    int UploadAsync(const FileIdList& files, int folderMode, const wxString& folder) override;
    int UploadStreamAsync(const SFileId& file, Kolm::Stream::IOutput* out) override;
    int DeleteAsync(const FileIdList& files) override;
    int SwapAsync(const FileIdList& first, const FileIdList& second) override;
    int MoveAsync(const FileIdList& sources, const FileIdList& targets) override;
    int CopyAsync(const FileIdList& sources, const FileIdList& targets) override;
    int SetFilePropsAsync(int what, const FileIdList& files, const wxArrayString& names,
                          const std::vector<int>& categories) override;
    int ConvertAsync(const FileIdList& files) override;
    int EraseAsync(int partition) override;
    int FormatAsync(int partition) override;
    int GetDependencyAsync(const FileIdList& files) override;
    int SetDependencyAsync(const SFileId& file, const DepSpecList& dependencies) override;
    int GetPartitionStateAndFileListAsync(int partition) override;
    wxString ErrorText(int code) override;
    int SetFocusAsync(const SFileId& file) override;
    int GetFocusAsync(int partition) override;
    wxString GetLastErrorText() override;

    // --- the partition's reports ----------------------------------------------------------
    void OnStatus(int partition, int status, const wxString& text) override;
    int OnCommand(int partition, int type, const wxString& text) override;
    bool OnProgress(int partition, int type, const SProgressInfo& info) override;
    void OnResult(const SCommandResult& result) override;
    void OnPartitionUpdated(int partition, int resultClass, const Kolm::Protocol::FileTransfer::SPartInfo& info,
                            const Kolm::Protocol::FileTransfer::FileMap& files, const wxString& text,
                            bool localUpdate) override;
    void OnFileChanged(int partition, const Kolm::Protocol::FileTransfer::CFile& file) override;

    // --- drags from the page's lists ---------------------------------------------------------
    bool IsDragging() const override;
    int GetDragCount() const override;

protected:
    // Hands a status on to the first list and then the second; the page's
    // own handling comes first. Virtual so that a test can see when.
    virtual void PassStatusToLists(int partition, int status, const wxString& text);

private:
    CLibrarianCtrl* Active() const { return m_lists[m_activeList]; }
    // Makes the second list the first time it is needed, set up as the
    // first was, and returns it.
    CLibrarianCtrl* Second();
    // Both lists, the second only once it is made.
    std::vector<CLibrarianCtrl*> MadeLists() const;
    void ApplyState(int state);
    void ResetUsage();
    void UpdateUsage(const Kolm::Protocol::FileTransfer::SPartInfo& info, size_t fileCount);
    void MakeActive(int n);
    void Post(wxEventType type, int value = 0, const wxString& text = wxString());
    void RefreshPartition();
    int ListIndex(wxObject* object) const;
    // The second list, hidden and not the active one, is not kept current:
    // it catches up with the first when it is shown or must hear more than
    // a successful update.
    bool SecondListWaits() const;
    void CatchUpSecondList();

    void OnItemSelected(wxCommandEvent& event);
    void OnItemDeselected(wxCommandEvent& event);
    void OnSelectionChangeDue(wxCommandEvent& event);
    void OnListRefresh(wxCommandEvent& event);
    void OnLibrarianActivated(wxCommandEvent& event);
    void OnLibrarianSelection(wxCommandEvent& event);
    void OnLibrarianSubstitute(wxCommandEvent& event);
    void OnLibrarianSubstituteFile(wxCommandEvent& event);
    void OnLibrarianRelink(wxCommandEvent& event);
    void OnLibrarianRelinkTo(wxCommandEvent& event);
    void OnUploadBundle(wxCommandEvent& event);
    // Wraps the notice to the width the line gives it, so that none of it
    // is cut off, and lays the page out again when its height changes.
    void WrapNotice();
    void OnNoticeButton1(wxCommandEvent& event);
    void OnNoticeButton2(wxCommandEvent& event);

    SPartitionViewInfo m_viewInfo;
    int32_t m_partitionIndex = -1;
    wxString m_partitionName = wxT("Partition");
    ICommand* m_command = nullptr;
    Kolm::WindowApi::IProgress* m_progress = nullptr;
    wxStaticText* m_usageText = nullptr;
    CUsageBase* m_usage = nullptr;
    bool m_canClean = false;
    bool m_canRename = false;
    bool m_countMode = false;
    bool m_endPending = false;
    wxString m_heldStatusText;
    int32_t m_activeList = 0;
    bool m_selectionChangeQueued = false; // a selection change waits in the queue
    bool m_split = false;
    bool m_secondBehind = false; // the second list missed updates the first heard
    CLibrarianCtrl* m_lists[2] = {nullptr, nullptr};
    // What the second list is set up with when it is made.
    wxSizer* m_listRow = nullptr;
    ICommandEx* m_commandEx = nullptr;
    IQuestion* m_question = nullptr;
    std::vector<int> m_locationSortOrder;
    bool m_autoSelect = false;
    bool m_organize = false;
    bool m_sortedByStatus = false;
    int m_state = 0;
    bool m_firstListed = false; // the first list holds a listing the second has not heard
    bool m_compact = true;
    wxStaticBitmap* m_tipIcon = nullptr;
    wxStaticBitmap* m_warningIcon = nullptr;
    wxStaticText* m_noticeText = nullptr;
    std::optional<SPartitionNotice> m_notice; // the line shows it, its text before wrapping
    int m_noticeWrapWidth = -1;               // the width it was last wrapped to
    wxButton* m_noticeButton1 = nullptr;
    wxButton* m_noticeButton2 = nullptr;

    wxDECLARE_DYNAMIC_CLASS(CPartitionCtrl);
    wxDECLARE_EVENT_TABLE();
};

} // namespace Kolm::FileManager::View
