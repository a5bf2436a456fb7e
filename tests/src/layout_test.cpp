/*
 * Checks that the window and dialog layouts load and hold the names, control types and settings
 * the program relies on. Each loading test notes the count of logged errors, has Kolm::Layout fill
 * an empty wxFrame or wxDialog, looks controls up by name, and then expects the count unchanged.
 * The shared helper compares a loaded window with a table of names and wxWidgets classes. The
 * death tests cover the other side: a wrong name or type must end the process with a message that
 * names it.
 */
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/xrc/xmlres.h>

#include "framework/application/layout.h"
#include "guienv.h"
#include "framework/widget/statictext.h"
#include "src/notebook.h"

namespace {

// One expected control: its layout name and the wxWidgets class it must be or derive from. The
// class info is the static record wxCLASSINFO yields, so nothing here owns it.
struct SName
{
    const char* name;
    wxClassInfo* kind;
};

// Looks each name up below the parent through its XRCID number. The search descends through nested
// panels, so a name matches at whatever depth the layout puts it. An empty table passes without
// checking anything.
void ExpectChildren(wxWindow* parent, const std::vector<SName>& names)
{
    for (const SName& n : names) {
        wxWindow* window = parent->FindWindow(XRCID(n.name));
        // A missing control ends this helper at once, as the next line dereferences the pointer.
        // It ends only the helper: the calling test carries on with its own checks.
        ASSERT_NE(window, nullptr) << n.name;
        // IsKindOf also accepts derived classes, so a control may become a subclass of the listed
        // one without failing here.
        EXPECT_TRUE(window->IsKindOf(n.kind)) << n.name << " is a " << window->GetClassInfo()->GetClassName();
    }
}

} // namespace

