#include "framework/codec/blockcoding.h"

#include "framework/codec/smpdecode.h"

namespace Kolm {
namespace Codec {
namespace VM1 {

const int32_t FixedPredictorTable[kPredictorOrders][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},       {0, 1, 0, 0, 0, 0, 0, 0},        {0, 2, -1, 0, 0, 0, 0, 0},
    {0, 3, -3, 1, 0, 0, 0, 0},      {0, 4, -6, 4, -1, 0, 0, 0},      {0, 5, -10, 10, -5, 1, 0, 0},
    {0, 6, -15, 20, -15, 6, -1, 0}, {0, 7, -21, 35, -35, 21, -7, 1},
};

namespace {

[[noreturn]] void Fail()
{
    throw CSmpDecode::kDecodeFailed;
}

int WordBytes(const CodecParamSet& params)
{
    return params.wordBits > 24 ? 4 : (params.wordBits > 16 ? 3 : 2);
}

void EmitWord(ROroStream& out, uint32_t word, int bytes)
{
    if (bytes == 4)
        out.PutU32(word);
    else if (bytes == 3)
        out.PutU24(word);
    else
        out.PutU16(word);
}

uint32_t ReadWord(ROroStream& in, int bytes)
{
    if (bytes == 4)
        return in.GetU32();
    if (bytes == 3)
        return in.GetU24();
    return in.GetU16();
}

bool Interleaved(int channels, const CodecParamSet& params)
{
    return params.interleave == 1 && channels > 1;
}

// Values of channel c in a block of `count` samples, sample order.
int Owned(int count, int channels, int c)
{
    return (count - c + channels - 1) / channels;
}

// Walks the packer's emission rule of the interleaved layout. For every
// value it calls onValue(channel, indexInSampleOrder) and for every emitted
// word onWord(channel).
template <typename OnValue, typename OnWord>
void WalkInterleaved(int width, int count, int channels, const CodecParamSet& params, OnValue onValue, OnWord onWord)
{
    int freeBits[2] = {params.wordBits, params.wordBits};
    int taken[2] = {0, 0};
    const int owned[2] = {Owned(count, channels, 0), Owned(count, channels, 1)};
    int cur = 0;
    for (int j = 0; j < count; ++j) {
        if (taken[cur] >= owned[cur])
            cur = (cur + 1) % channels;
        onValue(cur, taken[cur] * channels + cur);
        ++taken[cur];
        freeBits[cur] -= width;
        if (freeBits[cur] <= 0) {
            onWord(cur);
            freeBits[cur] += params.wordBits;
            cur = (cur + 1) % channels;
        }
    }
    for (int c = 0; c < channels; ++c) {
        if (freeBits[c] < params.wordBits)
            onWord(c);
    }
}

// One accumulator of the packer.
struct SPacker
{
    int wordBits;
    int freeBits;
    uint32_t word = 0;

    explicit SPacker(int bits) : wordBits(bits), freeBits(bits) {}

