// Block header words, residual packing (each word size and interleaved
// stereo) against hand-computed bytes, the predictors, and a hand-built
// stroke decoded to its samples and loop points.

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "fixturegen.h"
#include "framework/codec/blockcoding.h"
#include "framework/codec/sectioncommon.h"
#include "framework/codec/sectionmap.h"
#include "framework/codec/sectionvsmp.h"
#include "framework/codec/smpdecode.h"
#include "framework/codec/vm1decode.h"

using namespace Kolm::Codec;
using namespace Kolm::Codec::VM1;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Written(const std::function<void(ROroStream&)>& write)
{
    ROroStreamMemory s;
    write(s);
    return s.CopyData();
}

std::vector<int32_t> Values(const CSmpStream& s)
{
    std::vector<int32_t> v(s.GetSize());
    s.LoadAt(v.data(), v.size(), 0);
    return v;
}

// Decodes a sequence of (header, residuals) blocks through one state.
std::vector<int32_t> DecodeBlocks(const CodecParamSet& params, int channels,
                                  const std::vector<std::pair<SBlockHeader, std::vector<int32_t>>>& blocks)
{
    ROroStreamMemory s;
    for (const auto& b : blocks) {
        WriteBlockHeader(b.first, params, s);
        PackStrokeValues(s, b.first.width, b.second.data(), b.first.count, channels, params);
    }
    s.Seek(0);
    // One state serves all the blocks: it carries each channel's earlier samples along, which the
    // prediction in a later block needs.
    SStrokeDecodeState state;
    state.Begin(channels);
    CSmpStreamMemory out;
    for (size_t i = 0; i < blocks.size(); ++i)
        UnpackBlock(state, s, ReadBlockHeader(params, s), out, params);
    return Values(out);
}

SBlockHeader Hdr(int sync, int loopStart, int width, int order, int count)
{
    SBlockHeader h;
    h.sync = sync;
    h.loopStart = loopStart;
    h.width = width;
    h.order = order;
    h.count = count;
    return h;
}

} // namespace

TEST(BlockHeader, WordsAgainstHandBytes)
{
    struct Row
    {
        SBlockHeader h;
        const CodecParamSet* set;
        Bytes bytes;
    };
    // The low 24 bits hold, from the top: sync (1 bit), width - 1 (4), loop start (1), order (4)
    // and count (14). In the second row width 13 is stored as 1100, loop start as 1 and order 2 as
    // 0010, which with count 64 makes 0x648040. Set C writes just these three bytes; the rows of
    // sets A and B have a zero byte in front.
    const Row rows[] = {
        {Hdr(1, 0, 1, 0, 64), &kParamSetA, {0x00, 0x80, 0x00, 0x40}},
        {Hdr(0, 1, 13, 2, 64), &kParamSetB, {0x00, 0x64, 0x80, 0x40}},
        {Hdr(1, 1, 16, 7, 16383), &kParamSetC, {0xFD, 0xFF, 0xFF}},
        {Hdr(1, 1, 16, 15, 16383), &kParamSetC, {0xFF, 0xFF, 0xFF}},
        {Hdr(0, 0, 5, 3, 100), &kParamSetC, {0x20, 0xC0, 0x64}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Written([&](ROroStream& s) { WriteBlockHeader(r.h, *r.set, s); }), r.bytes);
        auto s = Fixture::MemoryStream(r.bytes);
        const SBlockHeader back = ReadBlockHeader(*r.set, *s);
        EXPECT_EQ(back.sync, r.h.sync);
        EXPECT_EQ(back.loopStart, r.h.loopStart);
        EXPECT_EQ(back.width, r.h.width);
        EXPECT_EQ(back.order, r.h.order);
        EXPECT_EQ(back.count, r.h.count);
    }
    // The top byte of a 32-bit header is ignored.
    auto s = Fixture::MemoryStream({0xAB, 0x64, 0x80, 0x40});
    const SBlockHeader h = ReadBlockHeader(kParamSetA, *s);
    EXPECT_EQ(h.width, 13);
    EXPECT_EQ(h.order, 2);
    EXPECT_EQ(h.count, 64);
    EXPECT_EQ(h.loopStart, 1);
    EXPECT_EQ(h.sync, 0);

    // An end marker is known by sync with width 1 and order 0, even with a count of 999; each of
    // the next three lines breaks one of those conditions.
    EXPECT_TRUE(IsEndMarker(Hdr(1, 0, 1, 0, 999)));
    EXPECT_FALSE(IsEndMarker(Hdr(0, 0, 1, 0, 64)));
    EXPECT_FALSE(IsEndMarker(Hdr(1, 0, 2, 0, 64)));
    EXPECT_FALSE(IsEndMarker(Hdr(1, 0, 1, 1, 64)));
}

