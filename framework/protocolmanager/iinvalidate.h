#pragma once

#include <cstdint>
#include <vector>

#include "framework/filemodel/command.h"

namespace Kolm::ProtocolManager {

// A file, or a whole partition (file key words -1), to read again.
struct SInvalidateKey
{
    int32_t wholePartition = 0; // 0 or 1
    Kolm::FileManager::SFileId id;
};

using InvalidateKeyList = std::vector<SInvalidateKey>;

// The protocol manager's side of the invalidation list.
class IInvalidate
{
public:
    // True when the re-read batch was started; false when the protocol
    // manager or the file manager is busy, and the keys are offered again.
    virtual bool Invalidate(const InvalidateKeyList& keys) = 0;
    virtual ~IInvalidate() = default;
};

} // namespace Kolm::ProtocolManager
