// The application's side of the restore's confirmation window.

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/stattext.h>

#include "framework/filemanager/feature/backupcontentsrequest.h"
#include "framework/filemanager/featuredialog/dlgbackupcontents.h"
#include "framework/filemanager/featuredialog/featuredialogs.h"
#include "support/guiapp.h"

using Kolm::FileManager::Feature::CDlgBackupContents;
using Kolm::FileManager::Feature::CFeatureDialogs;
using Kolm::FileManager::Feature::SBackupContentsRequest;
using OrvanneTest::CModalAnswer;

namespace {

// Hands the dialog a button event directly. It is processed before the call returns, with no real
// button or mouse involved.
void Click(wxDialog* dialog, int id)
{
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(click);
}

} // namespace

TEST(FeatureDialogsBackup, TheContentsWindowAnswersWhatTheUserChose)
{
    CFeatureDialogs dialogs(nullptr);
    struct Case
    {
        const char* label;
        int button; // 0: the restore closes the window itself
        bool accepted;
    };
    const Case cases[] = {
        {"Restore", CDlgBackupContents::IdRestore, true},
        {"Cancel", CDlgBackupContents::IdCancel, false},
        {"closed by the restore", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SBackupContentsRequest request;
        request.archiveFile = wxT("/somewhere/My Backup.vbk");
        request.extractionFolder = wxT("/nonexistent");
        wxString text;
        bool closable = false;
        // The answer has to be in place before ShowBackupContents() opens the window, because that
        // call does not return until the window is closed.
        CModalAnswer answer([&](wxDialog* dialog) {
            for (wxWindow* child : dialog->GetChildren()) {
                // Takes the first label with text that carries the toolkit's default name for
                // static texts; labels named otherwise are passed over.
                if (auto* label = dynamic_cast<wxStaticText*>(child);
                    label && label->GetName() == wxT("staticText") && text.empty())
                    text = label->GetLabel();
            }
            // Looked at while the window is open, since the callback is expected to be empty again
            // after the call.
            closable = static_cast<bool>(request.close);
            if (c.button != 0)
                Click(dialog, c.button);
            else
                request.close();
        });
        EXPECT_EQ(dialogs.ShowBackupContents(request), c.accepted);
        EXPECT_EQ(answer.GetCount(), 1);
        EXPECT_TRUE(closable);
        // With the callback cleared, the restore cannot call into a window that is gone.
        EXPECT_FALSE(static_cast<bool>(request.close));
        // The window shows the archive's name without its folder and extension: "/somewhere/My
        // Backup.vbk" becomes "My Backup".
        EXPECT_NE(text.Find(wxT("backup archive \"My Backup\"")), wxNOT_FOUND) << text;
    }
}
