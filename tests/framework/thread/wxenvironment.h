#pragma once

#include <chrono>
#include <functional>

// Console event loop for tests: the toolkit is initialised once for the test
// program (a console application object, no display).
namespace TestLoop {

// Dispatches timers and posted events until `done` holds or `timeoutMs` has
// passed; true when `done` held.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Dispatches for `ms` milliseconds.
void RunFor(int ms);

} // namespace TestLoop
