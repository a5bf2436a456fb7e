#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>

#include "framework/application/appexit.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/tempfolder.h"

using namespace Kolm::FileSystem;

namespace {

unsigned Mode(const wxString& path)
{
    struct stat st;
    return stat(path.fn_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

} // namespace

TEST(TempFolder, RemovedWithItsObject)
{
    wxString path;
    {
        CTempFolder t(0);
        path = t.GetPath();
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(LocalDirExists(path));
        EXPECT_EQ(Mode(path), 0700u);
        EXPECT_TRUE(IsTempPath(path));
        ASSERT_TRUE(CreateDirRecursive(path + "/inner/deeper"));
    }
    EXPECT_FALSE(LocalDirExists(path));
}

// Only the program's own folders are temporary: the user's folders beside
// them in the system's temporary folder are not.
TEST(TempFolder, OnlyTheProgramsOwnFoldersAreTemporary)
{
    const CTempFolder own(0);
    const wxString path = own.GetPath();
    ASSERT_FALSE(path.empty());
    const wxString system = wxFileName(path).GetPath(); // where it was made
    const struct
    {
        wxString path;
        bool temporary;
    } cases[] = {
        {path, true},
        {path + "/inner/deeper", true},
        {path + "/../" + wxFileName(path).GetFullName() + "/x", true},
        {system, false},
        {system + "/my backups", false},
        {path + "x", false},
        {"/nowhere/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTempPath(c.path), c.temporary) << c.path;
}

TEST(TempFolder, RecreateEmptiesTheFolder)
{
    CTempFolder t(0);
    ASSERT_TRUE(CreateDirRecursive(t.GetPath() + "/inner"));
    EXPECT_EQ(t.Recreate(), 0);
    EXPECT_TRUE(LocalDirExists(t.GetPath()));
    EXPECT_FALSE(LocalDirExists(t.GetPath() + "/inner"));
}

// A large copy is removed by a worker: the caller gets its new empty folder
// at once, the old one goes when the worker ends, quitting waits for it, and
// a link inside to the user's own folder takes nothing of the user's along.
TEST(TempFolder, RecreateInBackgroundRemovesTheOldFolderOffTheCaller)
{
    CTempFolder user(0);
    ASSERT_TRUE(CreateDirRecursive(user.GetPath() + "/keep"));
    CTempFolder t(0);
    for (const bool quit : {false, true}) {
        const wxString old = t.GetPath();
        ASSERT_TRUE(CreateDirRecursive(old + "/a/b"));
        ASSERT_EQ(symlink(user.GetPath().fn_str(), (old + "/a/users").fn_str()), 0);
        {
            CBackgroundRemovalHold hold;
            EXPECT_EQ(t.RecreateInBackground(), 0);
            EXPECT_NE(t.GetPath(), old);
            EXPECT_TRUE(LocalDirExists(t.GetPath()));
            EXPECT_TRUE(IsTempPath(t.GetPath()));
            // Returned while the worker is held: nothing waited for it.
            EXPECT_TRUE(LocalDirExists(old + "/a/b"));
        }
        if (quit) {
            // Quitting right away still leaves nothing behind.
            Kolm::CAppExit::RunAll();
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (LocalDirExists(old) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(LocalDirExists(old));
        EXPECT_TRUE(LocalDirExists(user.GetPath() + "/keep"));
    }
}

TEST(TempFolder, KeptUntilTheExitHooksRun)
{
    wxString kept;
    {
        CTempFolder t(1);
        kept = t.GetPath();
        ASSERT_FALSE(kept.empty());
    }
    // Destroying the object leaves it; only the exit hooks remove it.
    EXPECT_TRUE(LocalDirExists(kept));
    EXPECT_GE(GetExitListCount(), 1u);
    Kolm::CAppExit::RunAll();
    EXPECT_FALSE(LocalDirExists(kept));
    EXPECT_EQ(GetExitListCount(), 0u);
}

TEST(TempFolder, UnusableTempDirGivesAnEmptyPath)
{
    const char* old = getenv("TMPDIR");
    const std::string saved = old ? old : "";
    // A folder that exists but where nobody, root included, can make folders.
    setenv("TMPDIR", "/proc", 1);
    {
        CTempFolder t(1);
        EXPECT_TRUE(t.GetPath().empty());
        EXPECT_EQ(t.Recreate(), 1);
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}
