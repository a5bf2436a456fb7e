/*
 * Implements the file record: construction, copying, the cached file id and the list of
 * dependencies. Bank and location live in the CMetaData base while the partition is kept here, so
 * an id is always put together from both. Copies share one immutable dependency list, and setting
 * a new list replaces the pointer rather than editing what other copies see.
 */
#include "framework/protocol/filetransfer/file.h"

namespace Kolm::Protocol::FileTransfer {

CFile::CFile() = default;

CFile::CFile(const SFileId& id) : m_partition(id.partition)
{
    SetBank(id.bank);
    SetLocation(id.location);
}

CFile::CFile(const SFileId& id, const wxString& name, uint32_t crc, int size, const FileStream::SFileType& type,
             const wxDateTime& date, int version, int category, int extent, int fileStatus)
    : CMetaData(id.bank, id.location, name, crc, size, type, date, version, category), m_partition(id.partition),
      m_extent(extent), m_fileStatus(fileStatus)
{}

CFile::CFile(const FileStream::CMetaData& meta) : CMetaData(meta)
{
    SetBank(-1);
    SetLocation(-1);
}

// The file-id cache and the links mark are left out of the list on purpose, so they take their
// in-class defaults. A field added to the class must be added here and in the assignment, or
// copies lose it.
CFile::CFile(const CFile& other)
    : CMetaData(other), m_partition(other.m_partition), m_extent(other.m_extent), m_fileStatus(other.m_fileStatus),
      m_transferState(other.m_transferState), m_transferProgress(other.m_transferProgress),
      m_dependencyState(other.m_dependencyState), m_dependencies(other.m_dependencies)
{}

CFile& CFile::operator=(const CFile& other)
{
    // Without this test, assigning a record to itself would wipe its id cache and its links mark.
    if (this != &other) {
        CMetaData::operator=(other);
        m_fileId = SFileId();
        m_partition = other.m_partition;
        m_extent = other.m_extent;
        m_fileStatus = other.m_fileStatus;
        m_transferState = other.m_transferState;
        m_transferProgress = other.m_transferProgress;
        m_dependencyState = other.m_dependencyState;
        m_dependencies = other.m_dependencies;
        m_linksMark = 0;
    }
    return *this;
}

CFile::~CFile() = default;

const SFileId& CFile::GetFileId()
{
    // The reference returned is to this member, so the next call or an assignment overwrites it.
    // Copy the id to keep it.
    m_fileId = SFileId(m_partition, GetBank(), GetLocation());
    return m_fileId;
}

void CFile::SetFileId(const SFileId& id)
{
    m_partition = id.partition;
    SetBank(id.bank);
    SetLocation(id.location);
}

wxString CFile::GetTransferStatusText(int state) const
{
    switch (state) {
    case TransferNone: return "No flag";
    case TransferQueued: return "Queued";
    case TransferDownloading: return wxString::Format("Downloading... (%d%%)", m_transferProgress);
    case TransferCompleted: return "Completed";
    default: return wxString::Format("Unknown flag: %d", state);
    }
}

const DepList& CFile::GetDependencies() const
{
    // One static empty list serves every record without dependencies, so a reference can be
    // returned even when the pointer is null.
    static const DepList none;
    return m_dependencies ? *m_dependencies : none;
}

void CFile::SetDependencies(const DepList& list)
{
    // Handing a record its own list back changes nothing, and so the links mark survives.
    if (m_dependencies && &list == m_dependencies.get())
        return;
    SetDependencies(DepList(list));
}

void CFile::SetDependencies(DepList&& list)
{
    m_linksMark = 0;
    // An empty list is stored as null, which saves an allocation for each file without
    // dependencies.
    if (list.empty())
        m_dependencies.reset();
    else
        m_dependencies = std::make_shared<const DepList>(std::move(list));
}

} // namespace Kolm::Protocol::FileTransfer
