#pragma once

#include <vector>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"

namespace FileManagerTest {

// A command interface over hand-made partition records, for code that only
// reads records. Every operation that would need an instrument refuses with
// "Operation is not allowed".
class CCommandStub : public Kolm::FileManager::ICommandEx
{
public:
    using FileIdList = Kolm::FileManager::FileIdList;
    using SFileId = Kolm::FileManager::SFileId;

    CCommandStub() = default;
    // The records stand for partitions whose lists have been read.
    explicit CCommandStub(size_t partitions) : m_records(partitions)
    {
        for (Kolm::FileManager::CPartition& record : m_records)
            record.SetStateValid(true);
    }

    std::vector<Kolm::FileManager::CPartition>& Records() { return m_records; }

    int Register(int, Kolm::FileManager::ICallback*) override { return NotAllowed; }
    int DownloadAutoAsync(const Kolm::FileManager::SLocation&, const Kolm::FileManager::CLocalFileCollection&,
                          int) override
    {
        return NotCarriedOut;
    }
    int DownloadAsync(const Kolm::FileManager::SLocation&, const Kolm::FileManager::CLocalFileCollection&, int) override
    {
        return NotAllowed;
    }
    int UploadAsync(const FileIdList&, int, const wxString&) override { return NotAllowed; }
    int UploadStreamAsync(const SFileId&, Kolm::Stream::IOutput*) override { return NotAllowed; }
    int DeleteAsync(const FileIdList&) override { return NotAllowed; }
    int SwapAsync(const FileIdList&, const FileIdList&) override { return NotAllowed; }
    int MoveAsync(const FileIdList&, const FileIdList&) override { return NotAllowed; }
    int CopyAsync(const FileIdList&, const FileIdList&) override { return NotAllowed; }
    int SetFilePropsAsync(int, const FileIdList&, const wxArrayString&, const std::vector<int>&) override
    {
        return NotAllowed;
    }
    int EraseAsync(int) override { return NotAllowed; }
    int FormatAsync(int) override { return NotAllowed; }
    int GetDependencyAsync(const FileIdList&) override { return NotAllowed; }
    int SetDependencyAsync(const SFileId&, const Kolm::FileManager::DepSpecList&) override { return NotAllowed; }
    int GetPartitionStateAndFileListAsync(int) override { return NotAllowed; }
    wxString ErrorText(int code) override { return Kolm::FileManager::ErrorText(code); }
    int SetFocusAsync(const SFileId&) override { return NotAllowed; }
    int GetFocusAsync(int) override { return NotAllowed; }
    wxString GetLastErrorText() override { return wxString(); }

    bool IsConnected() override { return true; }
    int GetPartitionCount() override { return static_cast<int>(m_records.size()); }
    wxString GetSubFolderName(int, int, int) override { return wxT("GetSubFolderNameError"); }
    wxString GetLocalFolder() override { return m_folder; }
    void SetLocalFolder(const wxString& folder) override { m_folder = folder; }
    Kolm::FileManager::CPartition* GetPartition(int index) override
    {
        return index >= 0 && index < GetPartitionCount() ? &m_records[static_cast<size_t>(index)] : nullptr;
    }
    int GetPartitionStatesAndFileListsAsync() override { return NotAllowed; }
    bool IsCancellable(int) override { return false; }
    bool IsQueueLocked() override { return false; }
    bool LockQueue() override { return false; }
    bool QueuePost() override { return false; }
    bool UnlockQueue() override { return false; }
    bool CanDownloadTo(int, const Kolm::FileManager::CLocalFileCollection&, wxString* text) override
    {
        if (text)
            *text = Kolm::FileManager::ErrorText(NotAllowed);
        return false;
    }
    int DownloadBankAsync(const Kolm::FileManager::CLocalFileCollection&, int, int) override { return NotAllowed; }

private:
    std::vector<Kolm::FileManager::CPartition> m_records;
    wxString m_folder;
};

} // namespace FileManagerTest
