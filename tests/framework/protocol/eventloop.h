#pragma once

// One console application and event loop for the handler tests, so that the
// reply and poll timers run as in the program.

#include <functional>

namespace ProtocolTest {

// Runs the event loop until done() holds or timeoutMs passed; false on
// time-out. extra() runs on every turn (a link to pump, for example).
bool PumpUntil(const std::function<bool()>& done, int timeoutMs,
               const std::function<void()>& extra = nullptr);
void PumpFor(int ms, const std::function<void()>& extra = nullptr);

} // namespace ProtocolTest
