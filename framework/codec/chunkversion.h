#pragma once

#include <cstdint>

#include "framework/codec/sampleformat.h"

namespace Kolm::Codec {

// Section ids: the ASCII name packed big-endian.
constexpr uint32_t kIdVMS = 0x564D53;    // "VMS"
constexpr uint32_t kIdVSMP = 0x56534D50; // "VSMP"
constexpr uint32_t kIdHdr = 0x686472;    // "hdr"
constexpr uint32_t kIdCat = 0x636174;    // "cat"
constexpr uint32_t kIdMap = 0x6D6170;    // "map"
constexpr uint32_t kIdStk = 0x73746B;    // "stk"
constexpr uint32_t kIdSty = 0x737479;    // "sty"
constexpr uint32_t kIdPar = 0x706172;    // "par"
constexpr uint32_t kIdMeta = 0x6D657461; // "meta"

// One allowed version of a section; size -1 means any body size.
struct SChunkVersion
{
    uint32_t id;
    int32_t version;
    int32_t size;
};

enum class ESection { Magic, Hdr, Cat, Map, Stk, Sty, Par, Meta };

constexpr int kChunkVersionCount = 48;

// The version a format writes and accepts for a section, or none when the
// format has no such section.
const SChunkVersion* SelectChunkVersion(ESection section, const SampleFormat& format);

} // namespace Kolm::Codec
