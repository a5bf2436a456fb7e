#pragma once

#include <functional>

#include "framework/filemanager/util/question.h"

class wxWindow;

// The program's answers to the engine's questions: the message box, the
// open and save boxes and the folder chooser, each modal over the window
// that owns them (the top window when none is given).
//
// GUI thread only.
class CQuestionBox : public Kolm::FileManager::IQuestion
{
public:
    // parent() is asked at each question, so that a box never refers to a
    // window that has gone.
    explicit CQuestionBox(std::function<wxWindow*()> parent = {});

    int Ask(const Kolm::FileManager::SQuestion& question) override;
    bool ChooseFiles(const Kolm::FileManager::SFileChoice& choice, std::vector<wxString>& paths) override;
    bool ChooseFolder(const wxString& message, const wxString& folder, wxString& chosen) override;
    int TextWidth(const wxString& text) override;

    // The message-box style for a question, and the question's button for the
    // box's answer.
    static int StyleFor(const Kolm::FileManager::SQuestion& question);
    static int ButtonFor(int dialogResult);

private:
    wxWindow* Parent() const;

    std::function<wxWindow*()> m_parent;
};
