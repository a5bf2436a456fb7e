#pragma once

#include <cstdint>

namespace Kolm::Product {

// Value of an identity field the instrument did not report.
constexpr int32_t kNotReported = static_cast<int32_t>(0xEFFFFFFF);

// Identity of the connected instrument; the factory's key.
struct SCaps
{
    int32_t modelId = 0;
    int32_t osVersion = kNotReported; // x100, 1.50 is 150
    int32_t osBuild = kNotReported;
    int32_t fileTransferVersion = 0;
    int32_t keyboardVariant = 0; // only the low 16 bits reach ApplyVariant
};

// OS versions and builds compare unsigned, so an unreported (or -1) value
// passes every minimum.
inline bool OSAtLeast(int32_t value, int32_t minimum)
{
    return static_cast<uint32_t>(value) >= static_cast<uint32_t>(minimum);
}

} // namespace Kolm::Product
