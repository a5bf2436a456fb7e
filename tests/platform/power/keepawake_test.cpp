#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/power/keepawake.h"
#include "support/fakelogind.h"
#include "support/privatebus.h"
#include "support/wait.h"

using Kolm::Platform::Power::CKeepAwake;
using OrvanneTest::CFakeLogind;
using OrvanneTest::kWaitMs;
using OrvanneTest::CPrivateBus;
using OrvanneTest::CSystemBusAddress;

namespace {

// Runs this thread's default main context (where the keep-awake's replies
// arrive) until done() holds; false after timeoutMs.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (g_main_context_iteration(nullptr, FALSE)) {}
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs the main context for that long. Only where nothing can be waited
// for: the request on its way to a bus that may never answer.
void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

#define REQUIRE_BUS()                                                                                                  \
    if (!CPrivateBus::Available())                                                                                     \
        GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon): keep-awake cannot be tested on a "        \
                        "private bus";

// A private system bus with the fake logind on it, pointed at for the test.
class KeepAwakeOnBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_BUS();
        ASSERT_TRUE(bus.Start());
        pointAt = std::make_unique<CSystemBusAddress>(bus.GetAddress());
        logindPtr = std::make_unique<CFakeLogind>(bus.GetAddress());
        ASSERT_TRUE(logindPtr->Start());
    }

    CPrivateBus bus;
    std::unique_ptr<CSystemBusAddress> pointAt;
    std::unique_ptr<CFakeLogind> logindPtr;
};

} // namespace

TEST_F(KeepAwakeOnBus, LockIsHeldOnlyBetweenAcquireAndRelease)
{
    CFakeLogind& logind = *logindPtr;

    {
        CKeepAwake keepAwake;
        EXPECT_FALSE(keepAwake.IsHeld());
        keepAwake.Acquire("Transferring files");
        ASSERT_TRUE(PumpUntil([&] { return keepAwake.IsHeld(); }, kWaitMs));
        ASSERT_EQ(logind.CallCount(), 1u);
        const CFakeLogind::SCall call = logind.Call(0);
        EXPECT_EQ(call.what, "sleep");
        EXPECT_EQ(call.who, "Orvanne");
        EXPECT_EQ(call.why, "Transferring files");
        EXPECT_EQ(call.mode, "block");
        EXPECT_TRUE(logind.IsLocked(0));

        // Asking again while held takes no second lock: calls reach logind
        // in order, so the next lock below being its second call shows that
        // none went out here.
        keepAwake.Acquire("Transferring files");
        EXPECT_EQ(logind.CallCount(), 1u);
        EXPECT_TRUE(logind.IsLocked(0));

        // GDBus may keep its own copy of the descriptor a moment longer
        // (until its message is freed), so the hang-up is waited for.
        keepAwake.Release();
        EXPECT_FALSE(keepAwake.IsHeld());
        EXPECT_TRUE(PumpUntil([&] { return !logind.IsLocked(0); }, kWaitMs));
        keepAwake.Release(); // twice is harmless

        keepAwake.Acquire("Backing up");
        ASSERT_TRUE(PumpUntil([&] { return keepAwake.IsHeld(); }, kWaitMs));
        ASSERT_EQ(logind.CallCount(), 2u);
        EXPECT_EQ(logind.Call(1).why, "Backing up");
        EXPECT_TRUE(logind.IsLocked(1));
    }
    // Going away gives the lock back.
    EXPECT_TRUE(PumpUntil([&] { return !logind.IsLocked(1); }, kWaitMs));
}

TEST_F(KeepAwakeOnBus, LockThatArrivesAfterTheReleaseIsGivenBackAtOnce)
{
    CFakeLogind& logind = *logindPtr;
    logind.HoldReplies(true);

    CKeepAwake keepAwake;
    // Released before logind answers.
    keepAwake.Acquire("Transferring files");
    ASSERT_TRUE(PumpUntil([&] { return logind.HeldCount() == 1; }, kWaitMs));
    keepAwake.Release();
    logind.ReplyHeld();
    ASSERT_TRUE(PumpUntil([&] { return !logind.IsLocked(0); }, kWaitMs));
    EXPECT_FALSE(keepAwake.IsHeld());

    // Released and asked for again before the answer: the one lock is kept.
    keepAwake.Acquire("Transferring files");
    ASSERT_TRUE(PumpUntil([&] { return logind.HeldCount() == 1; }, kWaitMs));
    keepAwake.Release();
    keepAwake.Acquire("Transferring files");
    logind.ReplyHeld();
    ASSERT_TRUE(PumpUntil([&] { return keepAwake.IsHeld(); }, kWaitMs));
    EXPECT_EQ(logind.CallCount(), 2u);
    EXPECT_TRUE(logind.IsLocked(1));
    keepAwake.Release();
    EXPECT_TRUE(PumpUntil([&] { return !logind.IsLocked(1); }, kWaitMs));
}

// The lock is taken and given back by this thread alone, which meets the
// fake logind's thread only through the bus: a descriptor of its lock that
// logind made must not look to the thread sanitizer as if this thread closed
// it under the other thread's hands.
TEST_F(KeepAwakeOnBus, LocksTakenAndGivenBackOverAndOverEachHangUp)
{
    CFakeLogind& logind = *logindPtr;

    CKeepAwake keepAwake;
    const size_t kRounds = 20;
    for (size_t i = 0; i < kRounds; ++i) {
        SCOPED_TRACE(i);
        keepAwake.Acquire("Transferring files");
        ASSERT_TRUE(PumpUntil([&] { return keepAwake.IsHeld(); }, kWaitMs));
        keepAwake.Release();
        EXPECT_FALSE(keepAwake.IsHeld());
    }
    ASSERT_EQ(logind.CallCount(), kRounds);
    for (size_t i = 0; i < kRounds; ++i)
        EXPECT_TRUE(PumpUntil([&] { return !logind.IsLocked(i); }, kWaitMs)) << i;
}

TEST(KeepAwake, WithoutABusOrLogindNothingHappensAndNothingFails)
{
    // A bus address where nothing listens, a socket that never answers, and
    // a bus without logind on it.
    std::unique_ptr<CPrivateBus> bus;
    if (CPrivateBus::Available()) {
        bus = std::make_unique<CPrivateBus>();
        ASSERT_TRUE(bus->Start());
    }
    char pattern[] = "/tmp/orvanne-silent-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string silent = dir + "/silent";
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", silent.c_str());
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ASSERT_EQ(0, listen(fd, 4));

    std::vector<std::pair<const char*, std::string>> cases = {
        {"no bus", "unix:path=" + dir + "/none"},
        {"bus that never answers", "unix:path=" + silent},
    };
    if (bus)
        cases.emplace_back("bus without logind", bus->GetAddress());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        CSystemBusAddress pointAt(c.second);
        {
            CKeepAwake keepAwake;
            keepAwake.Acquire("Transferring files");
            PumpFor(200);
            EXPECT_FALSE(keepAwake.IsHeld());
            keepAwake.Acquire("Transferring files");
            keepAwake.Release();
            keepAwake.Release();
            EXPECT_FALSE(keepAwake.IsHeld());
        }
        // What was still on its way ends quietly.
        PumpFor(50);
    }
    close(fd);
    unlink(silent.c_str());
    rmdir(dir.c_str());
}

#if defined(__SANITIZE_THREAD__)
// GLib is not built for the thread sanitizer and synchronises with futexes it
// cannot see, so its memory handed between this thread, the fake's and
// GDBus's worker looks racy. Reports about memory GLib itself touches are
// left out; the test's and the keep-awake's own accesses are still checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n";
}
#endif
