#pragma once

#include <cstdint>

#include "framework/codec/sampleformat.h"

namespace Kolm::Codec {

// A constant record of the stroke coder: word size, block lengths, bandwidth
// limits and loop alignment. Four exist; none is ever changed.
struct CodecParamSet
{
    int32_t id;
    int32_t wordBits;
    int32_t blockFrames;
    int32_t maxBlockFrames;
    int32_t headerBits;
    int32_t maxRunSamples;
    int32_t alignWords;
    int32_t bytesPerWord;
    double minRatio;
    double minRatioStereo;
    uint8_t expandable[4];
    int32_t interleave;
};

extern const CodecParamSet kParamSetA;
extern const CodecParamSet kParamSetB;
extern const CodecParamSet kParamSetC;
extern const CodecParamSet kParamSetD;

// The set that codes a format; anything unknown gets set D.
const CodecParamSet& GetCodecParamSet(const SampleFormat& format);

} // namespace Kolm::Codec
