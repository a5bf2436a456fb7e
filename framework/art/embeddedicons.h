#pragma once

// The icons compiled into the program: PNG files of 16, 32, 48, 64 and 96
// pixels, 18 of each size, in icon index order.

#include <cstddef>

namespace Kolm::Art {

constexpr int kIconCount = 18;

struct SEmbeddedImage
{
    const unsigned char* data;
    size_t size;
};

// The table of one size; null for a size that is not embedded.
const SEmbeddedImage* GetEmbeddedIcons(int pixels);

} // namespace Kolm::Art
