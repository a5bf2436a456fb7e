/*
 * Adds bytes onto start, so one block's sum can be start for the next.
 */
#include "shared/crc/bytesum.h"

namespace Pryd {

uint32_t ByteSum(const void* data, size_t length, uint32_t start)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t sum = start;
    for (size_t i = 0; i < length; ++i)
        sum += p[i];
    return sum;
}

} // namespace Pryd
