#pragma once

#include <cstddef>
#include <cstdint>

namespace Pryd {

// start + every byte (0..255), modulo 2^32. Sound files carry it.
uint32_t ByteSum(const void* data, size_t length, uint32_t start = 0);

} // namespace Pryd
