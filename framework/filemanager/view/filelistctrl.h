#pragma once

#include <map>
#include <memory>
#include <vector>

#include <wx/font.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include "framework/filemanager/view/filelistmenu.h"
#include "framework/filemanager/view/filelistoptions.h"
#include "framework/filemanager/view/filelisttext.h"
#include "framework/filemanager/view/irecvdropcontrol.h"
#include "framework/filemanager/view/item.h"
#include "framework/filemanager/view/itemsorter.h"
#include "framework/filemodel/partitionviewinfo.h"
#include "framework/filemanager/view/textcache.h"
#include "framework/protocol/filetransfer/filemap.h"

class wxMenu;

namespace Kolm::FileManager::View {

class IFileListCtrl;
class IParentDragDrop;

// The list of one partition's files and, in organize mode, its free
// locations: a virtual report list whose rows are CItem records, sorted by
// column, coloured by state, a drag source of its selected rows and a drop
// receiver for desktop files and rows. It asks its owner for everything that
// concerns the partition and turns every gesture into an event for the owner.
//
// The toolkit's list on GTK is the generic one: mouse and key events reach
// this control from its inner window and must be skipped for the list's own
// handling to run; the drop target, erasing and hit tests use the inner
// window's coordinates (below the header).
class CFileListCtrl : public wxListView, public IRecvDropControl
{
public:
    using SFileId = Kolm::Protocol::FileTransfer::SFileId;
    using FileMap = Kolm::Protocol::FileTransfer::FileMap;
    using CFile = Kolm::Protocol::FileTransfer::CFile;

    static constexpr int kListId = 30001;
    static constexpr int kAutoSelectDelayMs = 333;

    CFileListCtrl(IFileListCtrl* owner, wxWindow* parent, wxWindowID id = kListId,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  long style = wxLC_REPORT | wxLC_VIRTUAL);
    ~CFileListCtrl() override;

    void SetColumns(const wxArrayString& titles);
    void SetFiles(const wxArrayString& titles, const FileMap& files, bool organize, bool filtered);
    // The same from the records alone, in key order; they are read before
    // this returns and not kept.
    void SetFiles(const wxArrayString& titles, const std::vector<const CFile*>& files, bool organize, bool filtered);
    void SetOptions(const SFileListOptions& options) { m_options = options; }
    const SFileListOptions& GetOptions() const { return m_options; }
    void SetViewInfo(const SPartitionViewInfo& info)
    {
        m_viewInfo = info;
        ForgetUnfilteredRows();
    }
    void SetQueueList(bool on);
    void SetParentDragDrop(IParentDragDrop* page) { m_parentDragDrop = page; }
    void SetAutoSelect(bool on) { m_autoSelect = on; }
    bool IsAutoSelect() const { return m_autoSelect; }
    void SetKeepSelection(bool on) { m_keepSelection = on; }
    void SetLocationSortOrder(const int* values, unsigned count)
    {
        m_sorter.SetLocationSortOrder(values, count);
        ForgetUnfilteredRows();
    }
    int MapBank(unsigned index) const { return m_sorter.MapBank(index); }
    bool IsBankOrderSet() const { return m_sorter.IsBankOrderSet(); }

    void SortByColumn(int column);
    void SortByStatus();

    std::vector<long> GetSelectedRows() const;
    std::vector<SFileId> GetSelectedFileIds() const;
    std::vector<SFileId> GetSelectedLocations() const;
    void SelectFileIds(const std::vector<SFileId>& ids);
    void SelectRows(const std::vector<long>& rows, bool select);
    void SelectAll();
    void DeselectAll();

    void ClearStatusTexts();
    // The owner's records changed: the rows of the last unfiltered build are
    // no longer what they would make.
    void ForgetUnfilteredRows();
    void UpdateFile(const Kolm::Protocol::FileTransfer::CFile& record);
    wxString GetStatusText(CItem& row) const;
    // The text a row of a file's record would show, made without a row; the
    // owner's texts about its links asked of the two functions. `enabled`:
    // the list's state, which the caller knows (asking the window walks its
    // parents, for every record of a search).
    wxString MakeStatusText(const CFile& file, bool enabled, const CFileListText::LinkText& missingText,
                            const CFileListText::LinkText& usedByText) const;
    CItemSorter& GetSorter() { return m_sorter; }
    // The rows shown.
    int GetRowCount() const { return m_sorter.GetRowCount(); }
    // The row at a display position.
    CItem* GetRow(long position) const { return m_sorter.GetRow(int(position)); }
    bool IsMultiLocationSetting() const { return m_viewInfo.multiLocation; }
    bool IsMultiLocationFile(const SFileId& id) const;
    bool IsContinuationRow(const SFileId& id) const;
    bool IsQueueList() const { return m_queueList; }
    bool IsOrganize() const { return m_organize; }
    bool IsDragging() const { return m_dragging; }
    int GetDragCount() const { return m_dragCount; }
    int GetHighlightFirst() const { return m_highlightFirst; }
    int GetHighlightCount() const { return m_highlightCount; }

    bool CanSubstitute() const;
    bool CanRelink() const;
    bool SelectionIsDeletable() const;

