#pragma once

namespace Kolm::FileManager::Feature {

// Lets the active event loop handle the pending user-interface and input
// events only (repaint, the Cancel button), during archive work that runs on
// the GUI thread. Timers, socket and thread events wait: a device-change or
// disconnect handled here could delete the feature inside its own archive
// call. Without an active loop it does nothing.
void YieldForUserInterface();
// As above for the window's own events only (repaint, sizes): the user's
// input waits, for work that must not take a click before it ends.
void YieldForRepaint();

} // namespace Kolm::FileManager::Feature
