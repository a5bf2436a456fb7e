/*
 * Rounds a file's size up to whole blocks in 64-bit integers: 1000 plus 30 by 512 gives 1536.
 */
#include "framework/filemanager/util/filespace.h"

namespace Kolm::FileManager::Util {

uint64_t SpaceOnInstrument(uint32_t size, uint32_t overhead, uint32_t blockSize)
{
    if (blockSize == 0)
        return 0;
    const uint64_t bytes = uint64_t(size) + overhead;
    return (bytes + blockSize - 1) / blockSize * blockSize;
}

} // namespace Kolm::FileManager::Util
