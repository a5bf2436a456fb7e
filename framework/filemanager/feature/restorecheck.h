#pragma once

#include <wx/string.h>

namespace Kolm::FileManager {
class IQuestion;
}

namespace Kolm::FileManager::Feature {

enum class EBackupArchiveResult : int;

// The archive's extension (the text after the last dot of its file name)
// must be the backup extension exactly, case included. 0, or 5 after the
// extension box (when question is not null).
int CheckRestoreExtension(const wxString& archivePath, const wxString& backupExtension, IQuestion* question);

// The status text of a finished extraction and check (ExtractBackupArchive's
// result): empty when it succeeded, the cancel text when cancelled, the
// extraction error for any other failure.
wxString RestoreExtractionText(EBackupArchiveResult result);

} // namespace Kolm::FileManager::Feature
