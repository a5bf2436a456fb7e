#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "framework/codec/codecparamset.h"
#include "framework/codec/codecsettings.h"
#include "framework/codec/layerregistry.h"
#include "framework/codec/orostream.h"
#include "framework/codec/progress.h"
#include "framework/codec/sampleformat.h"
#include "framework/codec/smpencode.h"
#include "framework/codec/strokereader.h"

namespace Kolm::Codec::VM1 {

// One stroke's share of an encode: what the stroke section needs, filled by
// EncodeStroke and written by WriteSampleFile.
struct SStrokeEncodeRecord
{
    SSmpStroke stroke;
    SSmpStreamInfo info;
    SStrokeLayout layout;
    ROroStreamMemory blocks;
};

// Residuals of orders 0 to 4 of one analysis block and their bit lengths.
struct SPredictorAnalysis
{
    static constexpr int kOrders = 5;

    std::vector<int32_t> residuals[kOrders];
    int32_t length[kOrders] = {2, 2, 2, 2, 2};
    int count = 0;
    int bestWidth = 24;
    int bestOrder = 0;
};

// The previous residuals of orders 0 to 3 per channel; they carry over from
// block to block so that the residuals are true differences of the signal.
struct SPreviousSamples
{
    int32_t value[4][2] = {};
    void Clear() { *this = SPreviousSamples(); }
};

// Computes every order's residuals and lengths in one pass. The residuals of
// one order are kept when asked for (keepOrder 0 to 4: the writing pass
// needs those of the block's order; -1: the fit passes only need lengths).
void AnalyzePredictors(SPredictorAnalysis& analysis, const int32_t* samples, int n, int channels,
                       SPreviousSamples& previous, int keepOrder);

// One coded block of a stroke: a run of analysis blocks with equal order and
// width.
struct SCodedBlock
{
    int firstAnalysisBlock = 0;
    int sync = 0;
    int loopStart = 0;
    int order = 0;
    int width = 0;
    int count = 0;
};

// Data words of a block as the fit counts them.
uint32_t CodedWords(const SCodedBlock& block, int width, int count, int channels, const CodecParamSet& params);

// Writes a sample file of format type 1 to 4 from a model and one sample
// stream per stroke. Every stroke is fitted to the parameter set: each coded
// block stays at or above the set's samples-per-word limit (precision is
// lowered from 14 to 12 bits until it does) and the loop fills whole
// alignment units (blocks are split or widened, or the loop repeated).
//
// Threads: construction, BuildHeadSections and WriteSampleFile run on one
// thread, before and after the strokes. EncodeStroke runs on several worker
// threads at once, one stroke id each: it only looks up the record map
// (never changes it), reads the format, set, options and settings, and
// writes its own record; the CProgress keeps its counts under its own lock.
// RequestStop may come from any thread and makes running strokes end early.
class CEncode final : public CSmpEncode
{
public:
    // Thrown by a stroke that ended because a stop was requested.
    struct SStopped
    {};

    CEncode(const SampleFormat& format, const SEncodeOptions& options, CProgress& progress);
    ~CEncode() override;

    void BuildHeadSections(SSmpData& model) override;
    void EncodeStroke(SSmpStroke& stroke, CSmpStream& samples) override;
    void WriteSampleFile(ROroStream& out) override;

    void RequestStop() { m_stop.store(true, std::memory_order_relaxed); }

    const SCodecSettings& Settings() const { return m_settings; }
    // The record of a stroke id after EncodeStroke (null when none).
    const SStrokeEncodeRecord* Record(uint32_t strokeId) const;

    // Passes through one stroke's fit before the pass limit gives up.
    static constexpr int kPassLimit = 50;
    static constexpr int kLowestPrecision = 12;
    // The widest block the header and the decoder take.
    static constexpr int kMaxWidth = 14;

private:
    struct SPlan;

    void FitStroke(StrokeReader& reader, SStrokeEncodeRecord& record);
    void PlanSegments(SPlan& plan, const SStrokeEncodeRecord& record);
    void AnalyzeBlocks(StrokeReader& reader, SPlan& plan);
    int EvaluateSegment(SPlan& plan, int segment, uint32_t strokeId);
    int ExpandSegment(SPlan& plan, int segment);
    void WriteStrokeBlocks(StrokeReader& reader, SStrokeEncodeRecord& record, SPlan& plan);
    bool StopRequested() const { return m_stop.load(std::memory_order_relaxed); }

    SampleFormat m_format;
    CodecParamSet m_params;
    SSmpData* m_model = nullptr;
    std::map<uint32_t, std::unique_ptr<SStrokeEncodeRecord>> m_records;
    std::unique_ptr<ROroStreamMemory> m_head;
    std::unique_ptr<ROroStreamMemory> m_tail;
    SEncodeOptions m_options;
    CProgress& m_progress;
    SCodecSettings m_settings;
    CLayerRegistry m_registry;
    std::atomic<bool> m_stop{false};
};

} // namespace Kolm::Codec::VM1
