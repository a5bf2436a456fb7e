/*
 * Fills the meta data of a plain file from its path and the opened file, then settles the result
 * code.
 */
#include "framework/filestream/veskfile.h"

#include <wx/filename.h>

namespace Kolm::FileStream {

// The base only stores the address of m_ownMeta, which is constructed before the body writes
// through it.
CVeskFileInputStream::CVeskFileInputStream(const wxString& path, CMetaData* meta, CVeskFileInputStreamBase* from)
    : CVeskFileInputStreamBase(path, meta ? meta : &m_ownMeta, from)
{
    const wxFileName name(path);
    CMetaData* m = Meta();
    m->SetName(name.GetName());
    m->SetSize(static_cast<int>(OpenedLength()));
    m->SetDate(OpenedDate());
    m->SetBank(-1);
    m->SetLocation(-1);
    m->SetCategory(-1);
    m->SetVersion(0);
    m->SetType(SFileType(name.GetExt()));
    SetResult(CVeskFileInputStreamBase::IsOk() ? StreamOk : StreamErrStream);
}

} // namespace Kolm::FileStream