TEST(BlockPacking, ResidualsAgainstHandBytes)
{
    struct Row
    {
        const char* label;
        const CodecParamSet* set;
        int width;
        std::vector<int32_t> values;
        Bytes bytes;
    };
    // Values go in from the top bit down, and the last word is filled up with zeros. At width 2,
    // the values -1, 1, 0 and -2 are 11, 01, 00 and 10, so the first byte is 0xD2. At width 14 two
    // values take 28 bits, so the top 4 bits of 0x1234 end the first word and its other 10 open
    // the second. Five values of 5 bits need 25 bits, one more than a 24-bit word has, hence six
    // bytes.
    const Row rows[] = {
        {"width 2, -1 is 11", &kParamSetA, 2, {-1, 1, 0, -2}, {0xD2, 0x00, 0x00, 0x00}},
        {"width 14 straddles",
         &kParamSetA,
         14,
         {1, -1, 0x1234, -8192},
         {0x00, 0x07, 0xFF, 0xF4, 0x8D, 0x20, 0x00, 0x00}},
        {"24-bit words", &kParamSetC, 5, {15, -16, 3, -1, 7}, {0x7C, 0x07, 0xF3, 0x80, 0x00, 0x00}},
        {"width 16 fills words", &kParamSetD, 16, {-32768, 32767}, {0x80, 0x00, 0x7F, 0xFF}},
        {"values cut to width", &kParamSetA, 4, {0x12, 0x7F}, {0x2F, 0x00, 0x00, 0x00}},
    };
    for (const Row& r : rows) {
        uint32_t words = 0;
        const Bytes got = Written([&](ROroStream& s) {
            words = PackStrokeValues(s, r.width, r.values.data(), static_cast<int>(r.values.size()), 1, *r.set);
        });
        EXPECT_EQ(got, r.bytes) << r.label;
        EXPECT_EQ(words * static_cast<uint32_t>(r.set->bytesPerWord), r.bytes.size()) << r.label;
        EXPECT_EQ(BlockDataWords(r.width, static_cast<int>(r.values.size()), 1, *r.set), words) << r.label;
    }
    // Unpacking gives the signed values back (within the width).
    const std::vector<int32_t> straddle = {1, -1, 0x1234, -8192};
    EXPECT_EQ(DecodeBlocks(kParamSetA, 1, {{Hdr(1, 0, 14, 0, 4), straddle}}), straddle);
    EXPECT_EQ(DecodeBlocks(kParamSetC, 1, {{Hdr(1, 0, 5, 0, 5), {15, -16, 3, -1, 7}}}),
              (std::vector<int32_t>{15, -16, 3, -1, 7}));
    EXPECT_EQ(DecodeBlocks(kParamSetA, 1, {{Hdr(1, 0, 2, 0, 1), {-1}}}), std::vector<int32_t>{-1});
}

