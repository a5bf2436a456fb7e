#pragma once

#include <wx/dialog.h>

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

    CTreeCtrlBackup* GetTree() const { return m_tree; }
    bool AreDetailsShown() const { return m_detailsShown; }
    bool IsExpanded() const { return m_expanded; }

private:
    void FitToSizer();
    void Fill(const wxString& folder, const Product::CProductBase* product);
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

    wxDECLARE_EVENT_TABLE();
};

} // namespace Kolm::FileManager::Feature
