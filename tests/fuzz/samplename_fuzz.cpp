// Arbitrary text as the name of a sample file: the splitter into parts and
// version, and the normaliser of the oldest formats' names.

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/codec/samplefilename.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    std::string a, b, c;
    int major = 0, minor = 0;
    Kolm::Codec::ParseSampleFileName(name, a, b, c, major, minor);
    std::string normal = name;
    Kolm::Codec::NormalizeSampleFileName(normal);
    return 0;
}
