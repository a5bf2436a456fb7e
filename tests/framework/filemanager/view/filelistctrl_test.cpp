/*
 * Drives a file list in a real window and checks the rows, texts, selection, menus, drags and
 * events that come out of it. The fixture builds a frame, a list and a fake owner for each test; a
 * test adds records, hands them over with Show, and then acts through direct calls, hand-made
 * events or simulated input. Posted events and simulated input arrive later, so the tests pump the
 * event loop before they read the shared logs. The rebuild tests compare a list used many times
 * with a new one given the same records.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "fakeowner.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/filelistevents.h"
#include "framework/filemanager/view/idlistdataobject.h"
#include "framework/filemanager/view/iparentdragdrop.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "guienv.h"
#include "support/product.h"

namespace {

using namespace Kolm::FileManager::View;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::FileMap;
using Kolm::Protocol::FileTransfer::FileMapInsert;
using Kolm::Protocol::FileTransfer::SFileId;

// The list with its popups and drags recorded instead of run: both would
// wait for a user the display server does not have.
class CHarnessList : public CFileListCtrl
{
public:
    using CFileListCtrl::CFileListCtrl;

    std::vector<std::vector<std::string>> menus;
    std::vector<std::vector<SFileId>> drags;

protected:
    // Flattens the menu into one line per top-level entry: a separator becomes "-" and a disabled
    // entry ends in " (off)". One vector comparison then covers the entries, their order and their
    // state. Entries inside submenus are not walked.
    void PopupContextMenu(wxMenu& menu) override
    {
        std::vector<std::string> lines;
        for (const auto* item : menu.GetMenuItems())
            lines.push_back(item->IsSeparator()
                                ? "-"
                                : item->GetItemLabelText().ToStdString() + (item->IsEnabled() ? "" : " (off)"));
        menus.push_back(lines);
    }
    // Copies the ids out, since the data object belongs to the caller, and returns at once as if
    // the drop had ended in a move.
    wxDragResult RunDragSource(IDListDataObject& data) override
    {
        drags.push_back(data.GetIDList());
        return wxDragMove;
    }
};

// Tells the list whether a drag that began on its page is under way and how many rows it carries.
// The tests set both fields directly, so no real drag has to run.
class CPage : public IParentDragDrop
{
public:
    bool IsDragging() const override { return dragging; }
    int GetDragCount() const override { return count; }
    bool dragging = false;
    int count = 0;
};

// The ninth title, for the status column at index 8, is empty. A count above nine appends made-up
// titles to change the number of columns: Titles(10) ends in "Extra 9".
wxArrayString Titles(int count = 9)
{
    const char* names[] = {"Bank", "Location", "Name", "Info", "Version", "Category", "Size", "Date", ""};
    wxArrayString titles;
    for (int i = 0; i < count; ++i)
        titles.push_back(i < 9 ? wxString(names[i]) : wxString::Format("Extra %d", i));
    return titles;
}

// Every cell, the row's colour and what the row says of itself.
std::vector<std::string> Cells(CFileListCtrl& l)
{
    std::vector<std::string> rows;
    for (long i = 0; i < l.GetRowCount(); ++i) {
        const CItem* row = l.GetRow(i);
        wxString text =
            wxString::Format("%d:%d %d%d%d %d:%d |", row->GetBank(), row->GetLocation(), row->IsEmpty(),
                             row->IsContinuation(), row->IsMultiLocation(), row->GetMainBank(), row->GetMainLocation());
        // Asks the callbacks that the toolkit uses to draw a virtual list, so rows scrolled out of
        // sight are compared as well.
        for (int column = 0; column < 9; ++column)
            text += l.OnGetItemText(i, column) + "|";
        text += l.OnGetItemAttr(i)->GetBackgroundColour().GetAsString(wxC2S_HTML_SYNTAX);
        rows.push_back(text.ToStdString());
    }
    return rows;
}

class FileListCtrl : public ::testing::Test
{
protected:
    // Builds the state the tests start from: partition 2, the noun "program", deleting and
    // renaming allowed, and a layout that gives bank 0 the four locations 0 to 3. A test that
    // changes info or options has to hand them to the list again, as is done here.
    void SetUp() override
    {
        OrvanneTest::FailOnToolkitAsserts();
        frame = new wxFrame(nullptr, wxID_ANY, "harness", wxPoint(0, 0), wxSize(900, 500));
        list = new CHarnessList(&owner, frame);
        list->SetParentDragDrop(&page);
        info.noun = "program";
        info.selectOnInstrument = true;
        list->SetViewInfo(info);
        options.deleteAllowed = true;
        options.renameAllowed = true;
        options.bankLayout = {{0, 4}};
        list->SetOptions(options);
        const wxEventTypeTag<wxCommandEvent> types[] = {
            EVT_FILELIST_FOCUS,     EVT_FILELIST_ITEM_SELECTED, EVT_FILELIST_ITEM_DESELECTED,
            EVT_FILELIST_REFRESH,   EVT_FILELIST_DELETE,        EVT_FILELIST_DELETE_QUEUED,
            EVT_FILELIST_RELINK_TO, EVT_FILELIST_UPLOAD,        EVT_FILELIST_GET_DEPENDENCIES};
        // The list's command events travel up to its parent, so binding on the frame records them
        // without touching the list's own handlers.
        for (const auto type : types)
            frame->Bind(type, [this](wxCommandEvent& event) {
                events.push_back({event.GetEventType(), event.GetId(), event.GetInt()});
            });
        // What reached the list: the keys (not the modifiers) and the ends of
        // right clicks. Bound last, these run before the list's own handlers.
        list->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
            const int key = event.GetKeyCode();
            // Shift+F10 reaches the list as two key presses. Counting just the F10 lets Press
            // compare the number of keys it sent with the number logged.
            if (key != WXK_SHIFT && key != WXK_CONTROL && key != WXK_ALT && key != WXK_RAW_CONTROL)
                keys.push_back(key);
            // Without Skip the event would end here, and the list would not handle the key.
            event.Skip();
        });
        list->GetRowWindow()->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& event) {
            ++rightUps;
            event.Skip();
        });
        frame->Show();
        // Simulated clicks and hit tests need a window that is laid out and on screen. A failure
        // here makes the framework skip the test body, while TearDown still runs.
        ASSERT_TRUE(OrvanneTest::GuiWaitPainted(*list->GetRowWindow()));
    }
    // Destroy on a top-level window merely schedules its deletion, so the loop is pumped until the
    // window is gone. The list holds pointers to owner and page, and the bound handlers write to
    // events, keys and rightUps; these members must outlive it.
    void TearDown() override
    {
        frame->Destroy();
        OrvanneTest::GuiPumpIdleUntil([] { return wxTopLevelWindows.empty(); }, OrvanneTest::kWaitMs);
    }

    // Makes a record and gives it to the map. The size follows from the location, so location 3
    // gets 400. When the id is already in the map the insert is refused and the record is still
    // ours, which is why it is deleted here.
    void AddFile(int bank, int location, const wxString& name, int fileStatus = 0, int transfer = 0, int extent = 0)
    {
        auto* record = new CFile(SFileId(owner.partition, bank, location));
        record->SetName(name);
        record->SetSize(100 * (location + 1));
        record->SetFileStatus(fileStatus);
        record->SetTransferState(transfer);
        record->SetExtent(extent);
        if (!FileMapInsert(files, record).second)
            delete record;
    }
    void Show(bool organize = false, bool filtered = false) { list->SetFiles(Titles(), files, organize, filtered); }
    // Gives one short line per row: "0:1" for a file, "0:2 free" for an empty location and "2:6 +"
    // for a continuation row. A row that is empty is marked free before continuation is looked at.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int i = 0; i < list->GetRowCount(); ++i) {
            const CItem* row = list->GetRow(i);
            rows.push_back(wxString::Format("%d:%d%s", row->GetBank(), row->GetLocation(),
                                            row->IsEmpty() ? " free" : (row->IsContinuation() ? " +" : ""))
                               .ToStdString());
        }
        return rows;
    }
    // The cells of a list built afresh from the records, as the list is set
    // and sorted.
    std::vector<std::string> FreshCells(const std::vector<const CFile*>& records, bool organize, bool filtered)
    {
        // The new list shares the owner and frame and copies the view info, options and sort of
        // the list under test. The sort is set before SetFiles, so the rows are put in order as
        // they are built. The cells are taken as strings before the list is destroyed.
        auto* fresh = new CHarnessList(&owner, frame);
        fresh->SetViewInfo(info);
        fresh->SetOptions(options);
        fresh->GetSorter().SetSort(list->GetSorter().GetSortColumn(), list->GetSorter().GetDirection());
        fresh->SetFiles(Titles(), records, organize, filtered);
        std::vector<std::string> cells = Cells(*fresh);
        fresh->Destroy();
        return cells;
    }
    int Count(wxEventType type) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.type == type;
        return n;
    }
    // The inner window's height at which the row shows.
    int RowY(long row) const
    {
        // Tries each height from the top down and returns the first that hits the row, which is
        // its upper edge. A row that is not found within 400 pixels fails the test without
        // stopping it, and 0 is returned.
        int flags = 0;
        for (int y = 0; y < 400; ++y)
            if (list->HitTest(wxPoint(1, y), flags) == row)
                return y;
        ADD_FAILURE() << "row " << row << " not on screen";
        return 0;
    }
    // Replaces the selection, then lets the events it posted arrive before the log is cleared.
    // Without the flush they would come in later and be counted with those of the step being
    // tested.
    void Select(std::vector<long> rows)
    {
        list->DeselectAll();
        list->SelectRows(rows, true);
        OrvanneTest::GuiFlush();
        events.clear();
    }
    // Keys go to the focused inner window; the pointer is moved into the
    // list first, as there is no window manager to give it the focus. Returns
    // once the list has handled every key: keys sent together reach it one
    // right after the other, as a user's quick presses do.
    void Press(const std::vector<int>& pressed, int modifiers = wxMOD_NONE)
    {
        wxUIActionSimulator sim;
        const wxPoint inside = list->GetRowWindow()->ClientToScreen(wxPoint(300, 150));
        sim.MouseMove(inside);
        list->GetRowWindow()->SetFocus();
        // The pointer move is carried out by the display server in its own time, so the keys wait
        // until the position is reported back. A failed assertion leaves Press alone; the test
        // that called it goes on.
        ASSERT_TRUE(
            OrvanneTest::GuiPumpIdleUntil([&] { return wxGetMousePosition() == inside; }, OrvanneTest::kWaitMs));
        // The key log grows through the whole test, so the wait below counts from its present
        // size.
        const size_t before = keys.size();
        for (const int key : pressed)
            sim.Char(key, modifiers);
        ASSERT_TRUE(OrvanneTest::GuiPumpIdleUntil([&] { return keys.size() >= before + pressed.size(); },
                                                  OrvanneTest::kWaitMs));
        // The keys have been seen by now, but events posted in answer to them may still be queued.
        OrvanneTest::GuiFlush();
    }
    void Press(int key, int modifiers = wxMOD_NONE) { Press(std::vector<int>{key}, modifiers); }

    struct SEvent
    {
        wxEventType type;
        int id;
        int value;
    };
    wxFrame* frame = nullptr;
    CHarnessList* list = nullptr;
    OrvanneTest::CFakeOwner owner;
    CPage page;
    SPartitionViewInfo info;
    SFileListOptions options;
    // The map owns the records and is not emptied during a test, so repeated calls of Show pass
    // the same ones along with any added since.
    FileMap files;
    std::vector<SEvent> events;
    std::vector<int> keys;
    int rightUps = 0;
};

TEST_F(FileListCtrl, OrganizeModeShowsFreeLocationsWithRulesAndSortsByLocation)
{
    AddFile(0, 1, "Zeta");
    AddFile(0, 3, "Alpha");
    Show();
    // Sorted by name, Alpha at location 3 comes before Zeta at location 1, so the order differs
    // from that by location and the switch to organize mode below can be seen.
    list->SortByColumn(2);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0:3", "0:1"}));
    EXPECT_FALSE(list->HasFlag(wxLC_HRULES));

    Show(true);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0:0 free", "0:1", "0:2 free", "0:3"}));
    EXPECT_TRUE(list->HasFlag(wxLC_HRULES));
    // Organize mode has replaced the sort by name with one by location, ascending. Leaving the
    // mode does not bring the old sort back, as the checks after the next Show confirm.
    EXPECT_EQ(list->GetSorter().GetSortColumn(), 1);
    EXPECT_EQ(list->GetSorter().GetDirection(), 0);

    Show(false);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0:1", "0:3"}));
    EXPECT_EQ(list->GetSorter().GetSortColumn(), 1);
    EXPECT_FALSE(list->HasFlag(wxLC_HRULES));

    Show(true, true); // a search filter shows no free locations
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0:1", "0:3"}));
}

TEST_F(FileListCtrl, FreeLocationMergeTakesBanksInKeyOrderWhateverTheLayoutOrder)
{
    options.bankLayout = {{1, 2}, {0, 2}};
    list->SetOptions(options);
    AddFile(0, 1, "A");
    AddFile(1, 0, "B");
    // Bank 2 has no entry in the layout. Its file must still get a row, but no free locations are
    // made up around it.
    AddFile(2, 0, "Outside the layout");
    Show(true);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0:0 free", "0:1", "1:0", "1:1 free", "2:0"}));
}

TEST_F(FileListCtrl, FourLocationFileShowsContinuationRowsSelectedTogether)
{
    info.multiLocation = true;
    list->SetViewInfo(info);
    options.bankLayout = {{2, 10}};
    list->SetOptions(options);
    // An extent of 4 from location 5 covers 5, 6, 7 and 8: one row for the file and three
    // continuation rows, at indexes 1 to 4 once Small has taken row 0.
    AddFile(2, 5, "Big", 0, 0, 4);
    AddFile(2, 1, "Small");
    Show();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"2:1", "2:5", "2:6 +", "2:7 +", "2:8 +"}));
    EXPECT_EQ(list->OnGetItemText(3, 2), ""); // the dummy formatter
    EXPECT_EQ(list->OnGetItemText(3, 8), ""); // continuation: no status
    // Row 9 lies past the five rows; the list answers with a text instead of reading beyond its
    // end.
    EXPECT_EQ(list->OnGetItemText(9, 1), "err item");
    // The ids asked about name partition 9 while the records are in partition 2, so the answer
    // must rest on bank and location.
    EXPECT_TRUE(list->IsMultiLocationFile(SFileId(9, 2, 5)));
    EXPECT_TRUE(list->IsContinuationRow(SFileId(9, 2, 7)));

    events.clear();
    list->SetItemState(3, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED); // one extra row, as a click would
    ASSERT_TRUE(
        OrvanneTest::GuiPumpIdleUntil([&] { return Count(EVT_FILELIST_ITEM_SELECTED) > 0; }, OrvanneTest::kWaitMs));
    OrvanneTest::GuiFlush();
    // Selecting the single row for 2:7 has pulled in the file's other three rows. The group is
    // reported with one event and counts as one file id, but as four locations.
    EXPECT_EQ(list->GetSelectedRows(), (std::vector<long>{1, 2, 3, 4}));
    EXPECT_EQ(Count(EVT_FILELIST_ITEM_SELECTED), 1);
    EXPECT_EQ(list->GetSelectedFileIds(), (std::vector<SFileId>{{2, 2, 5}}));
    EXPECT_EQ(list->GetSelectedLocations().size(), 4u);
}

TEST_F(FileListCtrl, DeleteKeysPostOnlyForDeletableSelections)
{
    AddFile(0, 1, "A");
    // Transfer state 2 marks a file that is being downloaded; the queue list cases below depend on
    // it.
    AddFile(0, 2, "Loading", 0, 2);
    Show(true);
    struct SCase
    {
        // With organize mode on, rows 0 and 3 are free locations, row 1 is the idle file and row 2
        // the one downloading. The queue list deletes an idle file even where deleting is not
        // allowed, yet a single downloading file in the selection blocks the whole command.
        const char* label;
        bool queue;
        bool deleteAllowed;
        std::vector<long> rows;
        int key;
        wxEventType expected; // 0: none
    } const cases[] = {
        {"a file", false, true, {1}, WXK_DELETE, EVT_FILELIST_DELETE},
        {"backspace", false, true, {1}, WXK_BACK, EVT_FILELIST_DELETE},
        {"free locations only", false, true, {0, 3}, WXK_DELETE, 0},
        {"delete not allowed", false, false, {1}, WXK_DELETE, 0},
        {"queue list, idle file", true, false, {1}, WXK_DELETE, EVT_FILELIST_DELETE_QUEUED},
        {"queue list, downloading file", true, true, {1, 2}, WXK_DELETE, 0},
    };
    for (const auto& c : cases) {
        options.deleteAllowed = c.deleteAllowed;
        list->SetOptions(options);
        list->SetQueueList(c.queue);
        Select(c.rows);
        Press(c.key);
        // The comparison yields 0 or 1, so the check also fails when one key press posts the event
        // twice.
        EXPECT_EQ(Count(EVT_FILELIST_DELETE), c.expected == EVT_FILELIST_DELETE) << c.label;
        EXPECT_EQ(Count(EVT_FILELIST_DELETE_QUEUED), c.expected == EVT_FILELIST_DELETE_QUEUED) << c.label;
        EXPECT_EQ(list->GetSelectedRows(), c.rows) << c.label << ": the key was not passed on";
    }
}

TEST_F(FileListCtrl, EscapeDeselectsAndF5Refreshes)
{
    AddFile(0, 1, "A");
    AddFile(0, 2, "B");
    Show();
    Select({0, 1});
    Press(WXK_ESCAPE);
    ASSERT_TRUE(
        OrvanneTest::GuiPumpIdleUntil([&] { return Count(EVT_FILELIST_ITEM_DESELECTED) > 0; }, OrvanneTest::kWaitMs));
    EXPECT_TRUE(list->GetSelectedRows().empty());
    // Select emptied the log and the wait above asserted that an event came, so back() has an
    // element to return, and it belongs to the Escape key.
    EXPECT_EQ(events.back().type, EVT_FILELIST_ITEM_DESELECTED);
    EXPECT_EQ(events.back().id, 0);
    EXPECT_EQ(events.back().value, 0);
    Press(WXK_F5);
    EXPECT_TRUE(OrvanneTest::GuiPumpIdleUntil([&] { return Count(EVT_FILELIST_REFRESH) == 1; }, OrvanneTest::kWaitMs));
}

TEST_F(FileListCtrl, AutoSelectFocusesOnceAfterTheLastArrowKey)
{
    for (int i = 0; i < 6; ++i)
        AddFile(0, i, wxString::Format("F%d", i));
    Show();
    list->SetAutoSelect(true);
    Select({1});
    // Two quick presses take the selection from row 1 to row 3. The second must start the delay
    // again; two separate delays would give two focus events.
    Press({WXK_DOWN, WXK_DOWN});
    ASSERT_TRUE(OrvanneTest::GuiPumpIdleUntil([&] { return Count(EVT_FILELIST_FOCUS) > 0; }, OrvanneTest::kWaitMs));
    // A second focus would come from the delay started again, before a timer
    // as long started now.
    ASSERT_TRUE(OrvanneTest::GuiPumpPast(CFileListCtrl::kAutoSelectDelayMs));
    EXPECT_EQ(Count(EVT_FILELIST_FOCUS), 1);
    EXPECT_EQ(list->GetSelectedRows(), (std::vector<long>{3})); // the toolkit moved the selection
    for (const auto& e : events) {
        if (e.type == EVT_FILELIST_FOCUS) {
            EXPECT_EQ(e.value, -1);
        }
    }

    // Cases in which no focus may follow: a key that extends the selection, and keys with no row
    // left to move to.
    struct SCase
    {
        const char* label;
        long row;
        int key;
        int modifiers;
    } const none[] = {
        {"shift held", 2, WXK_DOWN, wxMOD_SHIFT},
        {"up at the first row", 0, WXK_UP, wxMOD_NONE},
        {"down at the last row", 5, WXK_DOWN, wxMOD_NONE},
    };
    for (const auto& c : none) {
        Select({c.row});
        Press(c.key, c.modifiers);
        // The count is read after a full delay has passed. Read sooner, it would be 0 even if a
        // timer had wrongly been started.
        ASSERT_TRUE(OrvanneTest::GuiPumpPast(CFileListCtrl::kAutoSelectDelayMs));
        EXPECT_EQ(Count(EVT_FILELIST_FOCUS), 0) << c.label;
    }
    // Shift+Down reached the toolkit: the focus moved on.
    Select({2});
    Press(WXK_DOWN, wxMOD_SHIFT);
    EXPECT_EQ(list->GetFocusedItem(), 3);

    // The same key press that gave a focus event earlier must give none once the view info rules
    // out selecting on the instrument.
    info.selectOnInstrument = false;
    list->SetViewInfo(info);
    Select({1});
    Press(WXK_DOWN);
    ASSERT_TRUE(OrvanneTest::GuiPumpPast(CFileListCtrl::kAutoSelectDelayMs));
    EXPECT_EQ(Count(EVT_FILELIST_FOCUS), 0) << "no select-in-instrument";
}

TEST_F(FileListCtrl, DragRefusalsReachTheOwnerAndOrganizeDragsCarryTheRows)
{
    AddFile(0, 1, "A");
    AddFile(0, 2, "Queued", 0, 1);
    Show();
    Select({0});
    // The drag is started by a hand-made event. ProcessEvent runs the handlers before it returns,
    // so the results can be checked without pumping the loop.
    wxListEvent begin(wxEVT_LIST_BEGIN_DRAG, list->GetId());
    begin.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(begin);
    ASSERT_EQ(owner.statusTexts.size(), 1u);
    EXPECT_EQ(owner.statusTexts[0], "Enable organize mode to move or swap files.");
    // After refusing the drag the list keeps the mouse captured until the button goes up; the
    // left-up event sent next must release it.
    EXPECT_TRUE(list->HasCapture());
    wxMouseEvent up(wxEVT_LEFT_UP);
    list->GetEventHandler()->ProcessEvent(up);
    EXPECT_FALSE(list->HasCapture());

    Show(true);
    list->SetQueueList(true);
    // The selection mixes free locations, a downloaded file and a queued one. In the queue list
    // the queued file is enough to refuse the whole drag, and the message takes its wording from
    // the noun in the view info.
    Select({1, 2, 3}); // 0:0 free, 0:1, 0:2 queued, 0:3 free
    list->GetEventHandler()->ProcessEvent(begin);
    ASSERT_EQ(owner.statusTexts.size(), 2u);
    EXPECT_EQ(owner.statusTexts[1], "Only downloaded programs are allowed to be moved.");
    list->GetEventHandler()->ProcessEvent(up);
    EXPECT_TRUE(list->drags.empty());

    list->SetQueueList(false);
    list->GetEventHandler()->ProcessEvent(begin);
    ASSERT_EQ(list->drags.size(), 1u);
    // The same selection is now dragged, but the two free rows are left out, so four selected rows
    // become two ids.
    EXPECT_EQ(list->drags[0], (std::vector<SFileId>{{2, 0, 1}, {2, 0, 2}}));
    EXPECT_FALSE(list->IsDragging());
}

TEST_F(FileListCtrl, ColumnResizeRules)
{
    owner.allBanks = false;
    options.hideSize = true;
    list->SetOptions(options);
    Show();
    struct SCase
    {
        // Column 3 may be resized although the view info does not show it, whereas column 6 is
        // refused here with hideSize set.
        int column;
        bool allowed;
    } const cases[] = {{0, false}, {1, true}, {3, true}, {5, false}, {6, false}, {7, false}, {8, true}};
    for (const auto& c : cases) {
        wxListEvent drag(wxEVT_LIST_COL_BEGIN_DRAG, list->GetId());
        drag.SetEventObject(list);
        drag.m_col = c.column;
        list->GetEventHandler()->ProcessEvent(drag);
        // A list event starts out allowed, so false means the list vetoed the resize and true
        // means it let it pass.
        EXPECT_EQ(drag.IsAllowed(), c.allowed) << c.column;
    }
}

TEST_F(FileListCtrl, RowStylesOfTheQueueListBrokenFilesAndDisabledList)
{
    AddFile(0, 1, "Loading", 0, 2);
    AddFile(0, 2, "Idle");
    AddFile(0, 3, "Broken", 2);
    Show();
    list->SetQueueList(true);
    // The attribute is copied, so the checks do not depend on what later calls do to the object
    // behind the returned pointer.
    const wxItemAttr loading = *list->OnGetItemAttr(0);
    // 700 is the numeric weight of a bold font. The file being downloaded is bold in the queue
    // list; once that mode is switched off, the same row has no font of its own.
    EXPECT_EQ(loading.GetFont().GetNumericWeight(), 700);
    EXPECT_EQ(loading.GetTextColour(), SListColourScheme::Get().text);
    const wxItemAttr idle = *list->OnGetItemAttr(1);
    EXPECT_FALSE(idle.HasFont());
    EXPECT_EQ(list->OnGetItemAttr(2)->GetBackgroundColour(), wxColour(255, 118, 118));
    list->SetQueueList(false);
    EXPECT_FALSE(list->OnGetItemAttr(0)->HasFont());
    EXPECT_EQ(list->OnGetItemText(0, 8), "Downloading... (0%)");

    list->Enable(false);
    // The disabled list takes its row background from the frame instead of its own colours.
    EXPECT_EQ(list->OnGetItemAttr(0)->GetBackgroundColour(), frame->GetBackgroundColour());
    list->Enable(true);
}

TEST_F(FileListCtrl, StatusSortWaitsForEnable)
{
    AddFile(0, 1, "A", 0);
    AddFile(0, 2, "B", 3);
    Show();
    // File statuses 3 and 0 put B, at location 2, before A. That is the reverse of the location
    // order, so a sort that was put off is easy to tell from one that was done.
    list->SortByStatus(); // descending: the greatest file status first
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0:2", "0:1"}));
    list->Enable(false);
    Show();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0:1", "0:2"})); // not sorted yet
    // Enabling the list carries out the sort that the refresh above left waiting; no further Show
    // is needed.
    list->Enable(true);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0:2", "0:1"}));
}

TEST_F(FileListCtrl, DropTargetsAndAnswers)
{
    AddFile(0, 1, "A");
    AddFile(0, 2, "B");
    Show();
    // Drops arrive at the inner window that holds the rows, below the header.
    ASSERT_NE(list->GetRowWindow(), list);
    EXPECT_NE(list->GetRowWindow()->GetDropTarget(), nullptr);
    wxArrayString paths;
    paths.push_back("/tmp/a.wav");
    const int rowY = RowY(1);
    // Row 1 is the file at 0:2, which becomes the drop's target. The height 380 used next lies
    // below both rows, so there is no location to name and the target's location is -1.
    EXPECT_EQ(list->OnDropFiles(5, rowY, paths, wxDragCopy), wxDragCopy);
    EXPECT_EQ(list->OnDropFiles(5, 380, paths, wxDragCopy), wxDragCopy);
    owner.allBanks = false;
    owner.selectedBank = 3;
    EXPECT_EQ(list->OnDropFiles(5, 380, paths, wxDragMove), wxDragMove);
    // With one selected bank the target named bank 3. Once the owner reports that there is just a
    // single bank, the target goes back to bank -1 although selectedBank is still 3.
    owner.singleBank = true;
    EXPECT_EQ(list->OnDropFiles(5, 380, paths, wxDragMove), wxDragMove);
    ASSERT_EQ(owner.fileDrops.size(), 4u);
    EXPECT_EQ(owner.fileDrops[0].target, SFileId(2, 0, 2));
    EXPECT_EQ(owner.fileDrops[1].target, SFileId(2, -1, -1));
    EXPECT_EQ(owner.fileDrops[2].target, SFileId(2, 3, -1));
    EXPECT_EQ(owner.fileDrops[3].target, SFileId(2, -1, -1));

    // The rows come from partition 4 while the list shows partition 2. The owner has to receive
    // them with their own partition, so that it can tell where they came from.
    IDListDataObject rows(4);
    rows.Add(1, 1);
    EXPECT_EQ(list->OnDropIDList(5, rowY, rows, wxDragMove), wxDragMove);
    ASSERT_EQ(owner.rowDrops.size(), 1u);
    EXPECT_EQ(owner.rowDrops[0].rows, (std::vector<SFileId>{{4, 1, 1}}));

    // In organize mode a drop below the rows is refused and the owner not told.
    Show(true);
    EXPECT_EQ(list->OnDropIDList(5, 380, rows, wxDragMove), wxDragNone);
    EXPECT_EQ(list->OnDragOver(5, 380, wxDragMove), wxDragNone);
    EXPECT_EQ(owner.rowDrops.size(), 1u);

    // Feedback: a drag of two rows of this page highlights two rows and moves.
    page.dragging = true;
    // Organize mode shows the four rows 0:0 to 0:3. With two rows being dragged over row 1, the
    // highlight covers rows 1 and 2, which is why row 2 is the one checked for grey.
    page.count = 2;
    EXPECT_EQ(list->OnDragOver(5, RowY(1), wxDragMove), wxDragMove);
    EXPECT_EQ(list->GetHighlightFirst(), 1);
    EXPECT_EQ(list->GetHighlightCount(), 2);
    EXPECT_EQ(list->OnGetItemAttr(2)->GetBackgroundColour(), wxColour(220, 220, 220));
    // A Ctrl-drag stays a copy even where copies are refused: GTK would drop
    // it unannounced on a move, and the drop says why it is refused.
    for (const bool allowed : {false, true}) {
        options.copyDragAllowed = allowed;
        list->SetOptions(options);
        EXPECT_EQ(list->OnDragOver(5, RowY(1), wxDragCopy), wxDragCopy) << allowed;
    }
    page.dragging = false;
    // The same requested move gave a move while the page was dragging; now that the drag is a
    // foreign one, it turns into a copy.
    EXPECT_EQ(list->OnDragOver(5, RowY(1), wxDragMove), wxDragCopy); // from outside the page
    list->OnLeave();
    EXPECT_EQ(list->GetHighlightCount(), 0);
    EXPECT_EQ(list->OnGetItemAttr(2)->GetBackgroundColour(), wxNullColour);
}

TEST_F(FileListCtrl, ContextMenuOnRowsAndOnTheEmptyArea)
{
    info.canTransfer = true;
    list->SetViewInfo(info);
    AddFile(0, 1, "A");
    Show();
    wxUIActionSimulator sim;
    wxWindow* rows = list->GetRowWindow();
    // Each click waits until the pointer is where it was sent: on a loaded
    // machine the move can still be on its way when the click goes.
    const wxPoint onRow = rows->ClientToScreen(wxPoint(100, RowY(0)));
    sim.MouseMove(onRow);
    ASSERT_TRUE(OrvanneTest::GuiPumpIdleUntil([&] { return wxGetMousePosition() == onRow; }, OrvanneTest::kWaitMs));
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    // Waits for the button's release as well as for the menu, so the end of this click cannot be
    // mistaken for part of the next.
    ASSERT_TRUE(
        OrvanneTest::GuiPumpIdleUntil([&] { return !list->menus.empty() && rightUps == 1; }, OrvanneTest::kWaitMs));
    OrvanneTest::GuiFlush();
    EXPECT_EQ(list->menus.size(), 1u) << "one menu per click";
    EXPECT_EQ(list->menus.back(),
              (std::vector<std::string>{"Select In Instrument", "-", "Upload...", "Download... (off)", "-", "Rename...",
                                        "-", "Delete"}));
    EXPECT_EQ(list->GetSelectedRows(), (std::vector<long>{0}));

    // Past the double-click time, so the second click is a click of its own.
    OrvanneTest::GuiPumpFor(600);
    // Height 380 is well below the only row, so this click lands on no file.
    const wxPoint empty = rows->ClientToScreen(wxPoint(100, 380));
    sim.MouseMove(empty);
    ASSERT_TRUE(OrvanneTest::GuiPumpIdleUntil([&] { return wxGetMousePosition() == empty; }, OrvanneTest::kWaitMs));
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    // The wait accepts more than two menus, so a surplus one ends it and is then caught by the
    // exact count below.
    ASSERT_TRUE(
        OrvanneTest::GuiPumpIdleUntil([&] { return list->menus.size() >= 2 && rightUps == 2; }, OrvanneTest::kWaitMs));
    OrvanneTest::GuiFlush();
    EXPECT_EQ(list->menus.size(), 2u) << "one menu per click";
    EXPECT_TRUE(list->GetSelectedRows().empty());
    // Compared with the first menu, the entries are the same but their states are swapped: with
    // nothing selected, just the download remains enabled.
    EXPECT_EQ(list->menus.back(),
              (std::vector<std::string>{"Select In Instrument (off)", "-", "Upload... (off)", "Download...", "-",
                                        "Rename... (off)", "-", "Delete (off)"}));
}

TEST_F(FileListCtrl, MenuKeyAndShiftF10OpenTheContextMenuOfTheSelection)
{
    info.canTransfer = true;
    list->SetViewInfo(info);
    AddFile(0, 1, "A");
    AddFile(0, 2, "B");
    Show();
    const struct
    {
        const char* label;
        int key;
        int modifiers;
        // The menu log is not cleared between cases, so the numbers add up: F10 alone expects the
        // 2 that were there before it.
        size_t menus; // menus shown so far
    } cases[] = {
        {"Menu key", WXK_MENU, wxMOD_NONE, 1},
        {"Shift+F10", WXK_F10, wxMOD_SHIFT, 2},
        {"F10 alone", WXK_F10, wxMOD_NONE, 2},
    };
    for (const auto& c : cases) {
        Select({1});
        Press(c.key, c.modifiers);
        // The result is left to the assertion below. For F10 alone the condition holds from the
        // start and the wait returns at once, so the extra 50 ms give an unwanted menu time to
        // appear.
        OrvanneTest::GuiPumpIdleUntil([&] { return list->menus.size() >= c.menus; }, 3000);
        OrvanneTest::GuiPumpFor(50);
        ASSERT_EQ(list->menus.size(), c.menus) << c.label;
        EXPECT_EQ(list->menus.back().front(), "Select In Instrument") << c.label << ": a file is selected";
        EXPECT_EQ(list->GetSelectedRows(), (std::vector<long>{1})) << c.label;
    }
}

TEST_F(FileListCtrl, MenuCommandsPostTheirEvents)
{
    AddFile(0, 1, "A");
    Show();
    // The ids from 25000 up stand for relink slots, the slot being the distance from 25000: 25005
    // must arrive as slot 5 in both the id and the value of the event. The last two ids give the
    // upload and the dependency request.
    for (const int id : {25000, 25005, 25006, 25007, 20020, 20026}) {
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(command);
    }
    // The commands were handled at once, but the events they post still wait in the queue.
    OrvanneTest::GuiFlush();
    std::vector<int> slots;
    for (const auto& e : events)
        if (e.type == EVT_FILELIST_RELINK_TO) {
            EXPECT_EQ(e.id, e.value);
            slots.push_back(e.value);
        }
    EXPECT_EQ(slots, (std::vector<int>{0, 5, 6, 7}));
    EXPECT_EQ(Count(EVT_FILELIST_UPLOAD), 1);
    EXPECT_EQ(Count(EVT_FILELIST_GET_DEPENDENCIES), 1);
}

TEST_F(FileListCtrl, ColumnsAreLaidOutAfreshWhenTheirNumberChanges)
{
    list->SetColumns(Titles(9));
    list->SetColumnWidth(2, 250);
    // Setting the same number of columns again leaves the widths alone. Ten titles instead of nine
    // make the list lay its columns out anew, and going back to nine must not leave the tenth
    // behind.
    list->SetColumns(Titles(9));
    EXPECT_EQ(list->GetColumnWidth(2), 250) << "a dragged width survives";
    EXPECT_EQ(list->GetColumnWidth(3), 0) << "Info hidden";
    list->SetColumns(Titles(10));
    ASSERT_EQ(list->GetColumnCount(), 10);
    wxListItem item;
    // GetColumn fills in just the fields named by the mask; without it the text would stay empty.
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(0, item);
    EXPECT_EQ(item.GetText(), "Bank");
    list->GetColumn(9, item);
    EXPECT_EQ(item.GetText(), "Extra 9");
    list->SetColumns(Titles(9));
    EXPECT_EQ(list->GetColumnCount(), 9);
}

// A refresh leaves a column that is as it should be alone and sets one that
// is not: a new title, a column shown or hidden, the sort arrow, and widths
// measured in the font the list has now.
TEST_F(FileListCtrl, RefreshSetsOnlyTheColumnsThatChangedAndMeasuresInTheCurrentFont)
{
    AddFile(0, 0, "Piano");
    AddFile(0, 1, "Organ");
    Show();
    // Reads the column anew at each call, so the checks see its present title and image. An image
    // of 0 or more is the sort arrow, and -1 means there is none.
    const auto column = [&](int i) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_IMAGE);
        list->GetColumn(i, item);
        return item;
    };
    list->GetSorter().SetSort(2, 0);
    Show();
    EXPECT_GE(column(2).GetImage(), 0) << "the sort arrow";
    EXPECT_EQ(column(1).GetImage(), -1);

    // The titles are not painted again when no column changed: what is due
    // is painted at once by Update.
    wxWindow* header = nullptr;
    // The list's children are the window with the rows and the header; whichever is not the row
    // window is taken as the header.
    for (wxWindow* child : list->GetChildren())
        if (child != list->GetRowWindow())
            header = child;
    ASSERT_NE(header, nullptr);
    int titlePaints = 0;
    header->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++titlePaints;
        // Lets the header go on to paint itself; the handler just counts.
        event.Skip();
    });
    // Idle processing comes first, because work the list puts off until then can mark areas for
    // painting; Update then paints what is marked without waiting for the loop.
    const auto paintDue = [&] {
        wxTheApp->ProcessIdle();
        frame->Update();
        header->Update();
    };
    // Clears the painting still due from the setup, so that the count starts from zero for the
    // refresh being tested.
    paintDue();
    titlePaints = 0;
    Show();
    paintDue();
    EXPECT_EQ(titlePaints, 0) << "a refresh that changed no column";
    EXPECT_GE(column(2).GetImage(), 0) << "the sort arrow after a refresh that changed nothing";

    wxArrayString titles = Titles();
    titles[1] = "FFSID";
    list->SetFiles(titles, files, false, false);
    EXPECT_EQ(column(1).GetText(), "FFSID");
    paintDue();
    EXPECT_GE(titlePaints, 1) << "a new title is painted";
    // Show passes the standard titles, so the title changed above has to be set back.
    Show();
    EXPECT_EQ(column(1).GetText(), "Location");

    EXPECT_EQ(list->GetColumnWidth(3), 0) << "Info hidden";
    info.showInfo = true;
    list->SetViewInfo(info);
    Show();
    EXPECT_GT(list->GetColumnWidth(3), 0) << "Info shown";
    info.showInfo = false;
    list->SetViewInfo(info);
    Show();
    EXPECT_EQ(list->GetColumnWidth(3), 0) << "Info hidden again";

    // The bank column fits its names in a font three times as large.
    const int before = list->GetColumnWidth(0);
    // Neither the titles nor the records change here, just the font. A refresh that compared
    // titles alone would keep the old width and cut the bank names off.
    list->SetFont(list->GetFont().Scaled(3.0f));
    Show();
    EXPECT_GT(list->GetColumnWidth(0), before);
    EXPECT_GE(list->GetColumnWidth(0), list->GetTextExtent(owner.GetBankName(0)).x);
}

TEST_F(FileListCtrl, UpdateFileReplacesTheRowAndItsTexts)
{
    info.hasDependencies = true;
    list->SetViewInfo(info);
    owner.missing[1] = {"Missing: Grand", 1};
    AddFile(0, 1, "A");
    Show();
    EXPECT_EQ(list->OnGetItemText(0, 8), "Missing: Grand");
    EXPECT_EQ(list->OnGetItemAttr(0)->GetBackgroundColour(), wxColour(255, 224, 139));
    // The replacement has the same id as the row but lives on the stack. Its status 4 brings a
    // text of its own, which must take the place of the missing text cached or asked for earlier.
    CFile changed(SFileId(2, 0, 1));
    changed.SetName("A");
    changed.SetFileStatus(4);
    list->UpdateFile(changed);
    EXPECT_EQ(list->OnGetItemText(0, 8), "Unsupported type");
    // There is no row for bank 5, location 5. The update must not add one, so the count stays at
    // 1.
    CFile elsewhere(SFileId(2, 5, 5));
    list->UpdateFile(elsewhere); // no such row: nothing happens
    EXPECT_EQ(list->GetRowCount(), 1);
}

// A list rebuilt for each key of a search makes its earlier rows over: each
// build shows, row by row, what a list built afresh from the same records
// shows, whatever the rows showed before, and in the order of its sort.
TEST_F(FileListCtrl, RebuiltRowsShowWhatAListBuiltAfreshShows)
{
    info.multiLocation = true;
    info.hasDependencies = true;
    info.showDates = true;
    list->SetViewInfo(info);
    options.datesAllowed = true;
    options.bankLayout = {{0, 10}};
    list->SetOptions(options);
    owner.missing[1] = {"Missing: Grand", 1};
    AddFile(0, 1, "Delta");
    AddFile(0, 2, "Charlie", 2);
    AddFile(0, 4, "Bravo", 0, 0, 4);
    AddFile(0, 9, "Alpha", 0, 2);
    struct SStep
    {
        const char* label;
        std::vector<int> shown; // locations
        bool organize, filtered;
        int column, direction; // -1: as the list has it
        std::vector<std::string> order;
    };
    // The steps run on one list, so each starts from the rows the step before left behind. They
    // turn free rows into files, files into continuation rows and back. Sorted by name, the three
    // continuation rows of the file at location 4 must stay right behind it.
    const std::vector<SStep> steps = {
        {"organized",
         {1, 2, 4, 9},
         true,
         false,
         -1,
         0,
         {"0:0 free", "0:1", "0:2", "0:3 free", "0:4", "0:5 +", "0:6 +", "0:7 +", "0:8 free", "0:9"}},
        {"narrowed, the free rows made over as files", {2, 9}, true, true, -1, 0, {"0:2", "0:9"}},
        {"widened, rows in other places",
         {1, 2, 4, 9},
         false,
         false,
         -1,
         0,
         {"0:1", "0:2", "0:4", "0:5 +", "0:6 +", "0:7 +", "0:9"}},
        {"by name", {1, 4, 9}, false, true, 2, 0, {"0:9", "0:4", "0:5 +", "0:6 +", "0:7 +", "0:1"}},
        {"by location, descending", {1, 2, 9}, false, true, 1, 1, {"0:9", "0:2", "0:1"}},
        {"by location, ascending",
         {1, 2, 4, 9},
         false,
         false,
         1,
         0,
         {"0:1", "0:2", "0:4", "0:5 +", "0:6 +", "0:7 +", "0:9"}},
        {"organized again",
         {1, 2, 9},
         true,
         false,
         1,
         0,
         {"0:0 free", "0:1", "0:2", "0:3 free", "0:4 free", "0:5 free", "0:6 free", "0:7 free", "0:8 free", "0:9"}},
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.label);
        std::vector<const CFile*> records;
        // Walking the map gives the records in key order, whatever the sort of the list is.
        for (const auto& entry : files)
            if (std::find(step.shown.begin(), step.shown.end(), entry.second->GetLocation()) != step.shown.end())
                records.push_back(entry.second.get());
        if (step.column >= 0)
            list->GetSorter().SetSort(step.column, step.direction);
        list->SetFiles(Titles(), records, step.organize, step.filtered);
        // The written order guards against a mistake that both lists would share; the comparison
        // below covers the texts, flags and colours that the order does not show.
        EXPECT_EQ(Rows(), step.order);
        EXPECT_EQ(Cells(*list), FreshCells(records, step.organize, step.filtered));
    }
}

// A list of thousands of rows, rebuilt as a listing, a search and a refresh
// rebuild it: each build shows what a list built afresh from the same
// records shows, row for row, and the rows of earlier builds stay intact.
TEST_F(FileListCtrl, LargeListRebuiltShowsWhatAListBuiltAfreshShows)
{
    info.multiLocation = true;
    list->SetViewInfo(info);
    // The layout gives 3600 + 40 = 3640 locations, which is the row count in organize mode however
    // many of them hold files.
    options.bankLayout = {{0, 3600}, {1, 40}};
    list->SetOptions(options);
    // Files sit at each fourth location, from 0 to 3596. Multiplying by 37, which shares no factor
    // with 900, gives every number from 0 to 899 once but out of order, so sorting by name really
    // moves rows. Each 40th file, 23 in total, has an extent of 4 and fills the gap before the
    // next one.
    for (int i = 0; i < 900; ++i)
        AddFile(0, 4 * i, wxString::Format("File %03d", (i * 37) % 900), i % 5 == 0 ? 1 : 0, 0, i % 40 == 0 ? 4 : 0);
    struct SStep
    {
        const char* label;
        int every; // every n-th record shown
        bool organize, filtered;
        int rows;
    };
    // Each shown file of extent 4 adds three rows. Every 7th record gives 129 files, of which
    // numbers 0, 280, 560 and 840 are long: 129 + 12 = 141 rows. Every 2nd gives 450 files and
    // keeps all 23 long ones, since multiples of 40 are even: 450 + 69 = 519.
    const SStep steps[] = {
        {"organized", 1, true, false, 3640},
        {"narrowed", 7, true, true, 129 + 3 * 4},
        {"widened, in no organize mode", 1, false, false, 900 + 3 * 23},
        {"by name, a few", 2, false, true, 450 + 3 * 23},
        {"organized again", 1, true, false, 3640},
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.label);
        std::vector<const CFile*> records;
        int n = 0;
        for (const auto& entry : files)
            if (n++ % step.every == 0)
                records.push_back(entry.second.get());
        if (step.filtered)
            list->GetSorter().SetSort(2, 0);
        list->SetFiles(Titles(), records, step.organize, step.filtered);
        EXPECT_EQ(list->GetRowCount(), step.rows);
        EXPECT_EQ(Cells(*list), FreshCells(records, step.organize, step.filtered));
    }
}

TEST_F(FileListCtrl, RelinkSubmenusNameTheFirstSelectedFilesDependencies)
{
    ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(39, 120, 1)), 0);
    const auto* samples = Kolm::Product::GetCurrentProduct()->GetPartitionByName("Samp Lib");
    // The pointer is used for the expected label further down, so the test stops here if the
    // partition is not found.
    ASSERT_NE(samples, nullptr);

    info.hasDependencies = true;
    list->SetViewInfo(info);
    auto* record = new CFile(SFileId(owner.partition, 0, 1));
    record->SetName("Stage");
    Kolm::Protocol::FileTransfer::SDepSpec piano;
    piano.status = Pryd::Protocol::FileTransfer::DepResolved;
    piano.depType = Pryd::Protocol::FileTransfer::DepByName;
    // The name holds a format mark on purpose: the menu must show "Grand %s" as it is and not
    // treat the name as a format string.
    strcpy(piano.name, "Grand %s");
    Kolm::Protocol::FileTransfer::SDepSpec none;
    none.status = Pryd::Protocol::FileTransfer::DepNone;
    // The position in the list is the slot: the first dependency gets menu id 25000 and the second
    // 25001. The second has no file, so its entry is built from the noun of the partition.
    record->SetDependencies({piano, none});
    FileMapInsert(files, record);
    AddFile(0, 2, "Other");
    Show();
    Select({0});

    std::vector<std::string> lines;
    for (const auto& entry : BuildFileListMenu(list->GetMenuState()))
        if (entry.kind == SMenuEntry::SubMenu)
            for (const auto& child : entry.children)
                lines.push_back(entry.label.ToStdString() + " / " + child.label.ToStdString() + "#" +
                                std::to_string(child.id));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Relink Piano / Grand %s#25000",
                                        "Relink Samp Lib / (No " + samples->GetNoun().ToStdString() + ")#25001"}));
    // With two files selected, a single file's dependency would not speak for both, so the entries
    // name the entire selection instead.
    Select({0, 1});
    lines.clear();
    for (const auto& entry : BuildFileListMenu(list->GetMenuState()))
        for (const auto& child : entry.children)
            lines.push_back(child.label.ToStdString());
    EXPECT_EQ(lines, (std::vector<std::string>{"(For entire selection)", "(For entire selection)"}));

    OrvanneTest::DropProduct(); // as at the start of other tests
}

} // namespace
