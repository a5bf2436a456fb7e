#pragma once

#include <wx/string.h>

#include "framework/codec/decodehead.h"

namespace Kolm::Codec::Util {

// A cheap look at a sample file: opens the container, reads its head
// sections (not the strokes) and keeps the format and the header's flag
// bit 0. Everything happens in the constructor; a file that cannot be opened
// or is not a sample file leaves the cleared format and flag 0. A broken
// head section still reports the flag read before it.
class CPeekBundle final : public CDecodeHead
{
public:
    explicit CPeekBundle(const wxString& path);

    // Bit 0 of the header flags as far as the head sections were read.
    int GetHdrFlag() const { return m_hdrFlag; }

protected:
    int OpenResult(int) override { return 0; }

private:
    int m_hdrFlag = 0;
};

} // namespace Kolm::Codec::Util
