/*
 * Gives the decoder and encoder interfaces their virtual destructors, out of line.
 */
#include "framework/codec/smpdecode.h"
#include "framework/codec/smpencode.h"

namespace Kolm::Codec {

CSmpDecode::~CSmpDecode() = default;
CSmpEncode::~CSmpEncode() = default;

} // namespace Kolm::Codec
