/*
 * Encodes strokes as word-packed blocks of differences and joins them with the other sections into
 * one sample file. BuildHeadSections comes first: it makes one record per stroke id and writes the
 * surrounding sections into two memory streams. EncodeStroke then fits one stroke, cut into three
 * segments (up to the split, up to the loop, the loop): it picks an order and width per block,
 * checks ratio and alignment, and retries with split or wider blocks, a longer loop or a lower
 * precision. Once the fit holds, the samples are read again and packed into the record.
 * WriteSampleFile uses up records and streams, so another file needs BuildHeadSections again.
 */
#include "framework/codec/vm1encode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "framework/codec/blockcoding.h"
#include "framework/codec/sectioncategory.h"
#include "framework/codec/sectioncommon.h"
#include "framework/codec/sectionmap.h"
#include "framework/codec/sectionmeta.h"
#include "framework/codec/sectionpreset.h"
#include "framework/codec/sectionprogram.h"
#include "framework/codec/sectionstroke.h"
#include "framework/codec/sectionvsmp.h"

namespace Kolm::Codec::VM1 {

namespace {

constexpr size_t kReaderBuffer = 16384;
constexpr int kSplitPasses = 10;
// Marks a segment whose first entry is not known yet. It must not outlive AnalyzeBlocks, because
// SPlan::End casts the index to size_t and -1 would become a huge bound.
constexpr int kUnset = -1;

// Signed bit length of the widest value folded into `acc` (v ^ (v >> 31)
// of every value), sign bit included.
int32_t LengthOf(uint32_t acc)
{
    // Values 5 and -8 fold to 5 and 7, so acc is 7: three bits plus the sign give 4. Silence gives
    // acc 0 and still returns 2, the smallest length handed out.
    int n = 0;
    while (acc != 0) {
        ++n;
        acc >>= 1;
    }
    return std::max(2, n + 1);
}

[[noreturn]] void Throw(CSmpEncode::EException e)
{
    throw e;
}

std::string Format(const char* fmt, uint32_t id, double v)
{
    // The format string must take an int first and then a double, in that order. Longer texts are
    // cut to 159 characters.
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, fmt, static_cast<int>(id), v);
    return buffer;
}

std::string Format(const char* fmt, uint32_t id, int v)
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, fmt, static_cast<int>(id), v);
    return buffer;
}

} // namespace

namespace {

// The five orders' residuals of one channel's sample, the channel's carried
// differences moved on, and each order's largest bit pattern folded into
// `acc` (v ^ (v >> 31)). Unsigned arithmetic: wrapping differences of odd
// input stay defined.
struct SChannelDifferences
{
    // The channel's last residuals of orders 0 to 3; p0 is simply the last sample.
    uint32_t p0, p1, p2, p3;

    inline void Next(int32_t sample, uint32_t* acc, int32_t* keep, int keepOrder)
    {
        // Each order is the difference of the order below it and that order's last value. From a
        // cleared state, sample 10 gives 10 in all five orders; a following 13 gives 13, 3, -7,
        // -17, -27. All five must be computed before p0 to p3 are overwritten.
        const uint32_t r0 = static_cast<uint32_t>(sample);
        const uint32_t r1 = r0 - p0;
        const uint32_t r2 = r1 - p1;
        const uint32_t r3 = r2 - p2;
        const uint32_t r4 = r3 - p3;
        p0 = r0;
        p1 = r1;
        p2 = r2;
        p3 = r3;
        const uint32_t r[5] = {r0, r1, r2, r3, r4};
        for (int k = 0; k < SPredictorAnalysis::kOrders; ++k) {
            // A negative value is folded to its complement, so -4 counts as 3: both need two bits
            // plus sign. OR-ing the patterns keeps the highest bit seen, which is all LengthOf
            // needs.
            const int32_t v = static_cast<int32_t>(r[k]);
            acc[k] |= static_cast<uint32_t>(v ^ (v >> 31));
        }
        if (keep != nullptr)
            *keep = static_cast<int32_t>(r[keepOrder]);
    }
};

} // namespace

