// The partition page: statuses, result texts, format / clean / refresh, the
// two lists, the notice line and the page events.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <sstream>

#include <gtk/gtk.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "framework/filemodel/callback.h"
#include "framework/filemodel/partition.h"
#include "framework/widget/dlgmsg.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/filelistevents.h"
#include "framework/filemanager/view/librarianevents.h"
#include "framework/filemanager/view/pageevents.h"
#include "framework/filemanager/view/usagebase.h"
#include "guienv.h"
#include "pageharness.h"
#include "support/erroroutput.h"

namespace PageTest {
namespace {

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::View;
using LibrarianTest::CDialogScript;
using Strings = std::vector<std::string>;

// Sets the three fields these tests vary; the rest of the result keeps its defaults.
SCommandResult Result(int type, int resultClass, const wxString& message)
{
    SCommandResult r;
    r.type = type;
    r.resultClass = resultClass;
    r.message = message;
    return r;
}

using OrvanneTest::CQuestions;

// Follows a page from its creation to its first Ready status. The usage text starts in MB and
// changes to KB once a record is known, although neither state has figures to show.
TEST_F(Page, StartsDisabledAndDisconnectedAndBecomesUsableWhenReady)
{
    EXPECT_EQ(page->GetUsage()->GetToolTipText(), "No synth connected");
    EXPECT_EQ(page->GetUsageText()->GetLabel(), "-- MB used, -- MB free");
    EXPECT_FALSE(List(0)->IsEnabled());
    EXPECT_FALSE(List(1)->IsShown());
    // The page registered itself once; the lists' registrations stay with it.
    EXPECT_EQ(command.registered, std::vector<int>{kPartition});
    EXPECT_EQ(page->Register(kPartition, nullptr), 0);

    Feed({50, 50, 28}, {{kPartition, 0, 0}, {kPartition, 0, 1}});
    page->OnStatus(kPartition, StatusReady, wxString());
    EXPECT_TRUE(List(0)->IsEnabled());
    // A record without units: the dash text in the scale of a small partition.
    EXPECT_EQ(page->GetUsageText()->GetLabel(), "-- KB used, -- KB free");
    EXPECT_EQ(page->GetPartitionName(), "Piano");
    EXPECT_TRUE(page->CanRename());
    EXPECT_EQ(List(0)->GetFiles().size(), 2u);
    // Ready switches the cancel button off even though no command has run; nothing else reaches
    // the progress receiver.
    EXPECT_EQ(progress.log, Strings{"cancel off"});
}

// A page opened for browsing while its large first listing waits for its
// rows shows the listing whole, never an empty list.
TEST_F(Page, BrowsingOpensOnAWholeList)
{
    // Exactly the number of files at which the list starts to defer its rows, so the smallest
    // listing that takes this path.
    const int count = int(Kolm::FileManager::View::CLibrarianCtrl::kDeferredRowsAt);
    std::vector<SFileId> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back({kPartition, 0, i});
    Feed({count}, ids);
    // No Ready status comes before this call, so it has to enable the list and bring in the
    // waiting rows by itself.
    page->AllowBrowsing();
    EXPECT_TRUE(List(0)->IsEnabled());
    EXPECT_EQ(List(0)->GetList()->GetRowCount(), count);
}

// A page is disabled and enabled again for every step of reading an
// instrument: each change is drawn once, not at every frame of a fade that
// would keep the window drawing through the connection.
TEST_F(Page, ChangesOfStateAreDrawnOnceWithoutFades)
{
    Feed({50, 50, 28}, {{kPartition, 0, 0}, {kPartition, 0, 1}});
    page->OnStatus(kPartition, StatusReady, wxString());
    ASSERT_TRUE(OrvanneTest::GuiWaitPainted(*frame));
    // Lets drawing left over from the first Ready status run out, so that the counter below starts
    // on a quiet page.
    ASSERT_TRUE(OrvanneTest::GuiPumpPast(300));
    int paints = 0;
    page->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++paints;
        // Skipping passes the paint event on to the page's own handling; without it the counter
        // would take the place of the drawing it counts.
        event.Skip();
    });
    // Flips 0 and 2 make the page busy, 1 and 3 ready again. Each is followed by 400 ms, longer
    // than a fade would last, so the accepted range is 4 to 12 paints in total.
    const int flips = 4;
    for (int flip = 0; flip < flips; ++flip) {
        page->OnStatus(kPartition, flip % 2 ? StatusReady : StatusBusy, wxString());
        ASSERT_TRUE(OrvanneTest::GuiPumpPast(400));
    }
    EXPECT_GE(paints, flips);
    // A fade of a fifth of a second draws a dozen frames.
    EXPECT_LE(paints, 3 * flips);
}

