// The block decoder's shortcuts against the plain rules they replace: the
// word count of an interleaved stereo block against the packer's value by
// value walk for every header word, whole blocks against a decoder that
// follows the rules literally, and word reads of the payload stream across
// its window.

#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "fixturegen.h"
#include "framework/codec/blockcoding.h"

using namespace Kolm::Codec;
using namespace Kolm::Codec::VM1;

namespace {

// The packer's emission rule for an interleaved stereo block, one value at a
// time: the number of words it emits.
uint32_t WalkedWords(int width, int count, int wordBits)
{
    int freeBits[2] = {wordBits, wordBits};
    int taken[2] = {0, 0};
    const int owned[2] = {(count + 1) / 2, count / 2};
    int cur = 0;
    uint32_t words = 0;
    for (int j = 0; j < count; ++j) {
        if (taken[cur] >= owned[cur])
            cur ^= 1;
        ++taken[cur];
        freeBits[cur] -= width;
        if (freeBits[cur] <= 0) {
            ++words;
            freeBits[cur] += wordBits;
            cur ^= 1;
        }
    }
    for (int c = 0; c < 2; ++c)
        words += freeBits[c] < wordBits ? 1u : 0u;
    return words;
}

// A residual that fits `width` bits as a two's complement number.
int32_t RandomResidual(std::mt19937& rng, int width)
{
    const int32_t half = int32_t{1} << (width - 1);
    return std::uniform_int_distribution<int32_t>(-half, half - 1)(rng);
}

// Reconstruction exactly as the rules state it: every channel's 32-entry
// ring, all seven taps of the row, the peak as the first sample of the
// largest magnitude.
struct SReference
{
    explicit SReference(int channelCount) : channels(channelCount) {}
    int channels;
    int ring[2] = {0, 0};
    int32_t history[2][kHistory] = {};
    int32_t peak = 0;
    std::vector<int32_t> samples;

    void Block(int order, const std::vector<int32_t>& residuals)
    {
        const int32_t* row = FixedPredictorTable[order];
        for (size_t j = 0; j < residuals.size(); ++j) {
            const int c = static_cast<int>(j) % channels;
            uint32_t prediction = 0;
            for (int i = 1; i <= 7; ++i)
                prediction +=
                    static_cast<uint32_t>(row[i]) * static_cast<uint32_t>(history[c][(ring[c] - i) & (kHistory - 1)]);
            const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(residuals[j]) + prediction);
            history[c][ring[c]] = s;
            ring[c] = (ring[c] + 1) & (kHistory - 1);
            if (std::llabs(int64_t{s}) > std::llabs(int64_t{peak}))
                peak = s;
            samples.push_back(s);
        }
    }
};

std::vector<int32_t> Values(const CSmpStream& s)
{
    std::vector<int32_t> v(s.GetSize());
    s.LoadAt(v.data(), v.size(), 0);
    return v;
}

class InterleavedWords : public ::testing::TestWithParam<int>
{};

} // namespace

