/*
 * Checks how a file filter keeps its extensions and turns them into a wildcard, and how the file
 * dialog uses the filter to complete paths and takes its default folder and name. The dialogs are
 * only constructed, never shown, so no test waits for a user. Completion is tested through the
 * static CompletePath, which needs no dialog.
 */
#include <gtest/gtest.h>

#include <wx/filename.h>

#include "framework/widget/filedialog.h"
#include "support/guiapp.h"

using Kolm::Widget::CFileDialog;
using Kolm::Widget::SFileFilter;

TEST(FileDialog, WildcardComesFromTheFilter)
{
    SFileFilter two(wxT("Program files"), wxT("vprog"));
    two.AddExtension(wxT("vprog6"));
    SFileFilter unnamed;
    unnamed.AddExtension(wxT("a"));
    unnamed.AddExtension(wxT("b"));
    SFileFilter empty;
    empty.description = wxT("Anything");
    struct SCase
    {
        const char* label;
        // A reference, so the filters above must outlive the table.
        const SFileFilter& filter;
        // The part before the bar is the text shown to the user, the part after it the patterns.
        // Without a description the text starts at the bracket, with no space before it. Without
        // extensions the whole wildcard is empty, even though a description is set.
        const char* wildcard;
    } cases[] = {
        {"two extensions", two, "Program files (*.vprog;*.vprog6)|*.vprog;*.vprog6"},
        {"no description", unnamed, "(*.a;*.b)|*.a;*.b"},
        {"no extension: every file", empty, ""},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(c.filter.BuildWildcard(), wxString(c.wildcard)) << c.label;
        CFileDialog dialog(nullptr, wxT("Choose"), wxFileName::GetTempDir(), wxString(), c.filter, wxFD_OPEN);
        EXPECT_EQ(dialog.GetWildcard(), wxString(c.wildcard)) << c.label;
    }
}

// The first spelling added is kept and later ones that differ only in case are dropped, so four
// additions leave two entries in their original order. HasExtension compares whole names:
// "vbackup3" does not match "vbackup", and an empty name matches nothing.
TEST(FileDialog, ExtensionsAreUniqueWhateverTheirCase)
{
    SFileFilter filter(wxT("Backup files"), wxT("vbackup"));
    filter.AddExtension(wxT("VBACKUP"));
    filter.AddExtension(wxT("zip"));
    filter.AddExtension(wxT("Zip"));
    EXPECT_EQ(filter.extensions, (std::vector<wxString>{wxT("vbackup"), wxT("zip")}));
    EXPECT_TRUE(filter.HasExtension(wxT("VBackup")));
    EXPECT_FALSE(filter.HasExtension(wxT("vbackup3")));
    EXPECT_FALSE(filter.HasExtension(wxString()));
}

// When saving, the filter's first extension is added unless the name already ends in one of its
// extensions, in either case. A foreign extension is kept and not replaced: "MyBackup.txt" becomes
// "MyBackup.txt.vbackup". When opening, the path stays as typed, since it has to name an existing
// file.
TEST(FileDialog, SaveDialogEndsInOneOfTheFiltersExtensions)
{
    SFileFilter filter(wxT("Backup files"), wxT("vbackup"));
    filter.AddExtension(wxT("vbk"));
    const wxString dir = wxFileName::GetTempDir() + wxT("/");
    struct SCase
    {
        const char* typed;
        const char* save;
        const char* open;
    } cases[] = {
        {"MyBackup", "MyBackup.vbackup", "MyBackup"},
        {"MyBackup.VBACKUP", "MyBackup.VBACKUP", "MyBackup.VBACKUP"},
        {"MyBackup.vbk", "MyBackup.vbk", "MyBackup.vbk"},
        {"MyBackup.txt", "MyBackup.txt.vbackup", "MyBackup.txt"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(CFileDialog::CompletePath(dir + c.typed, filter, true), dir + c.save) << c.typed;
        EXPECT_EQ(CFileDialog::CompletePath(dir + c.typed, filter, false), dir + c.open) << c.typed;
    }
    // Nothing chosen stays nothing (GTK's chooser reports a path only after
    // it ran); a filter without extensions adds none.
    CFileDialog save(nullptr, wxT("Save"), wxFileName::GetTempDir(), wxT("Backup.vbackup"), filter,
                     wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(save.GetPath(), wxString());
    EXPECT_EQ(CFileDialog::CompletePath(wxString(), filter, true), wxString());
    EXPECT_EQ(CFileDialog::CompletePath(dir + wxT("x"), SFileFilter(), true), dir + wxT("x"));
}

TEST(FileDialog, DefaultFolderAndFile)
{
    const SFileFilter filter(wxT("Backup files"), wxT("vbackup"));
    const wxString dir = wxFileName::GetTempDir();
    CFileDialog named(nullptr, wxT("Save"), dir, wxT("Backup.vbackup"), filter, wxFD_SAVE);
    // The folder must come back exactly as it was passed, without an added separator.
    EXPECT_EQ(named.GetDirectory(), dir);
    EXPECT_EQ(named.GetFilename(), wxString("Backup.vbackup"));
    // A default file that carries a folder gives only its name.
    CFileDialog withFolder(nullptr, wxT("Save"), dir, wxT("/elsewhere/Old.vbackup"), filter, wxFD_SAVE);
    EXPECT_EQ(withFolder.GetFilename(), wxString("Old.vbackup"));
}
