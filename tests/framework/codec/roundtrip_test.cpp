// Whole payloads of every format type, written from a model and synthesised
// strokes, decoded back: the model field-equal, the samples identical, the
// loop points where they were, and the head sections rewritten byte-equal.

#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "fixturegen.h"
#include "framework/codec/codecfactory.h"
#include "framework/codec/conversions.h"
#include "framework/codec/vm1decode.h"
#include "modelcompare.h"

using namespace Kolm::Codec;
using Fixture::SFixture;

namespace {

// What one decoding thread writes. Every stroke has an object of its own, so the threads need no
// lock for their results.
struct SDecoded
{
    SSmpStroke stroke;
    CSmpStreamMemory samples;
};

std::vector<int32_t> Values(CSmpStream& s)
{
    std::vector<int32_t> v(s.GetSize());
    s.LoadAt(v.data(), v.size(), 0);
    return v;
}

// Returns the sample of largest magnitude with its sign. The strict comparison lets the first of
// two equal magnitudes win, so 5 followed by -5 gives 5; an empty vector gives 0.
int32_t PeakOf(const std::vector<int32_t>& v)
{
    int32_t peak = 0;
    for (int32_t x : v)
        if (std::abs(x) > std::abs(peak))
            peak = x;
    return peak;
}

std::vector<Fixture::SStrokeSpec> Specs(const SFixture& fx)
{
    std::vector<Fixture::SStrokeSpec> specs;
    for (const auto& s : fx.strokes)
        specs.push_back(s.spec);
    return specs;
}

class RoundTrip : public ::testing::TestWithParam<SampleFormat>
{};

} // namespace

// Runs the decoder in its required order: head sections first, then the strokes, then
// FinishDecode. Afterwards the model, the samples and the rewritten payload are compared with the
// fixture.
TEST_P(RoundTrip, DecodesEveryStrokeAndSection)
{
    const SampleFormat format = GetParam();
    const SFixture fx = Fixture::MakeFixture(format);
    auto payload = Fixture::MemoryStream(fx.payload);
    ASSERT_EQ(PeekSampleFormat(*payload), format);

    auto decoder = CreateDecoder(format, fx.baseName);
    SSmpData model;
    decoder->ReadHeadSections(*payload, model);
    ASSERT_EQ(model.map.LayerCount(), fx.strokes.size());

    // Strokes decode on threads of their own, each with its own view of the
    // shared payload bytes, as the multi-threaded runner does.
    std::vector<std::unique_ptr<SDecoded>> decoded;
    std::vector<std::thread> threads;
    for (const SSmpLayer& layer : model.map.layers) {
        decoded.push_back(std::make_unique<SDecoded>());
        // The plain pointer stays valid while the vector grows, because growing moves the
        // unique_ptrs and not the objects they own.
        SDecoded* d = decoded.back().get();
        const uint32_t id = static_cast<uint32_t>(layer.strokeId);
        // The pointer and the id change with each turn of the loop and are captured by value. The
        // decoder and the payload are shared by reference and live until the joins below.
        threads.emplace_back([&, d, id] {
            ROroStreamRef view(fx.payload.data(), fx.payload.size());
            decoder->DecodeStroke(id, view, d->stroke, d->samples);
        });
    }
    for (auto& t : threads)
        t.join();
    // Needs the joins before it: for types 1 and 2 the zones depend on root keys that arrive with
    // the strokes.
    decoder->FinishDecode(*payload, model);

    SSmpData expected;
    Fixture::FillModel(expected, format, Specs(fx));
    if (format.type == 1 || format.type == 2) {
        // Zones come back from the layer registry with the strokes' root keys.
        for (size_t i = 0; i < expected.map.zones.size(); ++i)
            expected.map.zones[i].value = 0, expected.map.zones[i].flag = false;
    }
    Kolm::Codec::Test::ExpectModelEqual(model, expected, Fixture::FormatLabel(format));

    const bool v11 = (format.type == 3 && format.variant == 1) || format.type == 4;
    const int32_t gain = DbToGain24(-2.5);
    // 4194304 is 2^22 and the factor below is 2^-22, so they cancel: what is left is the gain
    // divided by 2^23, in decibels, plus 18. The integer shift is kept so that the expected level
    // is cut in the same way.
    const int64_t mantissa = (static_cast<int64_t>(4194304) * gain) >> 23;
    const double level = 20.0 * std::log10(mantissa * std::ldexp(1.0, 11 - 33)) + 18.0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        const Fixture::SFixtureStroke* want = nullptr;
        // Matched by id, so the fixture's strokes need not be in the order of the layers.
        for (const auto& s : fx.strokes)
            if (static_cast<int32_t>(s.spec.id) == model.map.layers[i].strokeId)
                want = &s;
        ASSERT_NE(want, nullptr);
        SCOPED_TRACE(Fixture::FormatLabel(format) + " stroke " + std::to_string(want->spec.id));
        const SSmpStroke& st = decoded[i]->stroke;
        EXPECT_EQ(st.strokeId, static_cast<int32_t>(want->spec.id));
        EXPECT_EQ(st.strokeByte, 3);
        EXPECT_EQ(st.rootKey, want->spec.rootKey);
        EXPECT_EQ(st.looped, want->spec.looped);
        EXPECT_TRUE(st.hasRelease);
        EXPECT_NEAR(st.level, level, 1e-4);
        if (format.type >= 3)
            EXPECT_EQ(st.releaseTime, 0.75f);
        else
            EXPECT_NEAR(st.releaseTime, CoefToReleaseTime(ReleaseTimeToCoef(0.75, kReleaseRate), kReleaseRate), 1e-6);
        EXPECT_EQ(st.extraValue, v11 ? 0xA1B2C3D4u : 0u);
        EXPECT_EQ(st.extraByte, v11 ? 0x5A : 0);

        const std::vector<int32_t> values = Values(decoded[i]->samples);
        EXPECT_EQ(values, want->samples);
        const SSmpStreamInfo& info = decoded[i]->samples.GetInfo();
        EXPECT_EQ(info.rate, 44100);
        EXPECT_EQ(info.channels, want->spec.channels);
        EXPECT_EQ(info.bits, 14);
        EXPECT_EQ(info.peak, 8000);
        EXPECT_EQ(info.peakSample, PeakOf(want->samples));
        EXPECT_EQ(info.split, want->split);
        EXPECT_EQ(info.loopStart, want->loopStart);
        EXPECT_EQ(info.loopEnd, want->loopEnd);
    }

    // The decoded model writes the same sections again.
    std::vector<Fixture::SFixtureStroke> strokes = fx.strokes;
    // Writing from the decoded model catches what the field comparison cannot, such as a field
    // that is missing from it.
    EXPECT_EQ(Fixture::WritePayload(format, model, strokes), fx.payload);
}

// The label becomes part of the test's name, so it has to be unique per format and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllFormats, RoundTrip, ::testing::ValuesIn(Fixture::AllFormats()),
                         [](const auto& info) { return Fixture::FormatLabel(info.param); });