// Every count a header word can carry, at every width of the parameter:
// the closed form equals the walk, and the width's blocks unpack to what
// was packed (which checks the order of the channels' words as well).
TEST_P(InterleavedWords, ClosedFormEqualsTheWalkForEveryCount)
{
    const int width = GetParam();
    const CodecParamSet& params = kParamSetB;
    ASSERT_EQ(params.interleave, 1);
    for (int count = 0; count <= kMaxBlockCount; ++count) {
        const uint32_t walked = WalkedWords(width, count, params.wordBits);
        ASSERT_EQ(BlockDataWords(width, count, 2, params), walked) << "count " << count;
    }

    std::mt19937 rng(static_cast<uint32_t>(width));
    std::vector<int> counts;
    for (int count = 0; count <= 300; ++count)
        counts.push_back(count);
    for (int i = 0; i < 20; ++i)
        counts.push_back(std::uniform_int_distribution<int>(301, kMaxBlockCount)(rng));
    counts.push_back(kMaxBlockCount);
    for (int count : counts) {
        std::vector<int32_t> residuals(static_cast<size_t>(count));
        for (int32_t& r : residuals)
            r = RandomResidual(rng, width);
        SBlockHeader h;
        h.width = width;
        h.count = count;
        ROroStreamMemory s;
        WriteBlockHeader(h, params, s);
        const uint32_t packed = PackStrokeValues(s, width, residuals.data(), count, 2, params);
        ASSERT_EQ(packed, BlockDataWords(width, count, 2, params));
        s.Seek(0);
        SStrokeDecodeState state;
        state.Begin(2);
        CSmpStreamMemory out(16);
        UnpackBlock(state, s, ReadBlockHeader(params, s), out, params);
        ASSERT_EQ(Values(out), residuals) << "count " << count;
        EXPECT_EQ(s.Tell(), s.GetLength());
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, InterleavedWords, ::testing::Range(1, 17));

// Runs of blocks of every order and width, mono and stereo, in every
// parameter set: the same samples and peak as the literal reconstruction,
// with history carried over blocks of odd counts and arithmetic that wraps.
TEST(BlockDecoding, SameValuesAsTheLiteralRulesInEverySet)
{
    const CodecParamSet* sets[] = {&kParamSetA, &kParamSetB, &kParamSetC, &kParamSetD};
    std::mt19937 rng(20240617);
    for (const CodecParamSet* params : sets) {
        for (int channels = 1; channels <= 2; ++channels) {
            SCOPED_TRACE(testing::Message()
                         << "set " << params->id << " interleave " << params->interleave << " channels " << channels);
            SReference reference(channels);
            ROroStreamMemory s;
            int blocks = 0;
            for (int order = 0; order < kPredictorOrders; ++order) {
                for (int width = 1; width <= 16; ++width) {
                    const int counts[] = {std::uniform_int_distribution<int>(0, 700)(rng), 1, 0, 37, 64};
                    for (int count : counts) {
                        std::vector<int32_t> residuals(static_cast<size_t>(count));
                        for (int32_t& r : residuals)
                            r = RandomResidual(rng, width);
                        SBlockHeader h;
                        h.width = width;
                        h.order = order;
                        h.count = count;
                        WriteBlockHeader(h, *params, s);
                        PackStrokeValues(s, width, residuals.data(), count, channels, *params);
                        reference.Block(order, residuals);
                        ++blocks;
                    }
                }
            }
            s.Seek(0);
            SStrokeDecodeState state;
            state.Begin(channels);
            CSmpStreamMemory out(16);
            for (int b = 0; b < blocks; ++b)
                UnpackBlock(state, s, ReadBlockHeader(*params, s), out, *params);
            EXPECT_EQ(s.Tell(), s.GetLength());
            EXPECT_EQ(Values(out), reference.samples);
            EXPECT_EQ(state.peakSample, reference.peak);
        }
    }
}

// Reads of every size around the window's end and past the payload's end
// give the payload's bytes, then zeros, and move the position on alike.
TEST(PayloadStream, WordAndBlockReadsAcrossTheWindow)
{
    std::vector<uint8_t> bytes(3 * ROroStream::kWindowSize + 123);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    auto at = [&](uint64_t i) { return i < bytes.size() ? uint32_t{bytes[i]} : 0u; };
    struct SRead
    {
        uint64_t from;
        size_t length; // 2, 3, 4: a word; otherwise GetBytes
    };
    const uint64_t w = ROroStream::kWindowSize;
    const SRead reads[] = {
        {0, 4},
        {w - 1, 2},
        {w - 2, 4},
        {w - 3, 3},
        {w - 4, 4},
        {w - 1, 4},
        {5, w},
        {7, 2 * w + 1},
        {w - 1, 10},
        {w, 5000},
        {bytes.size() - 2, 4},
        {bytes.size() - 1, 3},
        {bytes.size(), 4},
        {bytes.size() - 5, 20},
        {bytes.size() - 100, w + 300},
        {2 * w + 3, 1},
    };
    for (const SRead& r : reads) {
        SCOPED_TRACE(testing::Message() << "from " << r.from << " length " << r.length);
        for (int viaRef = 0; viaRef < 2; ++viaRef) {
            ROroStreamRef ref(bytes.data(), bytes.size());
            auto memory = Fixture::MemoryStream(bytes);
            ROroStream& s = viaRef ? static_cast<ROroStream&>(ref) : *memory;
            // A read from inside the window first, so that both the window
            // and the direct paths are taken.
            s.Seek(r.from > 0 ? r.from - 1 : 0);
            if (r.from > 0) {
                EXPECT_EQ(s.GetU8(), at(r.from - 1));
            }
            uint32_t expected = 0;
            switch (r.length) {
            case 2: EXPECT_EQ(s.GetU16(), at(r.from) << 8 | at(r.from + 1)); break;
            case 3: EXPECT_EQ(s.GetU24(), at(r.from) << 16 | at(r.from + 1) << 8 | at(r.from + 2)); break;
            case 4:
                for (uint64_t i = 0; i < 4; ++i)
                    expected = expected << 8 | at(r.from + i);
                EXPECT_EQ(s.GetU32(), expected);
                break;
            default: {
                std::vector<uint8_t> got(r.length, 0xEE);
                s.GetBytes(got.data(), got.size());
                for (size_t i = 0; i < got.size(); ++i)
                    ASSERT_EQ(got[i], at(r.from + i)) << "byte " << i;
            }
            }
            EXPECT_EQ(s.Tell(), r.from + r.length);
            EXPECT_EQ(s.GetU8(), at(r.from + r.length));
        }
    }
}