void AnalyzePredictors(SPredictorAnalysis& a, const int32_t* x, int n, int channels, SPreviousSamples& prev,
                       int keepOrder)
{
    // Shared by both channels, since a block has one width for all its values.
    uint32_t acc[SPredictorAnalysis::kOrders] = {0, 0, 0, 0, 0};
    int32_t* keep = nullptr;
    if (keepOrder >= 0 && keepOrder < SPredictorAnalysis::kOrders) {
        // The buffer only grows, so after a shorter block its end still holds older values; only
        // the first n are valid.
        std::vector<int32_t>& r = a.residuals[keepOrder];
        if (r.size() < static_cast<size_t>(n))
            r.resize(static_cast<size_t>(n));
        keep = r.data();
    }
    // Each channel's carried differences live in registers for the block.
    const int c = channels == 2 ? 2 : 1;
    SChannelDifferences d[2];
    for (int ch = 0; ch < c; ++ch)
        d[ch] = {static_cast<uint32_t>(prev.value[0][ch]), static_cast<uint32_t>(prev.value[1][ch]),
                 static_cast<uint32_t>(prev.value[2][ch]), static_cast<uint32_t>(prev.value[3][ch])};
    int j = 0;
    // Stereo samples are interleaved, left first. Each channel is differenced against its own
    // past, never against its neighbour.
    if (c == 2) {
        SChannelDifferences left = d[0], right = d[1];
        for (; j + 1 < n; j += 2) {
            left.Next(x[j], acc, keep ? keep + j : nullptr, keepOrder);
            right.Next(x[j + 1], acc, keep ? keep + j + 1 : nullptr, keepOrder);
        }
        if (j < n)
            left.Next(x[j], acc, keep ? keep + j : nullptr, keepOrder);
        d[0] = left;
        d[1] = right;
    } else {
        SChannelDifferences mono = d[0];
        for (; j < n; ++j)
            mono.Next(x[j], acc, keep ? keep + j : nullptr, keepOrder);
        d[0] = mono;
    }
    // Handing the state back makes the next block's first differences refer to this block's last
    // samples. Blocks must therefore be passed in stream order, with prev cleared only at the
    // start of a stroke.
    for (int ch = 0; ch < c; ++ch) {
        prev.value[0][ch] = static_cast<int32_t>(d[ch].p0);
        prev.value[1][ch] = static_cast<int32_t>(d[ch].p1);
        prev.value[2][ch] = static_cast<int32_t>(d[ch].p2);
        prev.value[3][ch] = static_cast<int32_t>(d[ch].p3);
    }
    a.count = n;
    // The strict comparison below gives ties to the lowest order: lengths 9, 7, 7, 8, 9 yield
    // order 1 and width 7. If no order is shorter than 24 bits, order 0 with width 24 remains.
    a.bestWidth = 24;
    a.bestOrder = 0;
    for (int k = 0; k < SPredictorAnalysis::kOrders; ++k) {
        a.length[k] = LengthOf(acc[k]);
        if (a.length[k] < a.bestWidth) {
            a.bestWidth = a.length[k];
            a.bestOrder = k;
        }
    }
}

uint32_t CodedWords(const SCodedBlock& block, int width, int count, int channels, const CodecParamSet& params)
{
    const double wordBits = params.wordBits;
    // In this layout each channel is rounded up to whole words by itself. With 32-bit words, 6
    // stereo values of 11 bits take 33 bits per channel, so 2 words each and 4 in all; packed
    // together, the 66 bits would take 3. The header word is not included, so callers add 1.
    if (block.sync == 1 && channels > 1 && params.interleave == 1) {
        const double perChannel = static_cast<double>(count) / channels;
        return static_cast<uint32_t>(std::ceil(perChannel * width / wordBits)) * static_cast<uint32_t>(channels);
    }
    const uint64_t bits = static_cast<uint64_t>(count) * static_cast<uint64_t>(width);
    return static_cast<uint32_t>((bits + static_cast<uint64_t>(params.wordBits) - 1) /
                                 static_cast<uint64_t>(params.wordBits));
}

// Working state of one stroke's fit. Lengths and positions count single values, so a stereo frame
// counts as two.
struct CEncode::SPlan
{
    std::vector<SCodedBlock> entries;
    // Index of each segment's first entry. A segment runs up to the next one's first index, so an
    // empty segment has the same index as its successor.
    int first[3] = {0, kUnset, kUnset};
    // Words per segment, headers included, and beside them the words still missing to the next
    // alignment unit.
    uint64_t words[3] = {0, 0, 0};
    uint64_t pad[3] = {0, 0, 0};
    // Cumulative ends of the three segments, not their lengths.
    size_t s[3] = {0, 0, 0};
    int channels = 1;
    size_t b = 0;
    size_t extension = 0;
    size_t minLen = 0;
    int extra = 0; // extra loop repetitions
    SPredictorAnalysis analysis;
    SPreviousSamples previous;

