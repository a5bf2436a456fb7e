#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/codec/codecparamset.h"
#include "framework/codec/orostream.h"
#include "framework/codec/smpdata.h"
#include "framework/codec/smpstream.h"

namespace Kolm::Codec::VM1 {

constexpr int kMaxBlockCount = 16383;
constexpr int kPredictorOrders = 8;
constexpr int kHistory = 32;
// Frames of history the predictors read.
constexpr int kHistoryFrames = 7;

// Row k, column i (1 to 7): the coefficient of the sample i back in the same
// channel; the k-th backward difference. Column 0 is unused.
extern const int32_t FixedPredictorTable[kPredictorOrders][8];

struct SBlockHeader
{
    int sync = 0;
    int loopStart = 0;
    int width = 1;
    int order = 0;
    int count = 0;
};

// Bytes of one block header word (0 for a set that has none).
int BlockHeaderBytes(const CodecParamSet& params);
SBlockHeader ReadBlockHeader(const CodecParamSet& params, ROroStream& in);
// The fields of a header word (its low 24 bits).
SBlockHeader BlockHeaderFromWord(uint32_t word);
void WriteBlockHeader(const SBlockHeader& header, const CodecParamSet& params, ROroStream& out);
// Sync 1, width 1 and order 0; the count is ignored.
bool IsEndMarker(const SBlockHeader& header);

// Appends the data words of one block: each residual cut to its low `width`
// bits, packed MSB-first; stereo words interleave per channel when the set
// asks for it. Returns the number of words written.
uint32_t PackStrokeValues(ROroStream& out, int width, const int32_t* residuals, int count, int channels,
                          const CodecParamSet& params);

// Number of data words a block occupies after its header word.
uint32_t BlockDataWords(int width, int count, int channels, const CodecParamSet& params);

// Decode state of one stroke. History and ring carry over from block to
// block. The large buffers are only held while the stroke is being decoded.
struct SStrokeDecodeState
{
    SSmpStroke* stroke = nullptr;
    CSmpStream* output = nullptr;
    int channels = 1;
    int ring[2] = {0, 0};
    const int32_t* coefficients[2] = {FixedPredictorTable[0], FixedPredictorTable[0]};
    int32_t history[2][kHistory] = {};
    int32_t peakSample = 0;
    // The block's residuals, turned into samples in place; the first
    // kHistoryFrames x channels entries hold the frames before the block.
    std::unique_ptr<int32_t[]> residuals;
    // The block's data bytes as read, and each channel's words of an
    // interleaved block gathered in order.
    std::vector<uint8_t> data;
    std::vector<uint8_t> channelData[2];

    // Starts a stroke: zero history, buffers allocated.
    void Begin(int channelCount);
    // The block's place in the residual buffer (allocated on first use).
    int32_t* Room();
    void Release();
};

// Bytes that must be readable after a block's data for UnpackBlockBytes.
constexpr size_t kBlockSlack = 8;

// Reads one block's data words, rebuilds `count` samples and appends them.
// A payload in memory is read in place. Throws CSmpDecode::kDecodeFailed for
// an order beyond the predictor table, a channel count other than 1 or 2, or
// data that runs past the payload.
void UnpackBlock(SStrokeDecodeState& state, ROroStream& in, const SBlockHeader& header, CSmpStream& out,
                 const CodecParamSet& params);
// Throws CSmpDecode::kDecodeFailed for a header or set UnpackBlockBytes
// cannot take.
void CheckBlock(const SStrokeDecodeState& state, const SBlockHeader& header, const CodecParamSet& params);
// Bytes of a block's data words.
size_t BlockDataBytes(const SStrokeDecodeState& state, const SBlockHeader& header, const CodecParamSet& params);
// UnpackBlock on the block's data bytes, after CheckBlock; kBlockSlack bytes
// past them must be readable.
void UnpackBlockBytes(SStrokeDecodeState& state, const uint8_t* data, const SBlockHeader& header, CSmpStream& out,
                      const CodecParamSet& params);

} // namespace Kolm::Codec::VM1
