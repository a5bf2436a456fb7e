// The block decoder's shortcuts against the plain rules they replace: the
// word count of an interleaved stereo block against the packer's value by
// value walk for every header word, whole blocks against a decoder that
// follows the rules literally, word reads of the payload stream across its
// window, and what a memory stream shows where writes skipped bytes.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// The packer's rules followed value by value: one accumulator per channel
// for interleaved stereo (channel 0 owning the odd value), the turn passing
// on after every emitted word and when a channel's share is used up, partly
// filled words emitted at the end, channel 0 first.
std::vector<uint8_t> LiteralPack(int width, const std::vector<int32_t>& residuals, int channels,
                                 const CodecParamSet& params)
{
    const int count = static_cast<int>(residuals.size());
    const int wordBits = params.wordBits;
    const int bytes = wordBits > 24 ? 4 : (wordBits > 16 ? 3 : 2);
    const bool interleaved = params.interleave == 1 && channels > 1;
    const uint32_t mask = (uint32_t{1} << width) - 1u;
    std::vector<uint8_t> out;
    auto emit = [&](uint32_t word) {
        for (int b = bytes - 1; b >= 0; --b)
            out.push_back(static_cast<uint8_t>(word >> (8 * b)));
    };
    uint32_t word[2] = {0, 0};
    int freeBits[2] = {wordBits, wordBits};
    int taken[2] = {0, 0};
    const int owned[2] = {interleaved ? (count + 1) / 2 : count, interleaved ? count / 2 : 0};
    int cur = 0;
    for (int j = 0; j < count; ++j) {
        if (interleaved && taken[cur] >= owned[cur])
            cur ^= 1;
        const int index = interleaved ? taken[cur] * 2 + cur : j;
        ++taken[cur];
        const uint32_t v = static_cast<uint32_t>(residuals[static_cast<size_t>(index)]) & mask;
        if (width <= freeBits[cur]) {
            freeBits[cur] -= width;
            word[cur] |= v << freeBits[cur];
            if (freeBits[cur] > 0)
                continue;
            emit(word[cur]);
            word[cur] = 0;
            freeBits[cur] = wordBits;
        } else {
            const int rest = width - freeBits[cur];
            emit(word[cur] | (v >> rest));
            freeBits[cur] = wordBits - rest;
            word[cur] = (v & ((uint32_t{1} << rest) - 1u)) << freeBits[cur];
        }
        if (interleaved)
            cur ^= 1;
    }
    for (int c = 0; c < (interleaved ? 2 : 1); ++c)
        if (freeBits[c] < wordBits)
            emit(word[c]);
    return out;
}