TEST_F(Page, CountModeUsageAndHeldResultTexts)
{
    info = LibrarianTest::MakeInfo(kPartition, "Piano", {50, 50, 28});
    SetPartInfoFlag(info, 12, true);
    std::vector<SFileId> ids;
    // Spreads 32 files over two banks: 0 to 19 go to bank 0, the other 12 to bank 1, for instance
    // i = 25 to bank 1, location 5. With 50 + 50 + 28 = 128 locations that is 25 percent used and
    // 75 free.
    for (int i = 0; i < 32; ++i)
        ids.push_back({kPartition, i / 20, i % 20});
    Feed({50, 50, 28}, ids);
    // Set once more after Feed and reported again, so the usage checks run on a record that has
    // the flag.
    SetPartInfoFlag(info, 12, true);
    Report();
    EXPECT_EQ(page->GetUsageText()->GetLabel(), "32 / 128 used");
    EXPECT_EQ(page->GetUsage()->GetToolTipText(), "32 / 128 used");
    EXPECT_DOUBLE_EQ(page->GetUsage()->GetFreePercent(), 75.0);
    EXPECT_DOUBLE_EQ(page->GetUsage()->GetUsedPercent(), 25.0);

    // Two deletes of one run: Cancel once, the done texts wait for Ready, a
    // failure shows at once.
    page->OnCommand(kPartition, CommandDelete, "Deleting a");
    page->OnCommand(kPartition, CommandDelete, "Deleting b");
    page->OnResult(Result(CommandDelete, ResultDone, "Delete a done"));
    page->OnResult(Result(CommandDelete, ResultFailed, "Delete b failed"));
    page->OnResult(Result(CommandDelete, ResultDone, "Delete c done"));
    page->OnResult(Result(CommandEnd, ResultDone, "End"));
    EXPECT_EQ(
        progress.log,
        (Strings{"cancel on", "status: Deleting a", "cancel off", "status: Deleting b", "status: Delete b failed"}));
    progress.log.clear();
    page->OnStatus(kPartition, StatusReady, wxString());
    // Just the last held text is shown: "Delete a done" has been replaced by "Delete c done".
    EXPECT_EQ(progress.log, (Strings{"cancel off", "status: Delete c done"}));
    progress.log.clear();
    page->OnStatus(kPartition, StatusReady, wxString());
    // A held text is used up by the Ready status that shows it, so a second Ready has nothing to
    // report.
    EXPECT_TRUE(progress.log.empty());
}

// The counterpart of the test before, for a record without the count flag: a done text is passed
// on as soon as it arrives.
TEST_F(Page, SizeModeResultsShowAtOnceAndEndTheCancelButton)
{
    Feed({10}, {});
    page->OnCommand(kPartition, CommandDownload, "Downloading");
    // A second command while the button is on adds its status text but no second "cancel on". The
    // first result then switches the button off.
    page->OnCommand(kPartition, CommandSwap, "Swapping");
    page->OnResult(Result(CommandDownload, ResultDone, "Download done"));
    // A successful Begin is silent; a failed one is reported like any other failure.
    page->OnResult(Result(CommandBegin, ResultDone, "Begin"));
    page->OnResult(Result(CommandBegin, ResultFailed, "Begin failed"));
    EXPECT_EQ(progress.log,
              (Strings{"cancel on", "status: Downloading", "status: Swapping", "cancel off", "status: Download done",
                       "status: Begin failed"}));
}

TEST_F(Page, CleanAndFormatOnlyCancelWhereTheInstrumentAllowsIt)
{
    for (bool cancellable : {false, true}) {
        viewInfo.eraseCancellable = cancellable;
        page->SetPartitionViewInfo(viewInfo);
        progress.log.clear();
        page->OnCommand(kPartition, CommandFormat, "Formatting");
        // The button is switched before the status text is sent, so the first log entry alone
        // tells the two cases apart.
        EXPECT_EQ(progress.log.front(), cancellable ? "cancel on" : "status: Formatting");
    }
}

TEST_F(Page, DownloadQueueStatusPostsOneStatusEventAfterSwitchingTheLists)
{
    Feed({10}, {{kPartition, 0, 1}});
    // Called to take away what creation and feeding have queued, so that the next call returns
    // just what the status change causes.
    Events();
    // A page downloading its queue keeps its first list enabled, unlike a page that is merely
    // busy, as the second half of the test shows.
    page->OnStatus(kPartition, StatusBusyDownloading, wxString());
    EXPECT_TRUE(page->IsQueueList());
    EXPECT_TRUE(List(0)->IsEnabled());
    EXPECT_TRUE(List(1)->GetList()->IsQueueList());
    EXPECT_EQ(Events(), Strings{"status"});
    page->OnStatus(kPartition, StatusBusy, wxString());
    EXPECT_FALSE(page->IsQueueList());
    EXPECT_FALSE(List(0)->IsEnabled());
    // Leaving the queue view is not announced; the single status event belongs to entering it.
    EXPECT_TRUE(Events().empty());
}

// A page that notes when its lists hear a status, and a handler pushed onto
// it that notes the status event when the page queues it, in one sequence.
class COrderedPage : public CPartitionCtrl
{
public:
    // The log is held by reference and shared with the queue watch, which is what puts both kinds
    // of note in one order. It has to exist whenever a status reaches the page.
    COrderedPage(wxWindow* parent, Strings& log) : CPartitionCtrl(true, parent), m_log(log) {}

protected:
    void PassStatusToLists(int partition, int status, const wxString& text) override
    {
        // Noted before the base class passes the status on, so the entry marks the moment just
        // before the lists react.
        m_log.push_back("lists hear " + std::to_string(status));
        CPartitionCtrl::PassStatusToLists(partition, status, text);
    }

private:
    Strings& m_log;
};
class CQueueWatch : public wxEvtHandler
{
public:
    // Pushing puts the watch in front of the page's own handler, and the destructor takes it off
    // again. Popping does not delete the handler, as it must not for one on the stack. The watch
    // has to go before the page does and while it is still the topmost handler.
    CQueueWatch(CPartitionCtrl* page, Strings& log) : m_page(page), m_log(log) { page->PushEventHandler(this); }
    ~CQueueWatch() override { m_page->PopEventHandler(); }
    // Overridden because the test needs the moment an event is queued, which is earlier than the
    // moment it is handled.
    void QueueEvent(wxEvent* event) override
    {
        if (event->GetEventType() == EVT_PARTITION_STATUS)
            m_log.push_back(
                std::string("posted, lists ") +
                (m_page->GetList(0)->GetList()->IsQueueList() && m_page->GetList(1)->GetList()->IsQueueList()
                     ? "in queue view"
                     : "not switched"));
        // Queues the event on the watch itself, from where it travels on to the page when handled.
        // Without this call the event would be lost and leaked.
        wxEvtHandler::QueueEvent(event);
    }

private:
    CPartitionCtrl* m_page;
    Strings& m_log;
};

