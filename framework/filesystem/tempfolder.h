#pragma once

#include <wx/string.h>

namespace Kolm::FileSystem {

// A fresh, private (0700) folder below the user's temporary folder. With
// keepUntilExit 0 it is removed with the object; with 1 it stays until the
// program's exit hooks run and is removed then.
//
// A folder that could not be made leaves GetPath empty. GUI thread only.
class CTempFolder
{
public:
    explicit CTempFolder(int keepUntilExit = 0);
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    virtual ~CTempFolder();

    // Empties the folder (removes and makes it again, or makes a new one);
    // 0 when a folder exists afterwards, else 1.
    int Recreate();
    // As Recreate, but the old folder and all it holds are removed by a worker
    // thread, so that a large copy does not hold up the caller; the new empty
    // folder exists when this returns. The program's exit waits for the
    // removal (WaitForBackgroundRemovals).
    int RecreateInBackground();
    wxString GetPath() const { return m_path; }

private:
    void Register();

    int m_keepUntilExit;
    wxString m_path;
};

// True when the path is a folder this program made for its temporary work
// (above) or lies below one; the user's own folders beside them in the
// temporary folder are not. Compared as IsPathBelow does. Any thread.
bool IsTempPath(const wxString& path);

// Blocks until every folder handed to RecreateInBackground is gone. The
// application's exit hooks and the process's exit call it; tests may too.
void WaitForBackgroundRemovals();

// While one exists, the worker of RecreateInBackground removes nothing, so
// that a test can see what waits for a removal and what does not. Waiting for
// the removals while holding one never returns.
class CBackgroundRemovalHold
{
public:
    CBackgroundRemovalHold();
    CBackgroundRemovalHold(const CBackgroundRemovalHold&) = delete;
    CBackgroundRemovalHold& operator=(const CBackgroundRemovalHold&) = delete;
    ~CBackgroundRemovalHold();
};

// Folders on the exit list that are still there (for tests and diagnostics).
size_t GetExitListCount();

} // namespace Kolm::FileSystem