TEST(Layout, FrameLoadsWithItsNamedChildren)
{
    // The count is compared as a difference, so errors logged before this test do not fail it.
    const int errors = AppTest::LoggedErrors();
    wxFrame* frame = new wxFrame;
    Kolm::Layout::LoadFrame(frame, nullptr, "ID_CFRMMAIN");
    ExpectChildren(frame,
                   {
                       {"ID_PANEL2", wxCLASSINFO(wxPanel)},
                       {"ID_TOOLBAR", wxCLASSINFO(wxToolBar)},
                       {"ID_NOTEBOOK", wxCLASSINFO(CNotebook)},
                       {"ID_PANEL_INSPECTOR", wxCLASSINFO(wxPanel)},
                       {"ID_PANEL_MSW", wxCLASSINFO(wxPanel)},
                       {"ID_GAUGE", wxCLASSINFO(wxGauge)},
                       {"ID_BUTTON_CANCEL", wxCLASSINFO(wxButton)},
                       {"ID_STATUSBAR", wxCLASSINFO(wxStatusBar)},
                   });
    EXPECT_EQ(Kolm::Layout::Find<wxGauge>(frame, "ID_GAUGE")->GetRange(), 1000);
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 4);

    // The toolbar: 14 tools and 4 separators, in the order the program counts on.
    wxToolBar* bar = Kolm::Layout::Find<wxToolBar>(frame, "ID_TOOLBAR");
    // Fatal on a mismatch, because the loop below fetches 18 positions and dereferences what it
    // gets.
    ASSERT_EQ(bar->GetToolsCount(), 18u);
    // The row index is the toolbar position: row 4 is the first separator, so Rename must sit at
    // position 5. A new or moved tool needs its row here, and a new count above and in the loop.
    // For separators only the null name is read.
    const struct
    {
        const char* name; // nullptr: separator
        const char* label;
        bool toggle;
    } tools[] = {
        {"ID_TOOL_INSPECTOR", "Info", true},
        {"ID_TOOL_SHOW_EMPTY", "Organize", true},
        {"ID_TOOL_SPLIT_PANE", "Dual View", true},
        {"ID_TOOL_LOADONARROWKEYS", "Auto Select", true},
        {nullptr, "", false},
        {"ID_TOOL_RENAME", "Rename", false},
        {"ID_TOOL_DELETE", "Delete", false},
        {"ID_TOOL_REPLACE", "Substitute", false},
        {"ID_TOOL_RELINK", "Relink", false},
        {nullptr, "", false},
        {"ID_TOOL_SOUND_UPLOAD", "Sound Upload", false},
        {"ID_TOOL_SOUND_DOWNLOAD", "Sound Down", false},
        {nullptr, "", false},
        {"ID_TOOL_BUNDLE_UPLOAD", "Bundle Upload", false},
        {"ID_TOOL_BUNDLE_DOWNLOAD", "Bundle Down", false},
        {nullptr, "", false},
        {"ID_TOOL_BACKUP", "Backup", false},
        {"ID_TOOL_RESTORE", "Restore", false},
    };
    for (int i = 0; i < 18; ++i) {
        const wxToolBarToolBase* tool = bar->GetToolByPos(i);
        if (!tools[i].name) {
            EXPECT_TRUE(tool->IsSeparator()) << i;
            continue;
        }
        EXPECT_EQ(tool->GetId(), XRCID(tools[i].name)) << i;
        EXPECT_EQ(tool->GetLabel(), tools[i].label) << i;
        EXPECT_EQ(tool->CanBeToggled(), tools[i].toggle) << i;
        EXPECT_TRUE(tool->GetNormalBitmap().IsOk()) << i;
    }

    // Every menu item the window names.
    const char* items[] = {
        "ID_MENUITEM_SOUND_UPLOAD",
        "ID_MENUITEM_SOUND_DOWNLOAD",
        "ID_MENUITEM_BUNDLE_UPLOAD",
        "ID_MENUITEM_BUNDLE_DOWNLOAD",
        "ID_MENUITEM_BACKUP",
        "ID_MENUITEM_RESTORE",
        "ID_MENUITEM_CLEAN",
        "ID_MENUITEM_FORMAT",
        "ID_MENUITEM_EXPORT",
        "ID_MENUITEM_SELECT_DEVICE",
        "ID_MENUITEM_DISCONNECT_DEVICE",
        "wxID_EXIT",
        "ID_MENUITEM_RENAME",
        "ID_MENUITEM_DUPLICATE",
        "ID_MENUITEM_DELETE",
        "ID_MENUITEM_REPLACE",
        "ID_MENUITEM_RELINK",
        "ID_MENUITEM_SELECT_ALL",
        "ID_MENUITEM_INVERT_SELECTION",
        "ID_MENUITEM_PREFERENCES",
        "ID_MENUITEM_SHOW_EMPTY",
        "ID_MENUITEM_SPLIT_PANE",
        "ID_MENUITEM_INSPECTOR",
        "ID_MENUITEM_FIND",
        "ID_MENUITEM_LOADONARROWKEYS",
        "wxID_ABOUT",
    };
    for (const char* name : items)
        EXPECT_NE(frame->GetMenuBar()->FindItem(XRCID(name)), nullptr) << name;
    // These are the menu counterparts of the four toggle tools above, so both ways to switch such
    // a mode can show its state: ID_TOOL_SPLIT_PANE can be toggled and ID_MENUITEM_SPLIT_PANE can
    // be checked.
    const char* checkable[] = {"ID_MENUITEM_SHOW_EMPTY", "ID_MENUITEM_SPLIT_PANE", "ID_MENUITEM_INSPECTOR",
                               "ID_MENUITEM_LOADONARROWKEYS"};
    for (const char* name : checkable)
        EXPECT_TRUE(frame->GetMenuBar()->FindItem(XRCID(name))->IsCheckable()) << name;
    EXPECT_TRUE(frame->GetIcon().IsOk());
    EXPECT_EQ(AppTest::LoggedErrors(), errors) << "the layout loads without complaints";
    // Destroy on a top-level window only queues the deletion until events are processed, hence the
    // Flush after it.
    frame->Destroy();
    AppTest::Flush();
}

