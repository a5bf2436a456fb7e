// Fuzzes the sample section readers and the stroke decoder with arbitrary
// payloads: every reader of every format type, then a whole decode.

#include <cstddef>
#include <cstdint>

#include "framework/codec/codecparamset.h"
#include "framework/codec/formatdetect.h"
#include "framework/codec/layerregistry.h"
#include "framework/codec/orostream.h"
#include "framework/codec/sectioncategory.h"
#include "framework/codec/sectioncommon.h"
#include "framework/codec/sectionmap.h"
#include "framework/codec/sectionmeta.h"
#include "framework/codec/sectionpreset.h"
#include "framework/codec/sectionprogram.h"
#include "framework/codec/sectionstroke.h"
#include "framework/codec/sectionvsmp.h"
#include "framework/codec/vm1decode.h"

using namespace Kolm::Codec;

namespace {

// Decoding many strokes of one input only repeats work.
constexpr size_t kMaxStrokes = 8;

// Passes one stream, one model and one registry through the readers in turn, so a later reader
// meets whatever state the earlier ones left. The map has to be read before the stroke, because
// the stroke's id is taken from the model's first layer.
void ReadSections(const uint8_t* data, size_t size, const SampleFormat& f)
{
    const CodecParamSet& params = GetCodecParamSet(f);
    SSmpData model;
    CLayerRegistry registry;
    ROroStreamRef s(data, size);
    VM1::CSectionVSMP(model).Read(f, params, s);
    VM1::CSectionCommon(model, "Fuzz_Name_Tail 1.20", &registry).Read(f, params, s);
    VM1::CSectionCategory(model).Read(f, params, s);
    VM1::CSectionMap(model, &registry).Read(f, params, s);
    VM1::CSectionPreset(model).Read(f, params, s);
    VM1::CSectionProgram(model).Read(f, params, s);
    VM1::CSectionMeta(model).Read(f, params, s);
    SSmpStroke stroke;
    SSmpStreamInfo info;
    SStrokeLayout layout;
    // With no layers in the model there is no element 0 to index; id 1 stands in, so the stroke
    // reader runs for every input.
    const uint32_t id = model.map.layers.empty() ? 1u : static_cast<uint32_t>(model.map.layers[0].strokeId);
    VM1::CSectionStroke(id, stroke, info, layout, &registry).Read(f, params, s);
    // Comes last, after every reader that was handed the registry has run.
    registry.CompleteZones(model);
}

// A growing stream without the memory stream's large initial room, so that
// each input stays cheap.
class CLightStream final : public CSmpStream
{
public:
    size_t GetPos() const override { return m_pos; }
    void SetPos(size_t p) override { m_pos = p; }
    // Any access past the end grows the stream and fills the gap with zeros: At(5) on an empty
    // stream leaves six values. Growth can move the storage, so a returned reference holds only
    // until the next call that grows it.
    int32_t& At(size_t i) override
    {
        if (i >= m_v.size())
            m_v.resize(i + 1);
        return m_v[i];
    }
    // Writes at the position, not at the end: after SetPos(2) on five values it overwrites the
    // third and the size stays five.
    void Push(int32_t v) override
    {
        At(m_pos) = v;
        ++m_pos;
    }
    size_t GetSize() const override { return m_v.size(); }
    void Append(const int32_t* values, size_t n) override
    {
        for (size_t i = 0; i < n; ++i)
            Push(values[i]);
    }
    // Leaves the position alone, unlike Append.
    void StoreAt(size_t i, const int32_t* values, size_t n) override
    {
        for (size_t k = 0; k < n; ++k)
            At(i + k) = values[k];
    }
    // Stops at the end without growing the stream: asked for 4 values from index 3 of 5, it
    // returns 2 and leaves the rest of dst untouched.
    size_t LoadAt(int32_t* dst, size_t n, size_t i) const override
    {
        size_t k = 0;
        for (; k < n && i + k < m_v.size(); ++k)
            dst[k] = m_v[i + k];
        return k;
    }
    size_t Load(int32_t* dst, size_t n) override
    {
        const size_t got = LoadAt(dst, n, m_pos);
        m_pos += got;
        return got;
    }

private:
    std::vector<int32_t> m_v;
    size_t m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Only type 3 varies its second argument, by the parity of the input's size: 7 bytes give 1, 8
    // bytes give 0.
    for (int type = 1; type <= 4; ++type)
        ReadSections(data, size, SampleFormat(type, type == 3 ? static_cast<int>(size & 1) : 0, 2, 12));

    ROroStreamRef payload(data, size);
    const SampleFormat format = PeekSampleFormat(payload);
    if (format.type == 0)
        return 0;
    VM1::CDecode decoder("fuzz");
    SSmpData model;
    try {
        decoder.ReadHeadSections(payload, model);
        const std::vector<uint32_t> ids = decoder.StrokeIds();
        for (size_t i = 0; i < ids.size() && i < kMaxStrokes; ++i) {
            // A fresh view for each stroke starts at the first byte and leaves the position of
            // payload, which FinishDecode gets later, unchanged.
            ROroStreamRef view(data, size);
            SSmpStroke stroke;
            CLightStream out;
            // Caught per stroke, so one that fails stops neither the next strokes nor
            // FinishDecode; a failure in the head sections skips both.
            try {
                decoder.DecodeStroke(ids[i], view, stroke, out);
            } catch (CSmpDecode::EException) {}
        }
        decoder.FinishDecode(payload, model);
    } catch (CSmpDecode::EException) {}
    return 0;
}
