#pragma once

#include <functional>

#include <wx/timer.h>

#include "framework/filemanager/dialog/dlgtranscodebase.h"
#include "framework/filemanager/feature/bankfilelist.h"

class wxButton;
class wxChoice;
class wxRadioButton;
class wxStaticBitmap;
class wxStaticLine;
class wxStaticText;
class wxBoxSizer;

namespace Kolm::FileManager::Feature {

class CTreeCtrlBank;

// Where the user picks sound files (single files or one folder), the bank
// they go to (one bank, or every bank) and whether they are added to it or
// replace its whole contents. It converts samples the instrument cannot play
// first, shows which files are new and whether the destination has room, and
// ends with wxID_OK on Download. While a conversion runs it cannot end (but
// for an instrument that went away).
class CDlgBankDownload : public Util::CDlgTranscodeBase
{
public:
    enum EId : int {
        IdDownload = 12450,
        IdCancel,
        IdDetails,
        IdFolder,
        IdFiles,
        IdBank,
        IdAdd,
        IdReplace,
        IdSourceText,
        IdWarningText,
    };

    // files: what the caller already has, often nothing; bank: the bank to
    // propose (a position of the list); replacePreset 1 starts in replace
    // mode. command and question are not owned and outlive the dialog.
    CDlgBankDownload(const CLocalFileCollection& files, const wxString& noun, ICommandEx* command, int partition,
                     int bank, int replacePreset, IQuestion& question);
    ~CDlgBankDownload() override;

    // The instrument's bank, or -2 for every bank.
    int GetDestinationBank() const;
    const CLocalFileCollection& GetCollection() const { return m_files.GetToDownload(); }
    bool IsReplace() const;

    // Polled while the dialog is open; once it answers true the dialog ends
    // as cancelled, even during a conversion.
    void SetAbandoned(std::function<bool()> abandoned);

    // The browsed files, as the file and folder buttons hand them over.
    void SetSourceCollection(const CLocalFileCollection& files);

    bool IsAllBanksMode() const { return m_allBanks; }
    bool IsReplaceAllowed() const { return !m_replaceNotAllowed; }
    CTreeCtrlBank* GetTree() const { return m_tree; }

protected:
    void SetStatusText(const wxString& text) override;
    void EnableControls(bool enable) override;
    void OnFilesReady(const CLocalFileCollection& files) override;

private:
    void FillBanks();
    void SelectBank(int bank);
    int SelectedBank() const;
    void UpdateSelection();
    void UpdateView();
    // True when the mode switched: the nested refresh then did everything.
    bool CheckDestination(bool& ok, wxString& message);
    wxString GetSourceText() const;
    void BuildDetailsTree();
    void ShowBoxes(const std::vector<CFileList::SBox>& boxes);
    void Relayout();

    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnDownload(wxCommandEvent& event);
    // Names the users that replacing the destination would leave without
    // their files; empty when there are none.
    wxString ReplacedInUseText() const;
    void OnShowDetails(wxCommandEvent& event);
    void OnFolder(wxCommandEvent& event);
    void OnFiles(wxCommandEvent& event);
    void OnDestinationChanged(wxCommandEvent& event);
    void OnAbandonTimer(wxTimerEvent& event);

    ICommandEx* m_command; // not owned
    IQuestion& m_question;
    int m_partition;
    int m_initialBank;
    wxString m_noun;
    CTreeCtrlBank* m_tree = nullptr;
    bool m_detailsShown = false;
    bool m_detailsCurrent = false;
    int m_bankCount = 0;
    bool m_allBanks = false;
    bool m_severalBanks = false;
    bool m_replaceNotAllowed = false;

    wxButton* m_cancel = nullptr;
    wxButton* m_download = nullptr;
    wxButton* m_details = nullptr;
    wxStaticText* m_source = nullptr;
    wxStaticText* m_browseFor = nullptr;
    wxStaticText* m_description = nullptr;
    wxStaticText* m_warning = nullptr;
    wxStaticBitmap* m_headerIcon = nullptr;
    wxStaticBitmap* m_warningIcon = nullptr;
    wxChoice* m_bank = nullptr;
    wxRadioButton* m_add = nullptr;
    wxRadioButton* m_replace = nullptr;
    wxButton* m_folder = nullptr;
    wxButton* m_filesButton = nullptr;
    wxStaticText* m_detailsCaption = nullptr;
    wxStaticLine* m_separator = nullptr;

    CFileList m_files;
    int m_spacing;
    wxSize m_minimum;

    std::function<bool()> m_abandoned;
    wxTimer m_abandonTimer;

    wxDECLARE_CLASS(CDlgBankDownload);
    wxDECLARE_EVENT_TABLE();
};

} // namespace Kolm::FileManager::Feature
