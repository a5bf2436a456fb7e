/*
 * Checks that listing a folder gives the full paths of its own files, hidden ones on request, and
 * nothing for a missing folder or a file.
 */
#include <gtest/gtest.h>

#include <set>

#include <wx/filefn.h>

#include "framework/filemodel/folderfiles.h"
#include "util_fixture.h"

using namespace UtilTest;
using Kolm::FileManager::Util::ListFolderFilePaths;

namespace {

// Sets make the comparison independent of the order in which the folder is read.
std::set<wxString> AsSet(const wxArrayString& paths)
{
    return std::set<wxString>(paths.begin(), paths.end());
}

} // namespace

TEST(ListFolderFilePaths, FilesOnlyWithHiddenOnRequest)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(WriteBytes(dir.File(wxT("Pad.vsmp")), {1}));
    ASSERT_TRUE(WriteBytes(dir.File(wxT(".hidden")), {2}));
    ASSERT_TRUE(wxMkdir(dir.File(wxT("Sub"))));
    // This file must stay out of both lists: subfolders are not searched.
    ASSERT_TRUE(WriteBytes(dir.File(wxT("Sub/inner.vsmp")), {3}));

    EXPECT_EQ(AsSet(ListFolderFilePaths(dir.Path(), false)), (std::set<wxString>{dir.File(wxT("Pad.vsmp"))}));
    EXPECT_EQ(AsSet(ListFolderFilePaths(dir.Path(), true)),
              (std::set<wxString>{dir.File(wxT("Pad.vsmp")), dir.File(wxT(".hidden"))}));
    EXPECT_TRUE(ListFolderFilePaths(dir.File(wxT("Missing")), true).empty());
    // A file is no folder to list.
    EXPECT_TRUE(ListFolderFilePaths(dir.File(wxT("Pad.vsmp")), true).empty());
}
