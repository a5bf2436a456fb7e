#include "framework/filesystem/tempfolder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "framework/application/appexit.h"
#include "framework/filesystem/apppaths.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/runjournal.h"

namespace Kolm {
namespace FileSystem {
namespace {

std::vector<wxString>& ExitList()
{
    static std::vector<wxString>* list = new std::vector<wxString>;
    return *list;
}

// Removes the keep-until-exit folders when the application ends.
class CExitHook : public CAppExit
{
public:
    void OnAppExit() override
    {
        for (const wxString& path : ExitList()) {
            if (LocalDirExists(path))
                RemoveFolderRecursive(path);
            CRunJournal::Forget(path);
        }
        ExitList().clear();
    }
};

// Every folder this process made for its temporary work, so that its own
// folders can be told from the user's folders beside them.
struct SMade
{
    std::mutex mutex;
    std::vector<wxString> paths;
};

SMade& Made()
{
    static SMade* made = new SMade;
    return *made;
}

void EnsureExitHook()
{
    // Lives until the process ends; the first keep-until-exit folder makes it.
    static CExitHook* hook = new CExitHook;
    (void)hook;
}

// mkdtemp makes the name and the folder in one step (mode 0700), so no other
// user can take the name between choosing and creating it.
wxString MakeUniqueFolder()
{
    wxString base = CAppPaths::Get().GetTempDir();
    if (base.empty())
        base = "/tmp";
    if (!wxFileName::IsPathSeparator(base.Last()))
        base += wxFileName::GetPathSeparator();
    std::string templ = std::string(base.fn_str()) + "orvanne-XXXXXX";
    if (!mkdtemp(&templ[0]))
        return wxString();
    const wxString path(templ.c_str(), *wxConvFileName);
    {
        SMade& made = Made();
        std::lock_guard<std::mutex> lock(made.mutex);
        made.paths.push_back(path);
    }
    // A run that is killed leaves it behind; the next start removes it.
    CRunJournal::NoteFolder(path);
    return path;
}

} // namespace

bool IsTempPath(const wxString& path)
{
    SMade& made = Made();
    std::lock_guard<std::mutex> lock(made.mutex);
    for (const wxString& folder : made.paths)
        if (IsPathBelow(path, folder))
            return true;
    return false;
}

size_t GetExitListCount()
{
    size_t n = 0;
    for (const wxString& path : ExitList())
        n += LocalDirExists(path) ? 1 : 0;
    return n;
}

CTempFolder::CTempFolder(int keepUntilExit) : m_keepUntilExit(keepUntilExit)
{
    m_path = MakeUniqueFolder();
    if (m_path.empty())
        m_path = MakeUniqueFolder();
    if (!m_path.empty() && m_keepUntilExit == 1)
        Register();
}

CTempFolder::~CTempFolder()
{
    if (m_keepUntilExit == 0 && !m_path.empty() && LocalDirExists(m_path)) {
        RemoveFolderRecursive(m_path);
        CRunJournal::Forget(m_path);
    }
}

void CTempFolder::Register()
{
    EnsureExitHook();
    ExitList().push_back(m_path);
}

int CTempFolder::Recreate()
{
    if (!m_path.empty()) {
        RemoveFolderRecursive(m_path);
        CRunJournal::Forget(m_path);
        if (mkdir(m_path.fn_str(), 0700) == 0) {
            CRunJournal::NoteFolder(m_path);
            return 0;
        }
    }
    m_path = MakeUniqueFolder();
    if (m_path.empty())
        return 1;
    // A replacement folder must not outlive the program either.
    if (m_keepUntilExit == 1)
        Register();
    return 0;
}

} // namespace FileSystem
} // namespace Kolm
