#pragma once

#include <cstdint>

#include <wx/string.h>

#include "framework/protocol/filetransfer/file.h"
#include "framework/protocol/filetransfer/filemap.h"
#include "framework/protocol/filetransfer/partinfo.h"

namespace Kolm::Protocol::FileTransfer {

// Everything the file-transfer handler reports, implemented by the file
// manager. Results: 0 success, 1 failure, 2 cancelled. Identities, records
// and lists passed by reference are valid only during the call. A callback
// may start the next request, or abort, from inside the call.
class IFileTransfer
{
public:
    virtual ~IFileTransfer() = default;

    virtual void OnDownloadStarted() = 0;
    // Percent, rate in KiB/s (DBL_MAX: not yet known); 1 asks to cancel.
    virtual int OnDownloadProgress(double percent, double rate) = 0;
    virtual void OnDownloadRelocated(const SFileId& requested, const SFileId& created) = 0;
    virtual void OnDownloadCompleted(int result, const SFileId& id, double rate, const wxString& message) = 0;
    virtual void OnUploadStarted() = 0;
    virtual int OnUploadProgress(double percent, double rate) = 0;
    virtual void OnUploadCompleted(int result, const SFileId& id, double rate, const wxString& message) = 0;
    virtual void OnDeleteStarted() = 0;
    virtual void OnDeleteCompleted(int result, const wxString& message) = 0;
    virtual void OnConvertStarted() = 0;
    virtual void OnConvertCompleted(int result, const SFileId& id, const wxString& message) = 0;
    virtual void OnEraseStarted() = 0;
    virtual int OnEraseProgress(double percent, double rate) = 0;
    virtual void OnEraseCompleted(int result, uint32_t total, uint32_t done, double rate, const wxString& message) = 0;
    virtual void OnResetSent(int result, const wxString& message) = 0;
    virtual void OnContentVersion(uint32_t version) = 0;
    virtual void OnBeginSent(int result, int partition, const wxString& message) = 0;
    virtual void OnEndSent(int result, int partition, const wxString& message) = 0;
    virtual void OnMoveCompleted(int result, const SFileId& target, const wxString& message) = 0;
    virtual void OnRenameCompleted(int result, const SFileId& id, const wxString& message) = 0;
    virtual void OnSwapCompleted(int result, const wxString& message) = 0;
    virtual void OnCopyCompleted(int result, const SFileId& target, const wxString& message) = 0;
    virtual void OnPartitionListCompleted(int result, const SPartInfo (&records)[kPartitionCount], int count,
                                          const wxString& message) = 0;
    // End of a partition state with its file listing.
    virtual void OnPartitionState(int result, const FileMap& files, const SPartInfo& record,
                                  const wxString& message) = 0;
    // A partition state alone.
    virtual void OnPartitionState(int result, const SPartInfo& record, const wxString& message) = 0;
    // Status 0 found, 1 failed, 5 not found; the record is deleted after the call.
    virtual void OnFileInfoCompleted(int status, CFile* file, const wxString& message) = 0;
    virtual void OnGetDependency(int result, const SFileId& id, const DepList& list, const wxString& message) = 0;
    virtual void OnSetDependency(int result, const SFileId& id, const wxString& message) = 0;
    // Reply time-out, unexpected reply or port error.
    virtual void OnError(const wxString& text, const wxString& detail) = 0;
    virtual void OnResetProgress() = 0;
    virtual void OnDisconnected() = 0;
    virtual void OnInvalidateEnable(bool failed, int partition) = 0;
    virtual void OnInvalidatePartition(int partition) = 0;
    virtual void OnInvalidateBank(int partition, int bank) = 0;
    virtual void OnInvalidateFile(int partition, int bank, int location) = 0;
    virtual void OnSetFocusCompleted(int result, const wxString& message) = 0;
    virtual void OnSetCategoryCompleted(int result, const wxString& message) = 0;
    virtual void OnGetFocusCompleted(int result, const SFileId& id, const wxString& message) = 0;
};

} // namespace Kolm::Protocol::FileTransfer