TEST_F(Page, DownloadQueueStatusIsPostedBeforeTheListsHearIt)
{
    Strings log;
    // The harness's page is replaced by the logging one before anything is fed, and the pointer is
    // renewed so that Feed and Events work on the new page.
    page->Destroy();
    page = new COrderedPage(frame, log);
    Feed({10}, {{kPartition, 0, 1}});
    Events();
    {
        CQueueWatch watch(page, log);
        page->OnStatus(kPartition, StatusBusyDownloading, wxString());
        // The 2 is the numeric value of StatusBusyDownloading. The order matters: both lists are
        // in queue view when the event is posted, but have not yet been told the status.
        EXPECT_EQ(log, (Strings{"posted, lists in queue view", "lists hear 2"}));
        // Read while the watch is still alive, since a handler's pending events are discarded with
        // it.
        EXPECT_EQ(Events(), Strings{"status"});
    }
}

TEST_F(Page, FormatAsksWithNoPreselectedAndReportsEveryOutcome)
{
    Feed({10}, {});
    {
        // Limited to this block, so that the answer Yes below comes from a script of its own with
        // its own count.
        CQuestions answer(wxID_NO);
        EXPECT_FALSE(page->Format());
        ASSERT_EQ(answer.asked.size(), 1u);
        EXPECT_EQ(answer.asked[0].message,
                  "Are you sure you want to format the Piano partition? All files will be lost.");
        EXPECT_EQ(answer.asked[0].caption, "Format");
        EXPECT_TRUE(answer.asked[0].ownBox);
        // With this style Enter does not choose Yes, so a format has to be picked deliberately.
        EXPECT_TRUE(answer.asked[0].style & wxNO_DEFAULT);
        EXPECT_TRUE(answer.asked[0].style & wxICON_QUESTION);
        EXPECT_EQ(progress.LastStatus(), "Format cancelled.");
        EXPECT_TRUE(command.calls.empty());
    }
    CQuestions yes(wxID_YES);
    // The request is recorded even though the stub refuses it, which is why two format calls are
    // expected after the successful attempt.
    command.answer = ICommand::NotReady;
    EXPECT_FALSE(page->Format());
    EXPECT_EQ(progress.LastStatus(), "Unable to issue format command.");
    command.answer = 0;
    EXPECT_TRUE(page->Format());
    ASSERT_EQ(Calls(), (Strings{"format", "format"}));
    EXPECT_EQ(command.calls[1].mode, kPartition);

    // Clean asks nothing.
    command.answer = ICommand::NotReady;
    EXPECT_FALSE(page->Clean());
    EXPECT_EQ(progress.LastStatus(), "Unable to issue erase command.");
    command.answer = 0;
    EXPECT_TRUE(page->Clean());
    // Two questions for the two calls of Format; the two calls of Clean have added none.
    EXPECT_EQ(yes.count, 2);
}

TEST_F(Page, RefreshFromEitherListAsksForThePartitionAndReportsARefusal)
{
    Feed({10}, {});
    // Both lists send the same event and differ in its id, so the page has to handle each id.
    for (int id : {CPartitionCtrl::kFirstListId, CPartitionCtrl::kSecondListId}) {
        command.calls.clear();
        command.answer = ICommand::NotAllowed;
        wxCommandEvent refresh(EVT_FILELIST_REFRESH, id);
        // ProcessEvent runs the handlers before it returns, so the call and the status text can be
        // checked without running the event loop.
        page->GetEventHandler()->ProcessEvent(refresh);
        ASSERT_EQ(Calls(), Strings{"refresh"});
        EXPECT_EQ(command.calls[0].mode, kPartition);
        EXPECT_EQ(progress.LastStatus(), "Refresh failed: " + ErrorText(ICommand::NotAllowed).ToStdString());
    }
}

TEST_F(Page, SelectingInOneListClearsTheOther)
{
    viewInfo.dualView = true;
    page->SetPartitionViewInfo(viewInfo);
    page->ShowSecondList(true);
    const std::vector<SFileId> ids = {{kPartition, 0, 1}, {kPartition, 0, 2}};
    Feed({10}, ids);
    page->OnStatus(kPartition, StatusReady, wxString());
    Events();

    // Selects in the list first and then sends the event by hand, as the page reacts to the event
    // and reads the selection from the list at that point.
    List(0)->SelectFiles({ids[0]});
    wxCommandEvent first(EVT_FILELIST_ITEM_SELECTED, CPartitionCtrl::kFirstListId);
    page->GetEventHandler()->ProcessEvent(first);
    List(1)->SelectFiles({ids[1]});
    wxCommandEvent second(EVT_FILELIST_ITEM_SELECTED, CPartitionCtrl::kSecondListId);
    page->GetEventHandler()->ProcessEvent(second);

    EXPECT_EQ(page->GetActiveList(), 1);
    EXPECT_TRUE(List(0)->GetSelectedFileIds().empty());
    std::vector<SFileId> selection;
    page->GetSelection(selection);
    EXPECT_EQ(selection, std::vector<SFileId>{ids[1]});
    // Selecting and clearing may post more than one event, so just the last one is checked.
    const Strings got = Events();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "selection");

    page->InvertSelection();
    // With two files in the list and ids[1] selected, inverting leaves ids[0].
    EXPECT_EQ(List(1)->GetSelectedFileIds(), std::vector<SFileId>{ids[0]});
    // Gives both lists a selection behind the page's back, without events, so that SelectAll has
    // something to clear in the inactive list.
    List(0)->SelectFiles({ids[0]});
    List(1)->SelectFiles({ids[0]});
    page->SelectAll(true);
    const int active = page->GetActiveList();
    EXPECT_EQ(List(active)->GetSelectedFileIds().size(), 2u);
    EXPECT_TRUE(List(1 - active)->GetSelectedFileIds().empty());
    page->SelectAll(false);
    EXPECT_TRUE(List(1)->GetList()->GetSelectedRows().empty());
}

