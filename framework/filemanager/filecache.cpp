/*
 * Keeps copies of files in a data folder, beside a database of their use, and deletes the oldest
 * entries when the size limit is passed. Lookup and CopyFromCacheAsync accept a cached file only
 * when its CRC equals the caller's. One copy out of the cache runs at a time; its end is queued in
 * m_reports and delivered by Notify from the timer, outside the copy's own call. AddFile,
 * SetSizeLimit and SetFolder stop a running copy before they change anything. The used size is a
 * running total, valid only while m_usedKnown is set.
 */
#include "framework/filemanager/filecache.h"

#include <sys/stat.h>

#include <algorithm>

#include <wx/filename.h>

#include "framework/filemanager/cachedb.h"
#include "framework/filestream/convert.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/openstream.h"
#include "framework/filesystem/apppaths.h"
#include "framework/filesystem/filecollection.h"
#include "framework/filesystem/filehelpers.h"

namespace Kolm::FileManager {

using Kolm::FileStream::CMetaData;
namespace FS = Kolm::FileSystem;

namespace {

const wxString kDbName = "cache_db.xml";
const wxString kDataName = "Data";

// Reads the whole file with its checksum verified: 0 good, 4 checksum
// error, 3 any other failure. No handle stays open.
int CheckWhole(const wxString& path)
{
    CMetaData meta;
    std::unique_ptr<Kolm::FileStream::CVeskFileInputStreamBase> stream;
    const int status =
        Kolm::FileStream::OpenInputStream(path, stream, &meta, &Kolm::FileStream::IConvert::GetDefault(), false);
    if (status == 0)
        return 0;
    // The opener's status 3 is the checksum failure and becomes 4 here; any other non-zero status,
    // even a 4, becomes 3.
    return status == 3 ? 4 : 3;
}

// The CRC-32 from the file's meta data; NoCRC when it cannot be had.
uint32_t ReadCRC(const CLocalFilePtr& file)
{
    CMetaData* meta = file->GetMetaData();
    return meta != nullptr ? meta->GetCRC() : CMetaData::NoCRC;
}

// Both name one folder (also through a link or a different spelling).
bool SameFolder(const wxString& a, const wxString& b)
{
    // stat follows links, so two spellings of one folder give the same device and inode. If either
    // path cannot be read, they count as different.
    struct stat sa, sb;
    return ::stat(a.utf8_string().c_str(), &sa) == 0 && ::stat(b.utf8_string().c_str(), &sb) == 0 &&
        sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

uint64_t FileBytes(const wxString& path)
{
    const wxULongLong size = wxFileName::GetSize(path);
    // A size that cannot be read counts as 0, so a missing file adds nothing to the totals.
    return size == wxInvalidSize ? 0 : size.GetValue();
}

} // namespace

// A limit above MaxSizeLimit is lowered to it here, whereas SetSizeLimit refuses one. The folders
// are set before Load, which builds its paths from them.
CFileCache::CFileCache(const wxString& folder, uint32_t limitMB) : m_limit(std::min(limitMB, MaxSizeLimit))
{
    ResolveFolder(folder, &m_folder);
    m_dataFolder = m_folder + "/" + kDataName;
    FS::CreateDirRecursive(m_dataFolder);
    Load();
}

CFileCache::~CFileCache()
{
    // The timer stops first, so no Notify comes during destruction. Receivers with an open report
    // are not told.
    Stop();
    StopCopy(false);
    m_reports.clear();
    if (m_db && m_db->IsDirty())
        m_db->Save();
}

wxString CFileCache::GetDefaultFolder()
{
    return FS::CAppPaths::Get().GetUserLocalDataDir() + "/Cache";
}

bool CFileCache::IsCacheable(const wxString& extension)
{
    const wxString ext = extension.Lower();
    return ext == "vpno" || ext == "vsmp" || ext == "vsmp3" || ext == "vsmp4";
}

// Tries the requested folder, then the default one, creating either if needed. The result may
// therefore differ from the request, and false means that neither could be had.
bool CFileCache::ResolveFolder(const wxString& requested, wxString* folder)
{
    const wxString fallback = GetDefaultFolder();
    *folder = requested.empty() ? fallback : requested;
    if (FS::LocalDirExists(*folder) || FS::CreateDirRecursive(*folder))
        return true;
    if (*folder == fallback)
        return false;
    *folder = fallback;
    return FS::LocalDirExists(*folder) || FS::CreateDirRecursive(*folder);
}

bool CFileCache::EnsureDataFolder() const
{
    return FS::LocalDirExists(m_dataFolder) || FS::CreateDirRecursive(m_dataFolder);
}

std::vector<wxString> CFileCache::ListDataFiles() const
{
    FS::CFileCollection files;
    files.AddFolder(m_dataFolder, 1);
    std::vector<wxString> paths;
    for (size_t i = 0; i < files.GetCount(); ++i)
        paths.push_back(files.Get(i)->GetFullPath());
    return paths;
}

// Adds up the folder only when the total is unknown; AddFile and RemoveFile then adjust it, which
// saves listing the folder each time.
uint64_t CFileCache::UsedBytes()
{
    if (!m_usedKnown) {
        m_usedBytes = 0;
        for (const wxString& path : ListDataFiles())
            m_usedBytes += FileBytes(path);
        m_usedKnown = true;
    }
    return m_usedBytes;
}

void CFileCache::Load()
{
    m_usedKnown = false;
    m_db = std::make_unique<CCacheDb>(m_folder + "/" + kDbName);
    m_db->Load();
    for (const wxString& path : ListDataFiles()) {
        const wxFileName name(path);
        // Files without a database entry get one, because Trim picks what to delete from the
        // database and would otherwise never reach them.
        if (IsCacheable(name.GetExt()) && !m_db->Contains(name.GetFullName()))
            m_db->Touch(name.GetFullName());
    }
}

// Reads the folder afresh and leaves the running total alone. The shift by 20 gives whole
// megabytes rounded down.
uint32_t CFileCache::GetUsedMB() const
{
    uint64_t bytes = 0;
    for (const wxString& path : ListDataFiles())
        bytes += FileBytes(path);
    return static_cast<uint32_t>(bytes >> 20);
}

// Returns a reference to the one remembered file object, reused while the path stays the same. A
// call with another name replaces what the reference shows.
CLocalFilePtr& CFileCache::GetLookupFile(const wxString& name)
{
    const wxString path = m_dataFolder + "/" + name;
    if (m_lookup->GetFullPath() != path)
        m_lookup = CLocalFile::Create(path);
    return m_lookup;
}

void CFileCache::StopCopy(bool report)
{
    if (!m_copy)
        return;
    if (m_copy->IsRunning()) {
        m_copy->Stop();
        if (report) {
            // The stopped copy is reported as failed from the timer, so its receiver is not called
            // in the middle of the method that stopped it.
            m_reports.emplace_back(m_callback, false);
            StartOnce(1);
        }
        m_callback = nullptr;
    }
    m_copy.reset();
}

void CFileCache::CancelCopy(ICacheCopy* callback)
{
    if (m_copy && m_callback == callback)
        StopCopy(false);
    // Reports already queued are kept but lose their receiver, and Notify skips those.
    for (auto& report : m_reports)
        if (report.first == callback)
            report.first = nullptr;
}

// Returns 0 when the file is in the cache, 1 when it is unsuitable or has no CRC, 3 or 4 when the
// full check fails, 5 without a data folder and 6 when copying fails.
int CFileCache::AddFile(const CLocalFilePtr& file)
{
    StopCopy(true);
    const wxString key = file->GetFullName();
    if (!IsCacheable(file->GetExt()) || !file->Exists() || !CCacheDb::IsPlainFileName(key))
        return 1;
    const uint32_t crc = ReadCRC(file);
    if (crc == CMetaData::NoCRC)
        return 1;
    if (!EnsureDataFolder())
        return 5;

    const CLocalFilePtr cached = GetLookupFile(key);
    // The same CRC under the same name means the content is already here, so only its use is
    // recorded and the full read is saved.
    if (cached->Exists() && ReadCRC(cached) == crc) {
        m_db->Touch(key);
        m_lookup = CLocalFile::Create(wxString());
        return 0;
    }
    const int check = CheckWhole(file->GetFullPath());
    if (check != 0)
        return check;

    // The cached copy is replaced in one step; a hidden name keeps the part
    // out of the listing meanwhile.
    const wxString target = m_dataFolder + "/" + key;
    const wxString part = m_dataFolder + "/." + key + ".part";
    const uint64_t replaced = FileBytes(target);
    if (!CopyFileInChunks(file->GetFullPath(), part))
        return 6;
    // Drops the remembered object, so that later lookups make a new one for the replaced file.
    m_lookup = CLocalFile::Create(wxString());
    if (!FS::RenameFileOverwrite(part, target)) {
        FS::DeleteLocalFile(part);
        return 6;
    }
    // The old size goes out and the new one comes in: 500 with 40 replaced by 60 gives 520. The
    // min keeps the unsigned total from wrapping below zero.
    if (m_usedKnown)
        m_usedBytes = m_usedBytes - std::min(m_usedBytes, replaced) + FileBytes(target);
    m_db->Touch(key);
    Trim();
    m_lookup = CLocalFile::Create(wxString());
    return 0;
}

// Returns 5 only when the data folder cannot be had. A missing file, a name that is not plain or a
// different CRC gives 0 with valid left false.
int CFileCache::Lookup(const SCacheKey& key, bool* valid)
{
    *valid = false;
    if (!EnsureDataFolder())
        return 5;
    if (!CCacheDb::IsPlainFileName(key.name))
        return 0;
    const CLocalFilePtr& file = GetLookupFile(key.name);
    if (file->Exists()) {
        const uint32_t crc = ReadCRC(file);
        *valid = crc != CMetaData::NoCRC && crc == key.crc;
    }
    return 0;
}

CCopyThread* CFileCache::CreateCopyThread(const wxString& source, const wxString& destination)
{
    return new CCopyThread(source, destination);
}

int CFileCache::CopyFromCacheAsync(const SCacheKey& key, const CLocalFilePtr& destination, ICacheCopy* callback)
{
    // One copy at a time: an earlier one still running ends as failed.
    StopCopy(true);
    m_callback = callback;
    if (!CCacheDb::IsPlainFileName(key.name))
        return 1;
    // Held by value, because RemoveFile below may put another object into m_lookup, and a
    // reference would then show that one.
    const CLocalFilePtr file = GetLookupFile(key.name);
    if (!file->Exists())
        return 1;
    const uint32_t crc = ReadCRC(file);
    if (crc == CMetaData::NoCRC || crc != key.crc)
        return 1;
    // The CRC compared above comes from the meta data; this reads the whole content. A damaged
    // cached file is removed, so that the next Lookup does not offer it.
    const int check = CheckWhole(file->GetFullPath());
    if (check != 0) {
        RemoveFile(file);
        return check;
    }

    m_pendingName = key.name;
    auto copy = std::make_unique<CCopyAsync>(this);
    if (copy->Start(CreateCopyThread(file->GetFullPath(), destination->GetFullPath())) != 0) {
        // No thread, so no end would ever be reported.
        m_callback = nullptr;
        return 2;
    }
    m_copy = std::move(copy);
    return 0;
}

void CFileCache::OnCopyDone(bool success)
{
    // Inside the copy handler's own call: it is deleted from the timer.
    m_lastCopyError = m_copy ? m_copy->GetError() : 0;
    // A successful copy counts as a use, which affects the order in which Trim deletes.
    if (success)
        m_db->Touch(m_pendingName);
    m_reports.emplace_back(m_callback, success);
    m_callback = nullptr;
    StartOnce(1);
}

void CFileCache::Notify()
{
    // The finished copy is deleted here because OnCopyDone runs inside its call and cannot do it.
    if (m_copy && !m_copy->IsRunning())
        m_copy.reset();
    // A receiver may delete the cache: nothing of it is touched afterwards.
    const std::vector<std::pair<ICacheCopy*, bool>> reports = std::move(m_reports);
    // Emptied before the receivers run, so a report that one of them causes waits for the next
    // timer event.
    m_reports.clear();
    for (const auto& [receiver, success] : reports) {
        if (receiver != nullptr)
            receiver->OnCacheCopyDone(success);
    }
}

// The database entry goes in every case, even when the file is missing or not cacheable. Returns 0
// when the file was deleted, 1 when it does not exist, 2 for another extension and 7 when deleting
// fails.
int CFileCache::RemoveFile(const CLocalFilePtr& file)
{
    m_db->Erase(file->GetFullName());
    if (!IsCacheable(file->GetExt()))
        return 2;
    if (m_lookup->GetFullPath() == file->GetFullPath())
        m_lookup = CLocalFile::Create(wxString());
    if (!file->Exists())
        return 1;
    // The size has to be read before the file is gone.
    const uint64_t bytes = FileBytes(file->GetFullPath());
    if (!file->Remove())
        return 7;
    if (m_usedKnown)
        m_usedBytes -= std::min(m_usedBytes, bytes);
    return 0;
}

void CFileCache::Trim()
{
    // Compares whole megabytes rounded down, so 100.9 MB passes a limit of 100.
    if (static_cast<uint32_t>(UsedBytes() >> 20) <= m_limit)
        return;
    // Over the limit: what goes is decided on the folder as it is now.
    m_usedKnown = false;
    const uint32_t used = static_cast<uint32_t>(UsedBytes() >> 20);
    if (used <= m_limit)
        return;
    // With 105 MB used and a limit of 100, the excess is 5; deleting files of 3 and 4 MB brings it
    // to -2 and ends the loop.
    float excess = static_cast<float>(used - m_limit);
    wxString previous;
    bool havePrevious = false;
    while (excess > 0) {
        SCacheEntry oldest;
        if (!m_db->FindOldest(&oldest))
            break;
        // A file that could not be deleted would be chosen for ever.
        if (havePrevious && oldest.name == previous)
            break;
        previous = oldest.name;
        havePrevious = true;
        const CLocalFilePtr file = CLocalFile::Create(m_dataFolder + "/" + oldest.name);
        if (file->Exists()) {
            const float size = static_cast<float>(static_cast<double>(FileBytes(file->GetFullPath())) / 1048576.0);
            if (RemoveFile(file) == 0)
                excess -= size;
        } else {
            // The entry has no file behind it and frees no space, so only the entry goes.
            m_db->Erase(oldest.name);
        }
    }
}

int CFileCache::SetSizeLimit(uint32_t limitMB)
{
    if (limitMB > MaxSizeLimit)
        return 2;
    // Trim may delete the very file being copied, so the copy ends first.
    StopCopy(true);
    m_limit = limitMB;
    Trim();
    return 0;
}

int CFileCache::SetFolder(const wxString& folder)
{
    if (folder == m_folder)
        return 0;
    wxString resolved;
    // A link to the present folder is refused as well, since MoveTo would copy the files onto
    // themselves and then delete them.
    if (!ResolveFolder(folder, &resolved) || resolved == m_folder || SameFolder(resolved, m_folder))
        return 5;
    const wxString dataFolder = resolved + "/" + kDataName;
    if (!FS::LocalDirExists(dataFolder) && !FS::CreateDirRecursive(dataFolder))
        return 5;

    StopCopy(true);
    // MoveTo copies the database as a file, so changes held in memory must be written first.
    m_db->Save();
    const int result = MoveTo(resolved, dataFolder);
    if (result != 0)
        return result;
    // Both paths are switched before Load, which opens the database and lists the files from them.
    m_folder = resolved;
    m_dataFolder = dataFolder;
    m_lookup = CLocalFile::Create(wxString());
    Load();
    return 0;
}

// Returns 0 when everything was moved, 6 when a copy failed and 7 when an old file could not be
// deleted. Files with other extensions are not taken along.
int CFileCache::MoveTo(const wxString& folder, const wxString& dataFolder)
{
    const wxString oldDb = m_folder + "/" + kDbName;
    const wxString newDb = folder + "/" + kDbName;
    std::vector<wxString> sources;
    for (const wxString& path : ListDataFiles()) {
        if (IsCacheable(wxFileName(path).GetExt()))
            sources.push_back(path);
    }

    // Copy everything first; the old cache is deleted only when every copy is
    // in place, so a failure leaves it whole.
    const bool haveDb = FS::LocalFileExists(oldDb);
    if (haveDb && !CopyFileInChunks(oldDb, newDb))
        return 6;
    std::vector<wxString> copies;
    for (const wxString& source : sources) {
        const wxString target = dataFolder + "/" + wxFileName(source).GetFullName();
        if (!CopyFileInChunks(source, target)) {
            // Undoes the copies finished so far and the copied database; the old files have not
            // been touched yet.
            for (const wxString& copy : copies)
                FS::DeleteLocalFile(copy);
            if (haveDb)
                FS::DeleteLocalFile(newDb);
            return 6;
        }
        copies.push_back(target);
    }

    for (const wxString& source : sources) {
        if (!FS::DeleteLocalFile(source))
            return 7;
    }
    if (haveDb)
        FS::DeleteLocalFile(oldDb);
    // The data folder goes first, because the cache folder that holds it cannot be empty before
    // that.
    FS::RemoveEmptyFolder(m_dataFolder);
    FS::RemoveEmptyFolder(m_folder);
    return 0;
}

} // namespace Kolm::FileManager
