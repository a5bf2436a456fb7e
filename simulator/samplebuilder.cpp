/*
 * Renders a tone into interleaved integer samples, tracking the peak on the way, and puts them
 * with their rate and loop bounds into an in-memory stream. A map of one zone, one layer and one
 * stroke is then described around them. The encoder takes the map first, the samples second, and
 * writes the file last.
 */
#include "simulator/samplebuilder.h"

#include <algorithm>
#include <cmath>

#include "framework/codec/orostream.h"
#include "framework/codec/progress.h"
#include "framework/codec/smpdata.h"
#include "framework/codec/smpstream.h"
#include "framework/codec/vm1encode.h"

namespace Sim {

namespace C = Kolm::Codec;

std::vector<uint8_t> BuildSampleFile(const SSampleTone& tone)
{
    const int rate = tone.rate;
    const int frames = tone.frames;
    const int channels = tone.channels;
    const int loopStart = tone.loopStart;
    const bool looped = tone.looped;
    // A loop holds whole periods of the tone, so it repeats without a click.
    const int period = int(std::lround(rate / tone.hz));
    std::vector<int32_t> values(size_t(frames) * size_t(channels));
    int32_t peak = 0;
    for (int f = 0; f < frames; ++f) {
        // Decays to a sustain level that the loop then holds.
        const double env = !tone.decays ? 1.0
            : !looped                   ? std::exp(-5.0 * f / frames)
                                        : 0.35 + 0.65 * std::exp(-6.0 * std::min(f, loopStart) / loopStart);
        // Past loopStart the time wraps by whole periods: 22050 / 261.6256 rounds to 84 frames, so
        // frame loopStart + 85 gets the time of loopStart + 1.
        const double t = looped && f >= loopStart ? double(loopStart + (f - loopStart) % period) : double(f);
        for (int c = 0; c < channels; ++c) {
            const double phase = 2.0 * M_PI * tone.hz * t / rate;
            const double v = std::sin(phase + c * 0.5) + 0.3 * std::sin(2.0 * phase * tone.detune);
            // The partials sum to at most 1.3 in magnitude, so dividing by it bounds x to 0.6 *
            // 8191, about 4915, which fits the 14 bits declared below.
            const int32_t x = int32_t(std::lround(0.6 * 8191.0 / 1.3 * env * v));
            values[size_t(f) * size_t(channels) + size_t(c)] = x;
            // The peak keeps its sign; only magnitudes are compared.
            if (std::abs(x) > std::abs(peak))
                peak = x;
        }
    }
    C::CSmpStreamMemory samples(values.size());
    samples.StoreAt(0, values.data(), values.size());
    C::SSmpStreamInfo info;
    info.rate = rate;
    info.channels = channels;
    info.bits = 14;
    info.split = 0;
    // Loop bounds count interleaved values, not frames: a stereo loop from frame 1000 starts at
    // 2000.
    info.loopStart = looped ? loopStart * channels : 0;
    info.loopEnd = frames * channels;
    info.peak = peak;
    info.peakSample = peak;
    samples.SetInfo(info);

    C::SSmpData model;
    model.noNormalise = 1;
    model.sampleVersion = tone.format.type == 1 ? 20 : 7;
    model.name1 = tone.name;
    C::SSmpZone zone(tone.rootKey);
    zone.topKey = 127;
    model.map.AddZone(zone);
    C::SSmpLayer layer;
    layer.strokeId = 1;
    model.map.AddLayer(layer);
    C::SSmpStroke stroke;
    stroke.strokeId = 1;
    stroke.rootKey = tone.rootKey;
    stroke.looped = looped;
    stroke.level = -3.0f;
    try {
        C::CProgress progress;
        C::VM1::CEncode encoder(tone.format, C::SEncodeOptions{14, 0, 0, 2}, progress);
        encoder.BuildHeadSections(model);
        encoder.EncodeStroke(stroke, samples);
        C::ROroStreamMemory out;
        encoder.WriteSampleFile(out);
        return out.CopyData();
    } catch (...) {
        // Seeding reports an empty result as an error and stops.
        return {};
    }
}

} // namespace Sim