// Counts the moves of a shown list's vertical scrollbar while it lives.
class CScrollMoves
{
public:
    // The list must be a GTK scrolled window with a handle and must outlive this object, because
    // its adjustment is used here without a reference of its own. The adjustment is declared
    // before the watch, so it is set when the signal is connected.
    explicit CScrollMoves(wxWindow* list)
        : m_bar(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list->GetHandle()))),
          m_watch(g_signal_connect(m_bar, "value-changed", G_CALLBACK(&CScrollMoves::OnMoved), this))
    {}
    // The signal holds a pointer to this object, so it has to be disconnected before the object
    // goes. For the same reason copying is deleted: a copy would disconnect the same handler
    // again.
    ~CScrollMoves() { g_signal_handler_disconnect(m_bar, m_watch); }
    CScrollMoves(const CScrollMoves&) = delete;
    CScrollMoves& operator=(const CScrollMoves&) = delete;

    int count = 0;

private:
    static void OnMoved(GtkAdjustment*, gpointer self) { ++static_cast<CScrollMoves*>(self)->count; }

    GtkAdjustment* m_bar;
    gulong m_watch;
};

TEST_F(Page, ListsAreFilledWhileHiddenWithoutToolkitWarnings)
{
    // Pages in a notebook as the main window holds them; the page behind
    // the current one, and the hidden second list of each, are filled with
    // more files than fit, so a list would scroll to keep its place.
    auto* notebook = new wxNotebook(frame, wxID_ANY);
    std::vector<CPartitionCtrl*> pages;
    for (int n = 0; n < 2; ++n) {
        auto* p = new CPartitionCtrl(true, notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
        // Both pages stand for the same partition and share one command stub, so a single record
        // and file map serve them all through the test.
        p->SetCommand(&command, kPartition);
        viewInfo.dualView = true;
        p->SetPartitionViewInfo(viewInfo);
        p->ShowSecondList(false);
        p->SetOrganizeMode(false);
        notebook->AddPage(p, n == 0 ? "front" : "behind", n == 0);
        pages.push_back(p);
    }
    page->Hide();
    frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    frame->GetSizer()->Add(notebook, 1, wxEXPAND);
    frame->Layout();
    // The toolkit has laid out and drawn what is in sight once the front
    // list is painted.
    wxWindow* inSight = pages[0]->GetList(0)->GetList()->GetRowWindow();
    ASSERT_TRUE(OrvanneTest::GuiWaitPainted(*inSight));

    std::vector<SFileId> ids;
    for (int location = 0; location < 80; ++location)
        ids.push_back({kPartition, 0, location});
    // 80 files in a bank of 100 locations.
    info = LibrarianTest::MakeInfo(kPartition, "Piano", {100});
    Kolm::Protocol::FileTransfer::FileMapDeleteAll(files);
    for (const SFileId& id : ids)
        Kolm::Protocol::FileTransfer::FileMapInsert(files, LibrarianTest::MakeFile(id, "File"));
    // The stub's record is brought in line with the reports below, so a page asking for the
    // partition finds the same files.
    command.Records()[kPartition].SetInfo(info);
    command.Records()[kPartition].ReplaceFiles(files);
    // Capturing starts after the layout and the first paint, so messages from building the windows
    // do not count.
    TestSupport::CErrorOutput errors;
    // The first round fills empty lists, the second refreshes filled ones, which is when a list
    // has a place to keep.
    for (int round = 0; round < 2; ++round)
        for (CPartitionCtrl* p : pages) {
            p->OnPartitionUpdated(kPartition, 0, info, files, wxString(), false);
            p->OnStatus(kPartition, StatusReady, wxString());
            ASSERT_TRUE(OrvanneTest::GuiWaitPainted(*inSight));
        }
    // The second lists are filled when the view is split: the one of the
    // page behind while that page stays hidden.
    for (CPartitionCtrl* p : pages)
        p->ShowSecondList(true);
    ASSERT_TRUE(OrvanneTest::GuiWaitPainted(*inSight));
    const std::string text = errors.Text();
    for (CPartitionCtrl* p : pages) {
        EXPECT_EQ(p->GetList(0)->GetFiles().size(), 80u);
        EXPECT_EQ(p->GetList(1)->GetFiles().size(), 80u);
    }
    // GLib marks its critical messages with this word; other output is tolerated and shown if the
    // check fails.
    EXPECT_EQ(text.find("CRITICAL"), std::string::npos) << text;

    // The list in sight keeps its place over a refresh, at its top and
    // further down, without its scrollbar moving on the way: a move shows
    // GTK's overlay scrollbar, whose fading repaints every row in sight at
    // each frame for a second.
    CFileListCtrl* front = pages[0]->GetList(0)->GetList();
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(front->GetHandle()));
    CScrollMoves moves(front);
    // Row 0 stands for the top and row 70 of 80 for further down. The wait compares whether the
    // top row is above 0 with whether it should be, since scrolling may take effect only after
    // events have run.
    for (const long wanted : {0L, 70L}) {
        front->EnsureVisible(wanted);
        ASSERT_TRUE(OrvanneTest::GuiPumpIdleUntil([&] { return (front->GetTopItem() > 0) == (wanted > 0); },
                                                  OrvanneTest::kWaitMs));
        const long top = front->GetTopItem();
        // Reset after the test's own scrolling, so that just moves caused by the update are
        // counted.
        moves.count = 0;
        pages[0]->OnPartitionUpdated(kPartition, 0, info, files, wxString(), false);
        ASSERT_TRUE(OrvanneTest::GuiWaitPainted(*inSight));
        EXPECT_EQ(front->GetTopItem(), top) << "scrolled to " << wanted;
        EXPECT_EQ(moves.count, 0) << "scrolled to " << wanted;
    }
}

