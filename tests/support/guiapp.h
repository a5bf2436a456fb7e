#pragma once

// One GUI application for a whole test program, on a virtual screen of its
// own. Linking the orvanne_test_guiapp object library installs it.

#include <functional>

#include "support/dialogscript.h"
#include "support/wait.h"

class wxDialog;
class wxWindow;

namespace OrvanneTest {

// Runs the toolkit's events until done() holds or timeoutMs passed; false on
// time-out.
bool GuiPumpUntil(const std::function<bool()>& done, int timeoutMs);

// Handles the events queued so far, then runs the toolkit's events until a
// timer started then for ms has fired, and so every timer due before it (see
// CTimerMark); false when it did not fire within kWaitMs.
bool GuiPumpPast(int ms);

// Runs the toolkit's events until the window, shown by the caller, has been
// painted: it is then mapped where it was placed, and a pointer or key sent
// there reaches it. False when that did not happen within kWaitMs.
bool GuiWaitPainted(wxWindow& window);

// Clicks the dialog's button of that id as a user's click does; a test
// failure when the dialog has no such window.
void ClickButton(wxDialog& dialog, int id);

} // namespace OrvanneTest
