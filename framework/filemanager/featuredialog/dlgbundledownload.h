#pragma once

#include <wx/dialog.h>

#include "framework/filemanager/feature/bundledownloadcheck.h"

class wxButton;
class wxComboBox;
class wxRadioButton;
class wxStaticBitmap;
class wxStaticLine;
class wxStaticText;

namespace Kolm::FileManager::Feature {

class CTreeCtrl;

// Before a bundle goes into the instrument: names the bundle, lets the user
// choose the destination bank and whether the bundle adds to it or replaces
// it, and checks on every change that everything fits. "Download" answers
// wxID_OK; "Cancel", Escape and the close box answer wxID_CANCEL.
class CDlgBundleDownload : public wxDialog
{
public:
    enum EId : int {
        IdDetails = 12343,
        IdCancel = 12344,
        IdDownload = 12345,
        IdBank = 12346,
    };

    // The request's contents and command interface must outlive the window.
    explicit CDlgBundleDownload(const SBundleDownloadRequest& request);

    int GetSelectedBank() const;
    bool IsReplace() const;

    // Ends a running modal loop as cancelled (the instrument went away).
    void EndCancelled();

    // What the window shows, for whoever inspects it.
    CTreeCtrl* GetTree() const { return m_tree; }
    wxComboBox* GetBankChoice() const { return m_bankChoice; }
    wxRadioButton* GetAddButton() const { return m_add; }
    wxRadioButton* GetReplaceButton() const { return m_replaceButton; }
    wxStaticText* GetBankWarning() const { return m_bankWarning; }
    wxStaticText* GetBytesWarning() const { return m_bytesWarning; }
    wxStaticText* GetContentsLabel() const { return m_contentsLabel; }
    bool AreDetailsShown() const { return m_detailsShown; }

private:
    void CreateHeader(wxSizer* top);
    void CreateSource(wxSizer* top);
    void CreateDestination(wxSizer* top);
    void CreateWarnings(wxSizer* top);
    void CreateButtons(wxSizer* top);
    void CreateDetails(wxSizer* top);
    void FitToSizer();

    void RefreshContents();
    void CheckSpace(SBundleCheck& check);
    void ApplyCheck(const SBundleCheck& check);

    void OnShowDetails(wxCommandEvent& event);
    void OnDestinationChanged(wxCommandEvent& event);
    void OnDownload(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    SBundleDownloadRequest m_request;
    int m_border;
    wxSize m_minimum;
    bool m_detailsShown = false;

    CTreeCtrl* m_tree = nullptr;
    wxStaticText* m_description = nullptr;
    wxStaticText* m_bankWarning = nullptr;
    wxStaticText* m_bytesWarning = nullptr;
    wxStaticText* m_contentsLabel = nullptr;
    wxStaticLine* m_separator = nullptr;
    wxButton* m_details = nullptr;
    wxButton* m_cancel = nullptr;
    wxButton* m_download = nullptr;
    wxComboBox* m_bankChoice = nullptr;
    wxStaticBitmap* m_bytesIcon = nullptr;
    wxStaticBitmap* m_bankIcon = nullptr;
    wxRadioButton* m_add = nullptr;
    wxRadioButton* m_replaceButton = nullptr;
    wxStaticText* m_source = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace Kolm::FileManager::Feature
