#pragma once

#include "framework/codec/smpdecode.h"
#include "framework/codec/smpencode.h"

namespace Kolm::Codec::Void {

// Stand-ins for format types the codec does not know: every operation
// returns without effect, so callers never hold a missing codec.
class CDecode final : public CSmpDecode
{
public:
    void ReadHeadSections(ROroStream&, SSmpData&) override {}
    void DecodeStroke(uint32_t, ROroStream&, SSmpStroke&, CSmpStream&) override {}
    void FinishDecode(ROroStream&, SSmpData&) override {}
};

class CEncode final : public CSmpEncode
{
public:
    void BuildHeadSections(SSmpData&) override {}
    void EncodeStroke(SSmpStroke&, CSmpStream&) override {}
    void WriteSampleFile(ROroStream&) override {}
};

} // namespace Kolm::Codec::Void
