#pragma once

// One GUI application for a whole test program, on a virtual screen of its
// own. Linking the orvanne_test_guiapp object library installs it.

#include <functional>

#include <wx/modalhook.h>

class wxDialog;

namespace OrvanneTest {

// Runs the toolkit's events until done() holds or timeoutMs passed; false on
// time-out.
bool GuiPumpUntil(const std::function<bool()>& done, int timeoutMs);

// Clicks the dialog's button of that id as a user's click does; a test
// failure when the dialog has no such window.
void ClickButton(wxDialog& dialog, int id);

// Answers modal dialogs while it lives: each dialog that enters its modal
// loop gets act(dialog) called once the loop runs; act ends the dialog in
// whatever way the test wants (a button click, a key, a close).
class CModalAnswer : public wxModalDialogHook
{
public:
    explicit CModalAnswer(std::function<void(wxDialog*)> act);
    ~CModalAnswer() override;

    int GetCount() const { return m_count; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxDialog*)> m_act;
    int m_count = 0;
};

} // namespace OrvanneTest
