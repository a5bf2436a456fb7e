#pragma once

// Modal dialogs answered by a script before they show.

#include <functional>
#include <utility>
#include <vector>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "framework/widget/dlgmsg.h"

namespace OrvanneTest {

// Answers every modal dialog while it lives, before it shows, with what the
// script returns for it: an id ends the dialog with it, wxID_NONE shows it
// (to be ended by what the script arranged).
class CDialogScript : public wxModalDialogHook
{
public:
    explicit CDialogScript(std::function<int(wxDialog*)> answer) : m_answer(std::move(answer)) { Register(); }
    ~CDialogScript() override { Unregister(); }

    int count = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++count;
        return m_answer(dialog);
    }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> m_answer;
};

// Answers modal dialogs while it lives: each dialog that enters its modal
// loop gets act(dialog) called once the loop runs; act ends the dialog in
// whatever way the test wants (a button click, a key, a close).
class CModalAnswer : public wxModalDialogHook
{
public:
    explicit CModalAnswer(std::function<void(wxDialog*)> act) : m_act(std::move(act)) { Register(); }
    ~CModalAnswer() override { Unregister(); }

    int GetCount() const { return m_count; }

protected:
    int Enter(wxDialog* dialog) override
    {
        ++m_count;
        // Runs from inside the dialog's own modal loop.
        dialog->CallAfter([this, dialog] { m_act(dialog); });
        return wxID_NONE; // show the dialog normally
    }
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxDialog*)> m_act;
    int m_count = 0;
};

// A message box as the user met it.
struct SAsked
{
    wxString message;
    wxString caption;
    long style = 0;
    bool ownBox = false; // the program's box, which draws the icon on GTK
};

// Answers every modal dialog with `answer` and keeps what each message box,
// the toolkit's or the program's own, asked.
class CQuestions : public CDialogScript
{
public:
    explicit CQuestions(int answer)
        : CDialogScript([this, answer](wxDialog* dialog) {
              if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
                  asked.push_back({box->GetMessage(), box->GetTitle(), box->GetMessageDialogStyle()});
              else if (auto* own = dynamic_cast<Kolm::CDlgMsg*>(dialog))
                  asked.push_back({own->GetMessage(), own->GetTitle(), own->GetStyle(), true});
              return answer;
          })
    {}

    std::vector<SAsked> asked;
};

} // namespace OrvanneTest
