/*
 * Builds complete sample files in memory from synthetic strokes, together with the samples and
 * positions that went into them. MakeFixture drives the work: it synthesises each stroke, fills a
 * model to suit the format, then hands both to WritePayload, which codes the strokes into blocks
 * and writes the sections one after another. Positions pass through three units on the way: frames
 * in a spec, interleaved values in sample vectors, and coded words in a stroke layout. Looped
 * strokes carry five extra frames, and Synthesize, WritePayload and the last spec in MakeFixture
 * must agree on that number.
 */
#include "fixturegen.h"

#include <algorithm>
#include <cmath>

#include "framework/codec/blockcoding.h"
#include "framework/codec/conversions.h"
#include "framework/codec/sectioncategory.h"
#include "framework/codec/sectioncommon.h"
#include "framework/codec/sectionmap.h"
#include "framework/codec/sectionmeta.h"
#include "framework/codec/sectionpreset.h"
#include "framework/codec/sectionprogram.h"
#include "framework/codec/sectionstroke.h"
#include "framework/codec/sectionvsmp.h"

namespace Kolm::Codec::Fixture {

using namespace VM1;

std::unique_ptr<ROroStreamMemory> MemoryStream(const std::vector<uint8_t>& bytes)
{
    auto s = std::make_unique<ROroStreamMemory>();
    // Adopt receives a temporary copy, so the caller's bytes stay untouched and the stream does
    // not depend on their lifetime.
    s->Adopt(std::vector<uint8_t>(bytes));
    return s;
}

std::vector<SampleFormat> AllFormats()
{
    return {
        SampleFormat(1, 0, 1, 0),  SampleFormat(2, 0, 1, 0), SampleFormat(3, 0, 2, 12), SampleFormat(3, 1, 2, 5),
        SampleFormat(3, 0, 1, 12), SampleFormat(4, 0, 2, 5), SampleFormat(4, 0, 0, 3),
    };
}

// Several formats in AllFormats share a type, so the label carries all four fields. It joins them
// with underscores alone, which keeps it usable as a gtest parameter name.
std::string FormatLabel(const SampleFormat& f)
{
    return "type" + std::to_string(f.type) + "_var" + std::to_string(f.variant) + "_set" +
        std::to_string(f.paramSetId) + "_rev" + std::to_string(f.revision);
}

// Returns interleaved values, rounded to integers and within 14 bits for amplitudes up to 1.0. The
// same spec and seed give the same noise, because the generator works in wrapping unsigned
// arithmetic.
std::vector<int32_t> Synthesize(const SStrokeSpec& spec, uint32_t seed)
{
    // A looped spec needs its loop start before its end, since this length is the divisor when the
    // tail is copied. The remainder also lets a loop shorter than five frames repeat within the
    // tail.
    const int loopFrames = spec.frames - spec.loopStartFrames;
    const int total = spec.looped ? spec.frames + 5 : spec.frames;
    std::vector<int32_t> out(static_cast<size_t>(total * spec.channels));
    const double amp = spec.amplitude * 8191.0;
    uint32_t rng = seed * 2654435761u + 12345u;
    for (int f = 0; f < spec.frames; ++f) {
        for (int c = 0; c < spec.channels; ++c) {
            double v = 0.0;
            switch (spec.wave) {
            case EWave::Sine: v = amp * std::sin(2.0 * M_PI * f * (c == 0 ? 1.0 : 1.5) / 37.0); break;
            case EWave::Noise:
                rng = rng * 1664525u + 1013904223u;
                // Takes 16 bits of the generator, 0 to 65535, and maps them to -1.0 up to just
                // below 1.0: 0 gives -1.0 and 32768 gives 0.
                v = amp * ((static_cast<int32_t>(rng >> 8) & 0xFFFF) / 32768.0 - 1.0);
                break;
            case EWave::Silence: break;
            // The second channel gets the opposite sign, so swapped or duplicated channels give
            // different samples.
            case EWave::Impulses: v = (f % 50 == 0) ? (c == 0 ? amp : -amp) : 0.0; break;
            }
            out[static_cast<size_t>(f * spec.channels + c)] = static_cast<int32_t>(std::lround(v));
        }
    }
    // The coded loop runs five frames past the loop end, repeating its start.
    for (int f = spec.frames; f < total; ++f)
        for (int c = 0; c < spec.channels; ++c)
            out[static_cast<size_t>(f * spec.channels + c)] =
                out[static_cast<size_t>((spec.loopStartFrames + (f - spec.frames) % loopFrames) * spec.channels + c)];
    return out;
}

namespace {

// Finds the smallest two's complement width that holds v: 0 and -1 need 1 bit, 1 needs 2, 8191 and
// -8192 need 14, and 8192 needs 15. Second-order residuals of samples within 8191 either way reach
// at most 32764, which is 16 bits.
int SignedBits(int32_t v)
{
    int n = 1;
    while (v < -(1 << (n - 1)) || v > (1 << (n - 1)) - 1)
        ++n;
    return n;
}

} // namespace

// Codes three consecutive segments that end at s0, s1 and s2, counted in values. The ends must not
// decrease, must be whole frames and must lie within samples. Equal ends make a segment empty, and
// it then writes no block. History has room for two channels at most.
void CodeStroke(const CodecParamSet& params, const std::vector<int32_t>& samples, int channels, size_t s0, size_t s1,
                size_t s2, bool looped, ROroStream& blocks, SStrokeLayout& layout)
{
    const size_t b = static_cast<size_t>(params.blockFrames * channels);
    // Holds the latest samples of each channel and carries over from block to block, also across
    // segment ends. The predictors here read the first two entries.
    int32_t hist[2][8] = {};
    uint32_t words = 0;
    uint32_t segWords[3] = {0, 0, 0};
    const size_t ends[3] = {s0, s1, s2};
    size_t pos = 0;
    std::vector<int32_t> res[3];
    for (int seg = 0; seg < 3; ++seg) {
        const size_t segStart = pos;
        while (pos < ends[seg]) {
            const size_t count = std::min(b, ends[seg] - pos);
            // A segment's first block and a block shorter than the full size are sync blocks. They
            // are coded at order 0, as plain sample values, so they can be read without the
            // samples before them.
            const bool sync = pos == segStart || count != b;
            // Residuals of orders 0 to 2 with the channel history.
            int width[3] = {2, 2, 2};
            for (auto& r : res)
                r.assign(count, 0);
            // One working copy serves all three orders, because the history holds samples and not
            // residuals. It is written back once the block is done.
            int32_t h[2][8];
            std::copy(&hist[0][0], &hist[0][0] + 16, &h[0][0]);
            for (size_t j = 0; j < count; ++j) {
                // This gives the right channel only because every block starts on a frame
                // boundary: the block size and the segment ends are multiples of the channel
                // count.
                const int c = static_cast<int>(j % static_cast<size_t>(channels));
                const int32_t x = samples[pos + j];
                const int32_t p1 = h[c][0];
                const int32_t p2 = h[c][1];
                res[0][j] = x;
                res[1][j] = x - p1;
                // Predicts by extending the last step: after 10 and 13 it expects 16, so a sample
                // of 17 leaves 1, where order 1 leaves 4.
                res[2][j] = x - 2 * p1 + p2;
                for (int o = 0; o < 3; ++o)
                    width[o] = std::max(width[o], SignedBits(res[o][j]));
                h[c][1] = p1;
                h[c][0] = x;
            }
            // The strict comparison keeps the lower order on a tie: widths 14, 9 and 9 select
            // order 1.
            int order = 0;
            if (!sync) {
                for (int o = 1; o < 3; ++o)
                    if (width[o] < width[order])
                        order = o;
            }
            SBlockHeader hdr;
            hdr.sync = sync ? 1 : 0;
            // Marks the first block of the third segment. An unlooped stroke from WritePayload has
            // s1 equal to s2, so that segment is empty and no block gets the mark.
            hdr.loopStart = (seg == 2 && pos == segStart) ? 1 : 0;
            hdr.width = width[order];
            hdr.order = order;
            hdr.count = static_cast<int>(count);
            WriteBlockHeader(hdr, params, blocks);
            // The added word is the block header, so the sums below are addresses that count
            // headers as well as data.
            const uint32_t w = PackStrokeValues(blocks, hdr.width, res[order].data(), hdr.count, channels, params) + 1;
            words += w;
            segWords[seg] += w;
            std::copy(&h[0][0], &h[0][0] + 16, &hist[0][0]);
            pos += count;
        }
    }
    // The terminating header. Data blocks start from a width of 2 even for silence, so none of
    // them can have this width of 1. Its word is not added to the count, which leaves loopEnd just
    // behind the last data block.
    SBlockHeader end;
    end.sync = 1;
    end.width = 1;
    end.order = 0;
    end.count = static_cast<int>(b);
    WriteBlockHeader(end, params, blocks);
    // Addresses count words from the first block. Segments of 10, 40 and 25 words give a split of
    // 10, a loop start of 50 and a loop end of 75. Without a loop, start and end are equal.
    layout.dataStart = 0;
    layout.split = segWords[0];
    layout.loopStart = looped ? segWords[0] + segWords[1] : words;
    layout.loopEnd = words;
}

// Fills a fresh model with values chosen by the format's type and, for type 3, its variant. The
// stroke list must not be empty, because the key range is divided by its size.
void FillModel(SSmpData& m, const SampleFormat& format, const std::vector<SStrokeSpec>& strokes)
{
    const bool old = format.type == 1 || format.type == 2;
    m.number0 = old ? 1234 : 0;
    m.number1 = 5678;
    if (!old) {
        m.noNormalise = 1;
        m.number3 = 4242;
    }
    m.sampleVersion = format.type == 1 ? 20 : 7;
    m.name1 = "Piano";
    m.name2 = "Soft";
    m.name3 = "Bright";
    m.flags = format.type == 1 ? 0 : 1;
    if (format.type != 1) {
        SSmpCategory& c = m.CreateCategory();
        c.category = 9;
        c.subCategory = 3;
        if (format.type == 2) {
            c.byte1 = 11;
            c.byte2 = 22;
            c.byte3 = 33;
            c.text1 = "Keys";
            c.text2 = "Grand piano";
        }
    } else {
        m.CreateCategory();
    }
    // The round trip through the 24-bit gain yields a level that such a gain can represent, so the
    // model already holds the rounded value.
    m.map.globalLevel = Gain24ToDb(DbToGain24(-3.0));
    m.map.globalTune = -12;
    for (size_t k = 0; k < SSmpMap::kKeys; ++k) {
        m.map.keyLevel[k] = Gain24ToDb(DbToGain24(-0.1 * static_cast<double>(k % 13)));
        m.map.keyTune[k] = static_cast<int32_t>(k % 7) - 3;
        if (format.type == 4) {
            m.map.keyA[k] = static_cast<int32_t>(127 - k);
            m.map.keyD[k] = static_cast<int32_t>(k / 2);
        }
    }
    if (format.type == 4) {
        for (int n = 1; n <= 15; ++n)
            m.map.GlobalValue(n) = n * 3;
        // This and the next line must follow the loop, which has just set the two entries to 9 and
        // 24. The new values need more than one byte.
        m.map.GlobalValue(3) = 0x1234;
        m.map.GlobalValue(8) = 0xBEEF;
        m.map.globalLevels = {Gain24ToDb(DbToGain24(-1.0)), 0.0, Gain24ToDb(DbToGain24(-6.0)), 0.0};
        m.map.globalFlag = true;
    }
    // Zones from the top key down, one layer each (types 1 and 2 can only
    // store that shape).
    const int n = static_cast<int>(strokes.size());
    for (int i = 0; i < n; ++i) {
        // Each zone starts right below the one before. Seven strokes get 17 keys each, 127 to 111,
        // then 110 to 94, and the last one takes everything from 25 down.
        const int top = 127 - i * (120 / n);
        const int bottom = i + 1 < n ? 127 - (i + 1) * (120 / n) + 1 : (old ? 1 : 0);
        SSmpZone z(strokes[static_cast<size_t>(i)].rootKey);
        z.topKey = top;
        z.bottomKey = format.type == 3 && format.variant == 0 && i + 1 == n ? 0 : bottom;
        z.mode = format.type == 1 ? 1 : (i % 2);
        if (format.type == 3 && format.variant == 1) {
            z.value = 5 + i;
            z.flag = i % 2 == 1;
        } else if (format.type == 4) {
            z.value = 9;
            z.flag = true;
        }
        m.map.AddZone(z);
        SSmpLayer l;
        l.strokeId = static_cast<int32_t>(strokes[static_cast<size_t>(i)].id);
        if (old) {
            l.level = Gain24ToDb(DbToGain24(-2.0 * i));
            l.tune = 5 * i;
        }
        l.split = 100 + i;
        if (format.type == 4 || (format.type == 3 && format.variant == 1)) {
            l.rangeLow = 10 + i;
            l.rangeHigh = 120 - i;
        }
        m.map.AddLayer(l);
    }
    SSmpPreset& p = m.CreatePreset();
    // The preset holds the same settings in several forms, and each layout starts from a different
    // one: Short from the legacy values, Long from a parameter record, Full from q. The other
    // forms are derived afterwards, so a new value belongs before the conversions.
    switch (PresetLayoutFor(format)) {
    case EPresetLayout::Short:
        p.legacy = {2, 3, 0, 1, 1, 2, 0, 0, 0};
        LegacyToParams(p.legacy, p.p);
        LegacyToParams(p.legacy, p.q);
        break;
    case EPresetLayout::Long: {
        ParamRecord r;
        InitParams(r);
        r[3] = 40;
        r[10] = 7;
        r[12] = 100;
        r[14] = 2;
        p.p = r;
        ParamsToPreset(r, p);
        ParamsToLegacy(r, p);
        break;
    }
    case EPresetLayout::Full:
        p.q[21] = 17;
        p.q[23] = 99;
        p.d0 = 1;
        p.d1 = 3;
        p.mode = 4;
        p.v0 = 8;
        for (size_t i = 0; i < p.w.size(); ++i)
            p.w[i] = static_cast<int32_t>(i * 5 % 256);
        // Some of these values have the top bit set, so they survive only if all 32 bits are kept
        // unsigned.
        p.t = {1u, 0xFFFFFFFFu, 3u};
        p.u = {4u, 5u, 0x80000000u};
        p.x = {7u, 8u, 9u};
        p.g1 = {1, 2, 3};
        p.g2 = {4, 5, 6};
        p.g3 = {7, 8, 9};
        p.f1 = true;
        p.v1 = 77;
        p.f2 = false;
        p.f3 = true;
        p.h1 = {10, 11, 12};
        p.h2 = {13, 14, 15};
        p.h3 = {16, 17, 18};
        p.p = p.q;
        ParamsToLegacy(p.p, p);
        break;
    case EPresetLayout::Empty: break;
    }
    if (format.type == 1) {
        SSmpProgram& prog = m.CreateProgram();
        prog.values = {1, 2, 3, 4, 5, 6};
        const uint8_t block[] = {9, 8, 7, 6, 5};
        prog.SetProgramBlock(block, sizeof block);
    }
    if (format.type == 3 || format.type == 4) {
        SSmpMeta& meta = m.CreateMeta();
        meta.kind = static_cast<uint32_t>(format.paramSetId);
        meta.contentLength = 100;
        meta.reserve = 0;
    }
    // What the reader reports in flag bits 1 and 2.
    m.SetPresetFormat(format.type);
}

// Writes the sections in a fixed order, with the strokes between the map and the preset. It also
// changes strokes: each one receives its split and loop positions, in values.
std::vector<uint8_t> WritePayload(const SampleFormat& format, SSmpData& m, std::vector<SFixtureStroke>& strokes)
{
    const CodecParamSet& params = GetCodecParamSet(format);
    ROroStreamMemory out;
    CSectionVSMP(m).Write(format, params, out);
    CSectionCommon(m).Write(format, params, out);
    CSectionCategory(m).Write(format, params, out);
    CSectionMap(m).Write(format, params, out);
    // Sorting pointers puts the strokes into the file by ascending id while the caller's vector
    // keeps its order, and the positions set below still reach the caller's elements.
    std::vector<SFixtureStroke*> order;
    for (SFixtureStroke& s : strokes)
        order.push_back(&s);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->spec.id < b->spec.id; });
    for (SFixtureStroke* fs : order) {
        const SStrokeSpec& spec = fs->spec;
        const size_t c = static_cast<size_t>(spec.channels);
        const size_t s0 = static_cast<size_t>(spec.splitFrames) * c;
        size_t s1, s2;
        if (spec.looped) {
            // The coded loop lies five frames later than the spec's: 300 to 700 becomes 305 to
            // 705. It plays the same cycle, because frames 700 to 704 repeat 300 to 304.
            s1 = static_cast<size_t>(spec.loopStartFrames + 5) * c;
            s2 = static_cast<size_t>(spec.frames + 5) * c;
        } else {
            s1 = s2 = static_cast<size_t>(spec.frames) * c;
        }
        // The blocks go to a stream of their own first, since the stroke section takes the layout
        // and that is known only after coding.
        ROroStreamMemory blocks;
        SStrokeLayout layout;
        CodeStroke(params, fs->samples, spec.channels, s0, s1, s2, spec.looped, blocks, layout);
        SSmpStroke stroke;
        stroke.strokeId = static_cast<int32_t>(spec.id);
        stroke.strokeByte = 3;
        stroke.rootKey = spec.rootKey;
        stroke.level = -2.5f;
        stroke.looped = spec.looped;
        stroke.hasRelease = true;
        stroke.releaseTime = 0.75f;
        stroke.extraValue = 0xA1B2C3D4u;
        stroke.extraByte = 0x5A;
        SSmpStreamInfo info;
        info.rate = spec.rate;
        info.channels = spec.channels;
        info.bits = 14;
        // A fixed figure, not measured from the samples. CodeStroke leaves this field alone.
        layout.peak = 8000;
        CSectionStroke(stroke, info, layout, blocks, SStrokeWriteParams()).Write(format, params, out);
        fs->split = static_cast<int32_t>(s0);
        if (spec.looped) {
            // Recorded without the five-frame shift, so these differ from the positions that were
            // coded.
            fs->loopStart = spec.loopStartFrames * spec.channels;
            fs->loopEnd = spec.frames * spec.channels;
        } else {
            // An unlooped stroke is given a loop of this many frames at its end, cut off at the
            // stroke's start. The division truncates before the multiplication: block sizes of 16
            // and 20 give 64 frames, 16 and 21 give 48. The maximum must exceed the normal size.
            const int32_t minLen =
                params.blockFrames / (params.maxBlockFrames - params.blockFrames) * params.blockFrames;
            fs->loopEnd = spec.frames * spec.channels;
            fs->loopStart = std::max(0, fs->loopEnd - minLen * spec.channels);
        }
    }
    CSectionPreset(m).Write(format, params, out);
    CSectionProgram(m).Write(format, params, out);
    CSectionMeta(m).Write(format, params, out);
    return out.CopyData();
}

