/*
 * Checks which menu items and toolbar buttons the main window enables, and which bundle help texts
 * it shows, as the current page and the connection change. For each test the fixture builds a new
 * frame with one partition page in its notebook. A test describes that page with view flags and
 * passes them through Show, which makes the page current and reports a connection. Results are
 * read from the window's own menu bar and toolbar, looked up by name, so the controller is judged
 * by its effect on the widgets.
 */
#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/toolbar.h>

#include "framework/application/layout.h"
#include "guienv.h"
#include "src/app.h"
#include "src/frmmain.h"
#include "src/menucontroller.h"
#include "src/notebook.h"
#include "framework/filemanager/view/partitionctrl.h"

using Kolm::FileManager::View::CPartitionCtrl;
using Kolm::FileManager::View::SPartitionViewInfo;

namespace {

class MenuControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppTest::App().CreateMainFrame(SCmdLineOptions());
        frame = AppTest::App().GetMainFrame();
        menus = frame->GetMenuController();
        page = new CPartitionCtrl(true, frame->GetNotebook());
        frame->GetNotebook()->AddPage(page, "Program");
    }
    void TearDown() override
    {
        // wxWidgets defers deleting a top-level window until pending events have been handled, so
        // the flush has to follow Destroy(). The notebook owns the page, which goes with the frame
        // and needs no delete here.
        frame->Destroy();
        AppTest::Flush();
    }

    bool Item(const char* name) const { return Kolm::Layout::FindMenuItem(frame->GetMenuBar(), name)->IsEnabled(); }
    bool Tool(const char* name) const
    {
        return Kolm::Layout::FindTool(Kolm::Layout::Find<wxToolBar>(frame, "ID_TOOLBAR"), name)->IsEnabled();
    }
    wxString ToolHelp(const char* name) const
    {
        return Kolm::Layout::FindTool(Kolm::Layout::Find<wxToolBar>(frame, "ID_TOOLBAR"), name)->GetShortHelp();
    }
    // The info must be on the page before the controller is handed it. Every call passes the same
    // page object, so the tests rely on the controller taking in new flags even when the page
    // pointer is unchanged.
    void Show(const SPartitionViewInfo& info)
    {
        page->SetPartitionViewInfo(info);
        menus->SetCurrentPage(page);
        menus->SetConnected(true);
    }

    CFrmMain* frame = nullptr;
    CMenuController* menus = nullptr;
    CPartitionCtrl* page = nullptr;
};

} // namespace

TEST_F(MenuControllerTest, ReadyStateAndPageFlagsDecideTheCommands)
{
    SPartitionViewInfo programs;
    programs.canTransfer = true;
    programs.hasDependencies = true;
    programs.dualView = true;
    programs.selectOnInstrument = true;
    // Copied after the flags above are set, so the two pages differ in canTransfer alone.
    SPartitionViewInfo noTransfer = programs;
    noTransfer.canTransfer = false;

    // Each later row turns off one input of the first. Without dependency partitions only info_
    // turns false, although the page still has hasDependencies set: the page flag alone is not
    // enough. With protocol6 false, bundles and exportLists go while download and upload stay.
    const struct
    {
        const char* label;
        SPartitionViewInfo info;
        bool dependencyPartitions;
        bool protocol6; // export and bundles allowed
        bool download, upload, info_, bundles, exportLists, dual, autoSelect;
    } cases[] = {
        {"program page, everything allowed", programs, true, true, true, true, true, true, true, true, true},
        {"no downloads on the page", noTransfer, true, true, false, false, true, true, true, true, true},
        {"no piano or sample partition", programs, false, true, true, true, false, true, true, true, true},
        {"file transfer below version 6", programs, true, false, true, true, true, false, false, true, true},
    };
    for (const auto& c : cases) {
        // One controller serves all rows, so every permission is set again each time, or a row
        // would inherit the previous one's.
        menus->SetDependencyPartitions(c.dependencyPartitions);
        menus->SetExportAllowed(c.protocol6);
        menus->SetBundlesAllowed(c.protocol6);
        Show(c.info);
        EXPECT_EQ(Item("ID_MENUITEM_SOUND_DOWNLOAD"), c.download) << c.label;
        EXPECT_EQ(Tool("ID_TOOL_SOUND_DOWNLOAD"), c.download) << c.label;
        EXPECT_EQ(Item("ID_MENUITEM_SOUND_UPLOAD"), c.upload) << c.label;
        EXPECT_EQ(Item("ID_MENUITEM_INSPECTOR"), c.info_) << c.label;
        EXPECT_EQ(Tool("ID_TOOL_INSPECTOR"), c.info_) << c.label;
        EXPECT_EQ(Item("ID_MENUITEM_BUNDLE_UPLOAD"), c.bundles) << c.label;
        EXPECT_EQ(Tool("ID_TOOL_BUNDLE_DOWNLOAD"), c.bundles) << c.label;
        EXPECT_EQ(Item("ID_MENUITEM_EXPORT"), c.exportLists) << c.label;
        EXPECT_EQ(Item("ID_MENUITEM_SPLIT_PANE"), c.dual) << c.label;
        EXPECT_EQ(Item("ID_MENUITEM_LOADONARROWKEYS"), c.autoSelect) << c.label;
        EXPECT_TRUE(Item("ID_MENUITEM_BACKUP") && Item("ID_MENUITEM_FORMAT") && Item("ID_MENUITEM_PREFERENCES"))
            << c.label;
        // Nothing selected: no selection commands.
        EXPECT_FALSE(Item("ID_MENUITEM_RENAME") || Item("ID_MENUITEM_DELETE") || Item("ID_MENUITEM_RELINK")) << c.label;
    }

    // Busy or disconnected again: only Exit and About.
    menus->SetConnected(false);
    // The last row left all five of these enabled, so the lost connection alone must turn them
    // off.
    for (const char* name : {"ID_MENUITEM_SOUND_DOWNLOAD", "ID_MENUITEM_BACKUP", "ID_MENUITEM_FORMAT",
                             "ID_MENUITEM_INSPECTOR", "ID_MENUITEM_PREFERENCES"})
        EXPECT_FALSE(Item(name)) << name;
    EXPECT_TRUE(Item("wxID_EXIT"));
    EXPECT_TRUE(Item("wxID_ABOUT"));
}

TEST_F(MenuControllerTest, BundleToolHelpFollowsSongPages)
{
    const wxString programUp = "Upload program(s) from instrument including any used pianos/samples to a bundle";
    const wxString songUp =
        "Upload song(s) from instrument including used programs and their used pianos/samples to a bundle";
    const wxString songDown = "Download song(s) to instrument including used programs and pianos/samples";

    SPartitionViewInfo song;
    song.noun = "song";
    song.canTransfer = false;
    SPartitionViewInfo program;
    program.noun = "program";

    Show(song);
    EXPECT_EQ(ToolHelp("ID_TOOL_BUNDLE_UPLOAD"), songUp);
    EXPECT_EQ(ToolHelp("ID_TOOL_BUNDLE_DOWNLOAD"), songDown);
    Show(song); // another song page changes nothing
    EXPECT_EQ(ToolHelp("ID_TOOL_BUNDLE_UPLOAD"), songUp);
    Show(program);
    EXPECT_EQ(ToolHelp("ID_TOOL_BUNDLE_UPLOAD"), programUp);
    // A song partition that takes downloads is not a song-bundle page.
    song.canTransfer = true;
    // Only canTransfer differs from the first song page, so the noun by itself must not bring back
    // the song text.
    Show(song);
    EXPECT_EQ(ToolHelp("ID_TOOL_BUNDLE_UPLOAD"), programUp);
}
