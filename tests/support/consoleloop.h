#pragma once

// One console application and one active event loop for a whole test
// program, so timers and posted events run as they do in the program.
// Linking the orvanne_test_consoleloop object library installs it.

#include <functional>

#include "support/wait.h"

namespace OrvanneTest {

// Runs the event loop until done() holds or timeoutMs passed; false on
// time-out. extra() runs on every turn (a link to pump, for example).
bool PumpUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& extra = nullptr);

// Handles the events queued so far, then runs the event loop until a timer
// started then for ms has fired, and so every timer due before it (see
// CTimerMark); false when it did not fire within kWaitMs.
bool PumpPast(int ms, const std::function<void()>& extra = nullptr);

// Runs fn when the tests are over, before the toolkit shuts down (to let
// worker threads end, for example).
void AtTearDown(std::function<void()> fn);

} // namespace OrvanneTest
