#include "framework/filesystem/apppaths.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

namespace Kolm::FileSystem {
namespace {

// $XDG_DATA_HOME/Orvanne, else ~/.local/share/Orvanne.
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

// The toolkit (3.2.2) answers ~/.<name> for both data folders even in the
// XDG layout, so they are worked out here, with or without an application.
wxString CAppPaths::GetUserDataDir() const
{
    return XdgDataDir();
}

wxString CAppPaths::GetUserLocalDataDir() const
{
    return XdgDataDir();
}

} // namespace Kolm::FileSystem
