#pragma once

#include <cstdint>

namespace Kolm::Codec {

class ROroStream;

// One sample-file type: which of the four format types, its variant (type 3
// only), the parameter set that codes the strokes and the revision that picks
// the preset layout.
struct SampleFormat
{
    int32_t type = 0;
    int32_t variant = 0;
    int32_t paramSetId = 0;
    int32_t revision = 0;

    SampleFormat() = default;
    SampleFormat(int32_t t, int32_t v, int32_t p, int32_t r) : type(t), variant(v), paramSetId(p), revision(r) {}

    void Clear() { *this = SampleFormat(); }
    bool operator==(const SampleFormat& o) const
    {
        return type == o.type && variant == o.variant && paramSetId == o.paramSetId && revision == o.revision;
    }
    bool operator!=(const SampleFormat& o) const { return !(*this == o); }
};

// Options handed to an encoder.
struct SEncodeOptions
{
    int32_t precision = 16;
    int32_t order0 = 0;
    int32_t width16 = 0;
    int32_t shiftMode = 0;
};

// The version number stored in the container header of an encoded file.
int32_t ContainerVersion(const SampleFormat& format, int32_t sampleVersion);

// The detected format of a payload, or the cleared format when it is not a
// sample file. Never throws; the stream position is kept.
SampleFormat PeekSampleFormat(ROroStream& payload);

} // namespace Kolm::Codec
