#pragma once

#include "framework/codec/orostream.h"
#include "framework/codec/smpdata.h"
#include "framework/codec/smpstream.h"

namespace Kolm::Codec {

// A sample-file encoder: head sections from a model, each stroke from its
// sample stream, then the whole payload. Failures are thrown as EException.
class CSmpEncode
{
public:
    enum EException {
        kFailedToExpand = 0,
        kBandwidthTooLow = 1,
        kInvalidLoopSettings = 4,
        kUnknownStroke = 5,
        // The model holds more zones than the target's map can count.
        kTooManyZones = 6,
        // A zone holds more layers than the target's map can count.
        kTooManyLayers = 7,
    };

    CSmpEncode() = default;
    CSmpEncode(const CSmpEncode&) = delete;
    CSmpEncode& operator=(const CSmpEncode&) = delete;
    virtual ~CSmpEncode();

    virtual void BuildHeadSections(SSmpData& model) = 0;
    virtual void EncodeStroke(SSmpStroke& stroke, CSmpStream& samples) = 0;
    virtual void WriteSampleFile(ROroStream& out) = 0;
};

} // namespace Kolm::Codec
