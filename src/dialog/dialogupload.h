#pragma once

#include <cstdint>
#include <vector>

#include <wx/dialog.h>

#include "framework/filemodel/partition.h"

class wxButton;
class wxComboBox;
class wxRadioButton;
class wxStaticBitmap;
class wxStaticText;

// What an upload takes from the instrument: the files selected in the page
// or all files of one bank. Serves the sound upload (mode 1, into a folder)
// and the bundle upload (mode 0, into an archive).
//
// It works on its own copy of the partition record, so a disconnect that
// deletes the file manager's records leaves it nothing to read after free;
// the window ends it with CancelForDisconnect then.
//
// GUI thread only.
class CDialogUpload : public wxDialog
{
public:
    using SFileId = Kolm::Protocol::FileTransfer::SFileId;
    enum EResult { ResultUpload = 0, ResultCancel = 1 };

    CDialogUpload(wxWindow* parent, int mode, int partition, const wxString& noun, const wxString& dependencyNouns,
                  const wxString& targetName, bool filesHaveDependencies);

    // Fills the choices; bank is the instrument bank the page shows, or any
    // other value for the first entry.
    void SetSource(const Kolm::FileManager::CPartition& record, const std::vector<SFileId>& selection, int bank);

    void GetFiles(std::vector<SFileId>& out) const;
    int GetBank() const;

    // Ends a running dialog as cancelled (the instrument went).
    void CancelForDisconnect();

    // The files whose meta data names the bank, every file for -2, in the
    // record's order.
    static void CollectBankFiles(const Kolm::FileManager::CPartition& record, int bank, std::vector<SFileId>& out);

private:
    void CreateControls(bool filesHaveDependencies);
    void OnUpload(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnSourceChanged(wxCommandEvent& event);
    void SourceChanged();
    void FitEntries();
    void OnShow(wxShowEvent& event);
    int MapBank(int shownIndex) const;
    size_t CountBankFiles(int shownIndex) const;

    int m_mode;
    int m_partition;
    wxString m_noun;
    wxString m_dependencyNouns;
    wxString m_targetName;
    wxStaticText* m_title = nullptr;
    wxStaticText* m_header = nullptr;
    wxStaticBitmap* m_icon = nullptr;
    wxButton* m_upload = nullptr;
    wxComboBox* m_banks = nullptr;
    wxRadioButton* m_selectionChoice = nullptr;
    wxRadioButton* m_bankChoice = nullptr;
    std::vector<SFileId> m_selection;
    Kolm::FileManager::CPartition m_record;
};
