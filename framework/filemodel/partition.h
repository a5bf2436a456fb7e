#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <wx/string.h>

#include "framework/filemodel/postinfohook.h"
#include "framework/protocol/filetransfer/filemap.h"
#include "framework/protocol/filetransfer/partinfo.h"

namespace Kolm::FileManager {

// The partition flag bytes as the file manager numbers them (0 to 12).
enum EPartitionFlag : int {
    PartFlagHidden = 0,           // kept from the user unless every partition is shown
    PartFlagDownload = 1,         // files may be downloaded into it
    PartFlagCopy = 3,             // the instrument copies files within it
    PartFlagMove = 4,             // the instrument moves files within it
    PartFlagSwap = 5,             // the instrument swaps two files' places
    PartFlagSanitizeNames = 6,    // names are sanitised before a download
    PartFlagNamesNotUnique = 7,   // no name index
    PartFlagDateCompare = 8,      // date comparison in the file comparison
    PartFlagKeepDeleted = 9,      // deleted space stays deleted until a clean
    PartFlagDependencies = 10,    // files carry dependency lists
    PartFlagFileCache = 11,       // files go through the file cache, compared by checksum
    PartFlagChecksumCompare = 12, // checksum comparison, no sizes in the selection text
    PartFlagCount = 13,
};

// The one place that maps the flag bytes onto the transfer layer's partition
// record. Null for a number outside 0 to 12.
const bool* PartInfoFlag(const Kolm::Protocol::FileTransfer::SPartInfo& info, int flag);
bool* PartInfoFlag(Kolm::Protocol::FileTransfer::SPartInfo& info, int flag);
// False for a number outside 0 to 12.
bool GetPartInfoFlag(const Kolm::Protocol::FileTransfer::SPartInfo& info, int flag);
void SetPartInfoFlag(Kolm::Protocol::FileTransfer::SPartInfo& info, int flag, bool value);

// The file manager's record of one partition of the connected instrument: its
// description as the instrument reported it, its files by identity and (where
// names are unique) by name, and the bookkeeping flags of the job processor.
//
// Every file of the file map carries the identity it is stored under; every
// name-index entry refers to a file of the file map that bears that name.
// Changes mark the record changed; those the instrument has not confirmed
// also clear "in sync".
class CPartition
{
public:
    using FileMap = Kolm::Protocol::FileTransfer::FileMap;
    using CFile = Kolm::Protocol::FileTransfer::CFile;
    using SFileId = Kolm::Protocol::FileTransfer::SFileId;
    using SPartInfo = Kolm::Protocol::FileTransfer::SPartInfo;
    using DepList = Kolm::Protocol::FileTransfer::DepList;

    CPartition() = default;
    // A deep copy; the name index is rebuilt from the copied files.
    CPartition(const CPartition& other);
    CPartition& operator=(const CPartition& other);
    ~CPartition();

    // --- queries -----------------------------------------------------------
    const SPartInfo& GetInfo() const { return m_info; }
    int GetIndex() const { return m_info.index; }
    wxString GetName() const { return m_info.name; }
    // Five words: file count, free, used, deleted and other blocks.
    const uint32_t* GetSizes() const { return m_info.state; }
    bool GetFlag(int flag) const { return GetPartInfoFlag(m_info, flag); }
    uint32_t GetBlockSize() const { return m_info.eraseUnitSize; }
    uint32_t GetPerFileOverhead() const { return m_info.perFileOverhead; }
    uint32_t GetMaxNameLength() const { return m_info.fourthWord; }
    // Locations of a bank slot; 0 outside the 32 slots.
    int GetBankLocationCount(int bank) const;
    bool IsNameIndexed() const { return !GetFlag(PartFlagNamesNotUnique); }

    const FileMap& GetFileMap() const { return m_files; }
    FileMap::const_iterator FilesBegin() const { return m_files.begin(); }
    FileMap::const_iterator FilesEnd() const { return m_files.end(); }
    size_t GetFileCount() const { return m_files.size(); }
    // 0 and the file, or 1 (and null) when no file has that identity.
    int GetFile(const SFileId& id, CFile** file) const;
    // 0 and the file, or 1 (and null). By scan: the first exact match in
    // identity order; otherwise the name index, which is empty when names
    // are not indexed.
    int GetFile(const wxString& name, CFile** file, bool byScan) const;
    // Changes with every change of the record (its description, its files,
    // their places, names and links), and no two records share a value: what
    // is worked out from a record stays good while its number does.
    uint64_t GetGeneration() const { return m_generation; }

