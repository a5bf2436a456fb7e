/*
 * Checks the two gates a backup archive passes before a restore can use it: the extension check on
 * its path, and the extraction into a destination folder. Both tests run a table of cases, with a
 * fresh scripted question or temporary folder for each, so no case sees what an earlier one left.
 * The second test builds real zip files, extracts them and compares the status text made from the
 * result, then looks on disk for stray files.
 */
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include <wx/dir.h>
#include <wx/filename.h>

#include "../../zip/rawzip.h"
#include "../util/util_fixture.h"
#include "framework/filemanager/feature/backuparchive.h"
#include "framework/filemanager/feature/restorecheck.h"
#include "framework/filemanager/feature/restoreplan.h"
#include "support/scriptedquestion.h"

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;

// The archive's, the plan's and the feature's results share numbers (6 is a
// failed archive, an unusable plan and a refused synchronisation): the first
// two never pass as a plain number, so none can be taken for another.
static_assert(!std::is_convertible_v<EBackupArchiveResult, int>);
// A scoped enum passes here; an unscoped one converts to int implicitly and would stop the build.
static_assert(!std::is_convertible_v<ERestorePlanResult, int>);

TEST(RestoreCheckTest, OnlyTheExactBackupExtensionIsAccepted)
{
    struct Case
    {
        const char* path;
        bool accepted;
    };
    // The match is case-sensitive and looks at the end of the file name alone. A bare ".vt3b" is
    // accepted, although wxFileName takes a leading dot as part of the name and reports no
    // extension for it.
    const Case cases[] = {
        {"/home/u/Backup 2026-12-12.vt3b", true},
        {"/home/u/.vt3b", true},
        {"/home/u/Backup.VT3B", false},
        {"/home/u/Backup.Vt3b", false},
        {"/home/u/Backup.vt3b.zip", false},
        {"/home/u/Backup", false},
        {"/home/u/Backup.", false},
        {"/home/u/old.vt3b/Backup", false}, // a folder's extension does not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TestSupport::CScriptedQuestion question;
        EXPECT_EQ(CheckRestoreExtension(wxString::FromUTF8(c.path), wxT("vt3b"), &question), c.accepted ? 0 : 5);
        if (c.accepted) {
            EXPECT_TRUE(question.asked.empty());
            continue;
        }
        // Has to be fatal: the checks below index asked[0], which does not exist if nothing was
        // asked.
        ASSERT_EQ(question.asked.size(), 1u);
        EXPECT_EQ(question.asked[0].caption, wxT("Restore"));
        EXPECT_EQ(question.asked[0].icon, SQuestion::IconError);
        EXPECT_EQ(question.asked[0].text,
                  wxString::Format(wxT("The extension of the backup archive %s is unknown.\nPlease select an archive "
                                       "with the extension \".vt3b\"."),
                                   wxFileName(wxString::FromUTF8(c.path)).GetFullName()));
    }
    // With no question object to show the message, the refusal must still come back as 5.
    EXPECT_EQ(CheckRestoreExtension(wxT("/home/u/Backup.vt3b"), wxT(""), nullptr), 5);
}

namespace {

// Builds the metadata entry with the two versions under test; withBuild = false drops
// product_build and leaves the rest intact, so a refusal can be put down to that one attribute.
std::string Meta(const char* fileVersion, const char* formatVersion, bool withBuild = true)
{
    return std::string("<backup file_version=\"") + fileVersion + "\" backup_format_version=\"" + formatVersion +
        "\" product_id=\"1\" product_version=\"1\"" + (withBuild ? " product_build=\"1\"" : "") +
        " product_content_version=\"0\" manager_version=\"1\" manager_build=\"1\"/>";
}

// Walks the tree and counts files, hidden ones included. wxDIR_DIRS makes the walk descend into
// folders, but the folders themselves are not counted.
size_t CountEntries(const wxString& folder)
{
    wxArrayString entries;
    return wxDir::GetAllFiles(folder, &entries, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
}

} // namespace

TEST(RestoreCheckTest, UnusableArchivesEndInTheExtractionError)
{
    struct Case
    {
        const char* label;
        std::string meta;
        const char* hostileEntry; // null: none
        const char* text;
    };
    const Case cases[] = {
        {"valid", Meta("1", "1"), nullptr, ""},
        {"attribute missing", Meta("1", "1", false), nullptr, "Restore failed: Archive extraction error"},
        {"file version 2", Meta("2", "1"), nullptr, "Restore failed: Archive extraction error"},
        {"format version 2", Meta("1", "2"), nullptr, "Restore failed: Archive extraction error"},
        {"entry leaving the folder", Meta("1", "1"), "../x", "Restore failed: Archive extraction error"},
        {"entry leaving deeper", Meta("1", "1"), "Part/../../x", "Restore failed: Archive extraction error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UtilTest::CTempDir box;
        ASSERT_TRUE(box.Ok());
        // The destination lies one level inside the temporary folder, so an entry that climbs out
        // lands where the test can look for it: "../x" and "Part/../../x" both resolve to x beside
        // root.
        const wxString destination = box.File(wxT("root"));
        ASSERT_TRUE(wxFileName::Mkdir(destination));
        CRawZip zip;
        zip.Add("meta.xml", c.meta);
        zip.Add("Part/Bank A/one.vt3p", "data");
        // Added last, behind two harmless entries: an extraction that wrote entries as it met them
        // would already have left files in root.
        if (c.hostileEntry)
            zip.Add(c.hostileEntry, "evil");
        const wxString archive = box.File(wxT("Backup.vt3b"));
        ASSERT_TRUE(zip.WriteTo(archive.utf8_string()));

        int contentVersion = -1;
        const EBackupArchiveResult result =
            ExtractBackupArchive(archive, destination, SBackupCheck(), nullptr, &contentVersion);
        EXPECT_EQ(RestoreExtractionText(result), wxString::FromUTF8(c.text));
        if (c.hostileEntry) {
            EXPECT_FALSE(wxFileName::Exists(box.File(wxT("x"))));
            EXPECT_EQ(CountEntries(box.Path()), 1u) << "no file but the archive";
            // The count above misses empty folders, so root is also checked for subfolders.
            wxDir root(destination);
            EXPECT_FALSE(root.HasFiles() || root.HasSubDirs()) << "nothing written before the refusal";
        }
    }
    EXPECT_EQ(RestoreExtractionText(EBackupArchiveResult::Cancelled), wxT("Restore not completed: Cancelled"));
    EXPECT_EQ(RestoreExtractionText(EBackupArchiveResult::Failed), wxT("Restore failed: Archive extraction error"));
}
