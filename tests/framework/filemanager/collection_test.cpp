#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>

#include <wx/filefn.h>

#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/util/util_fixture.h"

using Kolm::FileManager::CLocalFile;
using Kolm::FileManager::CLocalFileCollection;
using namespace UtilTest;

namespace {

std::set<wxString> Names(const CLocalFileCollection& files)
{
    std::set<wxString> names;
    for (auto it = files.Begin(); it != files.End(); ++it)
        names.insert((*it)->GetFullName());
    return names;
}

std::vector<wxString> Order(const CLocalFileCollection& files)
{
    std::vector<wxString> names;
    for (auto it = files.Begin(); it != files.End(); ++it)
        names.push_back((*it)->GetName());
    return names;
}

bool Touch(const wxString& path)
{
    return WriteBytes(path, {1, 2, 3});
}

// A folder with a file, the desktop's bookkeeping files in several cases and a
// sub-folder with a file of its own.
class CollectionFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.Ok());
        for (const char* name : {"a.vsmp", "Thumbs.db", "THUMBS.DB", "._a.vsmp", "Desktop.INI", ".DS_Store", ".hidden"})
            ASSERT_TRUE(Touch(m_dir.File(name)));
        ASSERT_TRUE(wxMkdir(m_dir.File("sub")));
        ASSERT_TRUE(Touch(m_dir.File("sub/b.vsmp")));
        ASSERT_TRUE(Touch(m_dir.File("sub/thumbs.db")));
    }
    CTempDir m_dir;
};

} // namespace

TEST_F(CollectionFolder, OwnFilesOrEverythingBelow)
{
    CLocalFileCollection own;
    EXPECT_EQ(own.AddPath(m_dir.Path(), 1), 1u);
    EXPECT_EQ(Names(own), std::set<wxString>{"a.vsmp"});
    EXPECT_TRUE(own.IsFromFolder());

    CLocalFileCollection all;
    EXPECT_EQ(all.AddPath(m_dir.Path(), 0), 2u);
    EXPECT_EQ(Names(all), (std::set<wxString>{"a.vsmp", "b.vsmp"}));
    EXPECT_TRUE(all.IsFromFolder());
}

TEST_F(CollectionFolder, FilesMissingPathsAndDrops)
{
    // Mode 1 on a file adds nothing but still marks the collection.
    CLocalFileCollection one;
    EXPECT_EQ(one.AddPath(m_dir.File("a.vsmp"), 1), 0u);
    EXPECT_TRUE(one.IsFromFolder());
    // Mode 0 takes a file, or a path that does not exist, as it is.
    CLocalFileCollection other;
    EXPECT_EQ(other.AddPath(m_dir.File("a.vsmp"), 0), 1u);
    EXPECT_EQ(other.AddPath(m_dir.File("missing.vsmp"), 0), 2u);
    // ...while a drop skips what does not exist.
    wxArrayString dropped;
    dropped.Add(m_dir.File("missing.vsmp"));
    dropped.Add(m_dir.File("sub"));
    dropped.Add(m_dir.File("a.vsmp"));
    CLocalFileCollection drop;
    Kolm::FileManager::Util::CollectFiles(dropped, drop);
    EXPECT_EQ(Order(drop), (std::vector<wxString>{"b", "a"}));
    EXPECT_TRUE(drop.IsFromFolder());
}

TEST_F(CollectionFolder, LinksToFoldersAreNotFollowed)
{
    ASSERT_EQ(symlink(m_dir.Path().fn_str(), m_dir.File("sub/loop").fn_str()), 0);
    ASSERT_EQ(symlink(m_dir.File("sub").fn_str(), m_dir.File("subagain").fn_str()), 0);
    ASSERT_EQ(symlink(m_dir.File("a.vsmp").fn_str(), m_dir.File("sub/linked.vsmp").fn_str()), 0);
    CLocalFileCollection all;
    EXPECT_EQ(all.AddPath(m_dir.Path(), 0), 3u);
    EXPECT_EQ(Names(all), (std::set<wxString>{"a.vsmp", "b.vsmp", "linked.vsmp"}));
    CLocalFileCollection own;
    EXPECT_EQ(own.AddPath(m_dir.File("sub"), 1), 2u);
}

