/*
 * Lets the user edit one file's name and, if the setup asks for it, pick a category. The
 * constructor builds all the controls and ends in UpdateControls, which then runs again after each
 * text change to set the warning line and the OK button. Nothing is written back: the caller reads
 * the answer through GetName and GetCategory. The setup and the file id are held by pointer and
 * read on every text change, so their contents matter for as long as the dialog lives.
 */
#include "framework/filemanager/view/dlgrename.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "framework/art/artcache.h"
#include "framework/widget/dpiscale.h"

namespace Kolm::FileManager::View {

namespace {

// Gives a default-built dialog a real object to point at, so m_setup is never null and can be read
// without a test. Being static, it outlives such dialogs.
const SRenameSetup& DefaultSetup()
{
    static const SRenameSetup setup;
    return setup;
}

const Pryd::Protocol::FileTransfer::SFileId& UnsetFileId()
{
    static const Pryd::Protocol::FileTransfer::SFileId id;
    return id;
}

} // namespace

wxIMPLEMENT_DYNAMIC_CLASS(CDlgRename, wxDialog);

wxBEGIN_EVENT_TABLE(CDlgRename, wxDialog) EVT_TEXT(wxID_ANY, CDlgRename::OnText) wxEND_EVENT_TABLE()

    const wxString& CDlgRename::AllowedCharacters()
{
    static const wxString chars = wxT(" abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-");
    return chars;
}

wxString CDlgRename::InitialName(const wxString& current, int maxNameLength)
{
    wxString text = current;
    if (maxNameLength > 0 && text.length() > size_t(maxNameLength))
        text.Truncate(size_t(maxNameLength));
    // The bracket is not among the allowed characters. With a limit of 13, "Grand Piano (2)" is
    // first cut to "Grand Piano (" and then becomes "Grand Piano". A name that starts with the
    // bracket comes out empty, which leaves OK disabled until something is typed.
    const int bracket = text.Find(wxT('('));
    if (bracket != wxNOT_FOUND) {
        text.Truncate(size_t(bracket));
        text.Trim(true);
    }
    return text;
}

// Runtime class creation needs a constructor without arguments. The control pointers stay null
// here, which is why the methods below test them.
CDlgRename::CDlgRename() : m_setup(&DefaultSetup()), m_file(&UnsetFileId()) {}

CDlgRename::CDlgRename(const SRenameSetup& setup, const SFileId& file, const wxString& name, int category)
    : wxDialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY, wxT("Rename"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_setup(&setup), m_file(&file), m_initialCategory(category)
{
    const int border = ScaleToDPI(20);

    // Name column.
    auto* nameLabel = new wxStaticText(this, wxID_ANY, wxT("File Name"));
    // The text control keeps its own clone of the validator, so the character list must be set
    // before the control is created.
    wxTextValidator validator(wxFILTER_INCLUDE_CHAR_LIST);
    validator.SetCharIncludes(AllowedCharacters());
    m_name = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, ScaleToDPI(wxSize(150, -1)), 0, validator);
    if (setup.maxNameLength > 0)
        m_name->SetMaxLength(unsigned(setup.maxNameLength));
    // Set after the limit so that the offered text is within it, and quietly:
    // the controls are brought up to date once below.
    m_name->ChangeValue(InitialName(name, setup.maxNameLength));

    auto* nameColumn = new wxBoxSizer(wxVERTICAL);
    nameColumn->Add(nameLabel, 0, wxLEFT | wxRIGHT, border);
    nameColumn->AddSpacer(ScaleToDPI(5));
    nameColumn->Add(m_name, 0, wxLEFT, border);

    // Category column.
    const bool withCategories = (setup.flags & SRenameSetup::ShowCategory) && setup.categoryIds && setup.categoryNames;
    auto* categoryLabel = new wxStaticText(this, wxID_ANY, wxT("Category"));
    m_category = new wxChoice(this, wxID_ANY);
    if (withCategories) {
        m_category->Append(*setup.categoryNames);
        const auto& ids = *setup.categoryIds;
        int selected = wxNOT_FOUND;
        // Ids and names are matched by position, and the shorter list sets the bound. With ids 3,
        // 7, 7, three names and category 7, entry 2 is selected. Without a match nothing is
        // selected and GetCategory falls back to the initial category.
        for (size_t i = 0; i < ids.size() && i < m_category->GetCount(); ++i)
            if (ids[i] == category)
                selected = int(i); // the later of two equal ids wins
        if (selected != wxNOT_FOUND)
            m_category->SetSelection(selected);
    }
    auto* categoryColumn = new wxBoxSizer(wxVERTICAL);
    categoryColumn->Add(categoryLabel, 0, wxRIGHT, border);
    categoryColumn->AddSpacer(ScaleToDPI(5));
    categoryColumn->Add(m_category, 0, wxRIGHT, border);
    // A sizer gives hidden windows no room, so the controls can exist unused.
    if (!withCategories) {
        categoryLabel->Hide();
        m_category->Hide();
    }

    auto* fields = new wxBoxSizer(wxHORIZONTAL);
    fields->Add(nameColumn);
    fields->AddSpacer(ScaleToDPI(10));
    fields->Add(categoryColumn);

    // Warning line.
    m_warningIcon = new wxStaticBitmap(this, wxID_ANY, Art::GetArtCache()->GetBitmap16(Art::IconWarning));
    m_warningText = new wxStaticText(this, wxID_ANY, wxT("The name is already in use, please choose another name."),
                                     wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    m_warningIcon->Hide();
    m_warningText->Hide();
    auto* warning = new wxBoxSizer(wxHORIZONTAL);
    warning->Add(m_warningIcon, 0, wxLEFT | wxTOP | wxALIGN_CENTER_VERTICAL, border);
    warning->Add(m_warningText, 0, wxLEFT | wxRIGHT | wxTOP | wxALIGN_CENTER_VERTICAL, border);

    // The OK button made here carries wxID_OK, the id by which UpdateControls finds it.
    auto* buttons = CreateStdDialogButtonSizer(wxOK | wxCANCEL);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->AddSpacer(ScaleToDPI(30));
    top->Add(fields);
    top->Add(warning);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, border);
    SetSizerAndFit(top);
    Centre(wxBOTH);

    m_name->SetFocus();
    m_name->SelectAll();
    // Has to come after the warning controls and the buttons exist, since it changes both.
    UpdateControls();
}

wxString CDlgRename::GetName() const
{
    return m_name ? m_name->GetValue() : wxString();
}

int CDlgRename::GetCategory() const
{
    // Covers a dialog without controls as well as a setup without ids, where a list position could
    // not be turned into an id.
    if (!m_category || !m_setup->categoryIds)
        return m_initialCategory;
    const int selected = m_category->GetSelection();
    // No selection: the category the file already has, never a position
    // outside the list.
    if (selected < 0 || size_t(selected) >= m_setup->categoryIds->size())
        return m_initialCategory;
    return (*m_setup->categoryIds)[size_t(selected)];
}

bool CDlgRename::IsWarningShown() const
{
    return m_warningText && m_warningText->IsShown();
}

void CDlgRename::OnText(wxCommandEvent&)
{
    UpdateControls();
}

void CDlgRename::UpdateControls()
{
    // This one test also covers the warning controls, because the same constructor creates them
    // all.
    if (!m_name)
        return;
    const wxString text = m_name->GetValue();
    bool okable = !text.empty();
    const bool inUse =
        (m_setup->flags & SRenameSetup::CheckNames) && m_setup->names && m_setup->names->IsNameInUse(*m_file, text);
    if (inUse)
        okable = false;
    m_warningIcon->Show(inUse);
    m_warningText->Show(inUse);
    if (wxWindow* ok = FindWindow(wxID_OK))
        ok->Enable(okable);
    // Showing or hiding the warning changes the room the sizer needs, so the controls are placed
    // again and the dialog is resized to match.
    Layout();
    Fit();
}

} // namespace Kolm::FileManager::View
