#pragma once

#include <cstdint>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "framework/filemodel/command.h"
#include "framework/protocol/filetransfer/filemap.h"

namespace Kolm::FileManager {
class CPartition;
}

namespace Kolm::FileManager::Feature {

// The folders an older archive may keep for one backed-up partition, as the
// file manager names them (safe path parts): the partition's folder and one
// folder per bank.
struct SBackupFolders
{
    wxString partitionFolder;
    wxArrayString bankFolders;
};

// Whether a folder below the backup root (its path relative to the root,
// "/"-separated) survives pruning: a backed-up partition's folder, or one of
// that partition's bank folders directly inside it. Anything deeper, or of a
// partition no longer backed up, goes.
bool KeepBackupFolder(const wxString& relativePath, const std::vector<SBackupFolders>& folders);

// Where the copies of an older archive are, and what they say.
class IBackupCopies
{
public:
    // The path at which the older archive holds the copy of the file stored
    // at id (its bank's folder, its name, its type's extension).
    virtual wxString GetCopyPath(const SFileId& id, const Kolm::Protocol::FileTransfer::CFile& file) = 0;
    // 0 with *exists false when there is no copy; 0 with the copy's bank and
    // location; non-zero when a copy exists but its meta data cannot be read.
    virtual int ReadCopy(const wxString& path, bool* exists, int* bank, int* location) = 0;

protected:
    ~IBackupCopies() = default;
};

// A copy whose instrument file moved: it is kept and given the file's
// partition, bank and location instead of being uploaded again.
struct SBackupRelocation
{
    wxString path;
    SFileId file;
};

struct SBackupUploadPlan
{
    FileIdList upload;
    std::vector<SBackupRelocation> relocate;
    // Bytes the local copies of the uploads take (each instrument file
    // behind its container header), as the instrument's list tells their
    // sizes.
    uint64_t uploadBytes = 0;
    // "<partition>/<file>" of the first upload whose copy an archive cannot
    // hold (the instrument file behind its container header is 2 GiB or
    // more); empty while every one fits.
    wxString tooLarge;
};

// Adds one partition's part of the plan, its files in key order: every file
// of a partition that is not compared is uploaded; in a compared partition a
// file whose copy exists is not, and its copy is relocated when its bank or
// location differ. The uploads' bytes and the first one too large for an
// archive are noted in the same pass over the partition's files. 0, or 8 when
// a copy's meta data cannot be read.
int PlanBackupUploads(const CPartition& partition, bool compared, IBackupCopies& copies, SBackupUploadPlan& plan);

// Bytes an archive of `files` takes with its meta data:
// their sizes, `more` bytes of `count` files still to come, and each entry's
// headers.
uint64_t BackupArchiveBytes(const wxArrayString& files, uint64_t more, size_t count);

} // namespace Kolm::FileManager::Feature