    size_t End(int segment) const { return segment < 2 ? static_cast<size_t>(first[segment + 1]) : entries.size(); }
    double Limit(const CodecParamSet& params) const { return channels == 2 ? params.minRatioStereo : params.minRatio; }
};

CEncode::CEncode(const SampleFormat& format, const SEncodeOptions& options, CProgress& progress)
    : m_format(format), m_params(GetCodecParamSet(format)), m_options(options), m_progress(progress)
{
    m_settings.SetCodecPrecision(options.precision);
    m_settings.SetCodecShiftMode(options.shiftMode);
    // The registry is opened only for types 1 and 2, which is why the destructor asks whether it
    // is open.
    if (format.type == 1 || format.type == 2)
        m_registry.Open();
}

CEncode::~CEncode()
{
    if (m_registry.IsOpen())
        m_registry.Close();
}

const SStrokeEncodeRecord* CEncode::Record(uint32_t strokeId) const
{
    // An id has a record from BuildHeadSections on, so a non-null result does not prove that the
    // stroke has been encoded. WriteSampleFile destroys the records, and pointers obtained here
    // with them.
    const auto it = m_records.find(strokeId);
    return it == m_records.end() ? nullptr : it->second.get();
}

void CEncode::BuildHeadSections(SSmpData& model)
{
    if (!CSectionMap::Fits(m_format, model.map))
        Throw(kTooManyZones);
    if (!CSectionMap::LayersFit(m_format, model.map))
        Throw(kTooManyLayers);
    // Only the pointer is kept: the model must stay alive until WriteSampleFile has run.
    m_model = &model;
    m_progress.Reset();
    // Decided here, before any stroke runs, so the strokes only read it.
    if (model.noNormalise != 0)
        m_settings.SetCodecShiftMode(0);
    m_records.clear();
    // Layers that share a stroke id end up with one record, as the map holds each id once. The
    // whole map is filled here because the stroke threads may only look it up.
    for (const SSmpLayer& layer : model.map.layers) {
        auto record = std::make_unique<SStrokeEncodeRecord>();
        record->stroke.strokeId = layer.strokeId;
        m_records[static_cast<uint32_t>(layer.strokeId)] = std::move(record);
    }

    // The head goes in front of the strokes and the tail behind them. Separate buffers let both be
    // built before any stroke is coded.
    m_head = std::make_unique<ROroStreamMemory>();
    m_tail = std::make_unique<ROroStreamMemory>();
    // Books the growth of the stream as coded bytes, so sections that share a stream are each
    // counted once.
    auto section = [this](const char* status, ROroStream& out, auto&& writeSection) {
        m_progress.SetStatusText(status);
        const uint64_t before = out.GetLength();
        writeSection(out);
        m_progress.AddCoded(out.GetLength() - before);
    };
    section("Build VSMP Section\n", *m_head, [&](ROroStream& s) { CSectionVSMP(model).Write(m_format, m_params, s); });
    section("Build Common Section\n", *m_head,
            [&](ROroStream& s) { CSectionCommon(model).Write(m_format, m_params, s); });
    if (m_format.type >= 2 && m_format.type <= 4 && model.HasCategory())
        section("Build Category Section\n", *m_head,
                [&](ROroStream& s) { CSectionCategory(model).Write(m_format, m_params, s); });
    section("Build Map Section\n", *m_head, [&](ROroStream& s) { CSectionMap(model).Write(m_format, m_params, s); });
    if (model.HasPreset())
        section("Build Preset Section\n", *m_tail,
                [&](ROroStream& s) { CSectionPreset(model).Write(m_format, m_params, s); });
    if (m_format.type == 1 && model.HasProgram())
        section("Build Program Section\n", *m_tail,
                [&](ROroStream& s) { CSectionProgram(model).Write(m_format, m_params, s); });
}

void CEncode::EncodeStroke(SSmpStroke& stroke, CSmpStream& samples)
{
    const auto it = m_records.find(static_cast<uint32_t>(stroke.strokeId));
    if (it == m_records.end())
        Throw(kUnknownStroke);
    SStrokeEncodeRecord& record = *it->second;
    const SSmpStreamInfo& info = samples.GetInfo();
    if (info.channels != 1 && info.channels != 2)
        throw std::invalid_argument("channel count");

    StrokeReader reader(samples, kReaderBuffer, m_settings);
    record.stroke = stroke;
    record.info = info;
    record.layout = SStrokeLayout();
    record.layout.peak = reader.ScaledPeak();
    FitStroke(reader, record);
    // Read after the fit, once the final precision has been set.
    record.layout.shift = reader.Shift();
}