    // The context menu of the current selection, as data.
    SFileListMenuState GetMenuState() const;
    void ShowContextMenu();
    void FocusRow(long row);
    void PostIfDeletable(wxEventType type);
    void SendFileListEvent(wxEventType type, bool atOnce, int value = 0);

    // The toolkit's list.
    bool Enable(bool enable = true) override;
    int GetItemCount() const override { return GetRowCount(); }
    wxString OnGetItemText(long item, long column) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;
    // The image list holds only the header's sort arrows: rows have none.
    int OnGetItemImage(long) const override { return -1; }
    virtual void RefreshRow(long position);
    virtual void RefreshRows(long first, long last);
    virtual void OnAutoSelectTimer();
    virtual void OnEraseBackground(wxEraseEvent& event);

    // The drop receiver; coordinates of the inner window.
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    wxDragResult OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files, wxDragResult def) override;
    wxDragResult OnDropIDList(wxCoord x, wxCoord y, const IDListDataObject& rows, wxDragResult def) override;

    // The window that holds the rows (the list itself where it has no inner
    // window).
    wxWindow* GetRowWindow() const;
    void ApplyColours();

protected:
    // Shows a built menu at the pointer and returns when it is closed.
    virtual void PopupContextMenu(wxMenu& menu);
    // Runs the toolkit's drag of the rows; returns its result.
    virtual wxDragResult RunDragSource(IDListDataObject& data);

private:
    void UpdateSortIndicator();
    // A text's width in the list's font, remembered while the font stays.
    int TextWidth(const wxString& text);
    void BuildRows(const std::vector<const CFile*>& files);
    // A row from the spare ones (or a new one) made over for a file (a
    // CFile) or a free location (an SFileId).
    template <typename Source> std::unique_ptr<CItem> TakeRow(const Source& source);
    void AddFreeRows();
    // The rows of the last unfiltered build shown again, some of them for a
    // search's key, all for its clearing, when nothing that made them has
    // changed; `ordered`: in the order they had, which needs no sort.
    bool ReuseRows(const wxArrayString& titles, const std::vector<const CFile*>& files, bool organize, bool filtered,
                   bool& ordered);
    void SetSelected(long row, bool select, bool quiet);
    void SelectSiblingRows();
    void ShowRefusal(const wxString& text);
    void ClearHighlight();
    std::unique_ptr<wxMenu> BuildMenu(const std::vector<SMenuEntry>& entries) const;
    wxDragResult ResolveDrop(wxCoord x, wxCoord y, wxDragResult def, SFileId& target);
    void PostSelection(wxEventType type, long row);
    // Reads the selection back once the toolkit has handled the current
    // input, and tells a change that no event of the toolkit told.
    void CheckSelectionLater();

    void OnMouse(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnColumnClick(wxListEvent& event);
    void OnBeginDrag(wxListEvent& event);
    void OnColumnBeginDrag(wxListEvent& event);
    void OnItemRightClick(wxListEvent& event);
    void OnItemSelected(wxListEvent& event);
    void OnItemDeselected(wxListEvent& event);
    void OnItemActivated(wxListEvent& event);
    void OnDeferredSelection(wxCommandEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnSysColourChanged(wxSysColourChangedEvent& event);

    SFileListOptions m_options;
    IParentDragDrop* m_parentDragDrop = nullptr;
    bool m_dragging = false;
    int m_dragCount = 0;
    bool m_keepSelection = true;
    int m_highlightFirst = -1;
    int m_highlightCount = 0;
    wxItemAttr m_styles[7];
    mutable wxItemAttr m_scratchStyle;
    IFileListCtrl* m_owner;
    long m_topRow = 0;
    long m_baseStyle;
    bool m_refusalShown = false;
    bool m_organize = false;
    bool m_autoSelect = false;
    bool m_queueList = false;
    std::vector<std::unique_ptr<CItem>> m_rows;
    // The rows of the last build not shown now, kept for the next build: a
    // search narrowed and widened key by key would otherwise free and
    // allocate a row and its texts for every record at every key.
    std::vector<std::unique_ptr<CItem>> m_spareRows;
    CItemSorter m_sorter;
    // What made the rows of the last build, which stay while a search shows
    // some of them (`unfiltered`: they are every row and the records have
    // not changed since), and the order they had when the search began.
    struct SMade
    {
        wxArrayString titles;
        SFileListOptions options;
        size_t files = 0;
        bool organize = false;
        bool unfiltered = false;
    } m_made;
    std::vector<CItem*> m_madeOrder, m_pickedRows;
    std::pair<int, int> m_madeSort; // the column and direction of that order
    bool m_filtered = false;
    bool m_statusSortPending = false;
    wxTimer m_autoSelectTimer;
    SPartitionViewInfo m_viewInfo;
    mutable CTextCache m_textCache;
    CFileListText m_text;
    static constexpr size_t kMaxTextWidths = 1024;
    std::map<wxString, int> m_textWidths;
    wxFont m_textWidthFont;
    // Selection changes made by the list itself are not reported while set.
    bool m_quiet = false;
    // The selected rows when they were last read back.
    std::vector<long> m_checkedRows;
    bool m_selectionCheckPending = false;
    // A selection event went out since the check was asked for.
    bool m_selectionTold = false;
};

} // namespace Kolm::FileManager::View
