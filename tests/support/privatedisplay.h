#pragma once

// A virtual screen of the test program's own (Xvfb, 1280 x 1024), so that
// windows never land on the user's desktop, simulated keys and clicks reach
// only this program, and geometry does not depend on the caller's screen.

#include <sys/types.h>

namespace OrvanneTest {

// Starts Xvfb and points DISPLAY at it; children started later reuse it
// (0 is returned to such a child: the screen is not its own).
// Aborts the program when no screen can be made (a test without its screen
// would only fail obscurely).
pid_t StartPrivateDisplay();
void StopPrivateDisplay(pid_t pid);

} // namespace OrvanneTest