// Each round analyses the whole stroke and tests its segments in order. A block under the ratio
// limit lowers the precision and plans afresh; a segment that cannot be filled to its alignment
// adds a loop repetition and analyses again; otherwise the blocks are written. Throws when no
// precision is left.
void CEncode::FitStroke(StrokeReader& reader, SStrokeEncodeRecord& record)
{
    reader.SetPrecision(m_options.precision);
    const size_t start = reader.Position();
    int passes = 0;
    bool planned = false;
    SPlan plan;
    plan.channels = record.info.channels;
    for (;;) {
        if (!planned) {
            PlanSegments(plan, record);
            planned = true;
            passes = 0;
        }
        // Every analysis must start at the stroke's first sample, since the previous one has moved
        // the reader on.
        reader.Seek(start);
        AnalyzeBlocks(reader, plan);
        ++passes;

        bool lower = false;
        bool again = false;
        for (int s = 0; s < 3 && !lower && !again; ++s) {
            // 0 means the segment fits, 1 that a block is below the ratio limit, 2 that words are
            // missing to the alignment. A 2 is accepted as it stands where the parameter set does
            // not mark the segment as expandable.
            const int r = EvaluateSegment(plan, s, static_cast<uint32_t>(record.stroke.strokeId));
            if (r == 1) {
                lower = true;
            } else if (r == 2 && m_params.expandable[s] != 0) {
                if (ExpandSegment(plan, s) == 0)
                    continue;
                // A longer loop changes the block layout, so the entries are rebuilt, and splits
                // or widenings already made in this round are worked out again.
                ++plan.extra;
                if (passes > kPassLimit) {
                    lower = true;
                } else {
                    // A repetition counts here and again at its analysis, so the n-th analysis
                    // brings the count to 2n - 1. With a limit of 50, the 26th analysis at one
                    // precision reaches 51 and lowers the precision instead.
                    ++passes;
                    again = true;
                }
            }
        }
        if (again)
            continue;
        if (!lower) {
            reader.Seek(start);
            WriteStrokeBlocks(reader, record, plan);
            return;
        }
        const int p = reader.Precision();
        // The exception names the cause: repetitions that ran out, or a ratio that stays too low
        // at the lowest precision.
        if (p <= kLowestPrecision)
            Throw(passes > kPassLimit ? kFailedToExpand : kBandwidthTooLow);
        reader.SetPrecision(p - 1);
        // A stream of 13 bits or fewer takes no lower precision: end here
        // instead of fitting the same samples for ever.
        if (reader.Precision() == p)
            Throw(passes > kPassLimit ? kFailedToExpand : kBandwidthTooLow);
        planned = false;
    }
}

void CEncode::PlanSegments(SPlan& plan, const SStrokeEncodeRecord& record)
{
    m_progress.SetProgress(0);
    const SSmpStreamInfo& info = record.info;
    const size_t c = static_cast<size_t>(info.channels);
    // A segment is cut into blocks of b values, and its remainder is spread over them, at most
    // extension values each. minLen is the length from which that works out: with 32 and 40 frames
    // in mono, extension is 8 and 4 blocks (128 values) absorb up to 32, more than any remainder.
    // maxBlockFrames must be larger than blockFrames, or this divides by zero.
    plan.b = static_cast<size_t>(m_params.blockFrames) * c;
    plan.extension = static_cast<size_t>(m_params.maxBlockFrames - m_params.blockFrames) * c;
    plan.minLen = static_cast<size_t>(m_params.blockFrames / (m_params.maxBlockFrames - m_params.blockFrames)) * plan.b;
    // Positions that cannot describe a stroke are refused, never wrapped
    // into huge unsigned lengths.
    if (info.split < 0 || info.loopEnd < 0 || (record.stroke.looped && info.loopStart < 0))
        Throw(kInvalidLoopSettings);
    size_t* s = plan.s;
    s[0] = static_cast<size_t>(info.split);
    if (record.stroke.looped) {
        s[1] = static_cast<size_t>(info.loopStart);
        s[2] = static_cast<size_t>(info.loopEnd);
    } else {
        // Without a loop the third segment is empty, and the second runs to the end.
        s[1] = s[2] = static_cast<size_t>(info.loopEnd);
    }
    if (s[1] > s[2])
        Throw(kInvalidLoopSettings);
    // Both ends move by the same 5 frames, so the loop keeps its length: 1000 and 3000 in stereo
    // become 1010 and 3010.
    if (s[2] != s[1]) {
        s[1] += 5 * c;
        s[2] += 5 * c;
    }
    // The split may sit on the coded loop start, never behind it.
    if (s[0] > s[1])
        Throw(kInvalidLoopSettings);
    if (s[0] != 0 && s[1] != s[0] && s[0] < plan.minLen)
        Throw(kInvalidLoopSettings);
    // A short segment grows to minLen by moving its end and all later ends, so the segments behind
    // it keep their lengths. With minLen 128, ends of 0, 100, 1100 become 0, 128, 1128. Empty
    // segments stay empty.
    for (int i = 0; i < 2; ++i) {
        const size_t length = s[i] - (i == 0 ? 0 : s[i - 1]);
        if (length != 0 && length < plan.minLen) {
            const size_t d = plan.minLen - length;
            for (int j = i; j < 3; ++j)
                s[j] += d;
        }
    }
    // A loop can only grow by whole repetitions, or it would no longer join up: 50 values become
    // 100, then 150 for a minLen of 128. The loop length is above zero here, so this ends.
    if (s[2] != s[1]) {
        const size_t loop = static_cast<size_t>(info.loopEnd - info.loopStart);
        while (s[2] - s[1] < plan.minLen)
            s[2] += loop;
    }
}

