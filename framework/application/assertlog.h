#pragma once

namespace Kolm {

// Makes a failed toolkit assertion a line on standard error instead of a
// dialog: a toolkit built with its checks (as distributions ship it) would
// otherwise put a box in front of the user for an internal check, for
// instance one inside the zip stream when a disk fills.
void InstallAssertionLog();

} // namespace Kolm
