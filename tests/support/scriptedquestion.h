#pragma once

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "framework/filemanager/util/question.h"

namespace TestSupport {

// Answers the engine's questions from scripts and keeps what it was asked. An
// empty script answers as a user who closes the box: Cancel, no files, no
// folder.
class CScriptedQuestion : public Kolm::FileManager::IQuestion
{
public:
    CScriptedQuestion() = default;
    explicit CScriptedQuestion(std::vector<int> buttons) : buttons(buttons.begin(), buttons.end()) {}

    int Ask(const Kolm::FileManager::SQuestion& question) override
    {
        if (whileAsking)
            whileAsking();
        asked.push_back(question);
        if (buttons.empty())
            return Kolm::FileManager::SQuestion::ButtonCancel;
        const int answer = buttons.front();
        buttons.pop_front();
        return answer;
    }

    bool ChooseFiles(const Kolm::FileManager::SFileChoice& choice, std::vector<wxString>& paths) override
    {
        fileChoices.push_back(choice);
        if (files.empty())
            return false;
        paths = files.front();
        files.pop_front();
        return !paths.empty();
    }

    bool ChooseFolder(const wxString& message, const wxString& folder, wxString& chosen) override
    {
        folderMessages.push_back(message);
        folderStarts.push_back(folder);
        if (folders.empty())
            return false;
        chosen = folders.front();
        folders.pop_front();
        return !chosen.empty();
    }

    int TextWidth(const wxString& text) override
    {
        auto it = textWidths.find(text);
        return it == textWidths.end() ? defaultTextWidth : it->second;
    }

    // A step run inside each question before it is answered, where the
    // program's box runs an event loop.
    std::function<void()> whileAsking;
    // Scripts: one entry per question of that kind, used in order.
    std::deque<int> buttons;
    std::deque<std::vector<wxString>> files; // an empty entry cancels
    std::deque<wxString> folders;            // an empty entry cancels
    std::map<wxString, int> textWidths;      // measured widths by text
    int defaultTextWidth = 0;

    // What was asked.
    std::vector<Kolm::FileManager::SQuestion> asked;
    std::vector<Kolm::FileManager::SFileChoice> fileChoices;
    std::vector<wxString> folderMessages;
    std::vector<wxString> folderStarts;
};

} // namespace TestSupport