// What a list shows: its rows' texts, its files' names and its bank
// choice's entries (blanks between name and count as one).
std::vector<std::string> Shown(const CLibrarianCtrl* list)
{
    std::vector<std::string> out;
    const CFileListCtrl* rows = list->GetList();
    for (long row = 0; row < rows->GetRowCount(); ++row) {
        std::string line = "row";
        for (int column = 0; column < rows->GetColumnCount(); ++column)
            line += " | " + rows->OnGetItemText(row, column).ToStdString();
        out.push_back(line);
    }
    for (const auto& entry : list->GetFiles())
        out.push_back("file " + entry.second->GetName().ToStdString());
    for (unsigned i = 0; i < list->GetBankChoice()->GetCount(); ++i) {
        wxString label = list->GetBankChoice()->GetString(i);
        // One pass turns three blanks into two, so the replacement is repeated until it finds
        // nothing more.
        while (label.Replace("  ", " ") > 0) {}
        out.push_back("bank " + label.ToStdString());
    }
    out.push_back("selected bank " + std::to_string(list->GetSelectedBank()));
    return out;
}

TEST_F(Page, AHiddenSecondListShowsWhenSplitWhatAListKeptCurrentShows)
{
    // The same reports to the harness's page, whose second list stays
    // hidden, and to a page split all along.
    auto* kept = new CPartitionCtrl(true, frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    viewInfo.dualView = true;
    // The same command and view settings for both pages leave the hidden second list as the one
    // difference between them.
    for (CPartitionCtrl* p : {page, kept}) {
        p->SetCommand(&command, kPartition);
        p->SetPartitionViewInfo(viewInfo);
    }
    kept->ShowSecondList(true);
    const auto both = [&](const std::function<void(CPartitionCtrl*)>& report) {
        for (CPartitionCtrl* p : {page, kept})
            report(p);
    };
    const auto update = [&](const std::vector<SFileId>& ids) {
        // Feed reports to the harness's page alone, so the other page is given the same update by
        // hand before both hear Ready.
        Feed({10, 10}, ids);
        kept->OnPartitionUpdated(kPartition, 0, info, files, wxString(), false);
        both([&](CPartitionCtrl* p) { p->OnStatus(kPartition, StatusReady, wxString()); });
    };
    const auto rename = [&](const SFileId& id, const wxString& name) {
        // A copy is renamed, so the file in the map keeps its old name and the lists can learn of
        // the new one just through OnFileChanged. The id must be in the map, as the result of the
        // search is dereferenced.
        Kolm::Protocol::FileTransfer::CFile changed(*Kolm::Protocol::FileTransfer::FileMapFind(files, id));
        changed.SetName(name);
        both([&](CPartitionCtrl* p) { p->OnFileChanged(kPartition, changed); });
    };

    // Two files in bank 0 and one in bank 1; the next update turns this round to one and two.
    update({{kPartition, 0, 1}, {kPartition, 0, 2}, {kPartition, 1, 3}});
    rename({kPartition, 0, 2}, "Renamed");
    // New counts in each bank: the bank choice's entries are made again.
    update({{kPartition, 0, 1}, {kPartition, 1, 4}, {kPartition, 1, 5}});
    rename({kPartition, 1, 4}, "Changed");
    EXPECT_TRUE(List(1)->GetFiles().empty()) << "a hidden second list is filled only when shown";

    page->ShowSecondList(true);
    const std::vector<std::string> shown = Shown(List(1));
    EXPECT_EQ(shown, Shown(kept->GetList(1)));
    // Two lists that both missed the rename would still compare equal, so the new name is looked
    // for as well.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "file Changed"), shown.end());

    // Hidden again: a failed update and a disconnect reach it as they reach
    // a list kept current.
    page->ShowSecondList(false);
    update({{kPartition, 0, 7}});
    // The non-zero second argument marks the update as failed, although the record and files
    // passed with it are intact.
    both([&](CPartitionCtrl* p) { p->OnPartitionUpdated(kPartition, 2, info, files, wxString(), false); });
    page->ShowSecondList(true);
    EXPECT_EQ(Shown(List(1)), Shown(kept->GetList(1)));
    page->ShowSecondList(false);
    // Gives the lists files again, so the disconnect that follows has something to remove.
    update({{kPartition, 1, 8}});
    both([&](CPartitionCtrl* p) { p->OnStatus(kPartition, StatusDisconnected, wxString()); });
    page->ShowSecondList(true);
    EXPECT_EQ(Shown(List(1)), Shown(kept->GetList(1)));
}

TEST_F(Page, DualViewSharesTheWidthBetweenTheLists)
{
    Feed({10}, {{kPartition, 0, 3}});
    // The width is measured after the first paint, when the layout is done; it is the reference
    // for everything below.
    ASSERT_TRUE(OrvanneTest::GuiWaitPainted(*List(0)->GetList()->GetRowWindow()));
    const int whole = List(0)->GetSize().x;
    ASSERT_GT(whole, 200);
    // The second round splits a page that was split and joined before, which may start from other
    // sizes than a fresh one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        page->ShowSecondList(true);
        ASSERT_TRUE(List(1)->IsShown());
        // Each list gets about half; neither is squeezed out by the other.
        const auto halves = [&] {
            // A third instead of a half leaves room for borders and a divider: of 900 pixels each
            // list must have more than 300. The last condition makes sure the second list starts
            // to the right of where the first ends.
            return List(0)->GetSize().x > whole / 3 && List(1)->GetSize().x > whole / 3 &&
                List(1)->GetPosition().x >= List(0)->GetPosition().x + List(0)->GetSize().x;
        };
        EXPECT_TRUE(OrvanneTest::GuiPumpIdleUntil(halves, OrvanneTest::kWaitMs))
            << List(0)->GetSize().x << " and " << List(1)->GetSize().x << " of " << whole;
        page->ShowSecondList(false);
        EXPECT_FALSE(List(1)->IsShown());
        // Joined again, the first list must get back its exact former width, not just more than
        // half.
        EXPECT_TRUE(OrvanneTest::GuiPumpIdleUntil([&] { return List(0)->GetSize().x == whole; }, OrvanneTest::kWaitMs))
            << List(0)->GetSize().x << " of " << whole;
    }
}

