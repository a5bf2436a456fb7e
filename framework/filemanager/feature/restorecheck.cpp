/*
 * Guards the start and reports the end of a restore: one function refuses an archive by its
 * extension, and the other turns the result of an extraction into status text.
 */
#include "framework/filemanager/feature/restorecheck.h"

#include <wx/filename.h>

#include "framework/filemanager/feature/backuparchive.h"
#include "framework/filemanager/feature/restoretexts.h"
#include "framework/filemanager/util/question.h"

namespace Kolm::FileManager::Feature {

int CheckRestoreExtension(const wxString& archivePath, const wxString& backupExtension, IQuestion* question)
{
    // Taking the file name first keeps a dot in a folder name out of the search: "v1.2/song" has
    // no extension, and "Grand.v2.bak" has "bak".
    const wxString name = wxFileName(archivePath).GetFullName();
    const int dot = name.Find('.', true);
    const wxString extension = dot == wxNOT_FOUND ? wxString() : name.Mid(static_cast<size_t>(dot) + 1);
    // With an empty backup extension no archive is accepted.
    if (!backupExtension.empty() && extension == backupExtension)
        return 0;
    if (question) {
        SQuestion box;
        box.text = wxString::Format(RestoreText(RestoreTextUnknownExtension), name, backupExtension);
        box.caption = RestoreText(RestoreTextCaption);
        box.icon = SQuestion::IconError;
        question->Ask(box);
    }
    return 5;
}

wxString RestoreExtractionText(EBackupArchiveResult result)
{
    if (result == EBackupArchiveResult::Ok)
        return wxString();
    if (result == EBackupArchiveResult::Cancelled)
        return RestoreText(RestoreTextCancelled);
    return RestoreText(RestoreTextExtractionError);
}

} // namespace Kolm::FileManager::Feature
