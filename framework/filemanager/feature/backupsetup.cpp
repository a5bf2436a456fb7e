/*
 * Gathers from the instrument's command object and the product description what a backup or
 * restore works with. MakeBackupSetup walks the partitions by index, which has to mean the same
 * partition in both sources, and asks IsWholeBackupPartition how each one is to be copied. The
 * version and build keep their zero defaults for the caller to fill.
 */
#include "framework/filemanager/feature/backupsetup.h"

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Feature {

wxString DefaultBackupArchiveName(const wxDateTime& date, const wxString& extension)
{
    return wxT("Backup ") + date.Format(wxT("%Y-%m-%d")) + wxT(".") + extension;
}

bool IsWholeBackupPartition(const CPartition& partition)
{
    // Date comparison with unique names gives false; without date comparison, or with names that
    // may repeat, the result is true.
    return !(partition.GetFlag(PartFlagDateCompare) && !partition.GetFlag(PartFlagNamesNotUnique));
}

SBackupSetup MakeBackupSetup(ICommandEx& command, const Product::CProductBase& product, const wxDateTime& date)
{
    SBackupSetup setup;
    setup.workingFolder = command.GetLocalFolder();
    setup.backupExtension = product.GetBackupExtension();
    setup.backupName = product.GetBackupName();
    setup.defaultArchiveName = DefaultBackupArchiveName(date, setup.backupExtension);
    const int count = command.GetPartitionCount();
    for (int i = 0; i < count; ++i) {
        const Product::SPartition* descriptor = product.GetPartitionByIndex(static_cast<unsigned>(i));
        const CPartition* record = command.GetPartition(i);
        if (!descriptor->InBackup || record == nullptr)
            continue;
        setup.partitions.push_back({i, IsWholeBackupPartition(*record)});
    }
    return setup;
}

} // namespace Kolm::FileManager::Feature
