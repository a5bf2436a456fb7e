#pragma once

#include <deque>
#include <set>

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/treebase.h>

class wxButton;
class wxStaticLine;
class wxStaticText;

namespace Kolm::Product {
class CProductBase;
}

namespace Kolm::FileManager::Feature {

class CTreeCtrlBackup;

// The confirmation before a restore: names the archive and, on request,
// shows the extracted archive's partitions, banks and files. "Restore"
// answers wxID_OK; "Cancel", Escape and the close box answer wxID_CANCEL.
class CDlgBackupContents : public wxDialog
{
public:
    enum EId : int {
        IdDetails = 12343,
        IdCancel = 12344,
        IdRestore = 12345,
        IdExpand = 12346,
    };

    // product: the connected instrument's, which tells known partitions and
    // their icons; null knows none.
    CDlgBackupContents(const wxString& archiveFile, const wxString& extractionFolder,
                       const Product::CProductBase* product);

    // Ends a running modal loop as cancelled; for whoever must stop the
    // restore while the dialog is open (the instrument went away).
    void EndCancelled();

    // The files a turn of the window lists or adds to the tree: what is
    // left once the dialog is built is added over the next turns, and at
    // once below an item that is expanded before then.
    static constexpr size_t FilesPerTurn = 2000;
    // The rows a turn of the window opens after Expand, or makes ready to
    // open: the tree measures each row's text the first time it shows it.
    static constexpr size_t RowsPerExpandTurn = 2000;

    CTreeCtrlBackup* GetTree() const { return m_tree; }
    bool AreDetailsShown() const { return m_detailsShown; }
    bool IsExpanded() const { return m_expanded; }

private:
    // A bank folder whose files are not all in the tree yet: they go below
    // parent from child position `at` on, in the order the scan lists them.
    struct SPendingFiles
    {
        wxTreeItemId parent;
        size_t at = 0;
        wxString folder;
        int image = 0;
        bool listed = false;
        wxArrayString paths;
        size_t added = 0;

        bool IsFilled() const { return listed && added == paths.size(); }
    };

    void FitToSizer();
    void Fill(const wxString& folder, const Product::CProductBase* product);
    // Lists the bank's files, or adds up to `files` of them to the tree;
    // the files it took.
    size_t FillSome(SPendingFiles& pending, size_t files);
    void FillTurn();
    void ExpandTurn();
    // Makes item ready to open in the turn that has handled `rows` rows so
    // far, counting into rows what it did and what opening will do; false
    // when it must wait for a later turn.
    bool PrepareToOpen(const wxTreeItemId& item, size_t& rows);
    void OnExpanding(wxTreeEvent& event);
    void OnDetails(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnRestore(wxCommandEvent& event);
    void OnExpand(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    CTreeCtrlBackup* m_tree = nullptr;
    wxButton* m_details = nullptr;
    wxButton* m_cancel = nullptr;
    wxButton* m_restore = nullptr;
    wxButton* m_expand = nullptr;
    wxStaticLine* m_separator = nullptr;
    wxStaticText* m_contentsLabel = nullptr;
    bool m_detailsShown = false;
    bool m_expanded = false;
    std::deque<SPendingFiles> m_pending;
    wxTimer m_fillTimer;
    // What Expand has still to open, parents before their children.
    std::deque<wxTreeItemId> m_toExpand;
    wxTimer m_expandTimer;
    // The large bank whose rows are being measured before it opens, how
    // many and the next of them, and the items whose rows are all measured
    // (texts never change here).
    wxTreeItemId m_measuring;
    size_t m_measuredRows = 0;
    wxTreeItemId m_measureNext;
    wxTreeItemIdValue m_measureCookie = nullptr;
    std::set<void*> m_measured;

    wxDECLARE_EVENT_TABLE();
};

} // namespace Kolm::FileManager::Feature
