#pragma once

#include <cstdint>

namespace Kolm::Zip {

// Makes the archive writer fail as a full disk or a folder it may not write
// would, where a test cannot make the file system do it (tests run as root,
// and a full file system needs a mount). Zero errors: no fault.
struct SWriteFault
{
    // errno of creating the archive's file (EACCES, EROFS...).
    int createError = 0;
    // errno of every write once `writeAfter` bytes are written (ENOSPC...).
    int writeError = 0;
    uint64_t writeAfter = 0;
};

// For tests: applies to every archive written from now on, on any thread.
void SetWriteFaultForTest(const SWriteFault& fault);

} // namespace Kolm::Zip
