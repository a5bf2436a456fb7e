#pragma once

#include "framework/filemodel/command.h"

namespace Kolm::FileManager {

class CPartition;

// The command interface of the file manager and of the protocol manager that
// forwards to it: ICommand's operations, then these, in this order.
class ICommandEx : public ICommand
{
public:
    virtual bool IsConnected() = 0;
    // The number of partitions the instrument reported.
    virtual int GetPartitionCount() = 0;
    virtual wxString GetSubFolderName(int folderMode, int partition, int bank) = 0;
    virtual wxString GetLocalFolder() = 0;
    virtual void SetLocalFolder(const wxString& folder) = 0;
    // The live record of partition 0 to 31, not owned by the caller; null for
    // any other index. One operation serves both of the table's entries for it.
    virtual CPartition* GetPartition(int index) = 0;
    virtual int GetPartitionStatesAndFileListsAsync() = 0;
    virtual bool IsCancellable(int commandType) = 0;
    virtual bool IsQueueLocked() = 0;
    virtual bool LockQueue() = 0;
    virtual bool QueuePost() = 0;
    virtual bool UnlockQueue() = 0;
    // False with the reason in *text when the partition does not take the files.
    virtual bool CanDownloadTo(int partition, const CLocalFileCollection& files, wxString* text) = 0;
    // bank -2 = every bank
    virtual int DownloadBankAsync(const CLocalFileCollection& files, int partition, int bank) = 0;
};

} // namespace Kolm::FileManager
