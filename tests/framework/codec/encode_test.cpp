// The stroke encoder on synthesised strokes, for each parameter set: what it
// writes decodes back to the input at the precision it chose, every coded
// block keeps its set's samples-per-word limit, loops land on the alignment,
// and inputs built for each failure reach its exception.

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "framework/codec/blockcoding.h"
#include "framework/codec/codecfactory.h"
#include "framework/codec/sectionio.h"
#include "framework/codec/sectionstroke.h"
#include "framework/codec/vm1encode.h"

using namespace Kolm::Codec;

namespace {

enum class EInput { Sine, Noise, Ramp, Impulses };

struct SCase
{
    const char* label;
    EInput input;
    int channels;
    int frames; // up to the loop end
    bool looped;
    int split;        // frames
    int loopStart;    // frames
    double amplitude; // of the 14-bit range
};

const SCase kCases[] = {
    {"sine_mono_looped", EInput::Sine, 1, 2000, true, 100, 700, 0.9},
    {"noise_stereo_looped", EInput::Noise, 2, 1500, true, 0, 600, 0.4},
    {"impulses_unlooped_split", EInput::Impulses, 1, 1301, false, 130, 0, 1.0},
    {"ramp_stereo_short_loop", EInput::Ramp, 2, 900, true, 200, 880, 0.5},
    {"sine_quiet_split0_short_segment", EInput::Sine, 1, 777, true, 0, 20, 0.01},
    {"noise_loud_mono_long", EInput::Noise, 1, 40000, true, 5000, 20000, 1.0},
};

std::vector<int32_t> Make(const SCase& c, uint32_t seed)
{
    std::vector<int32_t> v(static_cast<size_t>(c.frames * c.channels));
    uint32_t rng = seed * 2654435761u + 7u;
    const double amp = c.amplitude * 8191.0;
    for (int f = 0; f < c.frames; ++f)
        for (int ch = 0; ch < c.channels; ++ch) {
            double x = 0.0;
            switch (c.input) {
            case EInput::Sine: x = amp * std::sin(2.0 * M_PI * f * (ch ? 1.3 : 1.0) / 61.0); break;
            case EInput::Noise:
                rng = rng * 1664525u + 1013904223u;
                x = amp * ((static_cast<int32_t>(rng >> 8) & 0xFFFF) / 32768.0 - 1.0);
                break;
            case EInput::Ramp: x = amp * (((f * 37) % 400) / 200.0 - 1.0) * (ch ? -1 : 1); break;
            case EInput::Impulses: x = (f % 97 == 0) ? amp : 0.0; break;
            }
            v[static_cast<size_t>(f * c.channels + ch)] =
                std::max(-8192, std::min(8191, static_cast<int>(std::lround(x))));
        }
    return v;
}

int32_t Peak(const std::vector<int32_t>& v)
{
    int32_t p = 0;
    for (int32_t x : v)
        if (std::abs(x) > std::abs(p))
            p = x;
    return p;
}

std::unique_ptr<CSmpStreamMemory> Stream(const std::vector<int32_t>& v, int channels, int bits, int split,
                                         int loopStart, int loopEnd, int32_t peakSample)
{
    auto s = std::make_unique<CSmpStreamMemory>(v.size());
    s->StoreAt(0, v.data(), v.size());
    SSmpStreamInfo info;
    info.rate = 44100;
    info.channels = channels;
    info.bits = bits;
    info.split = split;
    info.loopStart = loopStart;
    info.loopEnd = loopEnd;
    info.peak = Peak(v);
    info.peakSample = peakSample;
    s->SetInfo(info);
    return s;
}

void OneLayerModel(SSmpData& m, uint32_t id, int32_t noNormalise)
{
    m.noNormalise = noNormalise;
    m.sampleVersion = 7;
    SSmpZone z(60);
    z.topKey = 127;
    m.map.AddZone(z);
    SSmpLayer l;
    l.strokeId = static_cast<int32_t>(id);
    m.map.AddLayer(l);
}

struct SEncoded
{
    std::vector<uint8_t> payload;
    int32_t shift = 0;
};

// Encodes one stroke with the options the runner uses; throws what the
// encoder throws.
SEncoded EncodeOne(const SampleFormat& f, CSmpStream& samples, bool looped, int32_t noNormalise = 1,
                   float level = -2.0f)
{
    SSmpData model;
    OneLayerModel(model, 4, noNormalise);
    CProgress progress;
    VM1::CEncode enc(f, SEncodeOptions{14, 0, 0, 2}, progress);
    enc.BuildHeadSections(model);
    SSmpStroke stroke;
    stroke.strokeId = 4;
    stroke.rootKey = 60;
    stroke.looped = looped;
    stroke.level = level;
    enc.EncodeStroke(stroke, samples);
    SEncoded out;
    out.shift = enc.Record(4)->layout.shift;
    ROroStreamMemory file;
    enc.WriteSampleFile(file);
    out.payload = file.CopyData();
    return out;
}

struct SDecodedStroke
{
    SSmpStroke stroke;
    CSmpStreamMemory samples{16};
    SStrokeLayout layout; // absolute word addresses
    std::vector<VM1::SBlockHeader> headers;
    std::vector<uint32_t> dataWords;
};

void Decode(const SampleFormat& f, std::vector<uint8_t>& payload, SDecodedStroke& d)
{
    ROroStreamMemory in;
    in.Adopt(std::vector<uint8_t>(payload));
    ASSERT_EQ(PeekSampleFormat(in), f);
    auto dec = CreateDecoder(f, "X");
    SSmpData model;
    dec->ReadHeadSections(in, model);
    ROroStreamRef view(payload.data(), payload.size());
    dec->DecodeStroke(4, view, d.stroke, d.samples);
    dec->FinishDecode(in, model);

    // Walk the coded blocks again for their headers and sizes.
    const CodecParamSet& params = GetCodecParamSet(f);
    SSmpStroke st;
    SSmpStreamInfo info;
    ROroStreamRef blocks(payload.data(), payload.size());
    ASSERT_EQ(VM1::CSectionStroke(4, st, info, d.layout).Read(f, params, blocks), kSectionOk);
    for (;;) {
        const VM1::SBlockHeader h = VM1::ReadBlockHeader(params, blocks);
        if (VM1::IsEndMarker(h))
            break;
        const uint32_t words = VM1::BlockDataWords(h.width, h.count, info.channels, params);
        d.headers.push_back(h);
        d.dataWords.push_back(words);
        blocks.Seek(blocks.Tell() + static_cast<uint64_t>(words) * static_cast<uint64_t>(params.bytesPerWord));
    }
}

class EncodeSets : public ::testing::TestWithParam<SampleFormat>
{};

} // namespace

