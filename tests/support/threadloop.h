#pragma once

// The shared console event loop for tests that run worker threads: the
// toolkit is shut down only after every worker has ended.

#include <functional>

#include "support/wait.h"

namespace TestLoop {

// Dispatches timers and posted events until `done` holds or `timeoutMs` has
// passed; true when `done` held.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = OrvanneTest::kWaitMs);

// Dispatches until a timer started now for `ms` has fired, and so every
// timer due before it (see OrvanneTest::CTimerMark).
bool RunPast(int ms);

// Dispatches until no worker thread is left, then handles what the last of
// them posted: after it no worker can report anything any more.
bool RunUntilWorkersEnded(int timeoutMs = OrvanneTest::kWaitMs);

// RunUntilWorkersEnded, then past a run's settle time (the end timer of
// Kolm::Thread::CMultiThreadBase): after it no run whose workers have ended
// can report anything any more.
bool RunUntilSettled(int timeoutMs = OrvanneTest::kWaitMs);

} // namespace TestLoop
