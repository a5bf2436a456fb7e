#pragma once

#include <wx/string.h>

namespace Kolm {
namespace FileSystem {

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

// Folders on the exit list that are still there (for tests and diagnostics).
size_t GetExitListCount();

} // namespace FileSystem
} // namespace Kolm
