#pragma once

#include "framework/codec/orostream.h"
#include "framework/codec/sampleformat.h"

namespace Kolm::Codec {

// The format type 1 to 4 from the magic at the stream position, 0 when
// unknown. The position is kept.
int DetectFormatType(ROroStream& stream);

// Fills the whole format from the first sections of the payload, reading from
// its start whatever the position; the position is restored. False when the
// payload is not a sample file of a known type.
bool DetectSampleFormat(ROroStream& stream, SampleFormat& out);

} // namespace Kolm::Codec
