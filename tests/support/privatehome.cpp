// Every test program runs with a home and XDG folders of its own below its
// temporary folder (TempRoot: CTest gives each program one), so that nothing
// a test does (the file cache, the known-name table, run journals, settings,
// the toolkit's own caches and locks) reaches the user's folders, and the
// simulators and screens it starts inherit them. Linked into every test
// program; set before any other static object of the program is made.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "support/tempfolder.h"

namespace {

// Set in the environment of what a test program starts: a test program that
// starts itself again (or a program of its own) shares its home.
const char* const kOwnerVariable = "ORVANNE_TEST_PRIVATE_HOME";

struct SPrivateHome
{
    SPrivateHome()
    {
        if (getenv(kOwnerVariable) != nullptr)
            return;
        std::string pattern = TestSupport::TempRoot() + "/orvanne-home-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr)
            abort();
        root = pattern;
        const struct
        {
            const char* variable;
            const char* folder;
        } folders[] = {
            {"HOME", ""},
            {"XDG_DATA_HOME", "/.local/share"},
            {"XDG_CONFIG_HOME", "/.config"},
            {"XDG_CACHE_HOME", "/.cache"},
            {"XDG_STATE_HOME", "/.local/state"},
            {"XDG_RUNTIME_DIR", "/run"},
        };
        for (const auto& f : folders)
            setenv(f.variable, (root + f.folder).c_str(), 1);
        // GTK's own settings (the file chooser's) stay in the process: no
        // settings service started on a bus, nothing of the user's changed.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // The run-time folder must exist and be the user's alone.
        if (mkdir((root + "/run").c_str(), 0700) != 0)
            abort();
        setenv(kOwnerVariable, root.c_str(), 1);
    }
    ~SPrivateHome() { TestSupport::RemoveTree(root); }
    std::string root;
};

__attribute__((init_priority(101))) const SPrivateHome g_home;

} // namespace
