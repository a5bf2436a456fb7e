// Reply and poll timers of the protocol handlers, run in a console event
// loop.

#include <gtest/gtest.h>

#include <memory>

#include <wx/stopwatch.h>

#include "framework/port/timeouthandler.h"
#include "support/consoleloop.h"

using Kolm::Port::CTimeoutHandler;
using Kolm::Port::CTimeoutHandlerEx;

namespace {

using OrvanneTest::kWaitMs;
using OrvanneTest::PumpPast;
using OrvanneTest::PumpUntil;

class CHandler : public CTimeoutHandlerEx
{
public:
    void OnTimeout() override { ++timeouts; }
    void OnPoll() override { ++polls; }
    int timeouts = 0;
    int polls = 0;
};

class CPlain : public CTimeoutHandler
{
public:
    void OnTimeout() override { ++timeouts; }
    int timeouts = 0;
};

} // namespace

TEST(TimeoutHandler, ReplyTimerFiresOnceAndCanBeStopped)
{
    CPlain plain;
    plain.StartTimeout(20);
    EXPECT_TRUE(plain.IsTimeoutRunning());
    EXPECT_TRUE(PumpUntil([&] { return plain.timeouts > 0; }, kWaitMs));
    // A repeating timer would fire again before a timer twice as long.
    ASSERT_TRUE(PumpPast(40));
    EXPECT_EQ(plain.timeouts, 1);
    EXPECT_FALSE(plain.IsTimeoutRunning());

    plain.StartTimeout(30);
    plain.StopTimeout();
    plain.StopTimeout(); // stopping a stopped timer is harmless
    ASSERT_TRUE(PumpPast(60));
    EXPECT_EQ(plain.timeouts, 1);
}

TEST(TimeoutHandler, StartingAgainRestartsTheReplyTimer)
{
    CPlain plain;
    wxStopWatch watch;
    plain.StartTimeout(1000);
    // Wide margins: a loaded machine may let hundreds of milliseconds pass
    // between two turns of the loop.
    ASSERT_TRUE(PumpPast(300));
    ASSERT_EQ(plain.timeouts, 0) << "the machine stalled for more than 700 ms";
    plain.StartTimeout(1000); // the first expiry would have come at 1000 ms
    EXPECT_TRUE(PumpUntil([&] { return plain.timeouts > 0; }, kWaitMs));
    EXPECT_GE(watch.Time(), 1250);
    ASSERT_TRUE(PumpPast(100));
    EXPECT_EQ(plain.timeouts, 1);
}

TEST(TimeoutHandler, AShorterTimeoutAfterALongOneFiresAtItsOwnTime)
{
    // The long time-out's timer is kept across a restart that ends later;
    // one that ends sooner must not wait for it.
    for (const bool stopFirst : {false, true}) {
        CPlain plain;
        wxStopWatch watch;
        plain.StartTimeout(kWaitMs);
        if (stopFirst)
            plain.StopTimeout();
        plain.StartTimeout(20);
        EXPECT_TRUE(plain.IsTimeoutRunning());
        EXPECT_TRUE(PumpUntil([&] { return plain.timeouts > 0; }, kWaitMs / 2)) << "stop first: " << stopFirst;
        EXPECT_LT(watch.Time(), kWaitMs / 2);
        EXPECT_FALSE(plain.IsTimeoutRunning());
        ASSERT_TRUE(PumpPast(40));
        EXPECT_EQ(plain.timeouts, 1) << "stop first: " << stopFirst;
    }
}

TEST(TimeoutHandlerEx, PollTimerIsSeparateAndRefusesWhileRunning)
{
    CHandler handler;
    EXPECT_TRUE(handler.StartPoll(20));
    EXPECT_FALSE(handler.StartPoll(20));
    handler.StartTimeout(kWaitMs);
    EXPECT_TRUE(PumpUntil([&] { return handler.polls > 0; }, kWaitMs));
    EXPECT_EQ(handler.polls, 1);
    EXPECT_EQ(handler.timeouts, 0);
    EXPECT_TRUE(handler.IsTimeoutRunning());
    handler.StopTimeout();

    // After the expiry it may start again; a stopped poll never arrives.
    EXPECT_TRUE(handler.StartPoll(30));
    handler.StopPoll();
    EXPECT_FALSE(handler.IsPollRunning());
    ASSERT_TRUE(PumpPast(60));
    EXPECT_EQ(handler.polls, 1);
    EXPECT_EQ(handler.timeouts, 0);
}

TEST(TimeoutHandlerEx, DestroyingARunningHandlerCancelsItsTimers)
{
    // Counts outside the object, so a call after destruction would show.
    struct CCounting : CTimeoutHandlerEx
    {
        explicit CCounting(int& calls) : m_calls(calls) {}
        void OnTimeout() override { ++m_calls; }
        void OnPoll() override { ++m_calls; }
        int& m_calls;
    };
    int calls = 0;
    auto handler = std::make_unique<CCounting>(calls);
    handler->StartTimeout(20);
    handler->StartPoll(20);
    handler.reset();
    ASSERT_TRUE(PumpPast(40));
    EXPECT_EQ(calls, 0);
}
