#pragma once

#include <wx/string.h>

#include "framework/filemodel/command.h"
#include "framework/filemodel/progressinfo.h"
#include "framework/protocol/filetransfer/filemap.h"
#include "framework/protocol/filetransfer/partinfo.h"

namespace Kolm::FileManager {

// The result of one finished job. Listeners route it by file.partition.
struct SCommandResult
{
    int type = 0;        // ECommandType
    int resultClass = 0; // EResultClass
    SFileId file;        // {partition, -1, -1} for partition jobs
    wxString message;    // built by ResultText
    wxString extra;      // the local path of a transfer into a folder, else empty
};

// Overall states that OnStatus reports; the file manager always gives
// partition -2 (all partitions) with them.
enum EStatus : int {
    StatusReady = 0,
    StatusBusy = 1,
    StatusBusyDownloading = 2,
    StatusConnected = 3,
    StatusDisconnected = 4,
    StatusStopped = 5,        // cancelled by the user, or a job failed
    StatusRecoveryFailed = 6, // the instrument must be connected again
};

constexpr int kAllPartitions = -2;

// The text of the stopped status when the user cancelled; any other text of
// that status is a failure's.
inline constexpr const char kStoppedCancelledText[] = "Cancelled";

// The file manager's one listener (in the program the protocol manager, which
// passes reports on to pages and features, who implement this too). Callers
// reach the operations through this table, so the declaration order is
// binding. Called on the GUI thread only.
class ICallback
{
public:
    // Passed between the instrument link and its own listeners; the file
    // manager never calls it.
    virtual void OnPartitionStatus(int partition, int status, int detail, const wxString& text);
    virtual void OnStatus(int partition, int status, const wxString& text) = 0;
    // A command starts; the answer is not used by the file manager.
    virtual int OnCommand(int partition, int type, const wxString& text) = 0;
    // True asks to cancel the running work.
    virtual bool OnProgress(int partition, int type, const SProgressInfo& info) = 0;
    virtual void OnResult(const SCommandResult& result) = 0;
    // localUpdate is true when the file manager changed its own record, false
    // after an instrument reply.
    virtual void OnPartitionUpdated(int partition, int resultClass, const Kolm::Protocol::FileTransfer::SPartInfo& info,
                                    const Kolm::Protocol::FileTransfer::FileMap& files, const wxString& text,
                                    bool localUpdate) = 0;
    virtual void OnFileChanged(int partition, const Kolm::Protocol::FileTransfer::CFile& file) = 0;
    // Reserved for the content version the instrument reports; nothing calls
    // it with a meaning yet.
    virtual void OnContentVersion(int version);
    virtual ~ICallback() = default;
};

} // namespace Kolm::FileManager