TEST(BlockPacking, InterleavedStereoWordOrder)
{
    // 32 frames: left k, right -k-1, at width 13: 13 words per channel.
    std::vector<int32_t> v;
    // -k - 1 is k with every bit inverted, so each right word must be the inverse of the left word
    // before it: 0x00000040 and 0xFFFFFFBF, then 0x04003002 and 0xFBFFCFFD.
    for (int k = 0; k < 32; ++k) {
        v.push_back(k);
        v.push_back(-k - 1);
    }
    uint32_t words = 0;
    const Bytes b = Written([&](ROroStream& s) { words = PackStrokeValues(s, 13, v.data(), 64, 2, kParamSetB); });
    ASSERT_EQ(words, 26u);
    ASSERT_EQ(b.size(), 104u);
    // Words alternate left, right: left 0 and 1 and the top of 2; right -1,
    // -2 and the top of -3; then left's second word: the rest of 2, 3 and
    // the top 12 bits of 4; then right's second word.
    const Bytes head(b.begin(), b.begin() + 16);
    EXPECT_EQ(head,
              (Bytes{0x00, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0xBF, 0x04, 0x00, 0x30, 0x02, 0xFB, 0xFF, 0xCF, 0xFD}));
    // Set A packs the same block in sample order: same size, other bytes.
    const Bytes plain = Written([&](ROroStream& s) { PackStrokeValues(s, 13, v.data(), 64, 2, kParamSetA); });
    EXPECT_EQ(plain.size(), 104u);
    EXPECT_NE(plain, b);
    // Both decode to the samples in sample order.
    EXPECT_EQ(DecodeBlocks(kParamSetB, 2, {{Hdr(1, 0, 13, 0, 64), v}}), v);
    EXPECT_EQ(DecodeBlocks(kParamSetA, 2, {{Hdr(1, 0, 13, 0, 64), v}}), v);
    // A sync block with extra frames can take one word more interleaved.
    std::vector<int32_t> odd(76);
    for (size_t i = 0; i < odd.size(); ++i)
        odd[i] = static_cast<int32_t>(i % 2 == 0 ? i : -static_cast<int32_t>(i)) % 60;
    // In sample order 76 values of 7 bits are 532 bits, which fit 17 words. Interleaved, each
    // channel has 38 values or 266 bits and needs 9 words of its own, 18 together.
    EXPECT_EQ(BlockDataWords(7, 76, 2, kParamSetA), 17u);
    EXPECT_EQ(BlockDataWords(7, 76, 2, kParamSetB), 18u);
    const Bytes longer = Written([&](ROroStream& s) { PackStrokeValues(s, 7, odd.data(), 76, 2, kParamSetB); });
    EXPECT_EQ(longer.size(), 18u * 4u);
    EXPECT_EQ(DecodeBlocks(kParamSetB, 2, {{Hdr(1, 0, 7, 0, 76), odd}}), odd);
}

