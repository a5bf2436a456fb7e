#pragma once

#include <wx/string.h>

namespace Kolm::FileManager::Feature {

// The backup's status texts, in the order a backup shows them; the failures
// follow. Those with "%s" take one text.
enum EBackupText : int {
    BackupTextSynchronizing,
    BackupTextVerifying,
    BackupTextBuildingFileList,
    BackupTextBackingUp,
    BackupTextPartition,       // the partition's name
    BackupTextPartitionCached, // the partition's name
    BackupTextFinishing,
    BackupTextCompleted,
    BackupTextUnableToRemove, // followed by the archive's path
    BackupTextUnableToSync,
    BackupTextVerifyCancelled,
    BackupTextExtractionError,
    BackupTextUnableToRemoveDirectory,
    BackupTextUnableToClean,
    BackupTextUnableToStart,
    BackupTextNotCompleted,
    BackupTextMetaDataFailed,
    BackupTextArchiveFailed,
    BackupTextUnableToCreateFolder, // followed by the root's path
    BackupTextRestoreNotCompleted,
    BackupTextFailedCaption,
    BackupTextCount,
};

const wxString& BackupText(EBackupText text);

enum class EBackupArchiveResult : int;

// The text of a finished archive write (written, bad meta data or any other
// failure).
wxString BackupArchiveResultText(EBackupArchiveResult result);

} // namespace Kolm::FileManager::Feature
