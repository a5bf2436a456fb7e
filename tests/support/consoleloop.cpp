#include "support/consoleloop.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

namespace {

class CConsoleEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_init = std::make_unique<wxInitializer>();
        ASSERT_TRUE(m_init->IsOk());
        m_loop = std::make_unique<wxEventLoop>();
        wxEventLoopBase::SetActive(m_loop.get());
    }
    void TearDown() override
    {
        wxEventLoopBase::SetActive(nullptr);
        m_loop.reset();
        m_init.reset();
    }

private:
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

void PumpFor(int ms, const std::function<void()>& extra)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000, extra);
}

} // namespace OrvanneTest
