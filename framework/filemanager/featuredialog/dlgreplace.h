#pragma once

#include <vector>

#include <wx/string.h>

#include "framework/filemanager/dialog/dlgtranscodebase.h"
#include "framework/filemanager/feature/replacerequest.h"

class wxButton;
class wxCommandEvent;
class wxComboBox;
class wxListEvent;
class wxStaticText;

namespace Kolm::Product {
struct SPartition;
}
namespace Kolm::FileManager::View {
class CFileListSimple;
}

namespace Kolm::FileManager::Feature {

// Asks for the replacement of a piano or sample: a file from the computer
// (substitute, converted to the partition's sample format where needed), or
// a file of the partition already in the instrument (relink).
class CDlgReplace : public Util::CDlgTranscodeBase
{
    wxDECLARE_CLASS(CDlgReplace);

public:
    enum EId : int {
        IdCancel = 12322,
        IdOK = 12323,
        IdChooseNew = 12324,
        IdBrowse = 12326,
        IdPartition = 12327,
    };

    // type: EReplaceType. secondText: the noun of the selected programs'
    // partition (relinking one slot).
    CDlgReplace(wxWindow* parent, ICommandEx* command, IQuestion& question, int partition, int type,
                const wxString& oldName, const wxString& secondText);
    ~CDlgReplace() override;

    // Lets the user choose between these partitions.
    void SetPartitionChoices(const std::vector<int>& partitions);
    const SReplaceChoice& GetChoice() const { return m_choice; }
    // Recomputes the texts, the choice and the OK button.
    void UpdateState();

    wxButton* GetOK() const { return m_ok; }
    wxButton* GetBrowse() const { return m_browse; }
    View::CFileListSimple* GetList() const { return m_list; }
    wxStaticText* GetHeader() const { return m_header; }
    wxStaticText* GetStatus() const { return m_status; }
    wxStaticText* GetChooseNew() const { return m_chooseNew; }
    wxComboBox* GetPartitionBox() const { return m_partitionBox; }
    int GetCurrentPartition() const { return m_current; }

protected:
    // CDlgTranscodeBase
    void SetStatusText(const wxString& text) override;
    void EnableControls(bool enable) override;
    void OnFilesReady(const CLocalFileCollection& files) override;

private:
    void OnCancel(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnListSelection(wxListEvent& event);
    void OnListActivated(wxListEvent& event);
    void OnPartitionChoice(wxCommandEvent& event);

    wxButton* m_cancel = nullptr;
    wxButton* m_ok = nullptr;
    wxButton* m_browse = nullptr;
    View::CFileListSimple* m_list = nullptr;
    wxStaticText* m_status = nullptr;
    wxStaticText* m_header = nullptr;
    wxStaticText* m_chooseNew = nullptr;
    SReplaceChoice m_choice;
    ICommandEx* m_command; // not owned
    int m_current;
    int m_type;
    wxString m_oldName;
    wxString m_secondText;
    const Product::SPartition* m_opened; // the partition the dialog was opened for
    std::vector<int> m_choices;
    bool m_choicesInUse = false;
    wxComboBox* m_partitionBox = nullptr;
    int m_headerWidth;
    wxString m_headerText; // unwrapped
};

} // namespace Kolm::FileManager::Feature
