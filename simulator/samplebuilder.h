#pragma once

// Sample files for seeded content: a synthesised tone (a pair of partials,
// mono or stereo, flat or decaying, looped or not) coded by the product's
// encoder on the calling thread, so that the instrument holds files the
// program can read back like an instrument's own.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/codec/sampleformat.h"

namespace Sim {

struct SSampleTone
{
    Kolm::Codec::SampleFormat format;
    std::string name;
    int rate = 22050;
    int channels = 1; // 1 or 2; the right channel is a little out of phase
    int frames = 0;
    int rootKey = 60;
    double hz = 261.6256;
    // The upper partial's frequency over twice the pitch: slightly off 1 so
    // that the partials beat and the coder cannot shrink a long tone to
    // nothing.
    double detune = 1.0;
    bool decays = false; // without looping: dies away; looped: falls to the sustain the loop holds
    bool looped = false; // the tail from loopStart repeats whole periods of the tone
    int loopStart = 0;   // in frames
};

// The sample file of the tone; empty when the encoder refuses it.
std::vector<uint8_t> BuildSampleFile(const SSampleTone& tone);

} // namespace Sim
