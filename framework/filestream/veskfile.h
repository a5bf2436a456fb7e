#pragma once

#include "framework/filestream/streambase.h"

namespace Kolm::FileStream {

// Any local file, read as it is. Fills the meta data from the file itself:
// name, size, date, version 0, bank, location and category -1, and the type
// from the first four characters of the extension. The CRC hook is left alone.
class CVeskFileInputStream : public CVeskFileInputStreamBase
{
public:
    CVeskFileInputStream(const wxString& path, CMetaData* meta, CVeskFileInputStreamBase* from = nullptr);
    int GetKind() const override { return KindPlain; }

private:
    CMetaData m_ownMeta; // used when the caller gives none
};

} // namespace Kolm::FileStream