    // Returns true when a word was completed into `done`.
    bool Put(uint32_t v, int width, uint32_t& done)
    {
        if (width <= freeBits) {
            freeBits -= width;
            word |= v << freeBits;
            if (freeBits == 0) {
                done = word;
                word = 0;
                freeBits = wordBits;
                return true;
            }
            return false;
        }
        const int rest = width - freeBits;
        done = word | (v >> rest);
        freeBits = wordBits - rest;
        word = (v & ((1u << rest) - 1u)) << freeBits;
        return true;
    }
};

// One channel's reader of MSB-first values.
struct SBitReader
{
    uint64_t acc = 0;
    int valid = 0;
};

} // namespace

int BlockHeaderBytes(const CodecParamSet& params)
{
    if (params.headerBits == 32)
        return 4;
    if (params.wordBits == 24)
        return 3;
    return 0;
}

SBlockHeader ReadBlockHeader(const CodecParamSet& params, ROroStream& in)
{
    uint32_t v = 0;
    const int bytes = BlockHeaderBytes(params);
    if (bytes == 4)
        v = in.GetU32();
    else if (bytes == 3)
        v = in.GetU24();
    SBlockHeader h;
    h.sync = static_cast<int>((v >> 23) & 1u);
    h.width = static_cast<int>((v >> 19) & 15u) + 1;
    h.loopStart = static_cast<int>((v >> 18) & 1u);
    h.order = static_cast<int>((v >> 14) & 15u);
    h.count = static_cast<int>(v & 0x3FFFu);
    return h;
}

void WriteBlockHeader(const SBlockHeader& h, const CodecParamSet& params, ROroStream& out)
{
    uint32_t v = static_cast<uint32_t>(h.width - 1) & 15u;
    v |= static_cast<uint32_t>(h.sync & 1) << 4;
    v = (v << 1) | static_cast<uint32_t>(h.loopStart & 1);
    v = (v << 4) | (static_cast<uint32_t>(h.order) & 15u);
    v = (v << 14) | (static_cast<uint32_t>(h.count) & 0x3FFFu);
    const int bytes = BlockHeaderBytes(params);
    if (bytes == 4)
        out.PutU32(v);
    else if (bytes == 3)
        out.PutU24(v);
}

bool IsEndMarker(const SBlockHeader& h)
{
    return h.sync == 1 && h.width == 1 && h.order == 0;
}

uint32_t BlockDataWords(int width, int count, int channels, const CodecParamSet& params)
{
    if (count <= 0)
        return 0;
    if (Interleaved(channels, params)) {
        uint32_t words = 0;
        WalkInterleaved(
            width, count, channels, params, [](int, int) {}, [&words](int) { ++words; });
        return words;
    }
    const uint64_t bits = static_cast<uint64_t>(count) * static_cast<uint64_t>(width);
    return static_cast<uint32_t>((bits + static_cast<uint64_t>(params.wordBits) - 1) /
                                 static_cast<uint64_t>(params.wordBits));
}

uint32_t PackStrokeValues(ROroStream& out, int width, const int32_t* residuals, int count, int channels,
                          const CodecParamSet& params)
{
    const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    const int bytes = WordBytes(params);
    uint32_t written = 0;
    if (Interleaved(channels, params)) {
        SPacker packers[2] = {SPacker(params.wordBits), SPacker(params.wordBits)};
        int pendingChannel = 0;
        uint32_t pendingWord = 0;
        bool pending = false;
        // The walk tells which value goes next and when a channel's word is
        // complete; the packers hold the bits.
        WalkInterleaved(
            width, count, channels, params,
            [&](int c, int index) {
                uint32_t done = 0;
                if (packers[c].Put(static_cast<uint32_t>(residuals[index]) & mask, width, done)) {
                    pending = true;
                    pendingChannel = c;
                    pendingWord = done;
                }
            },
            [&](int c) {
                uint32_t word;
                if (pending && pendingChannel == c) {
                    word = pendingWord;
                    pending = false;
                } else {
                    word = packers[c].word; // the partly filled word at the end
                }
                EmitWord(out, word, bytes);
                ++written;
            });
        return written;
    }
    SPacker packer(params.wordBits);
    for (int j = 0; j < count; ++j) {
        uint32_t done = 0;
        if (packer.Put(static_cast<uint32_t>(residuals[j]) & mask, width, done)) {
            EmitWord(out, done, bytes);
            ++written;
        }
    }
    if (packer.freeBits < params.wordBits) {
        EmitWord(out, packer.word, bytes);
        ++written;
    }
    return written;
}

void SStrokeDecodeState::Begin(int channelCount)
{
    channels = channelCount;
    ring[0] = ring[1] = 0;
    coefficients[0] = coefficients[1] = FixedPredictorTable[0];
    for (auto& h : history)
        for (int32_t& v : h)
            v = 0;
    peakSample = 0;
    residuals.assign(kMaxBlockCount + 1, 0);
    words.clear();
    owners.clear();
}

void SStrokeDecodeState::Release()
{
    std::vector<int32_t>().swap(residuals);
    std::vector<uint32_t>().swap(words);
    std::vector<uint8_t>().swap(owners);
}

void UnpackBlock(SStrokeDecodeState& state, ROroStream& in, const SBlockHeader& h, CSmpStream& out,
                 const CodecParamSet& params)
{
    const int channels = state.channels;
    if (channels < 1 || channels > 2 || h.order < 0 || h.order >= kPredictorOrders || h.width < 1 || h.width > 16 ||
        h.count < 0 || h.count > kMaxBlockCount)
        Fail();
    if (state.residuals.size() < static_cast<size_t>(kMaxBlockCount + 1))
        state.residuals.assign(kMaxBlockCount + 1, 0);
    const int bytes = WordBytes(params);
    const int wordBits = params.wordBits;
    const uint32_t nWords = BlockDataWords(h.width, h.count, channels, params);
    // The payload must hold the whole block: a cut file fails here instead of
    // decoding zeros.
    if (in.Tell() + static_cast<uint64_t>(nWords) * static_cast<uint64_t>(bytes) > in.GetLength())
        Fail();

    int32_t* res = state.residuals.data();
    const int width = h.width;
    auto place = [wordBits](SBitReader& r, uint32_t word) {
        if (r.valid > 32)
            return;
        const uint64_t w32 = static_cast<uint64_t>(word) << (32 - wordBits);
        r.acc |= w32 << (32 - r.valid);
        r.valid += wordBits;
    };
    auto take = [width](SBitReader& r) {
        const int32_t v = static_cast<int32_t>(static_cast<int64_t>(r.acc) >> (64 - width));
        r.acc <<= width;
        r.valid -= width;
        return v;
    };

    if (Interleaved(channels, params)) {
        state.words.resize(nWords);
        state.owners.resize(nWords);
        size_t w = 0;
        WalkInterleaved(
            width, h.count, channels, params, [](int, int) {},
            [&](int c) { state.owners[w++] = static_cast<uint8_t>(c); });
        for (uint32_t i = 0; i < nWords; ++i)
            state.words[i] = ReadWord(in, bytes);
        for (int c = 0; c < channels; ++c) {
            SBitReader r;
            const int owned = Owned(h.count, channels, c);
            int k = 0;
            for (uint32_t i = 0; i < nWords && k < owned; ++i) {
                if (state.owners[i] != c)
                    continue;
                place(r, state.words[i]);
                while (r.valid >= width && k < owned) {
                    res[k * channels + c] = take(r);
                    ++k;
                }
            }
            for (; k < owned; ++k)
                res[k * channels + c] = 0;
        }
    } else {
        SBitReader r;
        int k = 0;
        for (uint32_t i = 0; i < nWords; ++i) {
            place(r, ReadWord(in, bytes));
            while (r.valid >= width && k < h.count)
                res[k++] = take(r);
        }
        for (; k < h.count; ++k)
            res[k] = 0;
    }

    const int32_t* row = FixedPredictorTable[h.order];
    state.coefficients[0] = state.coefficients[1] = row;
    for (int j = 0; j < h.count; ++j) {
        const int c = channels == 1 ? 0 : (j & 1);
        int32_t* hist = state.history[c];
        const int ring = state.ring[c];
        uint32_t prediction = 0;
        for (int i = 1; i <= 7; ++i)
            prediction += static_cast<uint32_t>(row[i]) * static_cast<uint32_t>(hist[(ring - i) & (kHistory - 1)]);
        const int32_t sample = static_cast<int32_t>(static_cast<uint32_t>(res[j]) + prediction);
        hist[ring] = sample;
        state.ring[c] = (ring + 1) & (kHistory - 1);
        const int64_t mag = sample < 0 ? -static_cast<int64_t>(sample) : sample;
        const int64_t best = state.peakSample < 0 ? -static_cast<int64_t>(state.peakSample) : state.peakSample;
        if (mag > best)
            state.peakSample = sample;
        out.Push(sample);
    }
}

} // namespace VM1
} // namespace Codec
} // namespace Kolm