TEST_P(EncodeSets, DecodesBackAtTheChosenPrecisionWithinLimitsAndAligned)
{
    const SampleFormat f = GetParam();
    const CodecParamSet& params = GetCodecParamSet(f);
    uint32_t seed = 1;
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.label);
        const std::vector<int32_t> x = Make(c, seed++);
        const int ch = c.channels;
        auto stream = Stream(x, ch, 14, c.split * ch, c.loopStart * ch, c.frames * ch, Peak(x));
        SEncoded enc;
        ASSERT_NO_THROW(enc = EncodeOne(f, *stream, c.looped));
        SDecodedStroke d;
        Decode(f, enc.payload, d);
        if (HasFatalFailure())
            return;

        // Precision: the shift the encoder chose; 14-bit input at precision
        // 14 comes back exactly, else floor-shifted.
        ASSERT_LE(enc.shift, 0);
        ASSERT_GE(enc.shift, -2);
        const int k = -enc.shift;
        const SSmpStreamInfo& info = d.samples.GetInfo();
        std::vector<int32_t> y(d.samples.GetSize());
        d.samples.LoadAt(y.data(), y.size(), 0);
        ASSERT_GE(y.size(), x.size());
        const size_t ls = static_cast<size_t>(c.loopStart * ch);
        const size_t len = x.size() - ls;
        size_t mismatches = 0;
        for (size_t i = 0; i < y.size(); ++i) {
            // Past the end the loop repeats (shifted or repeated loops).
            const size_t src = i < x.size() ? i : (c.looped ? ls + (i - ls) % len : x.size());
            if (src >= x.size())
                break;
            if (y[i] != (x[src] >> k))
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0u) << "shift " << k;

        // Loop points: a looped stroke's decoded loop repeats the input loop
        // (its phase may move, its length is a multiple of the loop).
        EXPECT_EQ(d.stroke.looped, c.looped);
        if (c.looped) {
            EXPECT_GE(info.loopStart, c.loopStart * ch);
            EXPECT_EQ((info.loopEnd - info.loopStart) % static_cast<int>(len), 0);
            EXPECT_GE(info.loopEnd - info.loopStart, static_cast<int>(len));
            for (int i = info.loopStart; i < info.loopEnd && i < static_cast<int>(y.size()); ++i) {
                const size_t src = ls + (static_cast<size_t>(i) - ls) % len;
                ASSERT_EQ(y[static_cast<size_t>(i)], x[src] >> k) << "loop value " << i;
            }
            EXPECT_EQ(d.layout.loopStart % static_cast<uint32_t>(params.alignWords), 0u);
            EXPECT_EQ(d.layout.loopEnd % static_cast<uint32_t>(params.alignWords), 0u);
        } else {
            EXPECT_EQ(info.loopEnd, static_cast<int>(x.size()));
            EXPECT_EQ(d.layout.loopStart, d.layout.loopEnd);
        }
        EXPECT_EQ(info.split, c.split * ch);

        // Every coded block keeps the set's limit.
        const double limit = ch == 2 ? params.minRatioStereo : params.minRatio;
        ASSERT_FALSE(d.headers.empty());
        for (size_t i = 0; i < d.headers.size(); ++i) {
            const double ratio = d.headers[i].count / (d.dataWords[i] + 1.0);
            EXPECT_GE(ratio, limit) << "block " << i;
            EXPECT_LE(d.headers[i].width, VM1::CEncode::kMaxWidth);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ParamSets, EncodeSets,
                         ::testing::Values(SampleFormat(3, 0, 2, 12), SampleFormat(4, 0, 2, 5),
                                           SampleFormat(3, 0, 1, 12), SampleFormat(4, 0, 0, 3),
                                           SampleFormat(2, 0, 1, 0)),
                         [](const auto& info) {
                             const SampleFormat& f = info.param;
                             return "type" + std::to_string(f.type) + "_set" + std::to_string(f.paramSetId);
                         });

