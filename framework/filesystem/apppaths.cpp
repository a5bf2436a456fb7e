#include "framework/filesystem/apppaths.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

namespace Kolm {
namespace FileSystem {
namespace {

// Without an application object (engine tests, tools) the toolkit's standard
// paths cannot be asked; the XDG data folder is then worked out the same way
// under the program's own name.
wxString XdgDataDir()
{
    wxString dir;
    if (!wxGetEnv("XDG_DATA_HOME", &dir) || dir.empty())
        dir = wxFileName::GetHomeDir() + "/.local/share";
    return dir + "/Orvanne";
}

} // namespace

CAppPaths::CAppPaths()
{
    if (wxTheApp)
        wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
}

CAppPaths& CAppPaths::Get()
{
    static CAppPaths* paths = new CAppPaths;
    return *paths;
}

wxString CAppPaths::GetTempDir() const
{
    return wxFileName::GetTempDir();
}

wxString CAppPaths::GetUserDataDir() const
{
    if (!wxTheApp)
        return XdgDataDir();
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    return wxStandardPaths::Get().GetUserDataDir();
}

wxString CAppPaths::GetUserLocalDataDir() const
{
    if (!wxTheApp)
        return XdgDataDir();
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    return wxStandardPaths::Get().GetUserLocalDataDir();
}

} // namespace FileSystem
} // namespace Kolm
