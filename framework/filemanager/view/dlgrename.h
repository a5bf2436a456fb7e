#pragma once

#include <wx/dialog.h>

#include "framework/filemanager/view/renamesetup.h"

class wxChoice;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

namespace Kolm::FileManager::View {

// Asks for the new name, and optionally the new category, of one instrument
// file. It changes nothing itself: it offers the current name, restricts what
// can be typed, warns when the name is taken and reports the answer.
class CDlgRename : public wxDialog
{
public:
    using SFileId = Pryd::Protocol::FileTransfer::SFileId;

    // The characters a name may hold.
    static const wxString& AllowedCharacters();
    // The name offered for a current name: cut to the maximum length, then
    // anything from the first "(" on dropped with the blanks before it.
    static wxString InitialName(const wxString& current, int maxNameLength);

    // Builds no controls.
    CDlgRename();
    // `setup` and `file` are borrowed and must outlive the dialog.
    CDlgRename(const SRenameSetup& setup, const SFileId& file, const wxString& name, int category);

    wxString GetName() const;
    // The chosen category's id; with none chosen the one the dialog was
    // opened with.
    int GetCategory() const;

    bool IsWarningShown() const;
    wxTextCtrl* GetNameField() const { return m_name; }
    wxChoice* GetCategoryChoice() const { return m_category; }

private:
    void OnText(wxCommandEvent& event);
    void UpdateControls();

    const SRenameSetup* m_setup;
    const SFileId* m_file;
    wxTextCtrl* m_name = nullptr;
    wxChoice* m_category = nullptr;
    wxStaticText* m_warningText = nullptr;
    wxStaticBitmap* m_warningIcon = nullptr;
    int m_initialCategory = 0;

    wxDECLARE_DYNAMIC_CLASS(CDlgRename);
    wxDECLARE_EVENT_TABLE();
};

} // namespace Kolm::FileManager::View
