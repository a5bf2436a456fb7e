#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <wx/datetime.h>
#include <wx/string.h>

namespace Kolm::Product {
class CProductBase;
}
namespace Kolm::FileManager {
class CPartition;
class ICommandEx;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Feature {

// One partition a backup takes in. A whole partition is always copied
// completely; the others are compared with an older archive in an update.
struct SBackupPartition
{
    int32_t index = -1;
    bool whole = true;
};

// What the feature handler gives the backup feature when it creates it.
struct SBackupSetup
{
    wxString workingFolder;
    wxString backupExtension;
    wxString backupName;
    wxString defaultArchiveName;
    std::vector<SBackupPartition> partitions; // in partition order
    // The program's version (x100) and build that "meta.xml" records; the
    // application knows them, the engine does not.
    int32_t managerVersion = 0;
    int32_t managerBuild = 0;
    // The longest a restore's comparison and planning of a partition's files
    // hold the window before it repaints.
    std::chrono::milliseconds restoreTurn{20};
};

// "Backup 2026-12-12.<extension>"; the date is the connection's, not the
// backup command's.
wxString DefaultBackupArchiveName(const wxDateTime& date, const wxString& extension);

// Whole unless the partition compares dates while its names are indexed:
// only then can an older copy be matched by name.
bool IsWholeBackupPartition(const CPartition& partition);

// Every partition index below the partition count whose product descriptor
// is marked for backups, in index order.
SBackupSetup MakeBackupSetup(ICommandEx& command, const Product::CProductBase& product, const wxDateTime& date);

// A partition's files are matched with the older archive's copies only in an
// update and only when it is not whole.
inline bool IsComparedBackupPartition(const SBackupPartition& partition, bool update)
{
    return update && !partition.whole;
}

} // namespace Kolm::FileManager::Feature