namespace {

std::vector<int32_t> Noise(size_t n, int bits, uint32_t seed)
{
    std::vector<int32_t> v(n);
    uint32_t rng = seed;
    const int32_t half = 1 << (bits - 1);
    for (auto& x : v) {
        rng = rng * 1664525u + 1013904223u;
        x = static_cast<int32_t>(rng >> 8) % half;
        // Keep the full width in every block.
        if ((&x - v.data()) % 16 == 0)
            x = (x < 0) ? -half : half - 1;
    }
    return v;
}

int Failure(const SampleFormat& f, CSmpStream& s, bool looped, int32_t noNormalise)
{
    try {
        EncodeOne(f, s, looped, noNormalise);
    } catch (CSmpEncode::EException e) {
        return static_cast<int>(e);
    }
    return -1;
}

} // namespace

TEST(Encode, FailurePaths)
{
    const SampleFormat setA(3, 0, 2, 12);
    // Values wider than any precision reaches: the peak claims silence, so
    // shift mode 2 never shifts them down.
    {
        auto s = Stream(Noise(4096, 17, 3), 1, 14, 0, 0, 4096, 0);
        EXPECT_EQ(Failure(setA, *s, false, 0), CSmpEncode::kBandwidthTooLow);
    }
    // A 12-bit stream takes no lower precision: the fit ends with the
    // bandwidth failure instead of trying the same precision for ever.
    {
        auto s = Stream(Noise(4096, 16, 4), 1, 12, 0, 0, 4096, 0);
        EXPECT_EQ(Failure(setA, *s, false, 1), CSmpEncode::kBandwidthTooLow);
    }
    // A loop of four 13-bit blocks that alternate between order 1 (a wide
    // square wave) and order 0 (loud alternation): no block merges, splits
    // or widens within the limit, every repetition adds an even number of
    // words and the loop's first block, coded at order 0, one odd word, so
    // the loop never fills whole alignment units at any precision (the
    // peak claims silence, so lower precisions shift nothing).
    {
        std::vector<int32_t> loop;
        for (int rep = 0; rep < 2; ++rep) {
            for (int j = 0; j < 32; ++j)
                loop.push_back(j % 2 == 0 ? 1500 : 4500);
            for (int j = 0; j < 32; ++j)
                loop.push_back(j == 31 ? 1500 : (j % 2 == 0 ? 4000 : -4000));
        }
        auto s = Stream(loop, 1, 14, 0, 0, 128, 0);
        EXPECT_EQ(Failure(setA, *s, true, 0), CSmpEncode::kFailedToExpand);
    }
    // A split point shorter than the shortest segment before a middle segment.
    {
        auto s = Stream(Noise(2000, 12, 6), 1, 14, 10, 1000, 2000, 2047);
        EXPECT_EQ(Failure(setA, *s, true, 1), CSmpEncode::kInvalidLoopSettings);
    }
    // Positions that describe no stroke.
    {
        auto s = Stream(Noise(2000, 12, 7), 1, 14, 0, 1500, 1000, 2047);
        EXPECT_EQ(Failure(setA, *s, true, 1), CSmpEncode::kInvalidLoopSettings);
        auto t = Stream(Noise(2000, 12, 7), 1, 14, 0, -5, 1000, 2047);
        EXPECT_EQ(Failure(setA, *t, true, 1), CSmpEncode::kInvalidLoopSettings);
    }
    // A stroke no layer names.
    {
        SSmpData model;
        OneLayerModel(model, 4, 1);
        CProgress progress;
        VM1::CEncode enc(setA, SEncodeOptions{14, 0, 0, 2}, progress);
        enc.BuildHeadSections(model);
        SSmpStroke stroke;
        stroke.strokeId = 5;
        auto s = Stream(Noise(100, 12, 8), 1, 14, 0, 0, 100, 2047);
        EXPECT_THROW(enc.EncodeStroke(stroke, *s), CSmpEncode::EException);
    }
}

