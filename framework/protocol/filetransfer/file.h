#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/string.h>

#include "framework/filestream/metadata.h"
#include "framework/protocol/filetransfer/recordpool.h"
#include "shared/protocol/filetransfer/depspec.h"
#include "shared/protocol/filetransfer/fileid.h"

namespace Kolm::Protocol::FileTransfer {

using Pryd::Protocol::FileTransfer::SDepSpec;
using Pryd::Protocol::FileTransfer::SFileId;

using DepList = std::vector<SDepSpec>;

// File status, as the instrument reports it or the computer sets it.
enum EFileStatus {
    FileGood = 0,
    FileStatusUnknown = 1,
    FileBroken = 2, // invalid checksum; also a key without a file
    FileUnsupportedVersion = 3,
    FileUnsupportedType = 4,
    FileUnsupportedFormat = 5,
    FileNameError = 6,
    FileMemoryExhausted = 7,
};

enum ETransferState {
    TransferNone = 0,
    TransferQueued = 1,
    TransferDownloading = 2,
    TransferCompleted = 3,
};

enum EDependencyState {
    DependenciesRead = 0,
    DependenciesNotRead = 1,
    DependenciesFailed = 2,
};

// Everything known about one instrument file: its meta data (bank and
// location included) plus partition, extent, status, transfer progress and
// dependencies.
class CFile : public FileStream::CMetaData
{
public:
    CFile();
    explicit CFile(const SFileId& id);
    CFile(const SFileId& id, const wxString& name, uint32_t crc, int size, const FileStream::SFileType& type,
          const wxDateTime& date, int version, int category, int extent, int fileStatus);
    // A copy of the meta data detached from any place: partition, bank and
    // location become -1.
    explicit CFile(const FileStream::CMetaData& meta);
    // Copies everything but the file-id cache, which starts unset, and the
    // links mark.
    CFile(const CFile& other);
    CFile& operator=(const CFile& other);
    virtual ~CFile();

    // Records, and the rows made from them, are made by the ten thousand at
    // once: their memory comes from the record pool.
    static void* operator new(std::size_t size) { return RecordPool::Allocate(size); }
    static void operator delete(void* memory, std::size_t size) noexcept { RecordPool::Release(memory, size); }

    // Rebuilds {partition, bank, location} into the cache.
    const SFileId& GetFileId();
    void SetFileId(const SFileId& id);

    int GetPartition() const { return m_partition; }
    void SetPartition(int partition) { m_partition = partition; }
    // 4 means the file also takes the three locations after its own.
    int GetExtent() const { return m_extent; }
    void SetExtent(int extent) { m_extent = extent; }
    int GetFileStatus() const { return m_fileStatus; }
    void SetFileStatus(int status) { m_fileStatus = status; }
    int GetTransferState() const { return m_transferState; }
    void SetTransferState(int state) { m_transferState = state; }
    int GetTransferProgress() const { return m_transferProgress; }
    void SetTransferProgress(int percent) { m_transferProgress = percent; }
    // Text of the given transfer state, with this record's progress.
    wxString GetTransferStatusText(int state) const;
    int GetDependencyState() const { return m_dependencyState; }
    void SetDependencyState(int state)
    {
        m_dependencyState = state;
        m_linksMark = 0;
    }
    // Copies of a record share its list (every list and view of the file
    // manager holds a copy of each file); it changes only through
    // SetDependencies.
    const DepList& GetDependencies() const;
    void SetDependencies(const DepList& list);
    void SetDependencies(DepList&& list);
    // A mark the owner of this one record object keeps on it (the file
    // manager: when its links were last looked up). A copy or an assigned
    // record starts without one (0), and a change of the links or of their
    // state takes it away.
    uint64_t GetLinksMark() const { return m_linksMark; }
    void SetLinksMark(uint64_t mark) { m_linksMark = mark; }

private:
    SFileId m_fileId;
    int m_partition = -1;
    int m_extent = 0;
    int m_fileStatus = FileGood;
    int m_transferState = TransferNone;
    int m_transferProgress = 0;
    int m_dependencyState = DependenciesNotRead;
    std::shared_ptr<const DepList> m_dependencies; // null when empty
    uint64_t m_linksMark = 0;
};

} // namespace Kolm::Protocol::FileTransfer
