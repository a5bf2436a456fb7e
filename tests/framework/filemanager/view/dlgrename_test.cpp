/*
 * Drives the rename dialog through its own controls and checks the offered name, the warning for a
 * taken name, the category choice and the limits on typed and pasted text. The fixture supplies a
 * small table of held names as the dialog's callback object, and the file being renamed is the one
 * at location 0. Most tests change the name field or the choice and read the dialog's state at
 * once, without showing it; the typing test has to show it, since real key events need a focused
 * window.
 */
#include <map>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "framework/filemanager/view/dlgrename.h"
#include "guienv.h"
#include "librarianharness.h"

namespace {

using Kolm::FileManager::View::CDlgRename;
using Kolm::FileManager::View::IDlgRename;
using Kolm::FileManager::View::SRenameSetup;
using Pryd::Protocol::FileTransfer::SFileId;

// Names held by other files.
class CNames : public IDlgRename
{
public:
    // Names are keyed by location alone, so the tests must stay within one bank.
    void Rename(const SFileId& file, const wxString& name) override { names[file.location] = name; }
    bool IsNameInUse(const SFileId& file, const wxString& name) override
    {
        // The file's own entry is skipped, which lets it keep its present name.
        for (const auto& [location, held] : names)
            if (location != file.location && held == name)
                return true;
        return false;
    }
    std::map<int, wxString> names;
};

class DlgRename : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OrvanneTest::FailOnToolkitAsserts();
        names.names = {{0, "Grand"}, {1, "Organ"}};
    }
    void TearDown() override
    {
        // Waits until no top-level window is left, so that a dialog of one test cannot be found by
        // the next.
        OrvanneTest::GuiPumpIdleUntil([] { return wxTopLevelWindows.empty(); }, OrvanneTest::kWaitMs);
    }

    CNames names;
    SFileId file{1, 0, 0};
};

