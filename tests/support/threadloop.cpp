#include "support/threadloop.h"

#include <gtest/gtest.h>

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

void RunFor(int ms)
{
    OrvanneTest::PumpFor(ms);
}

} // namespace TestLoop