// Cuts the segments into analysis blocks and merges neighbours of equal order and width into
// entries. The reader must stand at the stroke's start.
void CEncode::AnalyzeBlocks(StrokeReader& reader, SPlan& plan)
{
    plan.entries.clear();
    plan.first[0] = 0;
    plan.first[1] = plan.first[2] = kUnset;
    plan.previous.Clear();
    const size_t lengths[3] = {plan.s[0], plan.s[1] - plan.s[0],
                               (plan.s[2] - plan.s[1]) * static_cast<size_t>(plan.extra + 1)};
    const size_t total = lengths[0] + lengths[1] + lengths[2];
    const int maxRun = m_params.maxRunSamples;
    int prevOrder = 0, prevWidth = -1, prevSync = 0;
    int run = 0;
    int blockIndex = 0;
    size_t analysed = 0;
    int lastPercent = -1;
    for (int m = 0; m < 3; ++m) {
        if (lengths[m] == 0)
            continue;
        const size_t blocks = lengths[m] / plan.b;
        size_t remainder = lengths[m] % plan.b;
        for (size_t k = 0; k < blocks; ++k, ++blockIndex) {
            if (StopRequested())
                throw SStopped();
            // The first blocks take the remainder. With b 32 and extension 8, 170 values make 5
            // blocks with 10 left over: 40, 34, 32, 32, 32.
            const size_t e = std::min(remainder, plan.extension);
            remainder -= e;
            const int count = static_cast<int>(plan.b + e);
            const int32_t* x = reader.Next(static_cast<size_t>(count));
            SPredictorAnalysis& a = plan.analysis;
            AnalyzePredictors(a, x, count, plan.channels, plan.previous, -1);

            int sync = 0, order = 0, width = 0, loopFlag = 0;
            bool fresh = false;
            const bool basic = static_cast<size_t>(count) == plan.b;
            // A segment opens with a sync block of order 0, whose values are the samples
            // themselves and need no earlier ones.
            if (k == 0) {
                sync = 1;
                width = a.length[0];
                loopFlag = m == 2 ? 1 : 0;
                // Another basic block would take the entry past the longest run, so a new entry
                // starts even if order and width stay the same.
                fresh = true;
            } else if (run + static_cast<int>(plan.b) > maxRun) {
                fresh = true;
                if (!basic) {
                    sync = 1;
                    width = a.length[0];
                } else {
                    order = a.bestOrder;
                    width = a.bestWidth;
                }
            } else if (!basic) {
                sync = 1;
                // Keeps the running order when another one merely ties with it. After order 2 with
                // width 7, lengths 9, 7, 7, 8, 9 would pick order 1; staying with 2 saves a header
                // word.
                width = a.length[0];
            } else if (a.length[prevOrder] <= prevWidth && a.bestWidth >= prevWidth) {
                order = prevOrder;
                width = prevWidth;
            } else {
                order = a.bestOrder;
                width = a.bestWidth;
            }
            if (m_options.order0 != 0) {
                order = 0;
                width = a.length[0];
                sync = basic ? 0 : 1;
            }
            if (m_options.width16 != 0)
                width = 16;
            // A sync block is never merged, neither with the entry before it nor with the one
            // after it.
            if (sync == 1 || prevSync == 1 || order != prevOrder || width != prevWidth)
                fresh = true;
            if (fresh) {
                SCodedBlock entry;
                entry.firstAnalysisBlock = blockIndex;
                entry.sync = sync;
                entry.loopStart = loopFlag;
                entry.order = order;
                entry.width = width;
                plan.entries.push_back(entry);
                const int index = static_cast<int>(plan.entries.size()) - 1;
                // Earlier segments still unset were empty; they get the same index, which makes
                // their range empty too.
                for (int s = 0; s <= m; ++s)
                    if (plan.first[s] == kUnset)
                        plan.first[s] = index;
                run = 0;
            }
            run += count;
            plan.entries.back().count = run;
            prevOrder = order;
            prevWidth = width;
            prevSync = sync;

            analysed += static_cast<size_t>(count);
            const int percent = static_cast<int>(static_cast<double>(analysed) * 50.0 / static_cast<double>(total));
            if (percent != lastPercent) {
                lastPercent = percent;
                m_progress.SetProgress(percent);
            }
        }
    }
    // Empty segments at the end start behind the last entry, so their loops do not run.
    for (int& f : plan.first)
        if (f == kUnset)
            f = static_cast<int>(plan.entries.size());
    m_progress.SetProgress(50);
}

