#pragma once

namespace Kolm::FileManager {

// Receiver of the end of a copy out of the file cache (the file manager).
// Called on the user-interface thread, never from inside the cache's own
// calls.
class ICacheCopy
{
public:
    virtual void OnCacheCopyDone(bool success) = 0;
    virtual ~ICacheCopy() = default;
};

} // namespace Kolm::FileManager
