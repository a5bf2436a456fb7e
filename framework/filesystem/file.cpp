/*
 * Each call asks the disk anew through the stored path; no result is kept.
 */
#include "framework/filesystem/file.h"

#include <wx/log.h>

#include "framework/filesystem/filehelpers.h"

namespace Kolm::FileSystem {

bool CFile::Remove()
{
    return DeleteLocalFile(GetFullPath());
}

bool CFile::Exists() const
{
    return LocalFileExists(GetFullPath());
}

uint32_t CFile::GetSize() const
{
    wxLogNull quiet;
    const wxULongLong size = m_name.GetSize();
    if (size == wxInvalidSize)
        return 0;
    // A file of 4 GiB and 5 bytes gives 5.
    return static_cast<uint32_t>(size.GetValue() & 0xFFFFFFFFu);
}

} // namespace Kolm::FileSystem
