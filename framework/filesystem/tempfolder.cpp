#include "framework/filesystem/tempfolder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/filename.h>

#include "framework/application/appexit.h"
#include "framework/filesystem/apppaths.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/runjournal.h"

namespace Kolm::FileSystem {
namespace {

std::vector<wxString>& ExitList()
{
    static std::vector<wxString>* list = new std::vector<wxString>;
    return *list;
}

bool g_hooked = false;

// When the application ends: waits for the folders being removed in the
// background (not two removals of one folder at once), then removes the
// keep-until-exit folders.
class CExitHook : public CAppExit
{
public:
    void OnAppExit() override
    {
        WaitForBackgroundRemovals();
        for (const wxString& path : ExitList()) {
            if (LocalDirExists(path))
                RemoveFolderRecursive(path);
            CRunJournal::Forget(path);
        }
        ExitList().clear();
        // The hooks have run: a later folder hooks itself again.
        g_hooked = false;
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
    if (g_hooked)
        return;
    g_hooked = true;
    // One hook at a time; one whose turn has come is replaced. Held until
    // the process ends.
    static auto* hook = new std::unique_ptr<CExitHook>;
    *hook = std::make_unique<CExitHook>();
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

// Folders waiting for the worker that removes them. The GUI thread queues and
// starts the worker; the worker takes paths off the queue under the lock and
// ends when the queue is empty. Whoever waits takes the thread object under
// the lock and joins it outside.
struct SRemovals
{
    std::mutex mutex;
    std::vector<std::string> queue;
    std::thread worker;
    bool running = false;
    int holds = 0;
    std::condition_variable released;
};

SRemovals& Removals()
{
    // Leaked: the process's exit waits for the worker through atexit, before
    // statics go.
    static SRemovals* removals = new SRemovals;
    return *removals;
}

void RemoveQueued()
{
    SRemovals& r = Removals();
    for (;;) {
        std::string path;
        {
            std::unique_lock<std::mutex> lock(r.mutex);
            r.released.wait(lock, [&r] { return r.holds == 0; });
            if (r.queue.empty()) {
                r.running = false;
                return;
            }
            path = std::move(r.queue.back());
            r.queue.pop_back();
        }
        const wxString folder(path.c_str(), *wxConvFileName);
        RemoveFolderRecursive(folder);
        CRunJournal::Forget(folder);
    }
}

void RemoveInBackground(const wxString& path)
{
    static bool atExit = false;
    if (!atExit) {
        atExit = true;
        // A process that ends without the application's exit hooks.
        std::atexit(WaitForBackgroundRemovals);
    }
    // Quitting the program waits for the removal, so no copy is left behind.
    EnsureExitHook();
    SRemovals& r = Removals();
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.queue.emplace_back(path.fn_str());
        if (!r.running) {
            finished = std::move(r.worker);
            r.running = true;
            r.worker = std::thread(RemoveQueued);
        }
    }
    // A worker that had ended is only reaped here.
    if (finished.joinable())
        finished.join();
}

} // namespace

void WaitForBackgroundRemovals()
{
    SRemovals& r = Removals();
    for (;;) {
        std::thread worker;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            worker = std::move(r.worker);
        }
        if (!worker.joinable())
            return;
        worker.join();
    }
}

CBackgroundRemovalHold::CBackgroundRemovalHold()
{
    SRemovals& r = Removals();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.holds;
}

CBackgroundRemovalHold::~CBackgroundRemovalHold()
{
    SRemovals& r = Removals();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        --r.holds;
    }
    r.released.notify_all();
}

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

int CTempFolder::RecreateInBackground()
{
    if (m_path.empty() || !LocalDirExists(m_path))
        return Recreate();
    const wxString old = m_path;
    m_path = MakeUniqueFolder();
    RemoveInBackground(old);
    if (m_path.empty())
        return 1;
    if (m_keepUntilExit == 1)
        Register();
    return 0;
}

} // namespace Kolm::FileSystem
