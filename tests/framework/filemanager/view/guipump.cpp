// The file-manager harness pumps through the console loop's entry point; in
// a GUI test program the toolkit's own loop serves it.
#include <functional>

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

} // namespace OrvanneTest
