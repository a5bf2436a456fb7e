/*
 * Keeps a partition's description and its files, storing its own heap copy of each added file and
 * showing every new description to the optional hook.
 */
#include "framework/filemanager/partition.h"

namespace Kolm::FileManager {

CPartition::CPartition(const CPartition& other) : m_info(other.m_info), m_hook(other.m_hook)
{
    Kolm::Protocol::FileTransfer::FileMapCopy(m_files, other.m_files);
}

void CPartition::SetInfo(const SPartInfo& info)
{
    m_info = info;
    if (m_hook)
        m_hook->OnPartitionInfo(m_info);
}

int CPartition::GetFile(const SFileId& id, CFile** file) const
{
    CFile* found = Kolm::Protocol::FileTransfer::FileMapFind(m_files, id);
    if (file)
        *file = found;
    return found ? 0 : 1;
}

bool CPartition::AddFile(const CFile& file)
{
    CFile* copy = new CFile(file);
    // The map keeps the pointer only if the identity was free; a refused copy would leak without
    // the delete below.
    if (Kolm::Protocol::FileTransfer::FileMapInsert(m_files, copy).second)
        return true;
    delete copy;
    return false;
}

} // namespace Kolm::FileManager
