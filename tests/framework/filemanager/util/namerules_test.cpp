/*
 * Checks the rules for file names: finding a free name, cleaning a name, turning text into 8-bit
 * characters, warning of non-standard names and describing file types. The tests that touch the
 * disk work in a temporary folder; the others pass invented paths, which need not exist. Questions
 * go to a scripted object that returns set answers and records what was asked.
 */
#include <gtest/gtest.h>

#include <vector>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/util/question.h"
#include "support/scriptedquestion.h"
#include "framework/filemanager/util/namerules.h"
#include "framework/filemodel/uniquename.h"
#include "util_fixture.h"

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Util;
using namespace UtilTest;

namespace {

using TestSupport::CScriptedQuestion;

CLocalFileCollection Collection(std::vector<const wchar_t*> paths)
{
    CLocalFileCollection files;
    for (const wchar_t* path : paths)
        files.AddFile(wxString(path));
    return files;
}

} // namespace

TEST(NameRules, MakeUniqueName)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    // These names are taken before the cases run. Free.vpno is not among them, so it must come
    // back unchanged.
    for (const char* name : {"Brass.vpno", "Brass#1.vpno", "Brass#2.vpno", "Pad#x.vpno", "Bell#007", "Organ#1#2.vpno",
                             "Lead#99999999999999999999.vpno", "Lead#1.vpno"})
        ASSERT_TRUE(WriteBytes(dir.File(name), {1}));
    ASSERT_TRUE(wxMkdir(dir.File("Taken.vpno")));
    ASSERT_TRUE(wxMkdir(dir.File("dir#1")));

    // A number after the last # is counted up until the name is free: with Brass#1 and Brass#2
    // taken, Brass gets #3. Bell#007 reads as 7 and becomes 8 without the zeros, while the x in
    // Pad#x is no number and is replaced by 1. A # in a folder name is ignored.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"Brass.vpno", "Brass#3.vpno"},
        {"Free.vpno", "Free.vpno"},
        {"Pad#x.vpno", "Pad#1.vpno"},
        {"Bell#007", "Bell#8"},
        {"Organ#1#2.vpno", "Organ#1#3.vpno"},
        {"Lead#99999999999999999999.vpno", "Lead#2.vpno"}, // not a number that fits: counts from 0
        {"Taken.vpno", "Taken#1.vpno"},                    // a folder in the way counts too
        {"dir#1/Pad.vpno", "dir#1/Pad.vpno"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeUniqueName(dir.File(c.in)), dir.File(c.out)) << c.in;

    // A name at the file system's limit of 255 bytes makes room for its
    // number by losing whole characters before it.
    const wxString longName = wxString(wxUniChar(0xE9), 125) + ".vpno"; // 255 bytes
    ASSERT_TRUE(WriteBytes(dir.File(longName), {1}));
    const wxString unique = wxFileName(MakeUniqueName(dir.File(longName))).GetFullName();
    // U+00E9 takes two bytes in UTF-8: 125 of them and .vpno make 255. Dropping one makes room for
    // #1, and 248 + 2 + 5 is 255 again.
    EXPECT_EQ(unique, wxString(wxUniChar(0xE9), 124) + "#1.vpno");
    EXPECT_LE(unique.utf8_str().length(), 255u);
    ASSERT_TRUE(WriteBytes(dir.File(unique), {1}));
    // The shortened name with #1 is taken now, so the next number follows on the same shortened
    // stem.
    EXPECT_EQ(wxFileName(MakeUniqueName(dir.File(longName))).GetFullName(), wxString(wxUniChar(0xE9), 124) + "#2.vpno");
}

TEST(NameRules, SanitizeAndEightBitText)
{
    // Each refused character turns into one hyphen, so the length stays: here accented letters,
    // dot, slash, #, underscore and tab. Digits and spaces are kept.
    const struct
    {
        const wchar_t* in;
        const wchar_t* out;
    } sanitized[] = {
        {L"\xc4-Brass_1", L"--Brass-1"},
        {L"Grand Piano 2", L"Grand Piano 2"},
        {L"a.b/c#d", L"a-b-c-d"},
        {L"Caf\xe9\t", L"Caf--"},
        {L"", L""},
    };
    for (const auto& c : sanitized)
        EXPECT_EQ(SanitizeFileName(wxString(c.in)), wxString(c.out)) << wxString(c.in);

    EXPECT_EQ(ToCString(wxString(L"Caf\xe9")), std::string("Caf\xe9"));
    // In Windows-1252 the euro sign is the single byte 0x80.
    EXPECT_EQ(ToCString(wxString(L"\x20ac 5")), std::string("\x80 5"));
    EXPECT_EQ(ToCString(wxT("Why?")), std::string("Why?"));
    // One character without a byte empties the whole result; no partial text comes back.
    EXPECT_EQ(ToCString(wxString(L"Piano \x65e5")), std::string()); // no place in the code page
}