TEST_F(Page, TheSecondListHearsOfThePartitionOnlyInDualView)
{
    // The list is made visible while the view settings do not allow a dual view, which separates
    // being shown from being kept informed.
    page->ShowSecondList(true);
    Feed({10}, {{kPartition, 0, 3}});
    EXPECT_EQ(List(0)->GetFiles().size(), 1u);
    EXPECT_TRUE(List(1)->GetFiles().empty());
    EXPECT_TRUE(List(1)->IsShown());

    viewInfo.dualView = true;
    page->SetPartitionViewInfo(viewInfo);
    Report();
    ASSERT_EQ(List(1)->GetFiles().size(), 1u);

    // Changes a copy, so the new name is not in the map and reaches a list only by the call to
    // OnFileChanged.
    auto changed = *files.begin()->second;
    changed.SetName("Renamed");
    // With the dual view switched off again the second list keeps the file it had, still under its
    // old name "File 0-3".
    viewInfo.dualView = false;
    page->SetPartitionViewInfo(viewInfo);
    page->OnFileChanged(kPartition, changed);
    EXPECT_EQ(List(0)->GetFiles().begin()->second->GetName(), "Renamed");
    EXPECT_EQ(List(1)->GetFiles().begin()->second->GetName(), "File 0-3");
}

// A notice given again leaves the line as it is; any other is drawn whole,
// whatever came before it.
TEST_F(Page, NoticeLineShowsEachNoticeOfASequence)
{
    // A null button1 gives a notice with the button hidden and an empty label.
    const auto make = [](int kind, const char* text, const char* button1) {
        SPartitionNotice notice;
        notice.kind = kind;
        notice.text = text;
        notice.showButton1 = button1 != nullptr;
        notice.button1Label = button1 ? button1 : "";
        return notice;
    };
    const SPartitionNotice offer = make(1, "Old programs can be converted.", "Convert");
    // Neighbours differ in one respect at a time: nothing, text, label, button, kind. Then come a
    // return to the first notice, the empty notice twice, and the first notice once more.
    const SPartitionNotice sequence[] = {
        offer,
        offer,
        make(1, "Other programs can be converted.", "Convert"),
        make(1, "Other programs can be converted.", "Convert all"),
        make(1, "Other programs can be converted.", nullptr),
        make(2, "Other programs can be converted.", nullptr),
        offer,
        make(0, "", nullptr),
        make(0, "", nullptr),
        offer,
    };
    int step = 0;
    for (const SPartitionNotice& notice : sequence) {
        page->SetNotice(notice);
        ++step;
        EXPECT_EQ(page->GetNoticeIcon(1)->IsShown(), notice.kind == 1) << "step " << step;
        EXPECT_EQ(page->GetNoticeIcon(2)->IsShown(), notice.kind == 2) << "step " << step;
        EXPECT_EQ(page->GetNoticeText()->IsShown(), notice.kind != 0) << "step " << step;
        // For kind 0 the first icon is checked although hidden: its tooltip must have been
        // emptied, so that no old text is left on it.
        EXPECT_EQ(page->GetNoticeIcon(notice.kind == 2 ? 2 : 1)->GetToolTipText(), notice.text) << "step " << step;
        EXPECT_EQ(page->GetNoticeText()->GetLabel(), notice.text) << "step " << step;
        // The button needs both a visible line and its own flag; the flag alone is not enough.
        EXPECT_EQ(page->GetNoticeButton(1)->IsShown(), notice.kind != 0 && notice.showButton1) << "step " << step;
        EXPECT_EQ(page->GetNoticeButton(1)->GetLabel(), notice.button1Label) << "step " << step;
    }
}

