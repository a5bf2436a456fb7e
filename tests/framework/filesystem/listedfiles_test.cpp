#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/listedfiles.h"
#include "sandbox.h"

using namespace Kolm::FileSystem;

namespace {

// Enough files of one folder for it to be read whole.
void Crowd(const Sandbox& box, const std::string& folder)
{
    for (size_t i = 0; i < CListedFiles::kReadAfter + 8; ++i)
        box.Write(folder + "/f" + std::to_string(i));
}

} // namespace

// Every kind of name gets the answer wxFileExists gives, whether its folder
// was read or not: regular files, missing ones, folders, links to a file, to
// a folder and to nothing, other kinds of entry, and names with non-ASCII
// letters.
TEST(ListedFiles, AnswersAsAStatDoesForEveryKindOfEntry)
{
    Sandbox box;
    ASSERT_TRUE(CreateDirRecursive(box.WxPath("crowd/folder")));
    Crowd(box, "crowd");
    box.Write("crowd/Gr\xC3\xBC\xC3\x9F.vsmp");
    ASSERT_EQ(symlink("f0", box.Path("crowd/to-file").c_str()), 0);
    ASSERT_EQ(symlink("folder", box.Path("crowd/to-folder").c_str()), 0);
    ASSERT_EQ(symlink("gone", box.Path("crowd/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(box.Path("crowd/pipe").c_str(), 0600), 0);

    struct SCase
    {
        std::string name;
        bool exists;
    };
    const std::vector<SCase> cases = {
        {"f0", true},
        {"f1", true},
        {"F1", false},
        {"missing", false},
        {"folder", false},
        {"to-file", true},
        {"dangling", false},
        {"to-folder", false},
        {"Gr\xC3\xBC\xC3\x9F.vsmp", true},
        {"GR\xC3\x9C\xC3\x9F.vsmp", false},
    };
    CListedFiles listed;
    // The crowd first, so the folder is read before the cases are asked.
    for (size_t i = 0; i < CListedFiles::kReadAfter + 8; ++i)
        EXPECT_TRUE(listed.Exists(wxFileName(box.WxPath("crowd/f" + std::to_string(i))))) << i;
    for (const SCase& c : cases) {
        const wxString path = wxString::FromUTF8(box.Path("crowd/" + c.name));
        EXPECT_EQ(listed.Exists(wxFileName(path)), c.exists) << c.name;
        EXPECT_EQ(wxFileExists(path), c.exists) << c.name;
    }
    // A fifo is no regular file; whatever the toolkit's own check says of it
    // is said here too.
    const wxString pipe = box.WxPath("crowd/pipe");
    EXPECT_EQ(listed.Exists(wxFileName(pipe)), wxFileExists(pipe));
}

// Files of two crowded folders asked in turns each find their own folder, and
// a folder too small to be read is asked file by file.
TEST(ListedFiles, FilesOfSeveralFoldersInTurns)
{
    Sandbox box;
    ASSERT_TRUE(CreateDirRecursive(box.WxPath("a")));
    ASSERT_TRUE(CreateDirRecursive(box.WxPath("b")));
    ASSERT_TRUE(CreateDirRecursive(box.WxPath("small")));
    Crowd(box, "a");
    Crowd(box, "b");
    box.Write("a/only-in-a");
    box.Write("b/only-in-b");
    box.Write("small/one");
    CListedFiles listed;
    for (size_t i = 0; i < CListedFiles::kReadAfter + 8; ++i) {
        EXPECT_TRUE(listed.Exists(wxFileName(box.WxPath("a/f" + std::to_string(i)))));
        EXPECT_TRUE(listed.Exists(wxFileName(box.WxPath("b/f" + std::to_string(i)))));
    }
    EXPECT_TRUE(listed.Exists(wxFileName(box.WxPath("a/only-in-a"))));
    EXPECT_FALSE(listed.Exists(wxFileName(box.WxPath("b/only-in-a"))));
    EXPECT_TRUE(listed.Exists(wxFileName(box.WxPath("b/only-in-b"))));
    EXPECT_FALSE(listed.Exists(wxFileName(box.WxPath("a/only-in-b"))));
    EXPECT_TRUE(listed.Exists(wxFileName(box.WxPath("small/one"))));
    EXPECT_FALSE(listed.Exists(wxFileName(box.WxPath("small/two"))));
}

// What a read folder held stands until Forget; a file added after the read is
// found all the same, since a name not listed is asked of the disk.
TEST(ListedFiles, AReadFolderStandsUntilForgotten)
{
    Sandbox box;
    ASSERT_TRUE(CreateDirRecursive(box.WxPath("crowd")));
    Crowd(box, "crowd");
    CListedFiles listed;
    for (size_t i = 0; i < CListedFiles::kReadAfter + 8; ++i)
        ASSERT_TRUE(listed.Exists(wxFileName(box.WxPath("crowd/f" + std::to_string(i)))));

    box.Write("crowd/later");
    EXPECT_TRUE(listed.Exists(wxFileName(box.WxPath("crowd/later"))));
    ASSERT_EQ(unlink(box.Path("crowd/f0").c_str()), 0);
    EXPECT_TRUE(listed.Exists(wxFileName(box.WxPath("crowd/f0"))));
    listed.Forget();
    EXPECT_FALSE(listed.Exists(wxFileName(box.WxPath("crowd/f0"))));
}
