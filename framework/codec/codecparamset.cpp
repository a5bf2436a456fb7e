/*
 * Holds the constant parameter sets and maps a sample format to one of them by reference, so
 * callers share the same records.
 */
#include "framework/codec/codecparamset.h"

namespace Kolm::Codec {

const CodecParamSet kParamSetA = {2, 32, 32, 48, 32, 16352, 32, 4, 32.0 / 15.0, 32.0 / 15.0, {0, 0, 1, 0}, 0};
const CodecParamSet kParamSetB = {2, 32, 32, 48, 32, 16352, 32, 4, 39.0 / 19.0, 78.0 / 37.0, {0, 0, 1, 0}, 1};
const CodecParamSet kParamSetC = {1, 24, 24, 32, 24, 16368, 127, 3, 8.0 / 5.0, 8.0 / 5.0, {0, 0, 1, 0}, 0};
const CodecParamSet kParamSetD = {0, 32, 32, 64, 32, 16352, 1, 4, 1.0, 1.0, {0, 0, 0, 0}, 0};

const CodecParamSet& GetCodecParamSet(const SampleFormat& format)
{
    switch (format.type) {
    case 1:
    case 2: return kParamSetC;
    case 3:
    case 4:
        // The set id counts only for types 3 and 4. Id 2 also depends on the type.
        if (format.paramSetId == 1)
            return kParamSetC;
        if (format.paramSetId == 2)
            return format.type == 3 ? kParamSetA : kParamSetB;
        return kParamSetD;
    default: return kParamSetD;
    }
}

} // namespace Kolm::Codec
