#pragma once

#include <cstdint>

#include "framework/codec/orostream.h"
#include "framework/codec/smpdata.h"
#include "framework/codec/smpstream.h"

namespace Kolm::Codec {

// A sample-file decoder: the head sections into a model, then each stroke
// into its own sample stream, then the finish. Failures are thrown as
// EException values and turned into result codes by the caller.
class CSmpDecode
{
public:
    enum EException {
        kUnsupportedTag = 3,
        kUnsupportedVersion = 4,
        kDecodeFailed = 19,
    };

    CSmpDecode() = default;
    CSmpDecode(const CSmpDecode&) = delete;
    CSmpDecode& operator=(const CSmpDecode&) = delete;
    virtual ~CSmpDecode();

    virtual void ReadHeadSections(ROroStream& payload, SSmpData& model) = 0;
    virtual void DecodeStroke(uint32_t strokeId, ROroStream& payload, SSmpStroke& stroke, CSmpStream& out) = 0;
    virtual void FinishDecode(ROroStream& payload, SSmpData& model) = 0;
};

} // namespace Kolm::Codec
