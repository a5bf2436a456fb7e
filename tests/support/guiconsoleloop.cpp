// The console loop's pumping for test programs that run the GUI application:
// the same calls, on the GUI event loop.

#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>

#include "support/consoleloop.h"
#include "support/guiapp.h"
#include "support/timermark.h"

namespace {

std::vector<std::function<void()>>& TearDownHooks()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

class CHooks : public ::testing::Environment
{
public:
    void TearDown() override
    {
        for (auto& hook : TearDownHooks())
            hook();
        TearDownHooks().clear();
    }
};

const auto* const g_hooks = ::testing::AddGlobalTestEnvironment(new CHooks);

} // namespace

namespace OrvanneTest {

bool PumpUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& extra)
{
    return GuiPumpUntil(
        [&] {
            if (extra)
                extra();
            return done();
        },
        timeoutMs);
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
