#include "support/consoleloop.h"

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/thread.h>

#include "support/timermark.h"

namespace {

std::vector<std::function<void()>>& TearDownHooks()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

// The toolkit keeps a lock for its per-thread bookkeeping, created on the
// first secondary thread as a function-local static and taken by every
// thread as it ends; the toolkit is not instrumented, so ThreadSanitizer
// sees neither the static's guard nor the end of detached threads. One
// thread run and joined before the tests, and one after them, order that
// lock's creation and its destruction at exit for the sanitizer.
class CWarmUpThread : public wxThread
{
public:
    CWarmUpThread() : wxThread(wxTHREAD_JOINABLE) {}

protected:
    ExitCode Entry() override { return nullptr; }
};

class CConsoleEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_init = std::make_unique<wxInitializer>();
        ASSERT_TRUE(m_init->IsOk());
        ASSERT_NE(wxTheApp, nullptr);
        RunAndJoin();
        // One loop for the whole program, made active before any worker
        // exists, as in the application: workers wake the active loop.
        m_loop = std::make_unique<wxEventLoop>();
        wxEventLoopBase::SetActive(m_loop.get());
    }
    void TearDown() override
    {
        for (auto& hook : TearDownHooks())
            hook();
        RunAndJoin();
        wxEventLoopBase::SetActive(nullptr);
        m_loop.reset();
        m_init.reset();
    }

private:
    static void RunAndJoin()
    {
        CWarmUpThread thread;
        ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
        thread.Wait();
    }

    std::unique_ptr<wxInitializer> m_init;
    std::unique_ptr<wxEventLoop> m_loop;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new CConsoleEnvironment);

} // namespace

namespace OrvanneTest {

bool PumpUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& extra)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
        if (extra)
            extra();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        wxEventLoopBase::GetActive()->DispatchTimeout(extra ? 0 : 2);
    }
}

bool PumpPast(int ms, const std::function<void()>& extra)
{
    // What is queued now is handled first: a timer it arms is due before
    // the mark.
    PumpUntil([] { return true; }, 0, extra);
    const CTimerMark mark(ms);
    return PumpUntil([&] { return mark.Fired(); }, ms + kWaitMs, extra);
}

void AtTearDown(std::function<void()> fn)
{
    TearDownHooks().push_back(std::move(fn));
}

} // namespace OrvanneTest