TEST(Predictors, TableAndReconstruction)
{
    // The row of order n holds the weights of the last n samples, nearest first, from index 1:
    // binomial coefficients with alternating signs. Index 0 and the entries past n are 0.
    const int32_t row7[8] = {0, 7, -21, 35, -35, 21, -7, 1};
    const int32_t row4[8] = {0, 4, -6, 4, -1, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(FixedPredictorTable[7][i], row7[i]);
        EXPECT_EQ(FixedPredictorTable[4][i], row4[i]);
        EXPECT_EQ(FixedPredictorTable[0][i], 0);
    }
    struct Row
    {
        const char* label;
        int channels;
        std::vector<std::pair<SBlockHeader, std::vector<int32_t>>> blocks;
        std::vector<int32_t> samples;
    };
    const std::vector<int32_t> ramp = {1, 2, 3, 4, 5, 6, 7};
    // In the third row order 2 predicts 2 * 20 - 10 = 30, and residual 0 leaves it; the next
    // prediction is 2 * 30 - 20 = 40, and residual 1 makes it 41. In the order 7 row the seven
    // ramp samples predict 8 and then 9, and the residual 1 turns the 9 into 10.
    const Row rows[] = {
        {"order 0 is the residual", 1, {{Hdr(1, 0, 4, 0, 3), {3, -4, 7}}}, {3, -4, 7}},
        {"order 1 is a running sum", 1, {{Hdr(1, 0, 4, 1, 4), {5, 1, 1, -2}}}, {5, 6, 7, 5}},
        {"history crosses blocks", 1, {{Hdr(1, 0, 6, 0, 2), {10, 20}}, {Hdr(0, 0, 2, 2, 2), {0, 1}}}, {10, 20, 30, 41}},
        {"order 5 continues the ramp",
         1,
         {{Hdr(1, 0, 4, 0, 7), ramp}, {Hdr(0, 0, 2, 5, 1), {0}}},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"order 7 continues the ramp",
         1,
         {{Hdr(1, 0, 4, 0, 7), ramp}, {Hdr(0, 0, 2, 7, 2), {0, 1}}},
         {1, 2, 3, 4, 5, 6, 7, 8, 10}},
        {"stereo keeps a history per channel", 2, {{Hdr(1, 0, 8, 1, 4), {1, 100, 1, 100}}}, {1, 100, 2, 200}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DecodeBlocks(kParamSetA, r.channels, r.blocks), r.samples) << r.label;
}

TEST(BlockUnpacking, LargestBlockAndRefusals)
{
    // 16383 is the largest number the header's 14-bit count can carry. The values run through the
    // 16-bit range and wrap round several times.
    std::vector<int32_t> big(16383);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<int32_t>(i * 37 % 65536) - 32768;
    EXPECT_EQ(DecodeBlocks(kParamSetD, 1, {{Hdr(1, 0, 16, 0, 16383), big}}), big);

    // Orders beyond the table, channel counts other than 1 or 2, and data
    // past the payload end are refused with the decoder's failure code.
    ROroStreamMemory s;
    const int32_t r[4] = {1, 2, 3, 4};
    PackStrokeValues(s, 4, r, 4, 1, kParamSetA);
    s.Seek(0);
    SStrokeDecodeState state;
    state.Begin(1);
    CSmpStreamMemory out;
    EXPECT_EQ(s.GetLength(), 4u);
    // 8 is one past the last row of the table, 15 the largest order the header's four bits can
    // hold.
    for (int order : {8, 15}) {
        s.Seek(0);
        try {
            UnpackBlock(state, s, Hdr(0, 0, 4, order, 4), out, kParamSetA);
            ADD_FAILURE() << "order " << order << " accepted";
        } catch (CSmpDecode::EException e) {
            EXPECT_EQ(e, CSmpDecode::kDecodeFailed);
        }
    }
    s.Seek(0);
    // Nine values of 4 bits are 36 bits and need a second word, but the stream holds one.
    EXPECT_THROW(UnpackBlock(state, s, Hdr(0, 0, 4, 0, 9), out, kParamSetA), CSmpDecode::EException);
    state.channels = 3;
    s.Seek(0);
    EXPECT_THROW(UnpackBlock(state, s, Hdr(0, 0, 4, 0, 4), out, kParamSetA), CSmpDecode::EException);
    // The refused blocks all had the same output stream, so a length of 0 shows that none of them
    // left part of its samples there.
    EXPECT_EQ(out.GetSize(), 0u);
}

namespace {

// A type 4 payload (set 0, so no alignment) with one mono stroke whose
// section is written byte by byte.
struct SHandStroke
{
    Bytes payload;
    // Where the blocks begin in the payload, in 32-bit words and not bytes.
    uint32_t dataStart = 0;
};

// The section writers make the head, and the stroke section follows by hand. The three word
// arguments count from the first block, not from the start of the payload; the channel count is
// written as given, so that tests can pass values the decoder must refuse.
SHandStroke HandStroke(const Bytes& blocks, uint32_t splitWord, uint32_t loopStartWord, uint32_t loopEndWord,
                       int channels = 1)
{
    const SampleFormat f(4, 0, 0, 3);
    const CodecParamSet& params = GetCodecParamSet(f);
    SSmpData model;
    SSmpZone z(60);
    z.topKey = 127;
    model.map.AddZone(z);
    SSmpLayer layer;
    layer.strokeId = 1;
    model.map.AddLayer(layer);
    ROroStreamMemory s;
    CSectionVSMP(model).Write(f, params, s);
    CSectionCommon(model).Write(f, params, s);
    CSectionMap(model).Write(f, params, s);
    const uint32_t start = static_cast<uint32_t>(s.Tell());
    // 12 bytes for the three words put next and 96 for the stroke's fixed part come before the
    // blocks; stored positions are in words, hence the division by 4.
    const uint32_t data = (start + 12 + 96) / 4;
    s.PutU32(0x73746B);
    s.PutU32(11);
    s.PutU32(static_cast<uint32_t>(96 + blocks.size()));
    s.PutU32(1);     // stroke id
    s.PutU8(0);      // stroke byte
    s.PutU8(60);     // root key
    s.PutU16(22050); // rate
    s.PutU8(static_cast<uint32_t>(channels));
    s.PutU24(0x100000); // gain mantissa
    s.PutU8(12);        // gain exponent
    s.PutU24(0xFFFF00); // peak -256
    s.PutU16(0);
    s.PutU32(data);
    s.PutU24(0x800000);
    s.PutU16(0);
    s.PutU32(data + splitWord);
    s.PutU24(0x800000);
    s.PutU16(0);
    s.PutU32(data + loopStartWord);
    s.PutU24(0x800000); // no release
    s.PutU16(0);
    s.PutU32(data + loopEndWord);
    s.PutU16(0);
    // The fields from the stroke id on come to 51 bytes; a field added or resized above must
    // change this number, or the blocks no longer start at data.
    s.PutZeros(96 - 51);
    s.PutBytes(blocks.data(), blocks.size());
    return {s.CopyData(), data};
}

struct SStrokeResult
{
    SSmpStroke stroke;
    CSmpStreamMemory out;
};

// Reads the head sections first, then the stroke with the id HandStroke wrote, then finishes. An
// exception from one of these steps passes through to the caller.
void Decode(const Bytes& payload, SStrokeResult& r)
{
    auto s = Fixture::MemoryStream(payload);
    CDecode decoder("hand");
    SSmpData model;
    decoder.ReadHeadSections(*s, model);
    decoder.DecodeStroke(1, *s, r.stroke, r.out);
    decoder.FinishDecode(*s, model);
}

// Each of the three blocks is one header word and one data word, so they start at words 0, 2 and 4
// and the end marker is word 6; the tests pass these numbers as split and loop positions.
const Bytes kThreeBlocks = {
    0x00, 0x98, 0x00, 0x03, 0x1E, 0x30, 0x00, 0x00, // sync, width 4, order 0: 1 -2 3
    0x00, 0xB8, 0x00, 0x02, 0x64, 0x9C, 0x00, 0x00, // sync, width 8, order 0: 100 -100
    0x00, 0x14, 0x40, 0x04, 0x24, 0xF0, 0x00, 0x00, // loop start, width 3, order 1: 1 1 1 -1
    0x00, 0x80, 0x00, 0x20,                         // end marker
};

} // namespace

TEST(StrokeDecoding, HandBuiltStroke)
{
    SStrokeResult r;
    // The third block has order 1 and goes on from the last sample, -100: residuals 1, 1, 1 and -1
    // give -99, -98, -97 and -98. Word 2 is where sample 3 starts, word 4 is sample 5 and word 6
    // is the end at 9, which gives the split and the loop points before they are moved.
    Decode(HandStroke(kThreeBlocks, 2, 4, 6).payload, r);
    EXPECT_EQ(Values(r.out), (std::vector<int32_t>{1, -2, 3, 100, -100, -99, -98, -97, -98}));
    const SSmpStreamInfo& info = r.out.GetInfo();
    EXPECT_EQ(info.rate, 22050);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.bits, 14);
    // This peak is the one stored in the stroke's header, 0xFFFF00 as a signed 24-bit number;
    // peakSample comes from the decoded samples.
    EXPECT_EQ(info.peak, -256);
    EXPECT_EQ(info.peakSample, 100) << "the first of equal magnitudes";
    EXPECT_EQ(info.split, 3);
    // The coded loop runs five frames late; the decoder moves it back.
    EXPECT_EQ(info.loopStart, 5 - 5);
    EXPECT_EQ(info.loopEnd, 9 - 5);
    EXPECT_TRUE(r.stroke.looped);
    EXPECT_FALSE(r.stroke.hasRelease);
    EXPECT_EQ(r.stroke.rootKey, 60);
    // The mantissa is 2^20, so the gain is 2^20 * 2^(12 - 33) = 0.5, about -6.02 dB, and the level
    // is about 11.98.
    EXPECT_NEAR(r.stroke.level, 20.0 * std::log10(0x100000 * std::ldexp(1.0, 12 - 33)) + 18.0, 1e-4);
}

