#pragma once

#include <cstdint>

namespace Kolm::FileManager::Util {

// The space a file of `size` bytes takes on the instrument: its size plus the
// partition's per-file overhead, rounded up to whole allocation blocks. 0 when
// the partition reports no block size. Wide enough for a file near 4 GiB,
// which takes more than 32 bits can say.
uint64_t SpaceOnInstrument(uint32_t size, uint32_t overhead, uint32_t blockSize);

} // namespace Kolm::FileManager::Util
