/*
 * Decodes a sample payload in three stages that must run in order. ReadHeadSections finds the
 * format, picks its parameters, reads the model and makes one state for each stroke id in the map.
 * DecodeStroke needs all of that to turn a stroke's blocks into samples and to translate word
 * addresses into sample positions. FinishDecode completes the model and drops the states. For
 * types 1 and 2, a layer registry is shared by the common, map and stroke sections and resolved at
 * the end.
 */
#include "framework/codec/vm1decode.h"

#include <algorithm>

#include "framework/codec/formatdetect.h"
#include "framework/codec/sectioncategory.h"
#include "framework/codec/sectioncommon.h"
#include "framework/codec/sectionmap.h"
#include "framework/codec/sectionmeta.h"
#include "framework/codec/sectionpreset.h"
#include "framework/codec/sectionprogram.h"
#include "framework/codec/sectionstroke.h"

namespace Kolm::Codec::VM1 {

namespace {

[[noreturn]] void Fail()
{
    // An enum value is thrown, so a handler for std::exception does not catch it.
    throw CSmpDecode::kDecodeFailed;
}

bool IsOld(const SampleFormat& f)
{
    return f.type == 1 || f.type == 2;
}

// No stroke is believed to hold more values than this when its stream is
// sized.
constexpr uint64_t kMostExpected = uint64_t{1} << 28;

} // namespace

// The most values a stroke's blocks can hold, from its word span alone: a
// data word holds at most wordBits values (of width 1), a header word none.
// The span ends at the end marker (loop end), or at the payload's end.
uint64_t CDecode::MostValues(uint64_t at, const SStrokeLayout& layout, uint64_t length) const
{
    const uint64_t bpw = static_cast<uint64_t>(m_params.bytesPerWord);
    const uint64_t first = at / bpw;
    // The test keeps the unsigned subtraction from wrapping when the position is at or past the
    // payload's end.
    uint64_t words = length / bpw > first ? length / bpw - first : 0;
    // For 3-byte words of 24 bits, position 300 and loop end 199 leave words 100 to 199, so at
    // most 2400 values. A loop end before the first word is no usable bound, and the payload's
    // length alone counts.
    if (layout.loopEnd >= first)
        words = std::min<uint64_t>(words, layout.loopEnd - first + 1);
    return std::min(kMostExpected, words * static_cast<uint64_t>(m_params.wordBits));
}

CDecode::CDecode(const std::string& baseName) : m_baseName(baseName), m_params(kParamSetD) {}

CDecode::~CDecode() = default;

std::vector<uint32_t> CDecode::StrokeIds() const
{
    // Each id appears once. The list is empty before ReadHeadSections and again after
    // FinishDecode.
    std::vector<uint32_t> ids;
    for (const auto& s : m_states)
        ids.push_back(s.first);
    return ids;
}

void CDecode::ReadHeadSections(ROroStream& payload, SSmpData& model)
{
    if (!DetectSampleFormat(payload, m_format))
        Fail();
    m_params = GetCodecParamSet(m_format);
    CLayerRegistry* registry = IsOld(m_format) ? &m_registry : nullptr;

    if (CSectionCommon(model, m_baseName, registry).Read(m_format, m_params, payload) != kSectionOk)
        Fail();
    const int cat = CSectionCategory(model).Read(m_format, m_params, payload);
    // A missing category section is accepted, as are missing program and preset sections below;
    // common and map must be there.
    if (cat != kSectionOk && cat != kSectionMissing)
        Fail();
    if (CSectionMap(model, registry).Read(m_format, m_params, payload) != kSectionOk)
        Fail();
    for (const SSmpLayer& layer : model.map.layers) {
        const uint32_t id = static_cast<uint32_t>(layer.strokeId);
        // Several layers may play the same stroke, so a state is made only for an id not seen yet.
        if (m_states.find(id) == m_states.end())
            m_states.emplace(id, std::make_unique<SStrokeDecodeState>());
    }
    if (m_format.type == 1) {
        const int par = CSectionProgram(model).Read(m_format, m_params, payload);
        if (par != kSectionOk && par != kSectionMissing)
            Fail();
    }
    CSectionPreset preset(model);
    const int sty = preset.Read(m_format, m_params, payload);
    if (sty != kSectionOk && sty != kSectionMissing)
        Fail();
    model.SetPresetFormat(preset.PresetFormat());
}

void CDecode::DecodeStroke(uint32_t strokeId, ROroStream& payload, SSmpStroke& stroke, CSmpStream& out)
{
    SSmpStreamInfo info;
    SStrokeLayout layout;
    CSectionStroke section(strokeId, stroke, info, layout, IsOld(m_format) ? &m_registry : nullptr);
    if (section.Read(m_format, m_params, payload) != kSectionOk)
        Fail();
    // A stroke that no layer of the map names has no state and cannot be decoded.
    const auto it = m_states.find(strokeId);
    if (it == m_states.end())
        Fail();
    if (info.channels != 1 && info.channels != 2)
        Fail();
    SStrokeDecodeState& state = *it->second;
    state.stroke = &stroke;
    state.output = &out;
    state.Begin(info.channels);

    const uint64_t bpw = static_cast<uint64_t>(m_params.bytesPerWord);
    // The layout counts words, the walk below counts bytes: with 3-byte words, split 100 is byte
    // 300. The products are 64 bits wide, so a large word address does not overflow.
    const uint64_t splitAt = bpw * layout.split;
    const uint64_t loopStartAt = bpw * layout.loopStart;
    const uint64_t loopEndAt = bpw * layout.loopEnd;
    const uint64_t length = payload.GetLength();
    const int headerBytes = BlockHeaderBytes(m_params);
    if (headerBytes == 0)
        Fail();
    // Split and loop start may share a word (an empty middle segment): both
    // positions are recorded.
    auto mark = [&](uint64_t p) {
        // The number of values put out so far is the sample position of the block about to be
        // read, which requires that out was empty at the start. An address that is not the start
        // of a block leaves its field as it was.
        const int32_t n = static_cast<int32_t>(out.GetSize());
        if (p == splitAt)
            info.split = n;
        if (p == loopStartAt)
            info.loopStart = n;
        if (p == loopEndAt)
            info.loopEnd = n;
    };
    try {
        uint64_t p = payload.Tell();
        // The bound is given before the first block, so that a memory stream can take its room
        // once instead of moving while it fills.
        out.Expect(MostValues(p, layout, length));
        size_t slack = 0;
        uint64_t inPlaceLength = 0;
        if (const uint8_t* bytes = payload.InPlace(inPlaceLength, slack)) {
            // One walk over the blocks, read where they lie.
            for (;;) {
                // Marking comes before the header is read, so the loop end is recorded at the end
                // marker, where the walk stops.
                mark(p);
                // No end marker before the payload ends: a cut or damaged stroke.
                if (p + static_cast<uint64_t>(headerBytes) > length)
                    Fail();
                const uint8_t* at = bytes + p;
                // Headers are stored high byte first, in 4 or 3 bytes: 01 02 03 gives 0x010203.
                const uint32_t word = headerBytes == 4
                    ? (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3]
                    : (uint32_t{at[0]} << 16) | (uint32_t{at[1]} << 8) | at[2];
                p += static_cast<uint64_t>(headerBytes);
                const SBlockHeader header = BlockHeaderFromWord(word);
                if (IsEndMarker(header))
                    break;
                CheckBlock(state, header, m_params);
                const uint64_t nBytes = BlockDataBytes(state, header, m_params);
                if (p + nBytes > length)
                    Fail();
                // The unpacker is given kBlockSlack readable bytes behind the block. Near the
                // payload's end they may be absent, so the block is copied and padded with zeros
                // instead. The buffer belongs to the state and is reused from block to block.
                if (p + nBytes + kBlockSlack <= inPlaceLength + slack) {
                    UnpackBlockBytes(state, bytes + p, header, out, m_params);
                } else {
                    std::vector<uint8_t>& data = state.data;
                    data.assign(bytes + p, bytes + p + nBytes);
                    data.resize(nBytes + kBlockSlack, 0);
                    UnpackBlockBytes(state, data.data(), header, out, m_params);
                }
                p += nBytes;
            }
            // The walk used its own position; this puts the payload just behind the end marker,
            // where the other branch leaves it too.
            payload.Seek(p);
        } else {
            for (;;) {
                // Here the header and block readers move the payload themselves, so the position
                // is asked for anew each time.
                p = payload.Tell();
                mark(p);
                if (p + static_cast<uint64_t>(headerBytes) > length)
                    Fail();
                const SBlockHeader header = ReadBlockHeader(m_params, payload);
                if (IsEndMarker(header))
                    break;
                UnpackBlock(state, payload, header, out, m_params);
            }
        }
    } catch (...) {
        // The state stays in m_states after this call, while stroke and out are the caller's, so
        // it is released on an error as well.
        state.Release();
        throw;
    }
    info.peakSample = state.peakSample;
    info.peak = layout.peak;
    info.bits = 14;
    const int32_t c = info.channels;
    if (stroke.looped) {
        // The encoder moves the coded loop five frames later.
        info.loopStart = std::max(0, info.loopStart - 5 * c);
        info.loopEnd = std::max(0, info.loopEnd - 5 * c);
    } else {
        // The division comes first and drops its remainder, so the result is a whole number of
        // blocks. With 32 and 40 frames it is 32 / 8 * 32 = 128; a stereo stroke ending at 1000
        // then gets its loop start at 744.
        const int32_t frames =
            m_params.blockFrames / (m_params.maxBlockFrames - m_params.blockFrames) * m_params.blockFrames;
        info.loopStart = std::max(0, info.loopEnd - frames * c);
    }
    out.SetInfo(info);
    state.Release();
}

void CDecode::FinishDecode(ROroStream& payload, SSmpData& model)
{
    if (IsOld(m_format)) {
        // The stroke sections are given the registry too, so zones are completed only once the
        // strokes have been read.
        m_registry.CompleteZones(model);
    } else if (m_format.type == 3 || m_format.type == 4) {
        // A file without the section still decodes; one cut short inside it
        // does not.
        if (CSectionMeta(model).Read(m_format, m_params, payload) == kSectionWrongSize)
            Fail();
    }
    // From here on DecodeStroke fails for every id until head sections are read again.
    m_states.clear();
    if (IsOld(m_format))
        m_registry.Close();
}

} // namespace Kolm::Codec::VM1
