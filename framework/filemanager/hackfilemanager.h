#pragma once

#include "framework/filemodel/command.h"

namespace Kolm::FileManager {

// The protocol manager's hook in the file manager, set after construction.
// The order of the declarations is binding.
class Hack_IFileManager
{
public:
    // The partition list of a connection is stored (or failed: count 0).
    virtual void OnPartitionListReady() = 0;
    // The instrument reported a file as changed.
    virtual void InvalidateFile(const SFileId& id) = 0;
    // The instrument reported a partition (or one of its banks) as changed.
    virtual bool InvalidatePartition(int partition) = 0;
    // The content version, 0 when the instrument cannot report one.
    virtual void OnContentVersion(int version) = 0;
    virtual ~Hack_IFileManager() = default;
};

} // namespace Kolm::FileManager
