/*
 * Translates the engine's questions into wxWidgets dialogs and the answers back. Ask goes through
 * StyleFor, a modal box and ButtonFor; the choosers resolve a start folder, run a modal dialog and
 * fill the caller's output only after it was confirmed. Each dialog gets its owner from Parent
 * when it is built.
 */
#include "src/questionbox.h"

#include <wx/app.h>
#include <wx/dcscreen.h>
#include <wx/dirdlg.h>
#include <wx/settings.h>
#include <wx/window.h>

#include "framework/widget/dlgmsg.h"
#include "framework/widget/filedialog.h"
#include "src/gtktools.h"

using Kolm::FileManager::SFileChoice;
using Kolm::FileManager::SQuestion;

CQuestionBox::CQuestionBox(std::function<wxWindow*()> parent) : m_parent(std::move(parent)) {}

// Falls back to the application's top window, and to no parent at all when there is no application
// object.
wxWindow* CQuestionBox::Parent() const
{
    if (m_parent)
        return m_parent();
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

int CQuestionBox::StyleFor(const SQuestion& question)
{
    int style = 0;
    if (question.buttons & SQuestion::ButtonOK)
        style |= wxOK;
    // Yes and No come as a pair, so asking for one shows both. Buttons Yes and Cancel with No as
    // default give wxYES_NO, wxCANCEL and wxNO_DEFAULT.
    if (question.buttons & (SQuestion::ButtonYes | SQuestion::ButtonNo))
        style |= wxYES_NO;
    if (question.buttons & SQuestion::ButtonCancel)
        style |= wxCANCEL;
    if (question.defaultButton == SQuestion::ButtonNo)
        style |= wxNO_DEFAULT;
    switch (question.icon) {
    case SQuestion::IconInformation: style |= wxICON_INFORMATION; break;
    case SQuestion::IconWarning: style |= wxICON_WARNING; break;
    case SQuestion::IconError: style |= wxICON_ERROR; break;
    case SQuestion::IconQuestion: style |= wxICON_QUESTION; break;
    default: break;
    }
    return style;
}

// A result other than OK, Yes or No counts as Cancel.
int CQuestionBox::ButtonFor(int dialogResult)
{
    switch (dialogResult) {
    case wxID_OK: return SQuestion::ButtonOK;
    case wxID_YES: return SQuestion::ButtonYes;
    case wxID_NO: return SQuestion::ButtonNo;
    default: return SQuestion::ButtonCancel;
    }
}

int CQuestionBox::Ask(const SQuestion& question)
{
    Kolm::CDlgMsg box(Parent(), question.text, question.caption, StyleFor(question));
    return ButtonFor(box.ShowModal());
}

bool CQuestionBox::ChooseFiles(const SFileChoice& choice, std::vector<wxString>& paths)
{
    long style = choice.save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : wxFD_OPEN | wxFD_FILE_MUST_EXIST;
    if (!choice.save && choice.multiple)
        style |= wxFD_MULTIPLE;
    const wxString folder = GtkTools::ChooserStartFolder(choice.folder);
    Kolm::Widget::CFileDialog dialog(Parent(), choice.message, folder, choice.file, choice.filter, style);
    GtkTools::OpenChooserIn(&dialog, folder);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // Cleared only after a confirmation, so a cancelled box leaves the caller's list as it was.
    paths.clear();
    // Tests the style rather than choice.multiple, because a save box ignores that flag and must
    // use GetPath.
    if (style & wxFD_MULTIPLE) {
        wxArrayString chosen;
        dialog.GetPaths(chosen);
        paths.assign(chosen.begin(), chosen.end());
    } else {
        paths.push_back(dialog.GetPath());
    }
    // The toolkit can confirm a box with nothing chosen; that is no choice.
    return !paths.empty() && !paths.front().empty();
}

bool CQuestionBox::ChooseFolder(const wxString& message, const wxString& folder, wxString& chosen)
{
    const wxString start = GtkTools::ChooserStartFolder(folder);
    wxDirDialog dialog(Parent(), message, start, wxDD_DEFAULT_STYLE);
    GtkTools::OpenChooserIn(&dialog, start);
    if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty())
        return false;
    chosen = dialog.GetPath();
    return true;
}

int CQuestionBox::TextWidth(const wxString& text)
{
    // Measured in the font the boxes use.
    wxScreenDC dc;
    // A screen DC needs no window, so the width can be measured before a box exists.
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    return dc.GetTextExtent(text).x;
}
