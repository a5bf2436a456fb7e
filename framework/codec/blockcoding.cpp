#include "framework/codec/blockcoding.h"

#include <algorithm>
#include <cstring>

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

// The channel of every word of an interleaved stereo block, in stream order:
// the packer's emission rule followed a word at a time instead of a value at
// a time. A channel emits when the value that reaches the end of its word is
// placed, and the turn passes on; a channel whose values run out first
// leaves the rest of the block to the other one.
template <typename OnWord> void InterleavedWordOrder(int width, int count, const CodecParamSet& params, OnWord onWord)
{
    const int64_t wordBits = params.wordBits;
    const int64_t owned[2] = {Owned(count, 2, 0), Owned(count, 2, 1)};
    int64_t taken[2] = {0, 0};
    int64_t emitted[2] = {0, 0};
    int cur = 0;
    while (taken[0] < owned[0] || taken[1] < owned[1]) {
        if (taken[cur] >= owned[cur]) {
            cur ^= 1;
            continue;
        }
        const int64_t needed = ((emitted[cur] + 1) * wordBits + width - 1) / width;
        if (needed <= owned[cur]) {
            taken[cur] = needed;
            ++emitted[cur];
            onWord(cur);
        } else {
            taken[cur] = owned[cur];
        }
        cur ^= 1;
    }
    for (int c = 0; c < 2; ++c) {
        if (taken[c] * width > emitted[c] * wordBits)
            onWord(c);
    }
}

uint64_t LoadBigEndian64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

// Takes n values of `width` bits, MSB-first and two's complement, from a
// contiguous bit stream; 8 bytes past the stream's end must be readable.
// Words of `bytesPerWord` x 8 bits stored big-endian and packed MSB-first
// are such a stream.
void ExtractValues(const uint8_t* p, int width, int n, int32_t* dst, int stride)
{
    const int drop = 64 - width;
    uint64_t bit = 0;
    for (int k = 0; k < n; ++k, bit += static_cast<uint64_t>(width)) {
        const uint64_t v = LoadBigEndian64(p + (bit >> 3)) << (bit & 7);
        dst[static_cast<ptrdiff_t>(k) * stride] = static_cast<int32_t>(static_cast<int64_t>(v) >> drop);
    }
}

// Turns the residuals at s[0..n) into samples in place; s[-kHistoryFrames x
// C..0) holds the frames before them. The taps of order K only, in wrapping
// 32-bit arithmetic.
template <int K, int C> void Restore(int32_t* s, int n)
{
    constexpr int32_t kRows[kPredictorOrders][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},       {0, 1, 0, 0, 0, 0, 0, 0},        {0, 2, -1, 0, 0, 0, 0, 0},
        {0, 3, -3, 1, 0, 0, 0, 0},      {0, 4, -6, 4, -1, 0, 0, 0},      {0, 5, -10, 10, -5, 1, 0, 0},
        {0, 6, -15, 20, -15, 6, -1, 0}, {0, 7, -21, 35, -35, 21, -7, 1},
    };
    if constexpr (K == 0) {
        (void)s;
        (void)n;
    } else {
        for (int j = 0; j < n; ++j) {
            uint32_t prediction = 0;
            for (int i = 1; i <= K; ++i)
                prediction += static_cast<uint32_t>(kRows[K][i]) * static_cast<uint32_t>(s[j - i * C]);
            s[j] = static_cast<int32_t>(static_cast<uint32_t>(s[j]) + prediction);
        }
    }
}

template <int C> void RestoreOrder(int order, int32_t* s, int n)
{
    switch (order) {
    case 0: Restore<0, C>(s, n); break;
    case 1: Restore<1, C>(s, n); break;
    case 2: Restore<2, C>(s, n); break;
    case 3: Restore<3, C>(s, n); break;
    case 4: Restore<4, C>(s, n); break;
    case 5: Restore<5, C>(s, n); break;
    case 6: Restore<6, C>(s, n); break;
    default: Restore<7, C>(s, n); break;
    }
}

uint32_t Magnitude(int32_t v)
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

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
    const uint64_t wordBits = static_cast<uint64_t>(params.wordBits);
    auto words = [&](int values) {
        return (static_cast<uint64_t>(values) * static_cast<uint64_t>(width) + wordBits - 1) / wordBits;
    };
    if (Interleaved(channels, params)) {
        // Each channel fills words of its own; the interleave only orders
        // them, so a block holds every channel's rounded-up share.
        uint64_t total = 0;
        for (int c = 0; c < channels; ++c)
            total += words(Owned(count, channels, c));
        return static_cast<uint32_t>(total);
    }
    return static_cast<uint32_t>(words(count));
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
    residuals.assign(kMaxBlockCount + 1 + 2 * kHistoryFrames, 0);
    data.clear();
    channelData[0].clear();
    channelData[1].clear();
}

