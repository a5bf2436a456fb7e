#include "framework/codec/peekbundle.h"

namespace Kolm::Codec::Util {

// Lazy open: a peek does not pay for checking the whole payload's CRC.
CPeekBundle::CPeekBundle(const wxString& path) : CDecodeHead(path, true)
{
    SSmpData model;
    if (Open(model) == 0)
        m_hdrFlag = model.GetFlag0() ? 1 : 0;
    FreeDecode();
}

} // namespace Kolm::Codec::Util
