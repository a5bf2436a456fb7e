#pragma once

// Builds sample payloads of every format type from synthesised strokes, for
// the codec tests and the fuzz corpus. Strokes are coded losslessly (every
// block wide enough for its residuals), so a decode must give back exactly
// the synthesised samples.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/codec/codecparamset.h"
#include "framework/codec/orostream.h"
#include "framework/codec/sampleformat.h"
#include "framework/codec/smpdata.h"

namespace Kolm::Codec::Fixture {

// A memory stream holding a copy of the bytes.
std::unique_ptr<ROroStreamMemory> MemoryStream(const std::vector<uint8_t>& bytes);

enum class EWave { Sine, Noise, Silence, Impulses };

struct SStrokeSpec
{
    uint32_t id = 1;
    EWave wave = EWave::Sine;
    double amplitude = 0.5; // of the 14-bit range
    int channels = 1;
    int frames = 400; // frames before the loop end
    bool looped = false;
    int splitFrames = 0; // segment 0 length
    int loopStartFrames = 0;
    int rootKey = 60;
    int rate = 44100;
};

struct SFixtureStroke
{
    SStrokeSpec spec;
    std::vector<int32_t> samples; // what a decode must give back
    int32_t split = 0;            // decoded positions, in values
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
};

struct SFixture
{
    SampleFormat format;
    std::string baseName;
    std::vector<uint8_t> payload;
    std::vector<SFixtureStroke> strokes;
};

// The formats the tests cover: types 1 and 2, type 3 in both variants with
// sets 1 and 2, type 4 with sets 2 (interleaved stereo) and 0.
std::vector<SampleFormat> AllFormats();
std::string FormatLabel(const SampleFormat& f);

std::vector<int32_t> Synthesize(const SStrokeSpec& spec, uint32_t seed);

// Codes interleaved samples in three segments ending at s0 <= s1 <= s2
// (values) into blocks; fills the layout's relative word positions.
void CodeStroke(const CodecParamSet& params, const std::vector<int32_t>& samples, int channels, size_t s0, size_t s1,
                size_t s2, bool looped, ROroStream& blocks, SStrokeLayout& layout);

// A typical model for the format with one layer per stroke.
void FillModel(SSmpData& model, const SampleFormat& format, const std::vector<SStrokeSpec>& strokes);

// Writes the whole payload: magic, hdr, cat, map, strokes, sty, par, meta.
std::vector<uint8_t> WritePayload(const SampleFormat& format, SSmpData& model, std::vector<SFixtureStroke>& strokes);

// A varied stroke set (sines at several levels, noise, silence, impulses,
// stereo, looped and unlooped) and its payload.
SFixture MakeFixture(const SampleFormat& format);

} // namespace Kolm::Codec::Fixture
