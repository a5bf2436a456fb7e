#pragma once

#include <vector>

#include <wx/string.h>

namespace Kolm::FileManager::Feature {

// The restore's status texts and box texts, roughly in the order a restore
// shows them. Those with "%s" take one text; the extension box takes two.
// The texts a backup shows as well ("Synchronizing...", "Unable to sync: %s",
// "Verifying backup archive...") are the backup's (BackupText).
enum ERestoreText : int {
    RestoreTextUnknownExtension, // the archive's name, the backup extension
    RestoreTextCancelled,
    RestoreTextExtractionError,
    RestoreTextPreparing,
    RestoreTextBusy,
    RestoreTextBusyStatus,
    RestoreTextUnableToRestore,
    RestoreTextUnableToPost,
    RestoreTextPartition, // the partition's name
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

// A partition that a restore emptied and had not filled again when it was
// cut off: how many of the archive's files for it are back.
struct SIncompletePartition
{
    wxString name;
    int back = 0;
    int total = 0;
    // One more file was on its way when the link went: it may be back too.
    bool maybeOneMore = false;
};

// Names the partitions left incomplete and how to complete them; empty when
// there are none.
wxString RestoreIncompleteText(const std::vector<SIncompletePartition>& partitions);

// What the start after a run killed during a restore says; left: what the
// restore noted it would leave incomplete (RestoreIncompleteText), empty
// when it noted nothing.
wxString InterruptedRestoreText(const wxString& archive, const wxString& left);

} // namespace Kolm::FileManager::Feature
