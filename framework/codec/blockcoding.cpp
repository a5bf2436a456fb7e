#include "framework/codec/blockcoding.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstring>

#include "framework/codec/smpdecode.h"

namespace Kolm::Codec::VM1 {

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

uint32_t LoadBigEndian32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
}

// Takes n values of `width` bits, MSB-first and two's complement, from a
// contiguous bit stream starting `bit` bits into p; 8 bytes past the
// stream's end must be readable. Words of `bytesPerWord` x 8 bits stored
// big-endian and packed MSB-first are such a stream.
void ExtractTail(const uint8_t* p, uint64_t bit, int width, int n, int32_t* dst, int stride)
{
    const int drop = 64 - width;
    for (int k = 0; k < n; ++k, bit += static_cast<uint64_t>(width)) {
        const uint64_t v = LoadBigEndian64(p + (bit >> 3)) << (bit & 7);
        dst[static_cast<ptrdiff_t>(k) * stride] = static_cast<int32_t>(static_cast<int64_t>(v) >> drop);
    }
}

// One channel of an interleaved stereo block whose channels own equal
// shares: the packer then emits the words strictly in turn, so the channel's
// word k is the block's word 2k + c. `p` points at the channel's first word
// (32-bit words); n values from `bit` bits into the channel's own stream; 8
// bytes past the block's end must be readable.
void ExtractAlternatingTail(const uint8_t* p, uint64_t bit, int width, int n, int32_t* dst)
{
    const int drop = 64 - width;
    for (int k = 0; k < n; ++k, bit += static_cast<uint64_t>(width)) {
        const uint8_t* w = p + (bit >> 5) * 8;
        const uint64_t pair = (uint64_t{LoadBigEndian32(w)} << 32) | LoadBigEndian32(w + 8);
        dst[static_cast<ptrdiff_t>(k) * 2] = static_cast<int32_t>(static_cast<int64_t>(pair << (bit & 31)) >> drop);
    }
}

// 32 values of W bits fill exactly W 32-bit units, so a block is taken 32
// values at a time with every shift known when compiling: the units of a
// group are loaded once (`unitStep` bytes apart: 4 for a contiguous stream,
// 8 for one channel of alternating words) and each value is one or two
// shifts of them.
template <int W> int ExtractGroups(const uint8_t* p, size_t unitStep, int n, int32_t* dst, int stride)
{
    const int groups = n / 32;
    for (int g = 0; g < groups; ++g) {
        uint32_t u[W + 1];
        for (int i = 0; i < W; ++i)
            u[i] = LoadBigEndian32(p + static_cast<size_t>(i) * unitStep);
        u[W] = 0;
#pragma GCC unroll 32
        for (int k = 0; k < 32; ++k) {
            const int bit = k * W;
            const uint64_t pair = (uint64_t{u[bit >> 5]} << 32) | u[(bit >> 5) + 1];
            dst[k * stride] = static_cast<int32_t>(static_cast<int64_t>(pair << (bit & 31)) >> (64 - W));
        }
        p += static_cast<size_t>(W) * unitStep;
        dst += 32 * stride;
    }
    return groups * 32;
}

using GroupExtractor = int (*)(const uint8_t*, size_t, int, int32_t*, int);

template <size_t... I> constexpr std::array<GroupExtractor, sizeof...(I)> MakeExtractors(std::index_sequence<I...>)
{
    return {{&ExtractGroups<static_cast<int>(I) + 1>...}};
}

// Widths 1 to 16.
constexpr std::array<GroupExtractor, 16> kGroupExtractors = MakeExtractors(std::make_index_sequence<16>());

// n values of `width` bits from a contiguous bit stream at p.
void ExtractValues(const uint8_t* p, int width, int n, int32_t* dst, int stride)
{
    const int done = kGroupExtractors[static_cast<size_t>(width - 1)](p, 4, n, dst, stride);
    ExtractTail(p, static_cast<uint64_t>(done) * static_cast<uint64_t>(width), width, n - done,
                dst + static_cast<ptrdiff_t>(done) * stride, stride);
}

