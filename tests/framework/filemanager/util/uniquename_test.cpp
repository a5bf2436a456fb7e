/*
 * Checks the rules that keep files in a folder from sharing a base name: cutting off a "#number"
 * suffix, finding a free name of at most 16 characters, asking a file collection whether a name is
 * held, and renaming files on disk. The first two run tables of cases, with a plain set of strings
 * as the taken names. The RenameDuplicates tests build a folder inside a temporary one, run the
 * rename and compare the folder's listing with the expected set.
 */
#include <gtest/gtest.h>

#include <set>

#include <wx/dir.h>
#include <wx/filefn.h>

#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/uniquename.h"
#include "util_fixture.h"

using namespace Kolm::FileManager::Util;
using namespace UtilTest;

namespace {

class CTakenSet : public IGetUniqueName
{
public:
    explicit CTakenSet(std::set<wxString> taken) : m_taken(std::move(taken)) {}
    // Compares whole strings with case, so a table row must list each taken name exactly as it
    // will be asked for.
    bool IsTaken(const wxString& name) override { return m_taken.count(name) != 0; }

private:
    std::set<wxString> m_taken;
};

std::set<wxString> FilesIn(const wxString& folder)
{
    std::set<wxString> names;
    wxDir dir(folder);
    wxString name;
    // With wxDIR_FILES alone, subfolders and hidden files are left out of the listing.
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES); more; more = dir.GetNext(&name))
        names.insert(name);
    return names;
}

TEST(UniqueName, StripUniqueSuffix)
{
    // The suffix is a last "#" and digits at the end of the base name. "A#1#2" loses just "#2",
    // the "#1" in a folder name stays, and "#pno" in an extension does not count.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"Brass", "Brass"},
        {"Brass#12", "Brass"},
        {"A#1#2", "A#1"},
        {"#3", ""},
        {"/music#1/Brass.vpno", "/music#1/Brass.vpno"},
        {"/music/Brass#4.vpno", "/music/Brass.vpno"},
        {"Brass.v#pno", "Brass.v#pno"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripUniqueSuffix(wxString(c.in)), wxString(c.out)) << c.in;
}

TEST(UniqueName, GetUniqueName)
{
    // A name of 15 characters plus " 2" would be 17, so the base is cut to 14 to stay within 16.
    // "A12" has no blank before its digits, so they belong to the name and the result is "A12 2",
    // not a count up to 13.
    const struct
    {
        const char* label;
        std::set<wxString> taken;
        const char* name;
        bool ok;
        const char* out;
    } cases[] = {
        {"free name is cut to 16", {}, "A very long sound name", true, "A very long soun"},
        {"taken name gets 2", {"Brass"}, "Brass", true, "Brass 2"},
        {"numbers count on", {"Brass 7"}, "Brass 7", true, "Brass 8"},
        {"skips taken numbers", {"Brass", "Brass 2", "Brass 3"}, "Brass", true, "Brass 4"},
        {"trailing blank starts at 1", {"Brass "}, "Brass ", true, "Brass 1"},
        {"15 characters make room", {"ABCDEFGHIJKLMNO"}, "ABCDEFGHIJKLMNO", true, "ABCDEFGHIJKLMN 2"},
        {"digits from the second character", {"A12"}, "A12", true, "A12 2"},
        {"999 is the last number", {"Pad 999"}, "Pad 999", false, ""},
        {"huge number", {"Pad 123456789"}, "Pad 123456789", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTakenSet checker(c.taken);
        wxString out;
        EXPECT_EQ(GetUniqueName(checker, wxString(c.name), &out), c.ok);
        // On failure the content of out is left unchecked.
        if (c.ok) {
            EXPECT_EQ(out, wxString(c.out));
        }
    }
}

TEST(UniqueName, NameCheckComparesBaseNamesExactly)
{
    Kolm::FileManager::CLocalFileCollection files;
    files.AddFile(wxT("/x/Organ#1.vsmp"));
    files.AddFile(wxT("/x/Pad.vpno"));
    CNameCheck check(files);
    EXPECT_TRUE(check.IsTaken(wxT("Organ")));
    EXPECT_TRUE(check.IsTaken(wxT("Pad")));
    EXPECT_FALSE(check.IsTaken(wxT("pad")));
    // The file Organ#1.vsmp counts as "Organ", so the name with its suffix is free.
    EXPECT_FALSE(check.IsTaken(wxT("Organ#1")));
}

TEST(RenameDuplicates, RenamesUntilNoNamesClash)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const wxString folder = dir.File(wxT("Samp Lib"));
    ASSERT_TRUE(wxMkdir(folder));
    // The first letter becomes the file's content, which lets a file be recognised after its
    // rename.
    for (const char* name : {"Organ.vsmp", "Organ#1.vsmp", "Bass#2.vsmp", "Strings.vsmp"})
        ASSERT_TRUE(WriteBytes(folder + wxT("/") + name, {static_cast<uint8_t>(name[0])}));

    // Organ#1 clashes with Organ and becomes "Organ 2". Bass#2 clashes with no other file but
    // still loses its "#" and becomes "Bass 2".
    EXPECT_TRUE(RenameDuplicates(dir.Path(), wxT("Samp Lib")));
    EXPECT_EQ(FilesIn(folder), (std::set<wxString>{"Bass 2.vsmp", "Organ.vsmp", "Organ 2.vsmp", "Strings.vsmp"}));
    EXPECT_EQ(ReadBytes(folder + wxT("/Bass 2.vsmp")), std::vector<uint8_t>{'B'});
}

TEST(RenameDuplicates, SameBaseNameWithOtherExtensionsClashes)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const wxString folder = dir.File(wxT("Program"));
    ASSERT_TRUE(wxMkdir(folder));
    ASSERT_TRUE(WriteBytes(folder + wxT("/Pad.vsmp"), {1}));
    ASSERT_TRUE(WriteBytes(folder + wxT("/Pad.vpno"), {2}));

    EXPECT_TRUE(RenameDuplicates(dir.Path(), wxT("Program")));
    const std::set<wxString> names = FilesIn(folder);
    // Either file may keep the name, since the test does not fix which of the two is renamed.
    EXPECT_TRUE(names == (std::set<wxString>{"Pad.vsmp", "Pad 2.vpno"}) ||
                names == (std::set<wxString>{"Pad.vpno", "Pad 2.vsmp"}));
}

TEST(RenameDuplicates, MissingFolderPassesAndNoFreeNameFails)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    EXPECT_TRUE(RenameDuplicates(dir.Path(), wxT("Song")));

    const wxString folder = dir.File(wxT("Song"));
    ASSERT_TRUE(wxMkdir(folder));
    ASSERT_TRUE(WriteBytes(folder + wxT("/Set 999.vt3s"), {1}));
    ASSERT_TRUE(WriteBytes(folder + wxT("/Set 999#1.vt3s"), {2}));
    // Both files reduce to "Set 999", and 999 is the last number, so no free name exists and the
    // folder must stay as it was.
    EXPECT_FALSE(RenameDuplicates(dir.Path(), wxT("Song")));
    EXPECT_EQ(FilesIn(folder), (std::set<wxString>{"Set 999.vt3s", "Set 999#1.vt3s"}));
}

} // namespace
