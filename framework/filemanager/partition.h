#pragma once

#include <cstddef>

#include <wx/string.h>

#include "framework/filemanager/postinfohook.h"
#include "framework/protocol/filetransfer/filemap.h"
#include "framework/protocol/filetransfer/partinfo.h"

namespace Kolm::FileManager {

// The file manager's record of one partition of the connected instrument: its
// description as the instrument reported it and its files, in file-key order.
// (The job bookkeeping of the full file manager is not part of this record
// yet.)
class CPartition
{
public:
    using FileMap = Kolm::Protocol::FileTransfer::FileMap;
    using CFile = Kolm::Protocol::FileTransfer::CFile;
    using SFileId = Kolm::Protocol::FileTransfer::SFileId;
    using SPartInfo = Kolm::Protocol::FileTransfer::SPartInfo;

    CPartition() = default;
    CPartition(const CPartition& other);
    CPartition& operator=(const CPartition&) = delete;

    const SPartInfo& GetInfo() const { return m_info; }
    // Stores the record, then lets the hook (if any) adjust the stored copy.
    void SetInfo(const SPartInfo& info);
    wxString GetName() const { return m_info.name; }

    const FileMap& GetFileMap() const { return m_files; }
    FileMap::const_iterator FilesBegin() const { return m_files.begin(); }
    FileMap::const_iterator FilesEnd() const { return m_files.end(); }
    size_t GetFileCount() const { return m_files.size(); }
    // 0 and the file, or 1 when no file has that identity.
    int GetFile(const SFileId& id, CFile** file) const;

    // Adds a copy of the file under its own identity; an occupied identity
    // keeps the file already there. Returns whether the copy was added.
    bool AddFile(const CFile& file);
    void ClearFiles() { m_files.clear(); }

    void SetPostInfoHook(IPostInfoHook* hook) { m_hook = hook; }
    IPostInfoHook* GetPostInfoHook() const { return m_hook; }

private:
    SPartInfo m_info;
    FileMap m_files;
    IPostInfoHook* m_hook = nullptr; // not owned
};

} // namespace Kolm::FileManager