TEST(Encode, LoudLevelKeepsItsGain)
{
    // +30 dB overflows a 24-bit gain mantissa unless it is renormalised.
    const SampleFormat f(4, 0, 2, 5);
    for (float level : {-12.0f, 0.0f, 30.0f}) {
        const std::vector<int32_t> x = Noise(2048, 12, 9);
        auto s = Stream(x, 1, 14, 0, 0, 2048, Peak(x));
        SEncoded enc = EncodeOne(f, *s, false, 1, level);
        SDecodedStroke d;
        Decode(f, enc.payload, d);
        // The stored gain carries the level, the mantissa's 2^-1 and the
        // decoder's fixed 18 dB against 2^-33.
        const double expected = level + 18.0 + 20.0 * std::log10(std::ldexp(1.0, -3 - enc.shift));
        EXPECT_NEAR(d.stroke.level, expected, 0.01) << level;
    }
}

TEST(Encode, StatisticsAndTexts)
{
    const SampleFormat f(4, 0, 2, 5);
    struct CCollect : CProgress
    {
        std::vector<std::string> texts;
        void SetStatusText(const std::string& t) override { texts.push_back(t); }
    } progress;
    SSmpData model;
    OneLayerModel(model, 4, 1);
    VM1::CEncode enc(f, SEncodeOptions{14, 0, 0, 2}, progress);
    enc.BuildHeadSections(model);
    const std::vector<int32_t> x = Noise(4000, 12, 10);
    auto s = Stream(x, 1, 14, 0, 1000, 4000, Peak(x));
    SSmpStroke stroke;
    stroke.strokeId = 4;
    stroke.looped = true;
    enc.EncodeStroke(stroke, *s);
    ROroStreamMemory out;
    enc.WriteSampleFile(out);
    ASSERT_GE(progress.texts.size(), 5u);
    EXPECT_EQ(progress.texts[0], "Build VSMP Section\n");
    EXPECT_EQ(progress.texts[1], "Build Common Section\n");
    EXPECT_EQ(progress.texts[2], "Build Map Section\n");
    EXPECT_EQ(progress.texts[3], "[4] Segment 0 ==========================================\n");
    EXPECT_EQ(progress.texts.back(), "Build Stroke Section\n");
    EXPECT_EQ(progress.RawBytes(), 4000u * 14u / 8u);
    // The coded count holds the sizes of every section written.
    EXPECT_EQ(progress.CodedBytes(), out.GetLength());
    double lo = 0, hi = 0;
    progress.GetRatioRange(lo, hi);
    EXPECT_GE(lo, kParamSetB.minRatio);
}