    // --- flags -------------------------------------------------------------
    bool IsStateValid() const { return m_stateValid; }
    void SetStateValid(bool value) { m_stateValid = value; }
    bool IsChanged() const { return m_changed; }
    // Marking the record changed also says a file may have been changed in
    // place through its record.
    void SetChanged(bool value)
    {
        m_changed = value;
        if (value)
            Touch();
    }
    bool IsInSync() const { return m_inSync; }
    void SetInSync(bool value) { m_inSync = value; }
    bool IsRegistered() const { return m_registered; }
    void SetRegistered(bool value) { m_registered = value; }
    bool IsFileListStale() const { return m_fileListStale; }
    void ClearFileListStale() { m_fileListStale = false; }
    // Files stay in the bank their meta data names.
    bool IsBankLock() const { return m_bankLock; }
    void SetBankLock(bool value) { m_bankLock = value; }
    // The same bit under the name the views use.
    bool IsAnyBank() const { return m_bankLock; }
    bool IsInvalidationEnabled() const { return m_invalidationEnabled; }
    void SetInvalidationEnabled(bool value) { m_invalidationEnabled = value; }
    int GetOpenBeginCount() const { return m_openBegins; }
    void SetOpenBeginCount(int count) { m_openBegins = count; }
    // A file added under an indexed name replaces the older file of that name.
    bool GetNameClash() const { return m_nameClash; }
    void SetNameClash(bool value) { m_nameClash = value; }
    void SetPostInfoHook(IPostInfoHook* hook) { m_hook = hook; }
    IPostInfoHook* GetPostInfoHook() const { return m_hook; }

    // --- changes -----------------------------------------------------------
    // Stores the record, then lets the hook (if any) adjust the stored copy.
    void SetInfo(const SPartInfo& info);
    // Adds a copy of the file under its own identity. An occupied identity
    // keeps the file already there and leaves the name index alone. Returns
    // whether the copy was added.
    bool AddFile(const CFile& file);
    // 0, or 2 when no file has that identity.
    int RemoveFile(const SFileId& id);
    void ClearFiles();
    void ReplaceFiles(const FileMap& files);
    // As above, but takes the records themselves; the source is left empty.
    // The records held before are handed back, for the caller to free when
    // it suits: a listing of 40,000 files replaces as many.
    FileMap ReplaceFiles(FileMap&& files);
    // Removes the file of the same identity (if any), then adds this one when add.
    int ReplaceFile(const CFile& file, bool add);
    // The size block follows: one more file, size blocks from free to used.
    // 1 when the identity was occupied (nothing added or counted).
    int AddFileCounted(const CFile& file, uint32_t blocks);
    // As above, but takes the record itself instead of a copy of it.
    int AddFileCounted(std::unique_ptr<CFile> file, uint32_t blocks);
    // One file less; its blocks go to deleted where deleted space is kept
    // until a clean, else to free. 2 when no file has that identity.
    int DeleteFileCounted(const SFileId& id, uint32_t blocks);
    // As DeleteFileCounted, but the blocks always go to free.
    int DeleteFileToFree(const SFileId& id, uint32_t blocks);
    int ReclaimDeleted(uint32_t blocks);
    // As ReclaimDeleted, but "in sync" is left alone.
    int ReclaimDeletedQuiet(uint32_t blocks);
    // 1 when no file is at from; also 1 when another file is at to, which
    // moves nothing and marks the file list stale.
    int MoveFile(const SFileId& from, const SFileId& to);
    int SwapFiles(const SFileId& a, const SFileId& b);
    int RenameFile(const SFileId& id, const wxString& name);
    int SetFileCategory(const SFileId& id, int category);
    int SetFileDependencies(const SFileId& id, int state, const DepList& dependencies);
    // The next partition-state job also reads the file list.
    void MarkFileListStale();

private:
    // Indexes and stores a record whose identity is free.
    bool AddOwned(std::unique_ptr<CFile> file);
    void Unsynced()
    {
        m_changed = true;
        m_inSync = false;
        Touch();
    }
    void Touch();
    void UnindexFile(const CFile* file);
    // Indexes the names of every stored file into an empty index.
    void IndexNames();
    void CopyFrom(const CPartition& other);
    int DeleteCounted(const SFileId& id, uint32_t blocks, bool toFree);
    // One more file: its blocks go from free to used.
    void Counted(uint32_t blocks);

    bool m_stateValid = false;
    bool m_changed = false;
    bool m_inSync = false;
    bool m_registered = false;
    bool m_fileListStale = false;
    bool m_bankLock = false;
    bool m_invalidationEnabled = false;
    SPartInfo m_info;
    FileMap m_files;
    // Hashed rather than ordered: every link by name of a large list is
    // looked up here at each search key, and nothing needs the names in order.
    // Keyed by the name the records share: a name as it was when indexed,
    // without a copy of its characters.
    using NameKey = std::shared_ptr<const wxString>;
    struct SNameHash
    {
        size_t operator()(const NameKey& name) const
        {
            return std::hash<std::wstring_view>()(std::wstring_view(name->wc_str(), name->length()));
        }
    };
    struct SNameEqual
    {
        bool operator()(const NameKey& a, const NameKey& b) const { return *a == *b; }
    };
    // The file's name as a key; an empty name, which records do not store,
    // as a key that owns nothing.
    static NameKey KeyOf(const CFile& file);
    // A key that borrows the name for a lookup.
    static NameKey Borrowed(const wxString& name) { return NameKey(NameKey(), &name); }
    std::unordered_map<NameKey, CFile*, SNameHash, SNameEqual> m_names; // not owning; only while names are indexed
    int m_openBegins = 0;
    bool m_nameClash = false;
    IPostInfoHook* m_hook = nullptr; // not owned
    uint64_t m_generation = NextGeneration();
    static uint64_t NextGeneration();
};

} // namespace Kolm::FileManager
