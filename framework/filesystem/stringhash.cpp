/*
 * Funnels three text forms into one mixing routine: wxString is converted first, std::string
 * passes its pointer on, and the C-string form measures the length.
 */
#include "framework/filesystem/stringhash.h"

#include <cstring>

#include "framework/filesystem/cp1252.h"

namespace Kolm::FileSystem {
namespace {

uint32_t Hash(const unsigned char* t, size_t n)
{
    const uint32_t m = 0x5BD1E995u;
    uint32_t h = static_cast<uint32_t>(n);
    while (n >= 4) {
        uint32_t k = static_cast<uint32_t>(t[0]) << 24 | static_cast<uint32_t>(t[1]) << 16 |
            static_cast<uint32_t>(t[2]) << 8 | t[3];
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        t += 4;
        n -= 4;
    }
    // The tail is packed the other way round from the blocks: t[0] goes into the lowest byte, so
    // leftover bytes 1, 2, 3 xor in 0x030201.
    switch (n) {
    case 3: h ^= static_cast<uint32_t>(t[2]) << 16; [[fallthrough]];
    case 2: h ^= static_cast<uint32_t>(t[1]) << 8; [[fallthrough]];
    case 1:
        h ^= t[0];
        h *= m;
        break;
    default: break;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h == 0 ? 1 : h;
}

} // namespace

uint32_t StringHash(const char* text)
{
    // Null hashes like empty text: h starts as length 0, the final mixing leaves it 0, and 1 is
    // returned.
    if (!text)
        return Hash(nullptr, 0);
    return Hash(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

uint32_t StringHash(const std::string& text)
{
    // Hashes stop at the first zero byte, like the zero-terminated form.
    return StringHash(text.c_str());
}

uint32_t StringHash(const wxString& text)
{
    return StringHash(ToCP1252(text));
}

} // namespace Kolm::FileSystem