// Returns 1 at the first block under the limit, leaving the segment's words and pad untouched;
// otherwise it sets both and returns 2 if words are missing, else 0.
int CEncode::EvaluateSegment(SPlan& plan, int segment, uint32_t strokeId)
{
    const double limit = plan.Limit(m_params);
    uint64_t w = 0, dataWords = 0, samples = 0, headers = 0;
    // Counted here and handed over once: the statistics lock is shared by
    // every stroke thread.
    double lowest = 4294967295.0, highest = 0.0;
    std::array<uint32_t, CProgress::kOrders> orders{};
    std::array<uint32_t, CProgress::kWidths> widths{};
    auto report = [&] {
        // With no block counted, lowest is still above highest and nothing is reported.
        if (lowest <= highest)
            m_progress.AddBlocks(lowest, highest, orders, widths);
    };
    for (size_t i = static_cast<size_t>(plan.first[segment]); i < plan.End(segment); ++i) {
        const SCodedBlock& e = plan.entries[i];
        const uint32_t words = CodedWords(e, e.width, e.count, plan.channels, m_params);
        // The header word counts as well: 256 values of 8 bits in 32-bit words take 64 words, so
        // the ratio is 256 / 65, about 3.94.
        const double ratio = static_cast<double>(e.count) / (words + 1.0);
        lowest = std::min(lowest, ratio);
        highest = std::max(highest, ratio);
        if (e.order >= 0 && e.order < CProgress::kOrders)
            ++orders[static_cast<size_t>(e.order)];
        if (e.width >= 1 && e.width <= CProgress::kWidths)
            ++widths[static_cast<size_t>(e.width - 1)];
        if (ratio < limit) {
            report();
            return 1;
        }
        w += words + 1;
        dataWords += words;
        samples += static_cast<uint64_t>(e.count);
        ++headers;
    }
    report();
    const uint64_t align = static_cast<uint64_t>(m_params.alignWords);
    plan.words[segment] = w;
    // With an alignment of 64, 130 words leave 2 over and need 62 more.
    plan.pad[segment] = w % align == 0 ? 0 : align - w % align;

    const double bpw = m_params.bytesPerWord;
    // Compares coded bytes with two bytes per sample; an empty segment divides by 1 instead of 0.
    const double denominator = samples == 0 ? 1.0 : 2.0 * static_cast<double>(samples);
    m_progress.SetStatusText(Format("[%d] Segment %d ==========================================\n", strokeId, segment));
    m_progress.SetStatusText(Format("[%d] CodedRatio (Optimal) %f\n", strokeId, dataWords * bpw / denominator));
    m_progress.SetStatusText(
        Format("[%d] CodedRatio (True) %f\n", strokeId, (dataWords + headers) * bpw / denominator));
    m_progress.SetStatusText(Format("[%d] Expand Analyze -> %d\n", strokeId, static_cast<int>(plan.pad[segment])));
    return plan.pad[segment] != 0 ? 2 : 0;
}

