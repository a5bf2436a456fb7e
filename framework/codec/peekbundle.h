#pragma once

#include <wx/string.h>

#include "framework/codec/sampleformat.h"

namespace Kolm {
namespace Codec {
namespace Util {

// A cheap look at a sample file: opens the container, reads its head
// sections (not the strokes) and keeps the format and the header's flag
// bit 0. Everything happens in the constructor; a file that cannot be opened
// or is not a sample file leaves the cleared format and flag 0.
class CPeekBundle
{
public:
    // Payloads above this are not read into memory for a peek.
    static constexpr int64_t kMaxPayload = int64_t{1} << 31;

    explicit CPeekBundle(const wxString& path);

    // The format detected from the payload (type 0 when none).
    SampleFormat GetFormat() const { return m_format; }
    // Bit 0 of the header flags as far as the head sections were read.
    int GetHdrFlag() const { return m_hdrFlag; }

private:
    SampleFormat m_format;
    int m_hdrFlag = 0;
};

} // namespace Util
} // namespace Codec
} // namespace Kolm
