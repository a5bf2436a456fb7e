#pragma once

#include <wx/string.h>

namespace Kolm::FileSystem {

// The user's standard folders, from the toolkit's standard paths with the
// XDG layout. One shared instance, made on first use.
class CAppPaths
{
public:
    static CAppPaths& Get();

    wxString GetTempDir() const;
    wxString GetUserDataDir() const;
    wxString GetUserLocalDataDir() const;

private:
    CAppPaths();
};

} // namespace Kolm::FileSystem
