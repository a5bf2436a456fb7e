/*
 * Turns the backup's text identifiers and archive results into the sentences shown to the user.
 * BackupText indexes one fixed table by the enum's value, and BackupArchiveResultText picks its
 * sentence through it.
 */
#include "framework/filemanager/feature/backuptexts.h"

#include "framework/filemanager/feature/backuparchive.h"

namespace Kolm::FileManager::Feature {

namespace {

// The order must follow EBackupText, as position is the only link between the two. A surplus entry
// fails to compile, but a missing one just leaves an empty string at the end.
const wxString kTexts[BackupTextCount] = {
    wxT("Synchronizing..."),
    wxT("Verifying backup archive..."),
    wxT("Building file list..."),
    wxT("Backing up..."),
    wxT("Backing up %s partition..."),
    wxT("Backing up %s partition (cached)..."),
    wxT("Finishing backup..."),
    wxT("Backup completed successfully."),
    wxT("Unable to remove "),
    wxT("Unable to sync: %s"),
    wxT("Backup not completed: Cancelled"),
    wxT("Backup failed: Archive extraction error"),
    wxT("Unable to remove directory %s"),
    wxT("Unable to clean out local dir."),
    wxT("Unable to start backup: %s"),
    wxT("Backup not completed: %s"),
    wxT("Backup not completed: Unable to create backup archive meta data."),
    wxT("Backup not completed: Unable to create backup archive."),
    wxT("Unable to create folder "),
    wxT("Backup/restore not completed: %s"),
    wxT("Backup / Restore Failed"),
};

} // namespace

const wxString& BackupText(EBackupText text)
{
    static const wxString none;
    // The function returns a reference, so an out-of-range value needs a lasting empty string to
    // refer to.
    return text >= 0 && text < BackupTextCount ? kTexts[text] : none;
}

wxString BackupArchiveResultText(EBackupArchiveResult result)
{
    switch (result) {
    case EBackupArchiveResult::Ok: return BackupText(BackupTextCompleted);
    case EBackupArchiveResult::BadMeta: return BackupText(BackupTextMetaDataFailed);
    default: return BackupText(BackupTextArchiveFailed);
    }
}

} // namespace Kolm::FileManager::Feature
