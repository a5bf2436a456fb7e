#include "framework/filemanager/feature/backupplan.h"

#include <wx/filename.h>

#include "framework/filemanager/feature/featureentries.h"
#include "framework/filemodel/partition.h"
#include "framework/filestream/rorofile.h"
#include "framework/zip/archive.h"

namespace Kolm::FileManager::Feature {

bool KeepBackupFolder(const wxString& relativePath, const std::vector<SBackupFolders>& folders)
{
    const wxArrayString parts = wxSplit(relativePath, '/', '\0');
    if (parts.empty() || parts.size() > 2)
        return false;
    for (const SBackupFolders& partition : folders) {
        if (parts[0] != partition.partitionFolder)
            continue;
        if (parts.size() == 1)
            return true;
        if (partition.bankFolders.Index(parts[1]) != wxNOT_FOUND)
            return true;
    }
    return false;
}

int PlanBackupUploads(const CPartition& partition, bool compared, IBackupCopies& copies, SBackupUploadPlan& plan)
{
    // A whole instrument's partitions hold near 100,000 files, planned in one
    // turn of the window: each file is seen once, through the map's own
    // order, instead of being looked up again for its size.
    for (const auto& [id, file] : partition.GetFileMap()) {
        if (compared && file) {
            const wxString path = copies.GetCopyPath(id, *file);
            bool exists = false;
            int bank = -1;
            int location = -1;
            if (copies.ReadCopy(path, &exists, &bank, &location) != 0)
                return BackupLocalFileError;
            if (exists) {
                if (bank != id.bank || location != id.location)
                    plan.relocate.push_back({path, id});
                continue;
            }
        }
        plan.upload.push_back(id);
        if (!file)
            continue;
        const int64_t bytes = int64_t(file->GetSize()) + FileStream::SROROHeader::SizeV1;
        plan.uploadBytes += uint64_t(bytes);
        if (plan.tooLarge.empty() && bytes > Zip::MaxEntrySize)
            plan.tooLarge = partition.GetName() + wxT("/") + file->GetName();
    }
    return 0;
}

uint64_t BackupArchiveBytes(const wxArrayString& files, uint64_t more, size_t count)
{
    // A local and a central header, the name twice, the date mark and the
    // end records: well below this for the names an instrument gives.
    constexpr uint64_t EntryBytes = 512;
    // The meta data written at the end.
    constexpr uint64_t MetaBytes = 4096;
    uint64_t bytes = more + (files.size() + count + 1) * EntryBytes + MetaBytes;
    for (const wxString& path : files) {
        const wxULongLong size = wxFileName::GetSize(path);
        if (size != wxInvalidSize)
            bytes += size.GetValue();
    }
    return bytes;
}

} // namespace Kolm::FileManager::Feature