// Fills the missing words without touching the samples: first by splitting entries, each split
// costing one more header, then by storing values wider than they need. Returns 0 when the segment
// is full, 3 when words are still missing.
int CEncode::ExpandSegment(SPlan& plan, int segment)
{
    const double limit = plan.Limit(m_params);
    uint64_t need = plan.pad[segment];
    uint64_t added = 0;

    // Later passes can split again the front parts that an earlier pass left behind.
    for (int pass = 0; pass < kSplitPasses && need > 0; ++pass) {
        bool split = false;
        size_t i = static_cast<size_t>(plan.first[segment]);
        while (i < plan.End(segment) && need > 0) {
            SCodedBlock& e = plan.entries[i];
            if (e.sync == 0 && static_cast<size_t>(e.count) > plan.b) {
                const int half = e.count / 2;
                const double ratio =
                    static_cast<double>(half) / (CodedWords(e, e.width, half, plan.channels, m_params) + 1.0);
                if (ratio > limit) {
                    // The cut falls on a multiple of b: an entry of 5 blocks becomes 2 and 3. The
                    // split adds exactly one word as long as b values fill whole words at the
                    // entry's width.
                    const int firstPart = static_cast<int>((static_cast<size_t>(e.count) / plan.b / 2) * plan.b);
                    SCodedBlock head = e;
                    head.count = firstPart;
                    e.count -= firstPart;
                    e.firstAnalysisBlock += static_cast<int>(static_cast<size_t>(firstPart) / plan.b);
                    // The insertion can move the vector's storage, so e must not be used after it;
                    // that is why it is shortened first.
                    plan.entries.insert(plan.entries.begin() + static_cast<ptrdiff_t>(i), head);
                    // Later segments have moved up by one entry.
                    for (int s = segment + 1; s < 3; ++s)
                        ++plan.first[s];
                    --need;
                    ++added;
                    split = true;
                    ++i; // on with the shortened entry, which may split again
                    continue;
                }
            }
            ++i;
        }
        if (!split)
            break;
    }

    const uint64_t perBit = static_cast<uint64_t>(m_params.blockFrames);
    for (size_t i = static_cast<size_t>(plan.first[segment]); i < plan.End(segment) && need > 0; ++i) {
        SCodedBlock& e = plan.entries[i];
        if (e.sync != 0)
            continue;
        // Cost of one more bit per value, in words. With blockFrames 32, an entry of 256 values
        // counts as 8, which matches 256 extra bits in 32-bit words.
        const uint64_t more = static_cast<uint64_t>(e.count) / perBit;
        // Never past the widest block the writer accepts.
        while (e.width < kMaxWidth && need > 0) {
            const double ratio =
                static_cast<double>(e.count) / (CodedWords(e, e.width + 1, e.count, plan.channels, m_params) + 1.0);
            // A step larger than the remaining need is refused, so the unsigned need cannot wrap
            // and the segment never overshoots its alignment.
            if (!(ratio > limit) || need < more)
                break;
            ++e.width;
            need -= more;
            added += more;
        }
    }
    plan.words[segment] += added;
    plan.pad[segment] = need;
    return need == 0 ? 0 : 3;
}

