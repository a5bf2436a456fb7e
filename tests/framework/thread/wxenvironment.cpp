#include "wxenvironment.h"

#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/thread.h>

#include "framework/thread/threadbase.h"

namespace {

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

class CWxEnvironment : public ::testing::Environment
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
        // The toolkit's clean-up must not meet a worker that is just ending.
        EXPECT_TRUE(Kolm::Thread::CThreadBase::WaitForWorkers(5000));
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

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new CWxEnvironment);

} // namespace

namespace TestLoop {

bool RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        loop->DispatchTimeout(2);
        wxTheApp->ProcessPendingEvents();
    }
    return true;
}

void RunFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    RunUntil([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000);
}

} // namespace TestLoop
