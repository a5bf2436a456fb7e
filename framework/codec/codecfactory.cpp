/*
 * Picks the concrete decoder or encoder class from the format's type and hands ownership of the
 * new object to the caller.
 */
#include "framework/codec/codecfactory.h"

#include "framework/codec/vm1decode.h"
#include "framework/codec/vm1encode.h"
#include "framework/codec/voidcodec.h"

namespace Kolm::Codec {

std::unique_ptr<CSmpDecode> CreateDecoder(const SampleFormat& format, const std::string& baseName)
{
    // The format only chooses the class here; it is not passed on, whereas the block encoder
    // receives it.
    if (format.type >= 1 && format.type <= 4)
        return std::make_unique<VM1::CDecode>(baseName);
    return std::make_unique<Void::CDecode>();
}

std::unique_ptr<CSmpEncode> CreateEncoder(const SampleFormat& format, const SEncodeOptions& options,
                                          CProgress& progress)
{
    if (format.type >= 1 && format.type <= 4)
        return std::make_unique<VM1::CEncode>(format, options, progress);
    return std::make_unique<Void::CEncode>();
}

} // namespace Kolm::Codec