// n values of one channel of alternating 32-bit words (see
// ExtractAlternatingTail).
void ExtractAlternating(const uint8_t* p, int width, int n, int32_t* dst)
{
    const int done = kGroupExtractors[static_cast<size_t>(width - 1)](p, 8, n, dst, 2);
    ExtractAlternatingTail(p, static_cast<uint64_t>(done) * static_cast<uint64_t>(width), width, n - done,
                           dst + static_cast<ptrdiff_t>(done) * 2);
}

// The smallest and largest of a block's samples, gathered while they are
// rebuilt: the loop waits on each sample's predecessor, so the comparisons
// cost nothing there, where a separate pass over the block did.
struct SRange
{
    int32_t low = 0;
    int32_t high = 0;
};

// Turns one channel's residuals at s[0], s[C], ... (n of them) into samples
// in place; s[-C], s[-2C], ... hold the channel's samples before them. The
// taps of order K are kept in registers, in wrapping 32-bit arithmetic.
// Widens `range` to the samples.
template <int K> void RestoreChannel(int32_t* s, int n, int C, SRange& range)
{
    constexpr int32_t kRows[kPredictorOrders][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},       {0, 1, 0, 0, 0, 0, 0, 0},        {0, 2, -1, 0, 0, 0, 0, 0},
        {0, 3, -3, 1, 0, 0, 0, 0},      {0, 4, -6, 4, -1, 0, 0, 0},      {0, 5, -10, 10, -5, 1, 0, 0},
        {0, 6, -15, 20, -15, 6, -1, 0}, {0, 7, -21, 35, -35, 21, -7, 1},
    };
    int32_t low = range.low, high = range.high;
    if constexpr (K == 0) {
        // The residuals are the samples.
        for (int j = 0; j < n; ++j) {
            low = std::min(low, s[j * C]);
            high = std::max(high, s[j * C]);
        }
    } else {
        uint32_t h[K];
        for (int i = 0; i < K; ++i)
            h[i] = static_cast<uint32_t>(s[-(i + 1) * C]);
        for (int j = 0; j < n; ++j) {
            uint32_t x = static_cast<uint32_t>(s[j * C]);
            for (int i = 0; i < K; ++i)
                x += static_cast<uint32_t>(kRows[K][i + 1]) * h[i];
            for (int i = K - 1; i > 0; --i)
                h[i] = h[i - 1];
            h[0] = x;
            s[j * C] = static_cast<int32_t>(x);
            low = std::min(low, static_cast<int32_t>(x));
            high = std::max(high, static_cast<int32_t>(x));
        }
    }
    range.low = low;
    range.high = high;
}

void RestoreOrder(int order, int32_t* s, int n, int C, SRange& range)
{
    switch (order) {
    case 0: RestoreChannel<0>(s, n, C, range); break;
    case 1: RestoreChannel<1>(s, n, C, range); break;
    case 2: RestoreChannel<2>(s, n, C, range); break;
    case 3: RestoreChannel<3>(s, n, C, range); break;
    case 4: RestoreChannel<4>(s, n, C, range); break;
    case 5: RestoreChannel<5>(s, n, C, range); break;
    case 6: RestoreChannel<6>(s, n, C, range); break;
    default: RestoreChannel<7>(s, n, C, range); break;
    }
}

uint32_t Magnitude(int32_t v)
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// The largest magnitude of the values in a range: that of its smallest or
// of its largest.
uint32_t LargestMagnitude(const SRange& range)
{
    return std::max(Magnitude(range.low), Magnitude(range.high));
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
    return BlockHeaderFromWord(v);
}

