#pragma once

#include "framework/codec/sectionbase.h"

namespace Kolm::Codec::VM1 {

// "par": the program record of type 1 files.
class CSectionProgram final : public CSectionGBase
{
public:
    static constexpr uint32_t kMaxBlock = 1048576;

    explicit CSectionProgram(SSmpData& data) : CSectionGBase(data) {}
    int Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;
    // Writes only for type 1, and only when the model has a program.
    void Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;
};

} // namespace Kolm::Codec::VM1
