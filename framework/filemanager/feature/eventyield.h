#pragma once

namespace Kolm::FileManager::Feature {

// Lets the active event loop handle the pending user-interface and input
// events only (repaint, the Cancel button), during archive work that runs on
// the GUI thread. Timers, socket and thread events wait: a device-change or
// disconnect handled here could delete the feature inside its own archive
// call. Without an active loop it does nothing.
void YieldForUserInterface();

} // namespace Kolm::FileManager::Feature
