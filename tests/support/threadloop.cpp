/*
 * Waits for worker threads by dispatching the shared console loop, each wait building on the
 * simpler ones, and registers a tear-down check that the workers have ended.
 */
#include "support/threadloop.h"

#include <gtest/gtest.h>

#include "framework/thread/multithreadbase.h"
#include "framework/thread/threadbase.h"
#include "support/consoleloop.h"

namespace {

// The toolkit's clean-up must not meet a worker that is just ending.
const bool g_waitForWorkers = [] {
    OrvanneTest::AtTearDown([] { EXPECT_TRUE(Kolm::Thread::CThreadBase::WaitForWorkers(5000)); });
    return true;
}();

} // namespace

namespace TestLoop {

bool RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    return OrvanneTest::PumpUntil(done, timeoutMs);
}

bool RunPast(int ms)
{
    return OrvanneTest::PumpPast(ms);
}

bool RunUntilWorkersEnded(int timeoutMs)
{
    // A zero wait only polls, leaving the waiting to the loop, which goes on dispatching between
    // checks.
    if (!RunUntil([] { return Kolm::Thread::CThreadBase::WaitForWorkers(0); }, timeoutMs))
        return false;
    return RunUntil([] { return true; });
}

bool RunUntilSettled(int timeoutMs)
{
    // A time-out skips the settle wait; timeoutMs does not cover that wait.
    return RunUntilWorkersEnded(timeoutMs) && RunPast(Kolm::Thread::CMultiThreadBase::SettleMs);
}

} // namespace TestLoop