SFixture MakeFixture(const SampleFormat& format)
{
    SFixture fx;
    fx.format = format;
    // Begins with the three names that FillModel sets, joined by underscores.
    fx.baseName = "Piano_Soft_Bright 1.20";
    // The index decides a stroke's zone and noise seed, while the id decides its place in the
    // file. The ids are out of order here, so the two sequences differ.
    std::vector<SStrokeSpec> specs(7);
    specs[0].id = 3;
    specs[0].wave = EWave::Sine;
    specs[0].amplitude = 0.9;
    specs[0].frames = 700;
    specs[0].looped = true;
    specs[0].splitFrames = 96;
    specs[0].loopStartFrames = 300;
    specs[0].rootKey = 96;
    specs[1].id = 1;
    specs[1].wave = EWave::Sine;
    // Peaks near 410, which takes 10 bits instead of 14.
    specs[1].amplitude = 0.05;
    specs[1].frames = 333;
    specs[1].rootKey = 72;
    specs[2].id = 7;
    specs[2].wave = EWave::Noise;
    specs[2].amplitude = 0.7;
    specs[2].frames = 260;
    specs[2].looped = true;
    // Leaves the first segment empty, so the split address is word 0.
    specs[2].splitFrames = 0;
    specs[2].loopStartFrames = 100;
    specs[2].rootKey = 60;
    specs[3].id = 2;
    // All residuals are zero, so every block falls back to the minimum width and, on the tie, to
    // order 0.
    specs[3].wave = EWave::Silence;
    specs[3].frames = 200;
    specs[3].rootKey = 48;
    specs[4].id = 9;
    specs[4].wave = EWave::Impulses;
    specs[4].amplitude = 1.0;
    // The last frame, 300, carries an impulse, so a stroke cut short by one frame loses a value
    // that is not zero.
    specs[4].frames = 301;
    specs[4].splitFrames = 130;
    specs[4].rootKey = 36;
    specs[5].id = 12;
    specs[5].wave = EWave::Sine;
    specs[5].channels = 2;
    specs[5].amplitude = 0.6;
    specs[5].frames = 500;
    specs[5].looped = true;
    specs[5].splitFrames = 120;
    specs[5].loopStartFrames = 200;
    specs[5].rootKey = 24;
    // Split on the loop start: the middle segment is empty, so the split and
    // the loop start fall on the same word.
    specs[6].id = 5;
    specs[6].wave = EWave::Sine;
    specs[6].amplitude = 0.3;
    specs[6].frames = 400;
    specs[6].looped = true;
    specs[6].loopStartFrames = 150;
    // The loop start of 150 plus the five frames by which WritePayload shifts it.
    specs[6].splitFrames = 155;
    specs[6].rootKey = 12;
    for (size_t i = 0; i < specs.size(); ++i) {
        SFixtureStroke s;
        s.spec = specs[i];
        s.samples = Synthesize(specs[i], static_cast<uint32_t>(i + 1));
        fx.strokes.push_back(std::move(s));
    }
    SSmpData model;
    FillModel(model, format, specs);
    // Comes last because it needs the filled model and the synthesised samples, and it completes
    // the positions in fx.strokes.
    fx.payload = WritePayload(format, model, fx.strokes);
    return fx;
}

} // namespace Kolm::Codec::Fixture
