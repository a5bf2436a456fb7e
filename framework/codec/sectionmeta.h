#pragma once

#include "framework/codec/sectionbase.h"

namespace Kolm::Codec::VM1 {

// "meta": content length and reserve of types 3 and 4, always last. A file
// written again from a meta record is padded back to the size it reserved.
class CSectionMeta final : public CSectionGBase
{
public:
    // No damaged meta record may make the writer emit more filler than this.
    static constexpr uint64_t kMaxFiller = 64ull << 20;

    explicit CSectionMeta(SSmpData& data) : CSectionGBase(data) {}
    int Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;
    void Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;
};

} // namespace Kolm::Codec::VM1
