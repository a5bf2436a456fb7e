#pragma once

#include "framework/codec/sectionbase.h"

namespace Kolm::Codec::VM1 {

// The magic section, always first: "VMS" for types 1 and 2, "VSMP" with the
// parameter-set id and revision for types 3 and 4.
class CSectionVSMP final : public CSectionGBase
{
public:
    explicit CSectionVSMP(SSmpData& data) : CSectionGBase(data) {}
    int Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;
    void Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;
};

} // namespace Kolm::Codec::VM1
