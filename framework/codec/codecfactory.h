#pragma once

#include <memory>
#include <string>

#include "framework/codec/sampleformat.h"
#include "framework/codec/smpdecode.h"

namespace Kolm {
namespace Codec {

// A decoder for the format: types 1 to 4 get the block decoder, any other
// type the do-nothing decoder, never none. The base name is the sample
// file's name without folder and extension.
std::unique_ptr<CSmpDecode> CreateDecoder(const SampleFormat& format, const std::string& baseName);

} // namespace Codec
} // namespace Kolm
