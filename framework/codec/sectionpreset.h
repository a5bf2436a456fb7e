#pragma once

#include "framework/codec/sectionbase.h"

namespace Kolm::Codec::VM1 {

// Which "sty" body a format carries.
enum class EPresetLayout { Short, Long, Full, Empty };
EPresetLayout PresetLayoutFor(const SampleFormat& format);

// "sty": the preset record in one of three layouts.
class CSectionPreset final : public CSectionGBase
{
public:
    explicit CSectionPreset(SSmpData& data) : CSectionGBase(data) {}
    int Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;
    // Writes nothing when the model has no preset.
    void Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;

    // The format type of the preset accepted by Read, 0 when none.
    int PresetFormat() const { return m_presetFormat; }

private:
    int m_presetFormat = 0;
};

} // namespace Kolm::Codec::VM1
