#pragma once

namespace Kolm::Protocol::FileTransfer {
struct SPartInfo;
}

namespace Kolm::FileManager {

// Lets a product adjust a partition record (bank labels, say) each time the
// record is stored from the partition list.
class IPostInfoHook
{
public:
    virtual ~IPostInfoHook() = default;
    virtual void OnPartitionInfo(Kolm::Protocol::FileTransfer::SPartInfo& info) = 0;
};

} // namespace Kolm::FileManager