TEST(DlgRenameText, OfferedName)
{
    // The length limit is applied before the bracket is looked for: "Ab (x)" cut to 3 is "Ab ",
    // which has no bracket left, so its blank stays. Otherwise the name ends at the first "(" and
    // the blanks before it go. A limit of 0 means none.
    struct
    {
        const char* current;
        int max;
        const char* offered;
    } cases[] = {
        {"Warm Pad (2)", 24, "Warm Pad"}, {"Pad(", 24, "Pad"},          {"Plain Name", 24, "Plain Name"},
        {"Long Name Here", 4, "Long"},    {"Ab (x)", 3, "Ab "},         {"(1)", 24, ""},
        {"No Limit", 0, "No Limit"},      {"Tail (1) (2)", 24, "Tail"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDlgRename::InitialName(c.current, c.max), c.offered) << c.current << " " << c.max;
    EXPECT_EQ(CDlgRename::AllowedCharacters().length(), 64u);
}

TEST_F(DlgRename, TakenNameWarnsAndDisablesOkUntilChanged)
{
    SRenameSetup setup(&names, SRenameSetup::CheckNames, 24);
    CDlgRename dialog(setup, file, "Grand", 0);
    wxWindow* ok = dialog.FindWindow(wxID_OK);
    ASSERT_TRUE(ok);
    EXPECT_EQ(dialog.GetTitle(), "Rename");
    EXPECT_TRUE(ok->IsEnabled()) << "the file's own name is not taken";
    EXPECT_FALSE(dialog.IsWarningShown());
    const wxSize small = dialog.GetSize();

    // SetValue sends a text event, which makes the dialog check the name straight away.
    dialog.GetNameField()->SetValue("Organ");
    EXPECT_TRUE(dialog.IsWarningShown());
    EXPECT_FALSE(ok->IsEnabled());
    EXPECT_GT(dialog.GetSize().y, small.y) << "the warning line adds to the dialog";

    dialog.GetNameField()->SetValue("Orga");
    EXPECT_FALSE(dialog.IsWarningShown());
    EXPECT_TRUE(ok->IsEnabled());
    EXPECT_EQ(dialog.GetSize(), small);

    // An empty name blocks OK but is not a clash, so no warning shows.
    dialog.GetNameField()->SetValue("");
    EXPECT_FALSE(ok->IsEnabled());
    EXPECT_FALSE(dialog.IsWarningShown());
}

TEST_F(DlgRename, WithoutTheCheckAnyNonEmptyNameIsTaken)
{
    SRenameSetup setup(&names, 0, 24);
    CDlgRename dialog(setup, file, "Grand", 0);
    dialog.GetNameField()->SetValue("Organ");
    EXPECT_FALSE(dialog.IsWarningShown());
    EXPECT_TRUE(dialog.FindWindow(wxID_OK)->IsEnabled());
    EXPECT_FALSE(dialog.GetCategoryChoice()->IsShown()) << "no categories asked for";
    EXPECT_EQ(dialog.GetName(), "Organ");
}

TEST_F(DlgRename, CategoryChoice)
{
    // The id 5 stands at index 1 and again at index 3, to show which of them gets selected.
    std::vector<int32_t> ids = {1, 5, 9, 5};
    wxArrayString labels;
    for (const char* s : {"Piano", "Pad", "Lead", "Pad again"})
        labels.push_back(s);
    SRenameSetup setup(&names, SRenameSetup::ShowCategory, 24);
    // The setup holds pointers, so ids and labels must outlive it and the dialogs built from it.
    setup.categoryIds = &ids;
    setup.categoryNames = &labels;

    CDlgRename twice(setup, file, "Grand", 5);
    EXPECT_TRUE(twice.GetCategoryChoice()->IsShown());
    EXPECT_EQ(twice.GetCategoryChoice()->GetSelection(), 3) << "the later of two equal ids";
    // Index 2 maps to ids[2], which is 9.
    twice.GetCategoryChoice()->SetSelection(2);
    EXPECT_EQ(twice.GetCategory(), 9);

    CDlgRename unknown(setup, file, "Grand", 42);
    EXPECT_EQ(unknown.GetCategoryChoice()->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(unknown.GetCategory(), 42) << "nothing chosen: the category it came with";
}

TEST_F(DlgRename, OnlyTheAllowedCharactersCanBeTypedUpToTheLimit)
{
    SRenameSetup setup(&names, 0, 8);
    CDlgRename dialog(setup, file, "", 0);
    dialog.Show();
    wxTextCtrl* field = dialog.GetNameField();
    field->SetFocus();
    // Simulated keys go to the window with the focus, so typing has to wait for it.
    ASSERT_TRUE(OrvanneTest::GuiPumpIdleUntil([&] { return wxWindow::FindFocus() == field; }, OrvanneTest::kWaitMs));
    wxUIActionSimulator sim;
    // "_" and "." are refused, which leaves the nine characters "abc-1 x9z"; the limit of 8 then
    // drops the "z".
    sim.Text("a_b.c-1 x9z");
    OrvanneTest::GuiPumpIdleUntil([&] { return field->GetValue().length() >= 8; }, OrvanneTest::kWaitMs);
    EXPECT_EQ(field->GetValue(), "abc-1 x9");
    dialog.Hide();
}

TEST_F(DlgRename, PastedInvalidCharactersFailValidation)
{
    SRenameSetup setup(&names, 0, 24);
    CDlgRename dialog(setup, file, "Grand", 0);
    // ChangeValue sends no text event and passes by the key filter, as a paste would, so the bad
    // "_" is still there for Validate().
    dialog.GetNameField()->ChangeValue("Gr_and");
    std::vector<wxString> messages;
    // Answers the message box that Validate() opens, which would otherwise wait for a user, and
    // keeps its text.
    LibrarianTest::CDialogScript script([&](wxDialog* box) {
        if (auto* message = dynamic_cast<wxMessageDialog*>(box))
            messages.push_back(message->GetMessage());
        return int(wxID_OK);
    });
    EXPECT_FALSE(dialog.Validate());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Contains("contains invalid character")) << messages[0];
    dialog.GetNameField()->ChangeValue("Gr and-2");
    EXPECT_TRUE(dialog.Validate());
}

} // namespace
