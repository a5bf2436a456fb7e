/*
 * Checks the file system helpers: creating, listing and removing folder trees, file times,
 * renaming, path comparison, and the collection that gathers files from folders. Tests that touch
 * files build them in a Sandbox of their own, so nothing carries over from one to the next. Some
 * results are also checked past the helpers, with stat or the Sandbox's own lstat.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "framework/filesystem/apppaths.h"
#include "framework/filesystem/file.h"
#include "framework/filesystem/filecollection.h"
#include "framework/filesystem/filehelpers.h"
#include "sandbox.h"

using namespace Kolm::FileSystem;

TEST(FolderHelpers, CreateDirRecursive)
{
    Sandbox box;
    EXPECT_TRUE(CreateDirRecursive(box.WxPath(""))); // exists already
    EXPECT_TRUE(CreateDirRecursive(box.WxPath("a/b")));
    EXPECT_TRUE(LocalDirExists(box.WxPath("a/b")));
    EXPECT_TRUE(LocalDirExists(box.WxPath("a/b/")));
    EXPECT_FALSE(LocalDirExists(""));
    // A regular file stands where a parent folder is needed, so the creation must fail.
    box.Write("file");
    EXPECT_FALSE(CreateDirRecursive(box.WxPath("file/sub")));
}

TEST(FolderHelpers, RemoveFolderRecursiveRefusalsAndContent)
{
    // The refusal has to come before any deletion. These calls hand a real root to the real
    // function, so a change that drops the check would let this test delete the machine's files.
    EXPECT_FALSE(RemoveFolderRecursive(""));
    EXPECT_FALSE(RemoveFolderRecursive("C:\\"));
    EXPECT_FALSE(RemoveFolderRecursive("/"));
    // A folder that is not there counts as removed.
    EXPECT_TRUE(RemoveFolderRecursive("/nonexistent/orvanne-folder"));

    Sandbox box;
    ASSERT_TRUE(CreateDirRecursive(box.WxPath("t/d/e")));
    // A folder can be removed only once it is empty, so a walk that missed this hidden file would
    // fail on its parent.
    box.Write("t/.hidden");
    box.Write("t/d/e/f.vsmp");
    EXPECT_TRUE(RemoveFolderRecursive(box.WxPath("t/")));
    EXPECT_FALSE(box.Exists("t"));
}

TEST(FolderHelpers, RemovalNeverFollowsSymbolicLinks)
{
    Sandbox box;
    ASSERT_TRUE(CreateDirRecursive(box.WxPath("keep")));
    box.Write("keep/precious");
    ASSERT_TRUE(CreateDirRecursive(box.WxPath("t")));
    ASSERT_EQ(symlink(box.Path("keep").c_str(), box.Path("t/link").c_str()), 0);
    ASSERT_EQ(symlink(box.Path("keep").c_str(), box.Path("toplink").c_str()), 0);

    EXPECT_TRUE(RemoveFolderRecursive(box.WxPath("t")));
    EXPECT_FALSE(box.Exists("t"));
    // A link given as the folder itself goes, its target stays.
    EXPECT_TRUE(RemoveFolderRecursive(box.WxPath("toplink")));
    EXPECT_FALSE(box.Exists("toplink"));
    // Covers both removals: following either link would have deleted this file.
    EXPECT_TRUE(box.Exists("keep/precious"));
}

TEST(FolderHelpers, ListFolderRecursiveFindsHiddenEntries)
{
    Sandbox box;
    ASSERT_TRUE(CreateDirRecursive(box.WxPath("a/.b")));
    box.Write("a/.b/c");
    box.Write("a/d");
    wxArrayString folders, files;
    EXPECT_TRUE(ListFolderRecursive(box.WxPath("a"), folders, files));
    // Only .b is counted, not the listed folder itself. The two files are .b/c and d.
    EXPECT_EQ(folders.size(), 1u);
    EXPECT_EQ(files.size(), 2u);
    EXPECT_FALSE(ListFolderRecursive(box.WxPath("missing"), folders, files));
}

TEST(FileHelpers, TimesRenameAndDelete)
{
    Sandbox box;
    box.Write("a", "first");
    box.Write("b", "second");
    const wxDateTime when(15, wxDateTime::Mar, 2021, 10, 20, 30);
    EXPECT_TRUE(SetFileTimes(box.WxPath("a"), when, when, when));
    EXPECT_EQ(GetFileModificationTime(box.WxPath("a")), when);
    wxDateTime access;
    // Null is accepted for the times that are not wanted.
    EXPECT_TRUE(GetFileTimes(box.WxPath("a"), &access, nullptr, nullptr));
    EXPECT_EQ(access, when);
    EXPECT_FALSE(GetFileModificationTime(box.WxPath("missing")).IsValid());

    EXPECT_TRUE(RenameFileOverwrite(box.WxPath("a"), box.WxPath("b")));
    CFile b(box.WxPath("b"));
    EXPECT_EQ(b.GetSize(), 5u); // "first" replaced "second"
    EXPECT_FALSE(LocalFileExists(box.WxPath("a")));
    EXPECT_TRUE(b.Remove());
    EXPECT_FALSE(b.Exists());
    // The file went with Remove above. Unlike RemoveFolderRecursive, deleting something that is
    // missing reports failure.
    EXPECT_FALSE(DeleteLocalFile(box.WxPath("b")));
}

// An instrument's file may be dated up to 2106; wxDateTime's own ticks turn
// anything outside 1970-2038 into -1, which became the file's time.
TEST(FileHelpers, TimesOfAnyYearKeepTheirSecond)
{
    Sandbox box;
    box.Write("a");
    // One second and 365 days before 1970, a moment on 1 January 2038, and the largest unsigned
    // 32-bit count, which falls in 2106. Here -1 is a real time, 23:59:59 UTC on 31 December 1969.
    // The last value needs a time_t wider than 32 bits.
    for (const time_t seconds : {time_t(-1), time_t(-86400 * 365), time_t(2145961124), time_t(4294967295)}) {
        const wxDateTime when = DateOfFileTime(seconds);
        ASSERT_TRUE(when.IsValid()) << seconds;
        EXPECT_EQ(FileTimeOf(when), seconds);
        EXPECT_TRUE(SetFileTimes(box.WxPath("a"), when, when, when));
        struct stat st;
        // Read from the disk without the helpers, so that errors in setting and getting that
        // cancel each other out still show.
        ASSERT_EQ(::stat(box.Path("a").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, seconds);
        EXPECT_EQ(st.st_atime, seconds);
        EXPECT_EQ(GetFileModificationTime(box.WxPath("a")), when) << seconds;
    }
}

TEST(FileHelpers, PathObjectParts)
{
    CFile f("/data/sounds/Grand Piano.vsmp4");
    EXPECT_EQ(f.GetName(), "Grand Piano");
    EXPECT_EQ(f.GetExt(), "vsmp4");
    EXPECT_EQ(f.GetFullName(), "Grand Piano.vsmp4");
    EXPECT_EQ(f.GetFullPath(), "/data/sounds/Grand Piano.vsmp4");
    // An object without a path reports size 0.
    EXPECT_EQ(CFile().GetSize(), 0u);
}

TEST(FileHelpers, StandardFolders)
{
    EXPECT_FALSE(CAppPaths::Get().GetTempDir().empty());
    EXPECT_FALSE(CAppPaths::Get().GetUserDataDir().empty());
    EXPECT_FALSE(CAppPaths::Get().GetUserLocalDataDir().empty());
}

TEST(FileHelpers, PathBelowAFolderComparesWholeParts)
{
    // Dot-dot parts count as resolved: /tmp/a/../b is /tmp/b and lies below, /tmp/../home/me is
    // /home/me and does not. A plain prefix comparison would wrongly accept /tmpl/x. An empty path
    // or folder gives false.
    const struct
    {
        const char* path;
        const char* folder;
        bool below;
        const char* label;
    } cases[] = {
        {"/tmp", "/tmp", true, "the folder itself"},
        {"/tmp/", "/tmp", true, "the folder with a trailing separator"},
        {"/tmp/sounds/Grand.vpno", "/tmp", true, "a file below it"},
        {"/tmp/a/../b", "/tmp", true, "dot-dot that stays inside"},
        {"/tmp/../home/me", "/tmp", false, "dot-dot that leaves it"},
        {"/tmpl/x", "/tmp", false, "a sibling whose name starts with the same letters"},
        {"/home/me/tmp/sounds", "/tmp", false, "a path that contains it in its middle"},
        {"/srv/tmp", "/tmp", false, "a path that ends with it"},
        {"/", "/tmp", false, "the root above it"},
        {"/TMP/x", "/tmp", false, "another case"},
        {"/var/tmp/x", "/var/tmp/", true, "a folder given with a trailing separator"},
        {"", "/tmp", false, "no path"},
        {"/tmp/x", "", false, "no folder"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPathBelow(c.path, c.folder), c.below) << c.label << ": " << c.path << " in " << c.folder;
}

TEST(FileCollection, FilterDropsDesktopFilesCaseSensitively)
{
    Sandbox box;
    // Thumbs.db and thumbs.db must be two separate files, so this needs a file system that tells
    // case apart. The first four names are dropped, the last three stay.
    for (const char* name :
         {"Thumbs.db", ".DS_Store", "._Grand.vpno", "desktop.ini", "Grand.vpno", "thumbs.db", "noext"})
        box.Write(name);
    ASSERT_TRUE(CreateDirRecursive(box.WxPath("sub")));
    box.Write("sub/deep.vsmp");

    CFileCollection flat;
    // With 1 only the folder's own files are taken; the 0 used further down goes into subfolders
    // too.
    flat.AddFolder(box.WxPath(""), 1);
    EXPECT_TRUE(flat.WasFolderAdded());
    wxArrayString names;
    for (size_t i = 0; i < flat.GetCount(); ++i)
        names.Add(flat.Get(i)->GetFullName());
    // The order in which a folder is read is not fixed, so the names are sorted before they are
    // compared.
    names.Sort();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "Grand.vpno");
    EXPECT_EQ(names[1], "noext");
    EXPECT_EQ(names[2], "thumbs.db");

    CFileCollection deep;
    deep.AddFolder(box.WxPath(""), 0);
    EXPECT_EQ(deep.GetCount(), 4u); // the three above and sub/deep.vsmp

    CFileCollection list;
    list.AddFile(box.WxPath("Thumbs.db")); // AddFile does not filter
    EXPECT_EQ(list.GetCount(), 1u);
    wxArrayString more;
    more.Add(box.WxPath("._x"));
    more.Add(box.WxPath("y"));
    list.AddFiles(more);
    // Still one entry, and it is y: ._x was filtered out, and the Thumbs.db added before is no
    // longer in the list. Neither ._x nor y was ever written to disk.
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.Begin().Get()->GetFullName(), "y");
}
