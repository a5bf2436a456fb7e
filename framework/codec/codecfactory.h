#pragma once

#include <memory>
#include <string>

#include "framework/codec/sampleformat.h"
#include "framework/codec/progress.h"
#include "framework/codec/smpdecode.h"
#include "framework/codec/smpencode.h"

namespace Kolm::Codec {

// A decoder for the format: types 1 to 4 get the block decoder, any other
// type the do-nothing decoder, never none. The base name is the sample
// file's name without folder and extension.
std::unique_ptr<CSmpDecode> CreateDecoder(const SampleFormat& format, const std::string& baseName);

// An encoder for the format: types 1 to 4 get the block encoder, any other
// type the do-nothing encoder. The progress sink must outlive the encoder.
std::unique_ptr<CSmpEncode> CreateEncoder(const SampleFormat& format, const SEncodeOptions& options,
                                          CProgress& progress);

} // namespace Kolm::Codec