TEST_F(Page, NoticeLineButtonsAndDisconnect)
{
    SPartitionNotice notice;
    notice.kind = 1;
    notice.text = "Old programs can be converted.";
    notice.showButton1 = notice.showButton2 = true;
    notice.button1Label = "Convert";
    notice.button2Label = "Tell me more";
    page->SetNotice(notice);
    EXPECT_TRUE(page->GetNoticeIcon(1)->IsShown());
    EXPECT_FALSE(page->GetNoticeIcon(2)->IsShown());
    EXPECT_EQ(page->GetNoticeIcon(1)->GetToolTipText(), notice.text);
    EXPECT_TRUE(page->GetNoticeText()->IsShown());
    EXPECT_EQ(page->GetNoticeText()->GetLabel(), notice.text);
    EXPECT_EQ(page->GetNoticeButton(1)->GetLabel(), "Convert");
    EXPECT_EQ(page->GetNoticeButton(2)->GetLabel(), "Tell me more");
    // The second button stands to the left of the first.
    EXPECT_LT(page->GetNoticeButton(2)->GetPosition().x, page->GetNoticeButton(1)->GetPosition().x);

    Events();
    for (int id : {CPartitionCtrl::kNoticeButton1Id, CPartitionCtrl::kNoticeButton2Id}) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        // The click is handled at the button and, being a command event, passes up to the page,
        // which turns it into an event of its own.
        page->GetNoticeButton(id == CPartitionCtrl::kNoticeButton1Id ? 1 : 2)->GetEventHandler()->ProcessEvent(click);
    }
    EXPECT_EQ(Events(), (Strings{"button 1", "button 2"}));

    // A kind of 0 hides the whole line whatever else the notice holds.
    notice.kind = 0;
    // Text, labels and both button flags are still set in the notice, so it is the kind alone that
    // hides them.
    page->SetNotice(notice);
    EXPECT_FALSE(page->GetNoticeButton(1)->IsShown());
    EXPECT_FALSE(page->GetNoticeText()->IsShown());

    notice.kind = 2;
    page->SetNotice(notice);
    EXPECT_TRUE(page->GetNoticeIcon(2)->IsShown());
    // With a record given and a notice showing, the disconnect has both to clear.
    Feed({10}, {{kPartition, 0, 0}});
    page->OnStatus(kPartition, StatusDisconnected, wxString());
    EXPECT_FALSE(page->GetNoticeIcon(2)->IsShown());
    EXPECT_FALSE(page->GetNoticeText()->IsShown());
    EXPECT_FALSE(page->GetNoticeButton(1)->IsShown());
    EXPECT_EQ(page->GetUsage()->GetToolTipText(), "No synth connected");
    EXPECT_EQ(page->GetUsage()->GetUsedPercent(), 0.0);
    EXPECT_EQ(page->GetUsageText()->GetLabel(), "-- MB used, -- MB free");
    EXPECT_FALSE(List(0)->IsEnabled());
}

TEST_F(Page, AFailedUpdateEmptiesTheUsageAndItsTooltip)
{
    info = LibrarianTest::MakeInfo(kPartition, "Piano", {10});
    // Deleted units are what makes cleaning worthwhile, so CanClean is true after this report.
    info.state[Kolm::Protocol::FileTransfer::StateDeletedUnits] = 4;
    info.state[Kolm::Protocol::FileTransfer::StateFreeUnits] = 4;
    Report();
    EXPECT_TRUE(page->CanClean());
    // The same record with its 4 deleted units is passed again, so CanClean turns false because of
    // the failed result and not because of the figures.
    page->OnPartitionUpdated(kPartition, 2, info, files, wxString(), false);
    EXPECT_FALSE(page->CanClean());
    // Empty, unlike the "No synth connected" of a disconnected page: the instrument is still
    // there.
    EXPECT_EQ(page->GetUsage()->GetToolTipText(), "");
    EXPECT_EQ(page->GetUsage()->GetFreePercent(), 0.0);
}

// A burst of selection changes (files replaced one by one) reaches the
// window as one change that reads the selection as it ended; a change after
// that one was handled is told again.
TEST_F(Page, SelectionChangesWaitingInTheQueueAreToldOnce)
{
    const std::vector<SFileId> ids = {{kPartition, 0, 1}, {kPartition, 0, 4}, {kPartition, 0, 7}};
    Feed({10}, ids);
    page->OnStatus(kPartition, StatusReady, wxString());
    Events();
    std::vector<size_t> seen;
    frame->Bind(EVT_PARTITION_SELECTION_CHANGED, [&](wxCommandEvent& event) {
        std::vector<SFileId> selection;
        page->GetSelection(selection);
        seen.push_back(selection.size());
        // Skipping lets the harness record the event too, so Events can count it.
        event.Skip();
    });
    const auto select = [&](std::vector<SFileId> chosen) {
        List(0)->SelectFiles(chosen);
        wxCommandEvent selected(EVT_FILELIST_ITEM_SELECTED, CPartitionCtrl::kFirstListId);
        page->GetEventHandler()->ProcessEvent(selected);
    };
    // Selects one, then two, then three files without running the event loop between, so all three
    // changes fall into one waiting event. Its handler sees 3, the size at the end.
    for (size_t n = 1; n <= ids.size(); ++n)
        select(std::vector<SFileId>(ids.begin(), ids.begin() + long(n)));
    EXPECT_EQ(Events(), Strings{"selection"});
    EXPECT_EQ(seen, std::vector<size_t>{3});

    // The earlier event has been handled by now, so this change has to queue a new one.
    select({ids[1]});
    EXPECT_EQ(Events(), Strings{"selection"});
    EXPECT_EQ(seen, (std::vector<size_t>{3, 1}));
}

