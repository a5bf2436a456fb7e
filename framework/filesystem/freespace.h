#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <wx/string.h>

namespace Kolm::FileSystem {

// Bytes that the program may still write into the file system holding
// `path` (the path itself, or its nearest folder that exists); false when
// the system cannot tell.
bool GetFreeSpace(const wxString& path, uint64_t& bytes);

// Whether the bytes about to be written into each folder fit, counted
// together for folders on one file system. When they do not, `reason` (may
// be null) names the folder and the cause: "<folder>: not enough free space
// (7.2 MB needed, 2.0 MB free)", sizes below a megabyte in KB. A folder whose free space cannot be told
// passes: the writes themselves still fail cleanly.
bool CheckFreeSpace(const std::vector<std::pair<wxString, uint64_t>>& writes, wxString* reason);

// Tests: every file system reports `bytes` free from now on; a negative
// value returns to the system's own figures.
void SetFreeSpaceForTest(int64_t bytes);

} // namespace Kolm::FileSystem