void SStrokeDecodeState::Release()
{
    std::vector<int32_t>().swap(residuals);
    std::vector<uint8_t>().swap(data);
    std::vector<uint8_t>().swap(channelData[0]);
    std::vector<uint8_t>().swap(channelData[1]);
}

void UnpackBlock(SStrokeDecodeState& state, ROroStream& in, const SBlockHeader& h, CSmpStream& out,
                 const CodecParamSet& params)
{
    const int channels = state.channels;
    if (channels < 1 || channels > 2 || h.order < 0 || h.order >= kPredictorOrders || h.width < 1 || h.width > 16 ||
        h.count < 0 || h.count > kMaxBlockCount)
        Fail();
    const size_t historyValues = static_cast<size_t>(kHistoryFrames * channels);
    if (state.residuals.size() < historyValues + static_cast<size_t>(kMaxBlockCount + 1))
        state.residuals.assign(historyValues + static_cast<size_t>(kMaxBlockCount + 1), 0);
    const size_t bytes = static_cast<size_t>(WordBytes(params));
    // Words are taken as one bit stream, which needs them to be whole bytes.
    if (static_cast<int>(bytes) * 8 != params.wordBits)
        Fail();
    const uint32_t nWords = BlockDataWords(h.width, h.count, channels, params);
    const size_t nBytes = static_cast<size_t>(nWords) * bytes;
    // The payload must hold the whole block: a cut file fails here instead of
    // decoding zeros.
    if (in.Tell() + nBytes > in.GetLength())
        Fail();

    // The slack of 8 zero bytes lets every value be taken with one 64-bit load.
    constexpr size_t kSlack = 8;
    std::vector<uint8_t>& data = state.data;
    if (data.size() < nBytes + kSlack)
        data.resize(nBytes + kSlack);
    in.GetBytes(data.data(), nBytes);
    std::memset(data.data() + nBytes, 0, kSlack);

    int32_t* s = state.residuals.data() + historyValues;
    const int width = h.width;
    if (Interleaved(channels, params)) {
        size_t fill[2] = {0, 0};
        for (std::vector<uint8_t>& d : state.channelData) {
            if (d.size() < nBytes + kSlack)
                d.resize(nBytes + kSlack);
        }
        const uint8_t* word = data.data();
        InterleavedWordOrder(width, h.count, params, [&](int c) {
            std::memcpy(state.channelData[c].data() + fill[c], word, bytes);
            fill[c] += bytes;
            word += bytes;
        });
        for (int c = 0; c < 2; ++c) {
            std::memset(state.channelData[c].data() + fill[c], 0, kSlack);
            ExtractValues(state.channelData[c].data(), width, Owned(h.count, 2, c), s + c, 2);
        }
    } else {
        ExtractValues(data.data(), width, h.count, s, 1);
    }

    // The frames before the block, oldest first, from each channel's ring.
    for (int c = 0; c < channels; ++c) {
        for (int i = 1; i <= kHistoryFrames; ++i)
            s[-i * channels + c] = state.history[c][(state.ring[c] - i) & (kHistory - 1)];
    }
    const int32_t* row = FixedPredictorTable[h.order];
    state.coefficients[0] = state.coefficients[1] = row;
    if (channels == 1)
        RestoreOrder<1>(h.order, s, h.count);
    else
        RestoreOrder<2>(h.order, s, h.count);

    // The rings move on by each channel's share of the block; the newest
    // frames are what the next block reads.
    for (int c = 0; c < channels; ++c) {
        const int taken = Owned(h.count, channels, c);
        const int ring = (state.ring[c] + taken) & (kHistory - 1);
        for (int i = 1; i <= kHistoryFrames; ++i)
            state.history[c][(ring - i) & (kHistory - 1)] = s[(taken - i) * channels + c];
        state.ring[c] = ring;
    }

    // The first sample of the largest magnitude wins, over the whole stroke.
    uint32_t largest = 0;
    for (int j = 0; j < h.count; ++j)
        largest = std::max(largest, Magnitude(s[j]));
    if (largest > Magnitude(state.peakSample)) {
        for (int j = 0; j < h.count; ++j) {
            if (Magnitude(s[j]) == largest) {
                state.peakSample = s[j];
                break;
            }
        }
    }
    out.Append(s, static_cast<size_t>(h.count));
}

} // namespace VM1
} // namespace Codec
} // namespace Kolm
