#pragma once

// The shared console event loop for tests that run worker threads: the
// toolkit is shut down only after every worker has ended.

#include <functional>

namespace TestLoop {

// Dispatches timers and posted events until `done` holds or `timeoutMs` has
// passed; true when `done` held.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Dispatches for `ms` milliseconds.
void RunFor(int ms);

} // namespace TestLoop
