#pragma once

#include <cstdint>

#include "framework/codec/layerregistry.h"
#include "framework/codec/sectionbase.h"

namespace Kolm::Codec::VM1 {

// What the stroke writer needs of the encoder that drives it.
struct SStrokeWriteParams
{
    bool normalise = false;
    int32_t globalPeak = 1;
};

// Stroke header sizes in bytes by format type.
int StrokeHeaderSize(int formatType);

// "stk": one stroke's header and its coded blocks. Reading leaves the stream
// at the first coded word.
class CSectionStroke final : public CSectionBase
{
public:
    // For reading the stroke with this id.
    CSectionStroke(uint32_t wantedId, SSmpStroke& stroke, SSmpStreamInfo& info, SStrokeLayout& layout,
                   CLayerRegistry* registry = nullptr);
    // For writing; the layout's positions are relative to the first coded
    // word and become absolute word addresses.
    CSectionStroke(SSmpStroke& stroke, SSmpStreamInfo& info, SStrokeLayout& layout, ROroStreamMemory& blocks,
                   const SStrokeWriteParams& writeParams);

    int Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;
    void Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;

private:
    uint32_t m_wantedId = 0;
    SSmpStroke& m_stroke;
    SSmpStreamInfo& m_info;
    SStrokeLayout& m_layout;
    CLayerRegistry* m_registry = nullptr;
    ROroStreamMemory* m_blocks = nullptr;
    SStrokeWriteParams m_writeParams;
};

} // namespace Kolm::Codec::VM1
