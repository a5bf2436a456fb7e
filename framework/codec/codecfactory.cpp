#include "framework/codec/codecfactory.h"

#include "framework/codec/vm1decode.h"
#include "framework/codec/voidcodec.h"

namespace Kolm {
namespace Codec {

std::unique_ptr<CSmpDecode> CreateDecoder(const SampleFormat& format, const std::string& baseName)
{
    if (format.type >= 1 && format.type <= 4)
        return std::make_unique<VM1::CDecode>(baseName);
    return std::make_unique<Void::CDecode>();
}

} // namespace Codec
} // namespace Kolm