void CEncode::WriteStrokeBlocks(StrokeReader& reader, SStrokeEncodeRecord& record, SPlan& plan)
{
    m_progress.SetProgress(50);
    // The differences must start from the same cleared state as in the fit, or the residuals could
    // outgrow the chosen widths.
    plan.previous.Clear();
    ROroStreamMemory& out = record.blocks;
    // The fit counted every word: the blocks and the end marker.
    out.Reserve(static_cast<size_t>((plan.words[0] + plan.words[1] + plan.words[2] + 1) *
                                    static_cast<uint64_t>(m_params.bytesPerWord)));
    uint64_t segmentWords[3] = {0, 0, 0};
    const double span = std::max(1, record.info.loopEnd - 1);
    size_t written = 0;
    int lastPercent = 50;
    for (int s = 0; s < 3; ++s) {
        for (size_t i = static_cast<size_t>(plan.first[s]); i < plan.End(s); ++i) {
            if (StopRequested())
                throw SStopped();
            const SCodedBlock& e = plan.entries[i];
            const int32_t* x = reader.Next(static_cast<size_t>(e.count));
            // An entry may span several analysis blocks. Its residuals are still those of the fit,
            // as the differences run on across block borders.
            AnalyzePredictors(plan.analysis, x, e.count, plan.channels, plan.previous, e.order);
            if (e.width > kMaxWidth)
                Throw(kBandwidthTooLow);
            SBlockHeader header;
            header.sync = e.sync;
            header.loopStart = e.loopStart;
            header.width = e.width;
            header.order = e.order;
            header.count = e.count;
            WriteBlockHeader(header, m_params, out);
            const uint32_t words = PackStrokeValues(out, e.width, plan.analysis.residuals[e.order].data(), e.count,
                                                    plan.channels, m_params);
            segmentWords[s] += words + 1;
            written += static_cast<size_t>(e.count);
            const int percent = 50 + static_cast<int>(static_cast<double>(written) * 50.0 / span);
            if (percent != lastPercent) {
                lastPercent = percent;
                m_progress.SetProgress(percent);
            }
        }
    }
    // The end marker is a header without data. It is not part of segmentWords, so no position in
    // the layout includes it.
    SBlockHeader end;
    end.sync = 1;
    end.loopStart = 0;
    end.width = 1;
    end.order = 0;
    end.count = static_cast<int>(plan.b);
    WriteBlockHeader(end, m_params, out);
    // Samples deeper than 16 bits count as 16 in the raw size: 48000 values of 24 bits add 96000
    // bytes.
    const int bits = std::min(record.info.bits, 16);
    m_progress.AddRaw(static_cast<uint64_t>(std::max(0, record.info.loopEnd)) * static_cast<uint64_t>(bits) / 8);
    m_progress.SetProgress(100);

    // Positions come from the words actually written, so the loop the
    // decoder finds is the loop that was fitted.
    SStrokeLayout& layout = record.layout;
    // Offsets in words from the start of the stroke's own data. Segments of 128, 256 and 64 words
    // give split 128, loopStart 384 and loopEnd 448; without a loop, loopStart equals loopEnd.
    layout.dataStart = 0;
    layout.split = static_cast<uint32_t>(segmentWords[0]);
    layout.loopEnd = static_cast<uint32_t>(segmentWords[0] + segmentWords[1] + segmentWords[2]);
    layout.loopStart = record.stroke.looped ? static_cast<uint32_t>(segmentWords[0] + segmentWords[1]) : layout.loopEnd;
}

// Run this after every stroke has been encoded: each record in the map is written, in ascending
// order of stroke id.
void CEncode::WriteSampleFile(ROroStream& out)
{
    if (!m_head || !m_tail || m_model == nullptr)
        throw std::logic_error("head sections not built");
    out.PutBytes(m_head->Data(), static_cast<size_t>(m_head->GetLength()));

    // The file's peak is the stroke peak of largest magnitude, sign kept. It must be known before
    // the first stroke section is written, hence the separate loop.
    int32_t filePeak = 0;
    for (const auto& r : m_records) {
        if (!r.second)
            continue;
        // Widened to 64 bits because the magnitude of the lowest 32-bit value does not fit in 32
        // bits.
        const int64_t p = r.second->layout.peak;
        if (std::llabs(p) > std::llabs(static_cast<int64_t>(filePeak)))
            filePeak = r.second->layout.peak;
    }
    // Silent strokes alone would leave a global peak of 0; the sections are given 1 instead.
    if (filePeak == 0)
        filePeak = 1;
    SStrokeWriteParams params;
    params.normalise = m_model->noNormalise == 0;
    params.globalPeak = filePeak;
    for (auto& r : m_records) {
        if (!r.second)
            continue;
        SStrokeEncodeRecord& rec = *r.second;
        m_progress.SetStatusText("Build Stroke Section\n");
        const uint64_t before = out.GetLength();
        CSectionStroke(rec.stroke, rec.info, rec.layout, rec.blocks, params).Write(m_format, m_params, out);
        m_progress.AddCoded(out.GetLength() - before);
        // Written: its blocks are not needed any more, so the payload does
        // not grow on top of every stroke's coded copy.
        r.second.reset();
    }
    out.PutBytes(m_tail->Data(), static_cast<size_t>(m_tail->GetLength()));
    if (m_format.type == 3 || m_format.type == 4) {
        const uint64_t before = out.GetLength();
        CSectionMeta(*m_model).Write(m_format, m_params, out);
        m_progress.AddCoded(out.GetLength() - before);
    }
    // With the head and tail gone, a second call throws until BuildHeadSections has run again.
    m_records.clear();
    m_head.reset();
    m_tail.reset();
}

} // namespace Kolm::Codec::VM1
