#pragma once

#include <functional>

namespace OrvanneTest {

// Runs the GUI event loop until done() holds or timeoutMs passed.
bool GuiPumpUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the GUI event loop for ms milliseconds.
void GuiPumpFor(int ms);

} // namespace OrvanneTest