TEST(LocalFileCollection, SortByLocationThenName)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const struct
    {
        const char* name;
        int bank;
        int location;
    } files[] = {
        {"z", 1, 2}, {"plain", -1, -1}, {"y", 0, 5}, {"b", 1, 2}, {"a", 1, 0}, {"none", 1, -1},
    };
    CLocalFileCollection collection;
    for (const auto& f : files) {
        const wxString path = dir.File(wxString(f.name) + wxT(".vkpx"));
        if (f.bank < 0)
            ASSERT_TRUE(Touch(path));
        else
            ASSERT_TRUE(WriteContainer(path, "vkpx", f.bank, f.location, {1, 2, 3}));
        collection.AddFile(path);
    }
    collection.Sort(0);
    EXPECT_EQ(Order(collection), (std::vector<wxString>{"y", "a", "b", "z", "none", "plain"}));
}

TEST(LocalFileCollection, SortByNameAsWindows1252Bytes)
{
    CLocalFileCollection files;
    for (const wchar_t* name :
         {L"/f/\xe4.vsmp", L"/f/b.vsmp", L"/f/B.vsmp", L"/f/\x20ac.vsmp", L"/f/a.zzz", L"/f/a b.vsmp"})
        files.AddFile(wxString(name));
    files.Sort(1);
    // "B" 0x42 < "a" 0x61 < "a b" < "b" 0x62 < euro 0x80 < a-umlaut 0xE4
    EXPECT_EQ(Order(files), (std::vector<wxString>{"B", "a", "a b", "b", wxString(L"\x20ac"), wxString(L"\xe4")}));
}

TEST(LocalFileCollection, CommonFolder)
{
    const struct
    {
        std::vector<const char*> paths;
        const char* folder;
    } cases[] = {
        {{"/a/b/x.vsmp", "/a/c/y.vsmp"}, "/a/"},
        {{"/a/b/x.vsmp"}, "/a/b/"},
        {{"/x.vsmp", "/y.vsmp"}, "/"},
        {{"/a/bc/x.vsmp", "/a/bd/y.vsmp"}, "/a/"},
        {{"/a/b/x.vsmp", "/a/b/y.vsmp", "/a/b/c/z.vsmp"}, "/a/b/"},
        {{"/A/x.vsmp", "/a/y.vsmp"}, "/"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        CLocalFileCollection files;
        for (const char* path : c.paths)
            files.AddFile(wxString(path));
        EXPECT_EQ(files.GetCommonFolder().GetFullPath(), wxString(c.folder)) << (c.paths.empty() ? "" : c.paths[0]);
    }
}

TEST(LocalFileCollection, CopiesShareFilesAndFlags)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const wxString path = dir.File(wxT("a.vkpx"));
    ASSERT_TRUE(WriteContainer(path, "vkpx", 2, 4, {1, 2, 3}));

    CLocalFileCollection files;
    files.AddFile(path);
    files.SetExtracted(true);
    files.SetFromFolder(true);
    CLocalFileCollection copy(files);
    CLocalFileCollection assigned;
    assigned = files;
    // Opened through one, seen through the others.
    const Kolm::FileStream::CMetaData* meta = files.GetAt(0)->GetMetaData();
    EXPECT_EQ(copy.GetAt(0)->GetMetaData(), meta);
    EXPECT_EQ(assigned.GetAt(0)->GetMetaData(), meta);
    EXPECT_TRUE(copy.IsExtracted() && copy.IsFromFolder());
    EXPECT_TRUE(assigned.IsExtracted() && assigned.IsFromFolder());

    EXPECT_TRUE(files.Contains(CLocalFile::Create(path)));
    EXPECT_FALSE(files.Contains(CLocalFile::Create(dir.File(wxT("A.vkpx")))));

    wxArrayString paths;
    paths.Add(wxT("/x/1.vsmp"));
    paths.Add(wxT("/x/2.vsmp"));
    files.SetPaths(paths);
    EXPECT_FALSE(files.IsExtracted() || files.IsFromFolder());
    wxArrayString out;
    out.Add(wxT("stale"));
    files.GetPaths(out);
    EXPECT_EQ(out, paths);
    EXPECT_EQ(copy.GetCount(), 1u);
}