TEST(Layout, DialogsLoadWithTheNamesTheirCodeLooksUp)
{
    const int errors = AppTest::LoggedErrors();
    // The names to find in each dialog. The two bank dialogs list none, so for them the test
    // covers only loading and the error count.
    const struct
    {
        const char* dialog;
        std::vector<SName> names;
    } dialogs[] = {
        {"ID_DIALOG_PREFS",
         {
             {"ID_TEXT_FILE_CACHE_HEADER", wxCLASSINFO(Kolm::Widget::CStaticText)},
             {"ID_TEXT_NOT_SUPPORTED", wxCLASSINFO(Kolm::Widget::CStaticText)},
             {"ID_TEXT_LOCATION", wxCLASSINFO(Kolm::Widget::CStaticText)},
             {"ID_TEXT_SIZE_CURRENT", wxCLASSINFO(Kolm::Widget::CStaticText)},
             {"ID_TEXT_SIZE_MAX", wxCLASSINFO(Kolm::Widget::CStaticText)},
             {"ID_BUTTON_OK", wxCLASSINFO(wxButton)},
             {"ID_BUTTON_CANCEL", wxCLASSINFO(wxButton)},
             {"ID_BUTTON_LOCATION", wxCLASSINFO(wxButton)},
             {"ID_BUTTON_DEFAULT", wxCLASSINFO(wxButton)},
             {"ID_SLIDER_SIZE_MAX", wxCLASSINFO(wxSlider)},
             {"ID_CHECKBOX_CACHE_ENABLE", wxCLASSINFO(wxCheckBox)},
         }},
        {"ID_DIALOG_BUNDLE_UPLOAD",
         {
             {"ID_TEXT_TITLE", wxCLASSINFO(Kolm::Widget::CStaticText)},
             {"ID_TEXT_HEADER", wxCLASSINFO(Kolm::Widget::CStaticText)},
             {"ID_STATIC_BITMAP", wxCLASSINFO(wxStaticBitmap)},
             {"ID_BUTTON_UPLOAD", wxCLASSINFO(wxButton)},
             {"ID_BUTTON_CANCEL", wxCLASSINFO(wxButton)},
             {"ID_COMBOBOX_SOURCE", wxCLASSINFO(wxComboBox)},
             {"ID_RADIOBUTTON_SELECTION", wxCLASSINFO(wxRadioButton)},
             {"ID_RADIOBUTTON_BANK", wxCLASSINFO(wxRadioButton)},
         }},
        {"ID_DIALOG_BANK_UPLOAD", {}},
        {"ID_DIALOG_BANK_DOWNLOAD", {}},
    };
    for (const auto& d : dialogs) {
        wxDialog* dialog = new wxDialog;
        Kolm::Layout::LoadDialog(dialog, nullptr, d.dialog);
        // Names such as ID_BUTTON_CANCEL occur in several windows and share one number, so the
        // search has to start from the dialog just loaded.
        ExpectChildren(dialog, d.names);
        dialog->Destroy();
    }
    AppTest::Flush();
    // Checked once after the loop, so a failure here does not tell which dialog logged the error.
    EXPECT_EQ(AppTest::LoggedErrors(), errors) << "the layout loads without complaints";

    // This dialog lives on the stack and goes with the scope, so unlike those above it needs no
    // Destroy.
    wxDialog prefs;
    Kolm::Layout::LoadDialog(&prefs, nullptr, "ID_DIALOG_PREFS");
    wxSlider* slider = Kolm::Layout::Find<wxSlider>(&prefs, "ID_SLIDER_SIZE_MAX");
    EXPECT_EQ(slider->GetMin(), 0);
    EXPECT_EQ(slider->GetMax(), 20);
    EXPECT_EQ(prefs.GetTitle(), "Preferences");
}

TEST(LayoutDeathTest, AMissingNameFailsLoudly)
{
    // The threadsafe style starts the test program afresh for each death check instead of only
    // forking, which matters with a GUI toolkit whose threads and display connection do not
    // survive a fork well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process, so its frame is never destroyed here. The text is a
    // pattern searched for in what the child writes to stderr.
    EXPECT_DEATH(
        {
            wxFrame* frame = new wxFrame;
            Kolm::Layout::LoadFrame(frame, nullptr, "ID_CFRMMAIN");
            Kolm::Layout::Find<wxButton>(frame, "ID_BUTTON_NOT_IN_THE_LAYOUT");
        },
        "no window named \"ID_BUTTON_NOT_IN_THE_LAYOUT\"");
    // ID_GAUGE exists, as the frame test shows, but a wrong type must be reported just like a
    // missing name.
    EXPECT_DEATH(
        {
            wxFrame* frame = new wxFrame;
            Kolm::Layout::LoadFrame(frame, nullptr, "ID_CFRMMAIN");
            Kolm::Layout::Find<wxButton>(frame, "ID_GAUGE"); // there, but not a button
        },
        "no window named \"ID_GAUGE\"");
    EXPECT_DEATH(Kolm::Layout::LoadDialog(new wxDialog, nullptr, "ID_DIALOG_NOT_THERE"),
                 "no dialog named \"ID_DIALOG_NOT_THERE\"");
}
