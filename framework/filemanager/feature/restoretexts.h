#pragma once

#include <wx/string.h>

namespace Kolm::FileManager::Feature {

// The restore's status texts and box texts, roughly in the order a restore
// shows them. Those with "%s" take one text; the extension box takes two.
enum ERestoreText : int {
    RestoreTextUnknownExtension, // the archive's name, the backup extension
    RestoreTextSynchronizing,
    RestoreTextUnableToSync,
    RestoreTextVerifying,
    RestoreTextCancelled,
    RestoreTextExtractionError,
    RestoreTextPreparing,
    RestoreTextBusy,
    RestoreTextBusyStatus,
    RestoreTextUnableToRestore,
    RestoreTextNotCompleted,
    RestoreTextUpToDate,
    RestoreTextCompleted,
    RestoreTextCaption,       // "Restore"
    RestoreTextFailedCaption, // "Restore Failed"
    RestoreTextErrorCaption,  // "Restore Error"
    RestoreTextDeleteSuffix,
    RestoreTextSwapSuffix,
    RestoreTextMoveSuffix,
    RestoreTextCount,
};

const wxString& RestoreText(ERestoreText text);

} // namespace Kolm::FileManager::Feature
