// Uploads: instrument files into a local folder or a caller's stream, served
// from the file cache where it holds a copy the instrument vouches for.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstring>
#include <map>
#include <string>

#include <wx/filename.h>

#include "framework/filemanager/downloadplan.h"
#include "framework/filemanager/filecache.h"
#include "framework/filemanager/filemanager.h"
#include "framework/filemanager/jobbatch.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/queue/jobs.h"
#include "framework/filemanager/queue/uploadjobs.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemodel/filelocation.h"
#include "framework/filemodel/uniquename.h"
#include "framework/filestream/rorofile.h"
#include "framework/filestream/streamresult.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/freespace.h"
#include "framework/filesystem/pathpart.h"
#include "framework/filesystem/runjournal.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/protocol/filetransfer/filetransfer.h"

namespace Kolm::FileManager {

using namespace Queue;
using Kolm::Protocol::FileTransfer::CFile;

namespace {

const char kSubFolderError[] = "GetSubFolderNameError";

SFileId PartId(int partition)
{
    return SFileId(partition, -1, -1);
}

// The files of a list, found in their partitions' maps. A list in key order
// (a whole partition's, a whole instrument's) is walked along each map in
// step, each file a step from the one before; any other id is looked up.
class CFilesInStep
{
public:
    CFile* Find(const CPartition& rec, const SFileId& id)
    {
        const CPartition::FileMap& map = rec.GetFileMap();
        if (&map != m_map || m_next == map.end() || !(m_next->first == id)) {
            m_map = &map;
            m_next = map.find(id);
        }
        if (m_next == map.end())
            return nullptr;
        CFile* file = m_next->second.get();
        ++m_next;
        return file;
    }

private:
    const CPartition::FileMap* m_map = nullptr;
    CPartition::FileMap::const_iterator m_next;
};

// The extension the instrument's partition gives a file of that type.
wxString ExtensionFor(const CPartition& rec, const Kolm::FileStream::CMetaData& meta)
{
    const Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    const Kolm::Product::SPartition* descriptor = product ? product->FindPartition(rec.GetName()) : nullptr;
    return descriptor ? descriptor->GetFileExtension(meta) : meta.GetType().ToString();
}

// The local name of an uploaded file: its instrument name (or "Unnamed") and
// the extension, made fit to be a path part and cut, before the extension,
// to what the file system takes (an instrument name in two-byte characters
// can be longer than that).
wxString UploadFileName(const CPartition& rec, const Kolm::FileStream::CMetaData& meta)
{
    wxString name = meta.GetName();
    if (name.empty())
        name = "Unnamed";
    const wxString ext = ExtensionFor(rec, meta);
    wxString safe;
    if (!FileSystem::ToSafePathPart(name + "." + ext, &safe)) {
        name = "Unnamed";
        if (!FileSystem::ToSafePathPart(name + "." + ext, &safe))
            return wxString("Unnamed");
    }
    // Making safe replaces characters one for one.
    return FileSystem::FitPathPart(safe.Left(name.length()), safe.Mid(name.length()));
}

bool UsesFileCache(bool cacheOn, const CPartition& rec)
{
    return cacheOn && rec.IsNameIndexed() && rec.GetFlag(PartFlagFileCache);
}

bool IsUpload(const CEntry* job)
{
    return job && (job->GetType() == JobUploadTempFile || job->GetType() == JobUploadStream);
}

// True when both files read and their payloads have the same checksum.
bool SameContent(const wxString& a, const wxString& b)
{
    uint32_t first = 0, second = 0;
    Util::SFindRes unused;
    return Util::GetLocalCRC(CLocalFile::Create(a), &first, unused) &&
        Util::GetLocalCRC(CLocalFile::Create(b), &second, unused) && first == second;
}

// " <folder>: <cause>" of a local write into `path` that failed with the
// system's error; empty when the cause is not known.
wxString WriteFailure(const wxString& path, int error)
{
    if (error == 0)
        return wxString();
    return " " + wxFileName(path).GetPath() + ": " + wxString::FromUTF8(std::strerror(error));
}

} // namespace

uint32_t CFileManager::BlocksOfFile(const SFileId& id) const
{
    if (!ValidFile(id))
        return 0;
    CFile* file = nullptr;
    m_parts[id.partition]->GetFile(id, &file);
    return BlocksOfFound(id, file);
}

uint32_t CFileManager::BlocksOfFound(const SFileId& id, const CFile* file) const
{
    if (!file)
        return 0;
    return BlocksOnInstrument(*m_parts[id.partition], uint64_t(std::max(0, file->GetSize())));
}

// --- commands --------------------------------------------------------------------

int CFileManager::UploadAsync(const FileIdList& files, int folderMode, const wxString& folderArg)
{
    const wxString folder = folderArg.empty() ? m_localFolder : folderArg;
    if (folder.empty() || !FileSystem::LocalDirExists(folder))
        return LocalFolderError;
    // A folder without room for the files is told now, not once the disk is
    // full with some of them written.
    uint64_t needed = 0;
    uint64_t largestCached = 0;
    // Each file is found once here, for its bytes and then its blocks: a
    // whole instrument's request is near 100,000 files in one turn.
    std::vector<CFile*> found(files.size(), nullptr);
    CFilesInStep walk;
    for (size_t i = 0; i < files.size(); ++i) {
        const SFileId& id = files[i];
        if (!ValidFile(id))
            return ArgumentError;
        const CPartition& rec = *m_parts[id.partition];
        CFile* file = walk.Find(rec, id);
        if (!file)
            continue;
        found[i] = file;
        const uint64_t size = uint64_t(std::max(0, file->GetSize())) + Kolm::FileStream::SROROHeader::SizeV1;
        needed += size;
        // A copy from the file cache is written once more beside itself when
        // it takes the instrument file's place.
        if (UsesFileCache(m_cacheOn, rec))
            largestCached = std::max(largestCached, size);
    }
    wxString noRoom;
    if (!FileSystem::CheckFreeSpace({{folder, needed + largestCached}}, &noRoom)) {
        m_lastError = "Unable to upload: " + noRoom + ".";
        return LocalFileError;
    }
    CJobBatch batch(*this);
    const UploadedPaths written = std::make_shared<std::set<wxString>>();
    // Each destination is named, looked at (and made) once, not once per
    // file: a whole instrument's request is near 100,000 files in one turn.
    std::map<std::pair<int, int>, UploadFolder> banks;
    const UploadFolder flat = std::make_shared<const wxString>(folder);
    bool flatReady = false;
    const bool bankFolders = folderMode == FolderModeBankName || folderMode == FolderModeBankLabel;
    for (size_t i = 0; i < files.size(); ++i) {
        const SFileId& id = files[i];
        UploadFolder destination = flat;
        bool ready = flatReady;
        if (bankFolders) {
            auto [at, added] = banks.try_emplace({id.partition, id.bank});
            if (added) {
                const wxString sub = GetSubFolderName(folderMode, id.partition, id.bank);
                // The error text is a name a folder must never get.
                if (sub == kSubFolderError)
                    return ArgumentError;
                at->second = std::make_shared<const wxString>(folder + "/" + sub);
            }
            destination = at->second;
            ready = !added;
        }
        if (!ready) {
            if (!FileSystem::CreateDirRecursive(*destination)) {
                m_lastError =
                    "Unable to create folder " + *destination + ": " + wxString::FromUTF8(std::strerror(errno));
                return LocalFileError;
            }
            if (!bankFolders)
                flatReady = true;
        }
        batch.list.PushBack(std::make_unique<CUploadTempFile>(id, std::move(destination),
                                                              int32_t(BlocksOfFound(id, found[i])), written));
    }
    return Tail(batch);
}

int CFileManager::UploadStreamAsync(const SFileId& file, Kolm::Stream::IOutput* out)
{
    if (const int r = DirectAdmission())
        return r;
    if (!out || !ValidFile(file))
        return ArgumentError;
    std::vector<JobPtr> jobs;
    jobs.push_back(std::make_unique<CBegin>(PartId(file.partition)));
    jobs.push_back(
        std::make_unique<CUploadStream>(file, std::make_unique<CFile>(file), out, int32_t(BlocksOfFile(file))));
    jobs.push_back(std::make_unique<CEnd>(PartId(file.partition)));
    return StartDirect(std::move(jobs));
}

int CFileManager::UploadBankAsync(int partition, int bank, const wxString& folder, int folderMode)
{
    if (m_jobState != JobStateIdle)
        return NotReady;
    if (folder.empty() || partition == -1 || bank == -1 || !ValidPartition(partition))
        return ArgumentError;
    FileIdList ids;
    const CPartition& rec = *m_parts[partition];
    for (auto it = rec.FilesBegin(); it != rec.FilesEnd(); ++it)
        if (bank == -2 || it->first.bank == bank)
            ids.push_back(it->first);
    if (ids.empty())
        return ArgumentError;
    return static_cast<ICommandEx*>(this)->UploadAsync(ids, folderMode, folder);
}

// --- job processor ---------------------------------------------------------------

void CFileManager::IssueUpload()
{
    auto& job = static_cast<CUploadBase&>(*m_current);
    m_jobState = JobStateUpload;
    if (job.GetType() == JobUploadTempFile) {
        auto& temp = static_cast<CUploadTempFile&>(job);
        if (TryUploadFromCache(temp))
            return;
        const wxString path = temp.GetTempFile()->GetFullPath();
        job.SetRecord(std::make_unique<CFile>());
        auto stream = std::make_unique<Kolm::FileStream::ROROFileOutputStream>(path, job.GetRecord(), 1);
        if (!stream->IsOk()) {
            const wxString reason = Kolm::FileStream::StreamResultText(stream->GetResult());
            stream.reset();
            OnError("Upload failed: Unable to open file " + path, "Unable to open file " + path + ": " + reason);
            return;
        }
        // Left in the user's folder if the program is killed; the next start removes it.
        FileSystem::CRunJournal::NoteFile(path);
        temp.SetStream(std::move(stream));
    }
    const int r = m_ft->UploadAsync(job.GetFileId(), job.GetRecord(), *job.GetOutput());
    if (r != 0)
        Refused("Unable to execute Upload: %s", r);
}

bool CFileManager::TryUploadFromCache(CUploadTempFile& job)
{
    CPartition* rec = GetPartition(job.GetPartition());
    CFile* file = nullptr;
    if (!rec || !UsesFileCache(m_cacheOn, *rec) || rec->GetFile(job.GetFileId(), &file) != 0)
        return false;
    SCacheKey key;
    key.name = file->GetName() + "." + ExtensionFor(*rec, *file);
    key.crc = file->GetCRC();
    bool valid = false;
    if (m_cache->Lookup(key, &valid) != 0 || !valid)
        return false;
    m_listeners->Command(job.GetPartition(), CommandUploadCached, "Found " + file->GetName() + " in cache...");
    OnUploadProgress(0, DBL_MAX);
    if (m_current.get() != &job)
        return true; // the listener ended the connection meanwhile
    // The copy is taken over only once it runs: a copy that cannot start
    // leaves the job to the instrument, in the ordinary upload state.
    CLocalFilePtr target = CLocalFile::Create(job.GetTempFile()->GetFullPath());
    // Made here rather than on the copy's thread, so that it is noted before
    // any byte goes in; the copy writes into it.
    const std::string targetPath = target->GetFullPath().utf8_string();
    const int made = ::open(targetPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (made >= 0) {
        ::close(made);
        FileSystem::CRunJournal::NoteFile(target->GetFullPath());
    }
    if (m_cache->CopyFromCacheAsync(key, target, this) != 0)
        return false;
    m_cacheCopy.file = target;
    m_cacheCopy.id = job.GetFileId();
    m_cacheCopy.job = &job;
    // A copy of the record's file: the record may change while the copy runs.
    m_cacheCopy.record = std::make_unique<CFile>(*file);
    m_jobState = JobStateUploadCached;
    return true;
}

void CFileManager::ReleaseCacheCopy()
{
    if (!m_cacheCopy.job)
        return;
    // The job goes: its copy must stop before the temporary file is removed,
    // and its end must not reach a later job.
    m_cache->CancelCopy(this);
    m_cacheCopy = SCacheCopy();
}

void CFileManager::OnCacheCopyDone(bool success)
{
    if (m_jobState != JobStateUploadCached || !m_current || m_current.get() != m_cacheCopy.job)
        return;
    SCacheCopy copy = std::move(m_cacheCopy);
    m_cacheCopy = SCacheCopy();
    const SFileId id = copy.id;
    const CEntry* job = m_current.get();
    const auto cancelled = [&](double percent) {
        return OnUploadProgress(percent, DBL_MAX) != 0 || m_current.get() != job;
    };
    if (cancelled(50)) {
        if (m_current.get() == job)
            CompleteUpload(2, id, "File cache copy cancelled!", true);
        return;
    }
    // The folder and the cause, where the copy failed to write (a full disk,
    // a folder that may not be written).
    if (!success) {
        const int error = m_cache->GetLastCopyError();
        return CompleteUpload(1, id, "File cache copy error!" + WriteFailure(copy.file->GetFullPath(), error), true,
                              error);
    }
    int writeError = 0;
    if (Util::SetFileLocation(copy.file, id.bank, id.location, false, &writeError) != 0)
        return CompleteUpload(1, id,
                              "File cache meta data update error!" + WriteFailure(copy.file->GetFullPath(), writeError),
                              true, writeError);
    copy.file->Close();
    // The copy carries the instrument file's date, as an upload from the
    // instrument does, not the day it was copied.
    const wxDateTime date = copy.record->GetDate();
    if (Kolm::FileStream::CMetaData::IsRealDate(date))
        FileSystem::SetFileTimes(copy.file->GetFullPath(), date, date, date);
    if (cancelled(100)) {
        if (m_current.get() == job)
            CompleteUpload(2, id, "File cache copy cancelled!", true);
        return;
    }
    static_cast<CUploadBase&>(*m_current).SetRecord(std::move(copy.record));
    CompleteUpload(0, id, "File found in cache!", true);
}

// --- replies -----------------------------------------------------------------------

void CFileManager::OnUploadStarted()
{
    wxString name = "file";
    if (IsUpload(m_current.get()))
        if (const CFile* record = static_cast<CUploadBase&>(*m_current).GetRecord())
            name = record->GetName();
    m_listeners->Command(m_current ? m_current->GetPartition() : -1, CommandUpload, "Uploading " + name + "...");
}

int CFileManager::OnUploadProgress(double percent, double rate)
{
    if (!IsUpload(m_current.get()))
        return 0;
    const SProgressInfo info = m_progress->GetProgress(*m_current, percent, rate);
    return CancelAsked(CommandUpload, info) ? 1 : 0;
}

void CFileManager::OnUploadCompleted(int result, const SFileId& id, double, const wxString& message)
{
    // A cached upload ends only through its copy's end: the handler has no
    // request of it that could answer.
    if (m_jobState == JobStateUpload && IsUpload(m_current.get()))
        CompleteUpload(result, id, message, false);
}

void CFileManager::CompleteUpload(int status, const SFileId& id, const wxString& message, bool cached, int writeError)
{
    auto& job = static_cast<CUploadBase&>(*m_current);
    wxString text = message;
    wxString finalPath;
    auto* tempJob = job.GetType() == JobUploadTempFile ? static_cast<CUploadTempFile*>(&job) : nullptr;
    if (!cached) {
        CFile* record = job.GetRecord();
        if (record && (!record->GetDate().IsValid() || record->GetDate().GetTicks() == 0))
            record->SetDate(wxDateTime::Now());
        // For a temporary file this writes the container header; a header
        // that cannot be written is a failed upload, not a broken file.
        Kolm::Stream::IOutput* out = job.GetOutput();
        if (out && !out->Close() && status == 0) {
            status = 1;
            text = ErrorText(LocalFileError);
        }
        // A write into the folder that failed (a full disk above all) is
        // told with the folder and its cause, whatever the step.
        if (tempJob && status == 1 && tempJob->GetWriteError() != 0) {
            writeError = tempJob->GetWriteError();
            text += WriteFailure(tempJob->GetTempFile()->GetFullPath(), writeError);
        }
    }
    CPartition* rec = CurrentRecord();
    if (job.GetType() == JobUploadTempFile && status == 0 && rec && job.GetRecord()) {
        auto& upload = static_cast<CUploadTempFile&>(job);
        const CLocalFilePtr& temp = upload.GetTempFile();
        const wxString folder = wxFileName(temp->GetFullPath()).GetPath();
        wxString path = folder + "/" + UploadFileName(*rec, *job.GetRecord());
        // Only the same file may be written over: a different one of that
        // name (the user's own, or another file of a partition whose names
        // repeat) is kept, and the upload gets a name of its own. Names cut to
        // the file system's limit can also meet within one request: the later
        // one gets a number instead of replacing the earlier.
        // A free name, as most are, is taken without a look first.
        bool moved = FileSystem::RenameFileNoReplace(temp->GetFullPath(), path);
        if (!moved) {
            if (FileSystem::LocalFileExists(path) &&
                (rec->GetFlag(PartFlagNamesNotUnique) || upload.Written().count(path) != 0 ||
                 !SameContent(path, temp->GetFullPath())))
                path = Util::MakeUniqueName(path);
            // One rename over the old file: it stays whole until the new one is in place.
            moved = FileSystem::RenameFileOverwrite(temp->GetFullPath(), path);
        }
        const int renameError = moved ? 0 : errno;
        if (moved) {
            upload.SetMoved();
            finalPath = path;
            upload.Written().insert(path);
            if (UsesFileCache(m_cacheOn, *rec))
                m_cache->AddFile(CLocalFile::Create(path));
        } else {
            status = 1;
            writeError = renameError;
            text = ErrorText(LocalFileError) + WriteFailure(path, renameError);
        }
    }
    const int type = cached ? CommandUploadCached : CommandUpload;
    // A failed local write is a local file error, which the window shows in
    // a box of its own.
    if (status == 1 && writeError != 0)
        CompleteFileJobAs(ResultLocalFileError, type, id, text, finalPath);
    else
        CompleteFileJob(status, type, id, text, finalPath);
}

} // namespace Kolm::FileManager
