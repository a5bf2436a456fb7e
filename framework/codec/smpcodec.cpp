#include "framework/codec/smpdecode.h"
#include "framework/codec/smpencode.h"

namespace Kolm {
namespace Codec {

CSmpDecode::~CSmpDecode() = default;
CSmpEncode::~CSmpEncode() = default;

} // namespace Codec
} // namespace Kolm
