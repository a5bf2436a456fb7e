// The one-shot delayed call: fires once on the event loop after its time,
// can be re-armed, is dropped when deleted, and may be deleted by its callee.

#include "framework/delegate/delayed.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "support/threadloop.h"

using Kolm::Delegate::CDelayed;
using Clock = std::chrono::steady_clock;

namespace {

struct CTarget
{
    int calls = 0;
    Clock::time_point at;
    std::unique_ptr<CDelayed<CTarget>> timer;
    bool deleteTimerInCall = false;

    void Fire()
    {
        ++calls;
        at = Clock::now();
        if (deleteTimerInCall)
            timer.reset();
    }
};

} // namespace

TEST(Delayed, FiresOnceAfterItsTime)
{
    CTarget t;
    t.timer = std::make_unique<CDelayed<CTarget>>(&t, &CTarget::Fire);
    const auto start = Clock::now();
    ASSERT_TRUE(t.timer->Start(30, true));
    EXPECT_EQ(t.calls, 0); // never called from Start itself
    ASSERT_TRUE(TestLoop::RunUntil([&] { return t.calls > 0; }));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(t.at - start).count(), 25);
    // A repeating timer would have fired again before one started now for
    // longer than its period.
    ASSERT_TRUE(TestLoop::RunPast(60));
    EXPECT_EQ(t.calls, 1);
    // Re-armed, it fires again.
    t.timer->Start(1, true);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return t.calls == 2; }));
}

TEST(Delayed, DeletingDropsThePendingCall)
{
    CTarget t;
    t.timer = std::make_unique<CDelayed<CTarget>>(&t, &CTarget::Fire);
    t.timer->Start(10, true);
    t.timer.reset();
    ASSERT_TRUE(TestLoop::RunPast(20));
    EXPECT_EQ(t.calls, 0);
}

TEST(Delayed, CalleeMayDeleteTheTimer)
{
    CTarget t;
    t.deleteTimerInCall = true;
    t.timer = std::make_unique<CDelayed<CTarget>>(&t, &CTarget::Fire);
    t.timer->Start(1, true);
    ASSERT_TRUE(TestLoop::RunUntil([&] { return t.calls > 0; }));
    EXPECT_EQ(t.timer, nullptr);
    ASSERT_TRUE(TestLoop::RunPast(10));
    EXPECT_EQ(t.calls, 1);
}
