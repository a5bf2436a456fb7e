#pragma once

namespace Kolm::FileManager {

class CPartition;

// The command interface of instrument file work, as far as the product model
// reads it: the instrument's partitions in its own order.
class ICommandEx
{
public:
    virtual ~ICommandEx() = default;
    // The number of partitions the instrument reported.
    virtual int GetPartitionCount() = 0;
    // The record of partition index 0 to count - 1, not owned by the caller;
    // null for any other index.
    virtual CPartition* GetPartition(int index) = 0;
};

} // namespace Kolm::FileManager
