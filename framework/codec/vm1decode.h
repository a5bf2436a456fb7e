#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/codec/blockcoding.h"
#include "framework/codec/codecparamset.h"
#include "framework/codec/layerregistry.h"
#include "framework/codec/sampleformat.h"
#include "framework/codec/smpdecode.h"

namespace Kolm::Codec::VM1 {

// Decodes a sample file of format type 1 to 4 into the sample model and one
// sample stream per stroke.
// Threads: ReadHeadSections and FinishDecode run on one thread, before and
// after the strokes. DecodeStroke may run on several threads at once, each
// call with its own byte stream over the same payload and its own stroke id:
// the state map is only read then, each call changes only the state (and the
// layer-registry entry) of its own stroke id. Calls for the same stroke id
// must not overlap.
class CDecode final : public CSmpDecode
{
public:
    explicit CDecode(const std::string& baseName);
    ~CDecode() override;

    void ReadHeadSections(ROroStream& payload, SSmpData& model) override;
    void DecodeStroke(uint32_t strokeId, ROroStream& payload, SSmpStroke& stroke, CSmpStream& out) override;
    void FinishDecode(ROroStream& payload, SSmpData& model) override;

    const SampleFormat& Format() const { return m_format; }
    // Distinct stroke ids named by the map, ascending.
    std::vector<uint32_t> StrokeIds() const;

private:
    uint64_t MostValues(uint64_t at, const SStrokeLayout& layout, uint64_t length) const;

    std::string m_baseName;
    CodecParamSet m_params;
    SampleFormat m_format;
    std::map<uint32_t, std::unique_ptr<SStrokeDecodeState>> m_states;
    CLayerRegistry m_registry;
};

} // namespace Kolm::Codec::VM1