TEST(NameRules, FileNameWarning)
{
    // Nothing affected: no question at all. Accents in folders do not count.
    {
        CScriptedQuestion question;
        EXPECT_TRUE(ShowFileNameWarning(Collection({L"/m\xfcsik/Cafe.vpno", L"/x/Pad.vpno"}), question));
        EXPECT_TRUE(question.asked.empty());
    }
    const wxString intro = wxT("The file you are trying to download has a file name containing non-standard "
                               "characters.\nThis will cause problems when using some features of the Orvanne, such "
                               "as Bundles.\n\nIt is strongly advised that you download a new version of this file "
                               "from the Vesk web site and try the download again.\nIf you choose to proceed with the "
                               "download now, it is strongly advised that you use the Substitute function and replace "
                               "the file later.");
    {
        CScriptedQuestion question({SQuestion::ButtonCancel});
        EXPECT_FALSE(ShowFileNameWarning(Collection({L"/m/Cafe.vpno", L"/m/Caf\xe9.vpno"}), question));
        ASSERT_EQ(question.asked.size(), 1u);
        const SQuestion& asked = question.asked[0];
        EXPECT_EQ(asked.caption, wxString("File Name Warning"));
        EXPECT_EQ(asked.buttons, SQuestion::ButtonOK | SQuestion::ButtonCancel);
        EXPECT_EQ(asked.icon, SQuestion::IconWarning);
        // The list names the affected file by its full path; Cafe.vpno without an accent stays
        // out.
        EXPECT_EQ(asked.text, intro + wxT("\n\nAffected file:\n\n") + wxString(L"/m/Caf\xe9.vpno") + wxT("\n"));
    }
    {
        CScriptedQuestion question({SQuestion::ButtonOK});
        // Plural wording is used once two files are affected; the unaffected Pad between them is
        // skipped in the list.
        EXPECT_TRUE(ShowFileNameWarning(Collection({L"/a/\xc4rger.vsmp", L"/b/Pad.vsmp", L"/c/N\xe9.vsmp"}), question));
        ASSERT_EQ(question.asked.size(), 1u);
        const wxString& text = question.asked[0].text;
        EXPECT_TRUE(text.StartsWith(wxT("The files you are trying to download have file names containing")));
        EXPECT_TRUE(text.EndsWith(wxT("\n\nAffected files:\n\n") + wxString(L"/a/\xc4rger.vsmp\n/c/N\xe9.vsmp\n")));
        EXPECT_NE(text.Find(wxT("download new versions of these files from the Vesk web site")), wxNOT_FOUND);
    }
}

TEST(NameRules, FileTypes)
{
    // No files at all count as a single type.
    EXPECT_TRUE(IsSingleFileType(Collection({})));
    EXPECT_TRUE(IsSingleFileType(Collection({L"/a.VSMP"})));
    EXPECT_TRUE(IsSingleFileType(Collection({L"/a.vsmp", L"/b.vsmp"})));
    // The comparison is case-sensitive: vsmp and VSMP are two types.
    EXPECT_FALSE(IsSingleFileType(Collection({L"/a.vsmp", L"/b.VSMP"})));

    // Each type once, the first file's first (the generic product knows none).
    EXPECT_EQ(GetFileTypeList(Collection({L"/a.abc", L"/b.abc", L"/c.def", L"/d.def"})),
              wxString("Unsupported File Extension: abc, Unsupported File Extension: def"));
    EXPECT_EQ(GetFileTypeList(Collection({})), wxString());
}

TEST(RenameDuplicates, DesktopFilesDoNotClash)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const wxString folder = dir.File(wxT("Samp Lib"));
    ASSERT_TRUE(wxMkdir(folder));
    ASSERT_TRUE(WriteBytes(folder + wxT("/Thumbs.db"), {1}));
    ASSERT_TRUE(WriteBytes(folder + wxT("/Thumbs.vsmp"), {2}));
    // Both files share the stem Thumbs, yet neither may be renamed on account of the other.
    EXPECT_TRUE(RenameDuplicates(dir.Path(), wxT("Samp Lib")));
    EXPECT_TRUE(wxFileExists(folder + wxT("/Thumbs.vsmp")));
    EXPECT_TRUE(wxFileExists(folder + wxT("/Thumbs.db")));
}
