#pragma once

#include "framework/filestream/filetype.h"

namespace Kolm::FileStream {

// Moves a local file's bank and location to a product's layout when it is
// opened. Convert returns 0 when it converted (use the new values), anything
// else when it did not handle the file.
class IConvert
{
public:
    virtual int Convert(const SFileType& type, int kind, int category, int bank, int location, int* newBank,
                        int* newLocation) = 0;
    virtual ~IConvert() = default;

    // The shared converter that converts nothing.
    static IConvert& GetDefault();
};

} // namespace Kolm::FileStream
