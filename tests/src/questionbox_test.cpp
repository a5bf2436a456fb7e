/*
 * Checks how a question or file choice becomes a dialog, and how the dialog's result becomes an
 * answer. The first test covers the plain mapping between question fields, wx style flags and
 * button ids. The others put a scripted hook in place before the call that opens the box; the hook
 * records what was opened into local variables and decides how it ends, and the test compares
 * those records afterwards.
 */
#include <gtest/gtest.h>

#include <functional>

#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

#include "framework/widget/dlgmsg.h"
#include "framework/widget/filedialog.h"
#include "guienv.h"
#include "src/questionbox.h"
#include "support/clickbutton.h"
#include "support/dialogscript.h"

using Kolm::FileManager::SFileChoice;
using Kolm::FileManager::SQuestion;

namespace {

// Answers modal dialogs: the script either sets what the user would have
// chosen and gives the result without showing the box (native boxes cannot be
// clicked), or arranges a click and gives wxID_NONE to show it.
using CAnswerBeforeShow = OrvanneTest::CDialogScript;

} // namespace

TEST(QuestionBox, StyleAndAnswerFollowTheQuestion)
{
    SQuestion q;
    q.buttons = SQuestion::ButtonYes | SQuestion::ButtonNo | SQuestion::ButtonCancel;
    q.defaultButton = SQuestion::ButtonNo;
    q.icon = SQuestion::IconWarning;
    EXPECT_EQ(CQuestionBox::StyleFor(q), wxYES_NO | wxCANCEL | wxNO_DEFAULT | wxICON_WARNING);
    q.buttons = SQuestion::ButtonOK;
    // No default button and no icon must add no flags, so the style is exactly wxOK.
    q.defaultButton = 0;
    q.icon = SQuestion::IconNone;
    EXPECT_EQ(CQuestionBox::StyleFor(q), wxOK);

    EXPECT_EQ(CQuestionBox::ButtonFor(wxID_YES), SQuestion::ButtonYes);
    EXPECT_EQ(CQuestionBox::ButtonFor(wxID_NO), SQuestion::ButtonNo);
    EXPECT_EQ(CQuestionBox::ButtonFor(wxID_OK), SQuestion::ButtonOK);
    EXPECT_EQ(CQuestionBox::ButtonFor(wxID_CANCEL), SQuestion::ButtonCancel);
}

TEST(QuestionBox, AskShowsTheProgramsBoxAndGivesTheButtonClicked)
{
    CQuestionBox box;
    SQuestion q;
    q.text = "Are you sure you want to delete the piano \"Grand\"?";
    q.caption = "Delete";
    q.buttons = SQuestion::ButtonYes | SQuestion::ButtonNo;
    q.defaultButton = SQuestion::ButtonNo;

    struct SCase
    {
        int clicked;
        int expected;
    } cases[] = {{Kolm::CDlgMsg::IdYes, SQuestion::ButtonYes}, {Kolm::CDlgMsg::IdNo, SQuestion::ButtonNo}};
    for (const SCase& c : cases) {
        // Declared before the hook, whose script holds references to them, so they outlive it.
        // Being new for each case, they cannot carry over a result from the case before.
        wxString caption;
        bool isOwnBox = false;
        CAnswerBeforeShow answer([&](wxDialog* dialog) {
            caption = dialog->GetTitle();
            // Tells the program's own message box from a native one, which the click by CDlgMsg id
            // would not fit.
            isOwnBox = dynamic_cast<Kolm::CDlgMsg*>(dialog) != nullptr;
            // Clicked from inside the box's own modal loop, as a user would.
            dialog->CallAfter([dialog, &c] { OrvanneTest::ClickButton(dialog, c.clicked); });
            return int(wxID_NONE);
        });
        EXPECT_EQ(box.Ask(q), c.expected);
        EXPECT_EQ(answer.count, 1);
        EXPECT_EQ(caption, "Delete");
        EXPECT_TRUE(isOwnBox);
    }
}

// Native boxes report a path only once the user confirmed them in a shown
// box, so these tests check what the box is opened with and that a cancel
// changes nothing.
TEST(QuestionBox, FolderChoiceOpensWithTheMessageAndCancelChangesNothing)
{
    CQuestionBox box;
    wxString seenMessage;
    bool isDirBox = false;
    CAnswerBeforeShow answer([&](wxDialog* dialog) {
        // The type is tested before the cast, so a box of another kind fails the check on isDirBox
        // rather than being read as a folder dialog.
        isDirBox = dynamic_cast<wxDirDialog*>(dialog) != nullptr;
        if (isDirBox)
            seenMessage = static_cast<wxDirDialog*>(dialog)->GetMessage();
        return int(wxID_CANCEL);
    });
    // A marker value: had the cancelled call cleared or overwritten the string, the last check
    // would show it.
    wxString chosen = "untouched";
    EXPECT_FALSE(box.ChooseFolder("Please select the folder where the uploaded files will be placed.", "/", chosen));
    EXPECT_EQ(answer.count, 1);
    EXPECT_TRUE(isDirBox);
    EXPECT_EQ(seenMessage, "Please select the folder where the uploaded files will be placed.");
    EXPECT_EQ(chosen, "untouched");
}

TEST(QuestionBox, FileChoiceOpensTheBoxTheChoiceAsksFor)
{
    CQuestionBox box;
    struct SCase
    {
        bool save;
        bool multiple;
        // Bits that must all be set, next to bits that must all be clear. The window style may
        // carry other flags too, so it is not compared as a whole.
        long wanted;
        long unwanted;
    } cases[] = {
        {true, false, wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxFD_MULTIPLE},
        {false, true, wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE, wxFD_SAVE},
        {false, false, wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxFD_MULTIPLE},
        // A save box never takes several names.
        {true, true, wxFD_SAVE, wxFD_MULTIPLE},
    };
    for (const SCase& c : cases) {
        SFileChoice choice;
        choice.message = "Save Backup";
        choice.folder = "/tmp";
        choice.filter = Kolm::Product::SFileFilter("Backup files", "vt3b");
        choice.save = c.save;
        choice.multiple = c.multiple;

        wxString wildcard, message;
        long style = 0;
        bool isOwnBox = false;
        CAnswerBeforeShow answer([&](wxDialog* dialog) {
            isOwnBox = dynamic_cast<Kolm::Widget::CFileDialog*>(dialog) != nullptr;
            if (isOwnBox) {
                wildcard = static_cast<wxFileDialog*>(dialog)->GetWildcard();
                message = static_cast<wxFileDialog*>(dialog)->GetMessage();
            }
            // Read for whatever dialog comes, since every window has a style; the wildcard and
            // message above need a file dialog.
            style = dialog->GetWindowStyle();
            return int(wxID_CANCEL);
        });
        std::vector<wxString> paths{"kept"};
        EXPECT_FALSE(box.ChooseFiles(choice, paths));
        // Stops the test here if the list was emptied, because the next line indexes its first
        // element.
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0], "kept");
        EXPECT_TRUE(isOwnBox);
        EXPECT_EQ(message, "Save Backup");
        // Compared with what the filter itself builds, so this checks that the filter reaches the
        // box, not how a wildcard is spelled.
        EXPECT_EQ(wildcard, choice.filter.BuildWildcard());
        // Masking and comparing with the whole mask demands every wanted bit; a plain non-zero
        // test would pass with wxFD_OPEN alone when wxFD_MULTIPLE was missing.
        EXPECT_EQ(style & c.wanted, c.wanted) << c.save << c.multiple;
        EXPECT_EQ(style & c.unwanted, 0) << c.save << c.multiple;
    }
}