SBlockHeader BlockHeaderFromWord(uint32_t v)
{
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

namespace {

// A contiguous MSB-first bit stream cut into words of `wordBits`, each
// stored big-endian in `bytes` bytes: the packer's words for one
// accumulator. Values are taken `step` apart. Returns the bytes written.
size_t PackBitStream(uint8_t* to, size_t wordStep, int width, const int32_t* values, int n, int step, int wordBits,
                     int bytes)
{
    const uint64_t mask = width >= 32 ? 0xFFFFFFFFu : ((uint64_t{1} << width) - 1u);
    const uint64_t wordMask = (uint64_t{1} << wordBits) - 1u;
    uint64_t acc = 0;
    int held = 0;
    uint8_t* start = to;
    auto emit = [&](uint64_t word) {
        for (int b = 0; b < bytes; ++b)
            to[b] = static_cast<uint8_t>(word >> (8 * (bytes - 1 - b)));
        to += wordStep;
    };
    for (int k = 0; k < n; ++k) {
        acc = (acc << width) | (static_cast<uint64_t>(static_cast<uint32_t>(values[k * step])) & mask);
        held += width;
        if (held >= wordBits) {
            held -= wordBits;
            emit((acc >> held) & wordMask);
        }
    }
    if (held > 0)
        emit((acc << (wordBits - held)) & wordMask);
    return static_cast<size_t>(to - start);
}

} // namespace

uint32_t PackStrokeValues(ROroStream& out, int width, const int32_t* residuals, int count, int channels,
                          const CodecParamSet& params)
{
    const int bytes = WordBytes(params);
    const bool interleaved = Interleaved(channels, params);
    if (count >= 0 && width >= 1 && width <= params.wordBits && params.wordBits == bytes * 8 &&
        (!interleaved || (count % 2 == 0 && params.wordBits == 32))) {
        // Whole words straight into one buffer, handed to the stream at once.
        // Interleaved with equal shares, the channels' words strictly
        // alternate (as the decoder reads them).
        thread_local std::vector<uint8_t> buffer;
        const size_t need =
            static_cast<size_t>(BlockDataWords(width, count, channels, params)) * static_cast<size_t>(bytes);
        if (buffer.size() < need)
            buffer.resize(need);
        size_t n = 0;
        if (!interleaved) {
            n = PackBitStream(buffer.data(), static_cast<size_t>(bytes), width, residuals, count, 1, params.wordBits,
                              bytes);
        } else if (count > 0) {
            // (No words, no buffer: nothing to offset into.)
            n = PackBitStream(buffer.data(), 8, width, residuals, count / 2, 2, 32, 4) / 2;
            n += PackBitStream(buffer.data() + 4, 8, width, residuals + 1, count / 2, 2, 32, 4) / 2;
        }
        out.PutBytes(buffer.data(), n);
        return static_cast<uint32_t>(n / static_cast<size_t>(bytes));
    }
    const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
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
    Room();
}

int32_t* SStrokeDecodeState::Room()
{
    // Every place is written before it is read: the history frames before
    // each block, the block's values by the unpacking.
    constexpr size_t kRoom = kMaxBlockCount + 1 + 2 * kHistoryFrames;
    if (!residuals)
        residuals.reset(new int32_t[kRoom]);
    return residuals.get() + kHistoryFrames * channels;
}

void SStrokeDecodeState::Release()
{
    residuals.reset();
    std::vector<uint8_t>().swap(data);
    std::vector<uint8_t>().swap(channelData[0]);
    std::vector<uint8_t>().swap(channelData[1]);
}

void UnpackBlock(SStrokeDecodeState& state, ROroStream& in, const SBlockHeader& h, CSmpStream& out,
                 const CodecParamSet& params)
{
    CheckBlock(state, h, params);
    const size_t nBytes = BlockDataBytes(state, h, params);
    const uint64_t at = in.Tell();
    // The payload must hold the whole block: a cut file fails here instead of
    // decoding zeros.
    if (at + nBytes > in.GetLength())
        Fail();
    uint64_t length = 0;
    size_t slack = 0;
    const uint8_t* bytes = in.InPlace(length, slack);
    if (bytes != nullptr && at + nBytes + kBlockSlack <= length + slack) {
        in.Seek(at + nBytes);
        UnpackBlockBytes(state, bytes + at, h, out, params);
        return;
    }
    // The slack of zero bytes lets every value be taken with one 64-bit load.
    std::vector<uint8_t>& data = state.data;
    if (data.size() < nBytes + kBlockSlack)
        data.resize(nBytes + kBlockSlack);
    in.GetBytes(data.data(), nBytes);
    std::memset(data.data() + nBytes, 0, kBlockSlack);
    UnpackBlockBytes(state, data.data(), h, out, params);
}

void CheckBlock(const SStrokeDecodeState& state, const SBlockHeader& h, const CodecParamSet& params)
{
    if (state.channels < 1 || state.channels > 2 || h.order < 0 || h.order >= kPredictorOrders || h.width < 1 ||
        h.width > 16 || h.count < 0 || h.count > kMaxBlockCount)
        Fail();
    // Words are taken as one bit stream, which needs them to be whole bytes.
    if (WordBytes(params) * 8 != params.wordBits)
        Fail();
}

size_t BlockDataBytes(const SStrokeDecodeState& state, const SBlockHeader& h, const CodecParamSet& params)
{
    return static_cast<size_t>(BlockDataWords(h.width, h.count, state.channels, params)) *
        static_cast<size_t>(WordBytes(params));
}

void UnpackBlockBytes(SStrokeDecodeState& state, const uint8_t* data, const SBlockHeader& h, CSmpStream& out,
                      const CodecParamSet& params)
{
    const int channels = state.channels;
    int32_t* s = state.Room();
    const int width = h.width;
    const int count = h.count;
    if (!Interleaved(channels, params)) {
        ExtractValues(data, width, count, s, 1);
    } else if (count % 2 == 0 && params.wordBits == 32) {
        ExtractAlternating(data, width, count / 2, s);
        ExtractAlternating(data + 4, width, count / 2, s + 1);
    } else {
        // Unequal shares: each channel's words gathered in the packer's
        // order, then read as a bit stream of their own.
        const size_t bytes = static_cast<size_t>(WordBytes(params));
        const size_t nBytes = BlockDataBytes(state, h, params);
        size_t fill[2] = {0, 0};
        for (std::vector<uint8_t>& d : state.channelData) {
            if (d.size() < nBytes + kBlockSlack)
                d.resize(nBytes + kBlockSlack);
        }
        const uint8_t* word = data;
        InterleavedWordOrder(width, count, params, [&](int c) {
            uint8_t* to = state.channelData[c].data() + fill[c];
            for (size_t b = 0; b < bytes; ++b)
                to[b] = word[b];
            fill[c] += bytes;
            word += bytes;
        });
        for (int c = 0; c < 2; ++c) {
            std::memset(state.channelData[c].data() + fill[c], 0, kBlockSlack);
            ExtractValues(state.channelData[c].data(), width, Owned(count, 2, c), s + c, 2);
        }
    }

    // The frames before the block, oldest first, from each channel's ring.
    for (int c = 0; c < channels; ++c) {
        for (int i = 1; i <= kHistoryFrames; ++i)
            s[-i * channels + c] = state.history[c][(state.ring[c] - i) & (kHistory - 1)];
    }
    const int32_t* row = FixedPredictorTable[h.order];
    state.coefficients[0] = state.coefficients[1] = row;
    SRange range;
    for (int c = 0; c < channels; ++c)
        RestoreOrder(h.order, s + c, Owned(count, channels, c), channels, range);

    // The rings move on by each channel's share of the block; the newest
    // frames are what the next block reads.
    for (int c = 0; c < channels; ++c) {
        const int taken = Owned(count, channels, c);
        const int ring = (state.ring[c] + taken) & (kHistory - 1);
        for (int i = 1; i <= kHistoryFrames; ++i)
            state.history[c][(ring - i) & (kHistory - 1)] = s[(taken - i) * channels + c];
        state.ring[c] = ring;
    }

    // The first sample of the largest magnitude wins, over the whole stroke.
    const uint32_t largest = LargestMagnitude(range);
    if (largest > Magnitude(state.peakSample)) {
        for (int j = 0; j < count; ++j) {
            if (Magnitude(s[j]) == largest) {
                state.peakSample = s[j];
                break;
            }
        }
    }
    out.Append(s, static_cast<size_t>(count));
}

} // namespace Kolm::Codec::VM1