TEST(StrokeDecoding, UnloopedAndEmptyStrokes)
{
    // Loop start equal to loop end: not looped; the loop becomes the last
    // minimum length (32 frames with set 0) before the end.
    SStrokeResult r;
    Decode(HandStroke(kThreeBlocks, 0, 6, 6).payload, r);
    EXPECT_FALSE(r.stroke.looped);
    EXPECT_EQ(r.out.GetInfo().split, 0) << "split on the first word";
    EXPECT_EQ(r.out.GetInfo().loopEnd, 9);
    EXPECT_EQ(r.out.GetInfo().loopStart, 0) << "9 - 32 frames, never below 0";

    SStrokeResult empty;
    // Just an end marker, with the split and loop positions on it: this must give no samples and a
    // peak of 0, not a failure.
    Decode(HandStroke({0x00, 0x80, 0x00, 0x20}, 0, 0, 0).payload, empty);
    EXPECT_EQ(empty.out.GetSize(), 0u);
    EXPECT_EQ(empty.out.GetInfo().peakSample, 0);
}

TEST(StrokeDecoding, DamagedStrokesFailInsteadOfLooping)
{
    struct Row
    {
        const char* label;
        Bytes blocks;
        int channels;
    };
    // kThreeBlocks is 28 bytes long. Without the last 4 the marker is gone; 13 bytes end one byte
    // into the data of the second block, and 10 bytes end halfway through its header. The order 9
    // row is the first block with another order, followed by a proper end marker.
    const Row rows[] = {
        {"no end marker", Bytes(kThreeBlocks.begin(), kThreeBlocks.end() - 4), 1},
        {"cut inside a block", Bytes(kThreeBlocks.begin(), kThreeBlocks.begin() + 13), 1},
        {"cut inside a header", Bytes(kThreeBlocks.begin(), kThreeBlocks.begin() + 10), 1},
        {"no blocks at all", Bytes(), 1},
        {"order 9", {0x00, 0x9A, 0x40, 0x03, 0x1E, 0x30, 0x00, 0x00, 0x00, 0x80, 0x00, 0x20}, 1},
        {"three channels", kThreeBlocks, 3},
        {"no channels", kThreeBlocks, 0},
    };
    for (const Row& row : rows) {
        SStrokeResult r;
        try {
            Decode(HandStroke(row.blocks, 2, 4, 6, row.channels).payload, r);
            ADD_FAILURE() << row.label << " decoded";
        } catch (CSmpDecode::EException e) {
            EXPECT_EQ(e, CSmpDecode::kDecodeFailed) << row.label;
        }
    }
    // A stroke id the file does not have.
    const Bytes payload = HandStroke(kThreeBlocks, 2, 4, 6).payload;
    auto s = Fixture::MemoryStream(payload);
    CDecode decoder("hand");
    SSmpData model;
    decoder.ReadHeadSections(*s, model);
    SStrokeResult r;
    EXPECT_THROW(decoder.DecodeStroke(2, *s, r.stroke, r.out), CSmpDecode::EException);
}
