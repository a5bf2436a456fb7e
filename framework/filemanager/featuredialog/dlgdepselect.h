#pragma once

#include <wx/dialog.h>

#include "framework/filemodel/command.h"

class wxButton;
class wxListEvent;
class wxStaticText;

namespace Kolm::FileManager {
class ICommandEx;
}
namespace Kolm::FileManager::View {
class CFileListSimple;
}

namespace Kolm::FileManager::Feature {

// Asks which dependency of a program is to be relinked: lists the program's
// pianos and samples; OK only with a row selected.
class CDlgDepSelect : public wxDialog
{
public:
    CDlgDepSelect(wxWindow* parent, ICommandEx* command, const SFileId& program);

    // The selected row's index in the program's dependency list; -1 when no
    // row (or a row without an entry) is selected.
    int GetSelectedIndex() const;

    wxStaticText* GetPrompt() const { return m_prompt; }
    View::CFileListSimple* GetList() const { return m_list; }
    wxButton* GetOK() const { return m_ok; }

private:
    void OnSelection(wxListEvent& event);
    void OnClose(wxCloseEvent& event);

    SFileId m_program;
    ICommandEx* m_command; // not owned
    wxStaticText* m_prompt = nullptr;
    View::CFileListSimple* m_list = nullptr;
    wxButton* m_ok = nullptr;
    wxButton* m_cancel = nullptr;
};

} // namespace Kolm::FileManager::Feature
