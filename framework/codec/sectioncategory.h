#pragma once

#include "framework/codec/sectionbase.h"

namespace Kolm::Codec::VM1 {

// "cat": category and sub-category; type 2 adds three bytes and two texts.
// Type 1 has no such section and always reads category 14.
class CSectionCategory final : public CSectionGBase
{
public:
    explicit CSectionCategory(SSmpData& data) : CSectionGBase(data) {}
    int Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;
    // Writes nothing when the model has no category.
    void Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;
};

} // namespace Kolm::Codec::VM1
