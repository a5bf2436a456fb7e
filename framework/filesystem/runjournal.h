#pragma once

#include <vector>

#include <wx/string.h>

namespace Kolm::FileSystem {

// Leftovers of interrupted runs. A run notes every temporary file and folder
// it makes where it could outlive the run (a private working folder below
// the temporary folder, a temporary file in the user's folder) in a journal
// of its own, "run-<pid>-XXXXXX.journal" in the journal folder, which it
// keeps locked (flock) while it lives. A run killed or crashed leaves its
// journal unlocked; the next start removes what that journal still lists.
//
// Nothing else is ever removed: only a path a journal lists, only while it
// is the very file or folder that was noted (same device and inode, same
// kind, owned by this user, with a name of the kinds this program makes),
// only when the journal's owner is provably gone (its lock is free and it
// was written on this host) and no live run's journal lists the same path.
//
// Any thread; the journal is written with single appends under a lock.
class CRunJournal
{
public:
    // Notes a file or folder this run has just made; it must exist now, so
    // that its identity can be taken.
    static void NoteFile(const wxString& path);
    static void NoteFolder(const wxString& path);
    // Drops the note of a path that no longer holds what was noted (it was
    // renamed, removed or replaced). A path still holding it stays noted.
    static void Forget(const wxString& path);
    // The same for a path whose file the caller has just renamed away or
    // removed, so that it cannot hold what was noted: the path is not looked
    // at, and its line goes with the journal's next write.
    static void ForgetMoved(const wxString& path);

    // A restore from the archive has begun to change the instrument / has
    // ended, however it ended. A run killed in between leaves the note for
    // the next start to report.
    static void NoteRestore(const wxString& archive);
    // What the restore noted last would leave if the run ended now, as the
    // next start is to tell it; the last one given is told.
    static void NoteRestoreProgress(const wxString& left);
    static void EndRestore();

    // A restore a run left unfinished: its archive and its last progress
    // note (empty when none).
    struct SInterruptedRestore
    {
        wxString archive;
        wxString left;
    };

    // Removes what the journals of earlier runs that no running copy holds
    // still list, under the rules above, and those journals. Returns the
    // number of files and folders removed. For the program's start.
    // interruptedRestores, when given, receives every restore such a run had
    // not ended; each is handed out once.
    static int RemoveLeftovers(std::vector<SInterruptedRestore>* interruptedRestores = nullptr);

    // The user data folder and "runs".
    static wxString GetFolder();

private:
    static void DropNote(const wxString& path, bool look);
};

} // namespace Kolm::FileSystem
