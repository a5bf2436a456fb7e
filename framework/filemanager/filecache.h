#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <wx/string.h>
#include <wx/timer.h>

#include "framework/filemanager/cachecopy.h"
#include "framework/filemanager/copyasync.h"
#include "framework/filemodel/localfile.h"

namespace Kolm::FileManager {

class CCacheDb;

// A file wanted from the cache: its full name and the CRC-32 the instrument
// reports for it.
struct SCacheKey
{
    wxString name;
    uint32_t crc = 0;
};

// Copies of the piano and sample files that went to or came from an
// instrument, kept in <cache folder>/Data and indexed by cache_db.xml with
// their last use, so that an upload can be served from the computer. A copy
// is trusted only when its CRC-32 equals the instrument's. Over the size limit
// the least recently used files go.
//
// Threads: everything runs on the user-interface thread except the copy out
// of the cache, which runs on one worker (CCopyAsync) and touches only its two
// paths. Its end comes back through the thread handler's event and is handed
// to the ICacheCopy from a 1 ms one-shot timer. Any change of the cache's
// files (AddFile, SetFolder, SetSizeLimit) and the destructor first stop a
// running copy, so a file is never removed while it is being read; a copy
// stopped that way reports failure, except from the destructor, after which
// nothing is reported.
class CFileCache : public ICopyAsync, public wxTimer
{
public:
    static constexpr uint32_t MaxSizeLimit = 10240; // MB

    CFileCache(const wxString& folder, uint32_t limitMB);
    ~CFileCache() override;
    CFileCache(const CFileCache&) = delete;
    CFileCache& operator=(const CFileCache&) = delete;

    // 0 added or already present; 1 not cacheable (type, missing file,
    // unreadable CRC); 3 unreadable; 4 bad checksum; 5 no Data folder;
    // 6 the copy failed.
    int AddFile(const CLocalFilePtr& file);
    // 5 no Data folder, else 0 with `valid` telling whether a copy of that
    // name and CRC-32 is there.
    int Lookup(const SCacheKey& key, bool* valid);
    // 0 the copy runs and `callback` will hear of its end; 1 no valid copy;
    // 3 or 4 the cached copy failed its check and was removed; 2 the copy
    // could not start.
    int CopyFromCacheAsync(const SCacheKey& key, const CLocalFilePtr& destination, ICacheCopy* callback);
    // Stops the callback's running copy and drops its ends not yet reported:
    // nothing more reaches the callback about copies started before.
    void CancelCopy(ICacheCopy* callback);
    // errno of the last copy that failed (a full disk, a folder that may not
    // be written); 0 when it was stopped or succeeded.
    int GetLastCopyError() const { return m_lastCopyError; }
    // 0 unchanged or moved; 5 the folder cannot be used; 6 copying failed
    // (nothing was deleted); 7 deleting the old files failed.
    int SetFolder(const wxString& folder);
    // 0, or 2 above MaxSizeLimit (the limit stays).
    int SetSizeLimit(uint32_t limitMB);

    const wxString& GetFolder() const { return m_folder; }
    const wxString& GetDataFolder() const { return m_dataFolder; }
    uint32_t GetSizeLimit() const { return m_limit; }
    // Bytes of the files directly in the Data folder, in whole MB.
    uint32_t GetUsedMB() const;

    static wxString GetDefaultFolder();
    static bool IsCacheable(const wxString& extension);
    // The folder chosen for a request: it, or the default folder when it is
    // empty or cannot be made. False when none can be used.
    static bool ResolveFolder(const wxString& requested, wxString* folder);

protected:
    // The worker of a copy out of the cache; a hook for tests.
    virtual CCopyThread* CreateCopyThread(const wxString& source, const wxString& destination);

    void OnCopyDone(bool success) override;
    void Notify() override;

private:
    void Load();
    void Trim();
    // Erases the entry, then deletes the Data file: 0; 2 not cacheable (kept);
    // 1 missing; 7 not deletable.
    int RemoveFile(const CLocalFilePtr& file);
    CLocalFilePtr& GetLookupFile(const wxString& name);
    bool EnsureDataFolder() const;
    // Stops a running copy; `report` queues its failure for the callback.
    void StopCopy(bool report);
    int MoveTo(const wxString& folder, const wxString& dataFolder);
    std::vector<wxString> ListDataFiles() const;
    // Bytes of the Data folder's files: counted once from the folder, then
    // kept up to date by what this cache adds and removes, so that adding a
    // file does not read the whole folder again.
    uint64_t UsedBytes();

    wxString m_folder;
    wxString m_dataFolder;
    uint32_t m_limit;
    std::unique_ptr<CCacheDb> m_db;
    CLocalFilePtr m_lookup;
    ICacheCopy* m_callback = nullptr; // not owned
    std::unique_ptr<CCopyAsync> m_copy;
    int m_lastCopyError = 0;
    wxString m_pendingName;
    // Ends waiting for the timer: callback and success.
    std::vector<std::pair<ICacheCopy*, bool>> m_reports;
    uint64_t m_usedBytes = 0;
    bool m_usedKnown = false; // m_usedBytes was counted for the current folder
};

} // namespace Kolm::FileManager