TEST_F(Page, ListEventsBecomePageEvents)
{
    Events();
    const auto send = [&](wxEventType type, int value, const wxString& text) {
        wxCommandEvent event(type, 0);
        // These events carry id 0 whichever list they come from, so the event object is what tells
        // the page which list sent them.
        event.SetEventObject(List(0));
        event.SetInt(value);
        event.SetString(text);
        List(0)->GetEventHandler()->ProcessEvent(event);
    };
    send(EVT_LIBRARIAN_SUBSTITUTE, 0, wxString());
    send(EVT_LIBRARIAN_SUBSTITUTE_FILE, 0, "/tmp/Grand.piano");
    send(EVT_LIBRARIAN_RELINK, 0, wxString());
    send(EVT_LIBRARIAN_RELINK_TO, 3, wxString());
    // An activation is passed on as a change of selection, hence the last entry expected below.
    send(EVT_LIBRARIAN_ACTIVATED, 0, wxString());
    EXPECT_EQ(Events(),
              (Strings{"substitute", "substitute file /tmp/Grand.piano", "relink", "relink to 3", "selection"}));

    // A list of the second slot made active by its own activation.
    wxCommandEvent activated(EVT_LIBRARIAN_ACTIVATED, 0);
    activated.SetEventObject(List(1));
    List(1)->GetEventHandler()->ProcessEvent(activated);
    EXPECT_EQ(page->GetActiveList(), 1);
}

TEST_F(Page, CommandsTheListsMayNotSendAndPassedOnes)
{
    CLocalFileCollection none;
    // These three are answered by the page itself with an error, as the empty call list afterwards
    // proves.
    EXPECT_EQ(page->DownloadAsync(SLocation(kPartition, 0, 0), none, 0), ICommand::NotAllowed);
    EXPECT_EQ(page->ConvertAsync({}), ICommand::GenericError);
    EXPECT_EQ(page->SetDependencyAsync(SFileId(kPartition, 0, 0), {}), ICommand::GenericError);
    EXPECT_TRUE(command.calls.empty());
    // Mode and folder are given on purpose: the mode must come through and the folder must not.
    page->UploadAsync({{kPartition, 0, 0}}, 2, "/somewhere");
    page->DownloadAutoAsync(SLocation(kPartition, 0, 4), none, 3);
    ASSERT_EQ(Calls(), (Strings{"upload", "download"}));
    EXPECT_EQ(command.calls[0].folder, ""); // the protocol manager asks for the folder
    EXPECT_EQ(command.calls[0].mode, 2);
    EXPECT_EQ(command.calls[1].mode, 3);
}

TEST_F(Page, SelectionSizeSumsWideAndSaysUnknownWhenItDoesNotFit)
{
    const std::vector<SFileId> ids = {{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 0, 2}};
    Feed({10}, ids);
    page->OnStatus(kPartition, StatusReady, wxString());
    page->SelectFiles({ids[0], ids[1]});
    // Sizes are rounded up for each file before adding: 1000 bytes take 2 units, 1024 bytes, so
    // two files make 2048. Adding first would give 2000 bytes and the same 4 units, but other
    // sizes would differ.
    EXPECT_EQ(page->GetSelectionSize(), 2048u); // 1000 bytes in 512-byte units each

    for (auto& entry : files)
        entry.second->SetSize(2000000000);
    Report();
    page->SelectFiles(ids);
    EXPECT_EQ(page->GetSelectionSize(), 0xFFFFFFFFu);
}

TEST_F(Page, APageWithoutCommandOrProgressRefusesQuietly)
{
    // Takes a page through its requests and statuses and returns four answers: whether Format and
    // Clean were sent, and whether the first list was enabled after Ready and after the
    // disconnect.
    const auto drive = [](CPartitionCtrl* p) {
        const bool formatted = p->Format();
        const bool cleaned = p->Clean();
        p->OnCommand(kPartition, CommandDelete, "Deleting");
        p->OnResult(Result(CommandDelete, ResultFailed, "Delete failed"));
        p->OnStatus(kPartition, StatusReady, wxString());
        // Read here because the disconnect further down disables the list again.
        const bool usable = p->GetList(0)->IsEnabled();
        wxCommandEvent refresh(EVT_FILELIST_REFRESH, CPartitionCtrl::kFirstListId);
        p->GetEventHandler()->ProcessEvent(refresh);
        p->OnStatus(kPartition, StatusDisconnected, wxString());
        return std::vector<bool>{formatted, cleaned, usable, p->GetList(0)->IsEnabled()};
    };
    const auto makePage = [this] {
        return new CPartitionCtrl(true, frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    };
    CQuestions yes(wxID_YES);

    // Neither: every request is refused; the page still follows the statuses.
    CPartitionCtrl* bare = makePage();
    EXPECT_EQ(drive(bare), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(bare->MoveAsync({}, {}), ICommand::NotReady);
    EXPECT_EQ(bare->ErrorText(ICommand::NotAllowed), ErrorText(ICommand::NotAllowed));
    // Format asks its question even without a command interface to send to, and Clean asks none,
    // which makes one question for this page.
    EXPECT_EQ(yes.count, 1);

    // A progress only: the refusals are reported there.
    CPartitionCtrl* reporting = makePage();
    reporting->SetProgress(&progress);
    EXPECT_EQ(drive(reporting), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(progress.Statuses(),
              (Strings{"Unable to issue format command.", "Unable to issue erase command.", "Deleting", "Delete failed",
                       "Refresh failed: " + ErrorText(ICommand::NotReady).ToStdString()}));

    // A command only: the requests go out.
    CPartitionCtrl* silent = makePage();
    silent->SetCommand(&command, kPartition);
    EXPECT_EQ(drive(silent), (std::vector<bool>{true, true, true, false}));
    // Statuses, commands and results told to the page send nothing; just format, clean and refresh
    // reach the stub.
    EXPECT_EQ(Calls(), (Strings{"format", "erase", "refresh"}));

    // These pages are extra children of the frame, so they are removed while the command stub and
    // the progress receiver they point to still exist.
    for (CPartitionCtrl* p : {bare, reporting, silent})
        p->Destroy();
}

} // namespace
} // namespace PageTest