// A stream whose bytes are not in memory for it: read through the window.
class CWindowOnly final : public ROroStream
{
public:
    explicit CWindowOnly(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

protected:
    uint64_t StoreLength() override { return m_bytes.size(); }
    void WriteAt(const uint8_t*, size_t, uint64_t) override {}
    size_t ReadAt(uint64_t offset, size_t n, uint8_t* dst) override
    {
        if (offset >= m_bytes.size())
            return 0;
        const size_t k = std::min<size_t>(n, static_cast<size_t>(m_bytes.size() - offset));
        std::copy_n(m_bytes.begin() + static_cast<ptrdiff_t>(offset), k, dst);
        return k;
    }

private:
    const std::vector<uint8_t>& m_bytes;
};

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

// Every set, mono and stereo, every width, counts around whole groups and
// odd ones: the packer writes the bytes of the value-by-value rules.
TEST(BlockPacking, SameBytesAsTheLiteralRulesInEverySet)
{
    const CodecParamSet* sets[] = {&kParamSetA, &kParamSetB, &kParamSetC, &kParamSetD};
    const int counts[] = {0, 1, 2, 3, 31, 32, 33, 63, 64, 65, 66, 100, 701, 2048, kMaxBlockCount - 1, kMaxBlockCount};
    std::mt19937 rng(7);
    for (const CodecParamSet* params : sets) {
        for (int channels = 1; channels <= 2; ++channels) {
            for (int width = 1; width <= 16; ++width) {
                for (int count : counts) {
                    SCOPED_TRACE(testing::Message()
                                 << "set " << params->id << " interleave " << params->interleave << " channels "
                                 << channels << " width " << width << " count " << count);
                    std::vector<int32_t> residuals(static_cast<size_t>(count));
                    for (int32_t& r : residuals)
                        r = RandomResidual(rng, width);
                    ROroStreamMemory s;
                    const uint32_t words = PackStrokeValues(s, width, residuals.data(), count, channels, *params);
                    const std::vector<uint8_t> want = LiteralPack(width, residuals, channels, *params);
                    ASSERT_EQ(s.CopyData(), want);
                    EXPECT_EQ(words * static_cast<uint32_t>(params->bytesPerWord), want.size());
                }
            }
        }
    }
}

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
// give the payload's bytes, then zeros, and move the position on alike, in
// place or through the window.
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
        for (int via = 0; via < 3; ++via) {
            ROroStreamRef ref(bytes.data(), bytes.size());
            auto memory = Fixture::MemoryStream(bytes);
            CWindowOnly windowed(bytes);
            ROroStream& s = via == 0 ? static_cast<ROroStream&>(*memory)
                : via == 1           ? static_cast<ROroStream&>(ref)
                                     : static_cast<ROroStream&>(windowed);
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

// A memory stream read in place and then written at the position the reads
// reached, and read again: every byte where it was written.
TEST(PayloadStream, WritesAfterInPlaceReadsLandWhereTheReadsStopped)
{
    ROroStreamMemory s;
    for (uint32_t i = 0; i < 3 * ROroStream::kWindowSize; ++i)
        s.PutU8(i & 0xFF);
    s.Seek(10);
    EXPECT_EQ(s.GetU16(), (10u << 8) | 11u);
    s.PutU32(0xA1B2C3D4); // at 12
    s.Seek(ROroStream::kWindowSize + 5);
    EXPECT_EQ(s.GetU8(), (ROroStream::kWindowSize + 5) & 0xFF);
    s.PutZeros(ROroStream::kWindowSize + 3); // across a window's end
    s.PutU8(0x77);
    const std::vector<uint8_t> back = s.CopyData();
    ASSERT_EQ(back.size(), 3 * ROroStream::kWindowSize);
    for (size_t i = 0; i < back.size(); ++i) {
        uint8_t want = static_cast<uint8_t>(i & 0xFF);
        if (i >= 12 && i < 16)
            want = static_cast<uint8_t>(0xA1B2C3D4u >> (8 * (15 - i)));
        else if (i >= ROroStream::kWindowSize + 6 && i < 2 * ROroStream::kWindowSize + 9)
            want = 0;
        else if (i == 2 * ROroStream::kWindowSize + 9)
            want = 0x77;
        ASSERT_EQ(back[i], want) << "byte " << i;
    }
    s.Seek(12);
    EXPECT_EQ(s.GetU32(), 0xA1B2C3D4u);
}

namespace {

// Leaves freed memory full of 0xEE for the next allocation of that size to
// be handed, as a long-running program's heap would be.
void DirtyFreedMemory(size_t bytes)
{
    std::unique_ptr<uint8_t[]> junk(new uint8_t[bytes]);
    std::memset(junk.get(), 0xEE, bytes);
    asm volatile("" : : "r"(junk.get()) : "memory");
}

} // namespace

// A memory stream's room is not cleared when it is taken: bytes that a write
// past the end skips must still read as zeros, and InPlace must offer no
// byte beyond the payload that is not zero. From a written or an adopted
// payload, inside the first room, growing on the heap and into a mapped
// block.
TEST(PayloadStream, BytesSkippedByAWriteReadAsZeros)
{
    const size_t room = ROroStreamMemory::kInitialCapacity;
    struct SCase
    {
        const char* label;
        size_t payload; // bytes before the gap
        uint64_t writeAt;
    };
    const SCase cases[] = {
        {"from an empty stream", 0, 40},
        {"inside the first room", 3, 100},
        {"up to the room's end", 3, room - 1},
        {"growing the room", room / 2, 3 * room + 7},
        {"past a mapped block", size_t{3} << 20, (size_t{3} << 20) + 5000},
    };
    for (const SCase& c : cases) {
        for (const bool adopted : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.label << (adopted ? ", adopted" : ", written"));
            std::vector<uint8_t> payload(c.payload);
            for (size_t i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<uint8_t>(i * 13 + 1);
            DirtyFreedMemory(room);
            ROroStreamMemory s;
            if (adopted)
                s.Adopt(std::vector<uint8_t>(payload));
            else
                s.PutBytes(payload.data(), payload.size());
            s.Seek(c.writeAt);
            s.PutU8(0x5A);

            std::vector<uint8_t> want = payload;
            want.resize(c.writeAt, 0);
            want.push_back(0x5A);
            EXPECT_EQ(s.GetLength(), want.size());
            const std::vector<uint8_t> back = s.CopyData();
            ASSERT_EQ(back.size(), want.size());
            const auto diff = std::mismatch(back.begin(), back.end(), want.begin());
            EXPECT_TRUE(diff.first == back.end()) << "first wrong byte at " << (diff.first - back.begin());

            uint64_t length = 0;
            size_t slack = 0;
            const uint8_t* bytes = s.InPlace(length, slack);
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(length, want.size());
            EXPECT_EQ(std::count(bytes + length, bytes + length + slack, 0), static_cast<ptrdiff_t>(slack));
        }
    }
}
