// The console test loop's pumping, served by the GUI test application, so
// that the file-manager harness runs in a program that opens windows.

#include <chrono>
#include <functional>
#include <vector>

#include "support/consoleloop.h"
#include "support/guiapp.h"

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

void PumpFor(int ms, const std::function<void()>& extra)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000, extra);
}

void AtTearDown(std::function<void()>) {}

} // namespace OrvanneTest
