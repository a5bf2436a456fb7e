#pragma once

#include <cstdint>

#include <wx/arrstr.h>
#include <wx/string.h>

namespace Kolm::Zip {
class IZip;
}
namespace Kolm::Product {
class CProductBase;
}
namespace Kolm::FileManager {
class IQuestion;
}

namespace Kolm::FileManager::Feature {

// The numbers "meta.xml" records besides the two format versions.
struct SBackupMetaValues
{
    int32_t productId = 0;
    int32_t productVersion = 0; // x100
    int32_t productBuild = 0;
    int32_t productContentVersion = 0;
    int32_t managerVersion = 0; // x100
    int32_t managerBuild = 0;
};

// The instrument's and product's numbers, with the program's own.
SBackupMetaValues MakeBackupMetaValues(const Product::CProductBase& product, int32_t managerVersion,
                                       int32_t managerBuild);

// Results of the backup archive operations: a family of their own, apart
// from the feature's results and the restore plan's, whose numbers overlap.
enum class EBackupArchiveResult : int {
    Ok = 0,
    Cancelled = 5,
    Failed = 6,
    Refused = 7, // zip failure 1, another format version, or the product refused it
    BadMeta = 13,
};

// Every file below root at any depth, hidden ones included (instrument file
// names may begin with "."), sorted by path. Left out: the desktop's
// bookkeeping files ("._*", "desktop.ini", "Thumbs.db", ".DS_Store") and the
// file manager's own temporary files (".entry_<n>.temp", "*.temp"). Links to
// folders are not followed.
wxArrayString CollectBackupFiles(const wxString& root);
// The same into `files`, with a report of no progress every so many files
// for the window's turn; false when a report asked to stop.
bool CollectBackupFiles(const wxString& root, Zip::IZip* progress, wxArrayString& files);

// Writes "meta.xml" into root and zips everything below root (stored
// entries) into archiveFile, which an existing archive keeps until the new
// one is complete. progress may be null.
// On a failure of the archive itself, `reason` (may be null) names the file
// or folder and the cause.
EBackupArchiveResult CreateBackupArchive(const wxString& archiveFile, const wxString& root,
                                         const SBackupMetaValues& values, Zip::IZip* progress,
                                         wxString* reason = nullptr);

// What the extraction needs of the connected instrument. The folder names
// are those of the partitions whose files are indexed by name, as safe path
// parts.
struct SBackupCheck
{
    Product::CProductBase* product = nullptr; // null: no product check
    IQuestion* question = nullptr;            // shows the product's refusal; may be null
    wxArrayString nameIndexedFolders;
};

// Why the meta data of a backup or bundle was refused, after its name.
extern const wxString MetaUnreadableCause;

// Extracts archiveFile into destination and checks it: "meta.xml" when
// present (absent: content version 0), unique names in the name-indexed
// partitions' folders, then the product's own test. *contentVersion gets the
// archive's content version once the extraction succeeded. On a refusal of
// the archive or its meta data, `reason` (may be null) names the entry and
// the cause; it stays empty when the product refused (its box said why) and
// on a cancel.
EBackupArchiveResult ExtractBackupArchive(const wxString& archiveFile, const wxString& destination,
                                          const SBackupCheck& check, Zip::IZip* progress, int* contentVersion,
                                          wxString* reason = nullptr);

} // namespace Kolm::FileManager::Feature
