#pragma once

#include <cstdint>

namespace Kolm::Codec {

// Precision and shift mode of one encode. Each encoder owns its own copy, so
// two conversions never share them; set before the strokes are coded and only
// read while they run.
struct SCodecSettings
{
    int32_t precision = 24;
    int32_t shiftMode = 2;

    void SetCodecPrecision(int32_t bits) { precision = bits; }
    void SetCodecShiftMode(int32_t mode) { shiftMode = mode; }
};

} // namespace Kolm::Codec
