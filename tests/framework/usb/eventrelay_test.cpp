#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/event.h>

#include "framework/usb/eventrelay.h"
#include "usbtestsupport.h"

namespace {

using Kolm::USB::CEventRelay;

constexpr int kWaitMs = 30000;

// Records the numbers of the events it hears, and on which thread.
class CRecorder : public wxEvtHandler
{
public:
    CRecorder()
    {
        Bind(wxEVT_THREAD, [this](wxThreadEvent& event) {
            heard.push_back(event.GetInt());
            if (std::this_thread::get_id() != loopThread)
                ++strayThreads;
            if (onEvent)
                onEvent(event.GetInt());
        });
    }

    std::vector<int> heard;
    int strayThreads = 0;
    std::thread::id loopThread = std::this_thread::get_id();
    std::function<void(int)> onEvent;
};

std::unique_ptr<wxEvent> Numbered(int n)
{
    auto event = std::make_unique<wxThreadEvent>(wxEVT_THREAD);
    event->SetInt(n);
    return event;
}

std::vector<int> Upto(int n)
{
    std::vector<int> numbers;
    for (int i = 0; i < n; ++i)
        numbers.push_back(i);
    return numbers;
}

TEST(EventRelay, WorkerEventsArriveInOrderOnTheLoopsThread)
{
    CEventRelay relay;
    ASSERT_TRUE(relay.IsOk());
    CRecorder target;
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i)
            relay.Post(&target, Numbered(i));
    });
    EXPECT_TRUE(UsbTest::PumpUntil([&] { return target.heard.size() >= 2000; }, kWaitMs));
    worker.join();
    EXPECT_EQ(target.heard, Upto(2000));
    EXPECT_EQ(target.strayThreads, 0);
}

TEST(EventRelay, AHandlersModalLoopHearsWhatFollowsInOrder)
{
    // The first event's handler waits, in a loop of its own as a message box
    // does, for the two after it.
    CEventRelay relay;
    CRecorder target;
    bool heardInside = false;
    target.onEvent = [&](int n) {
        if (n == 0)
            heardInside = UsbTest::PumpUntil([&] { return target.heard.size() == 3; }, kWaitMs);
    };
    for (int i = 0; i < 3; ++i)
        relay.Post(&target, Numbered(i));
    EXPECT_TRUE(UsbTest::PumpUntil([&] { return target.heard.size() >= 3; }, kWaitMs));
    EXPECT_TRUE(heardInside);
    EXPECT_EQ(target.heard, Upto(3));
}

TEST(EventRelay, ARelayEndedByAHandlerDropsTheRest)
{
    auto relay = std::make_unique<CEventRelay>();
    CRecorder target;
    target.onEvent = [&](int n) {
        if (n == 0)
            relay.reset();
    };
    for (int i = 0; i < 3; ++i)
        relay->Post(&target, Numbered(i));
    EXPECT_TRUE(UsbTest::PumpUntil([&] { return !relay; }, kWaitMs));
    // The events left went with the relay: a turn of the loop later, only
    // the first and a marker sent the toolkit's way were heard.
    target.QueueEvent(Numbered(99).release());
    EXPECT_TRUE(UsbTest::PumpUntil([&] { return target.heard.back() == 99; }, kWaitMs));
    EXPECT_EQ(target.heard, (std::vector<int>{0, 99}));
}

} // namespace
