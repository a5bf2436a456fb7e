/*
 * Drives the librarian panel with listings, changes and command results, and reads back its bank
 * choice, list rows, selection, status texts and events. A listing goes in through Feed, or by
 * editing the fixture's info and files and then calling Report, while later news comes through
 * OnFileChanged, OnResult and OnStatus. Part of the panel's work happens after the call that
 * causes it: a typed search waits for a delay, a large listing builds its rows in a later turn of
 * the loop, and some events are posted. A test therefore either calls OnSearchTimer to search at
 * once, or pumps the loop before it looks. Status texts also depend on the records of other
 * partitions held in command, so those are filled before a text is read.
 */
#include <algorithm>
#include <iterator>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "framework/filemodel/callback.h"
#include "framework/filemodel/formatdummy.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/filelistevents.h"
#include "framework/filemanager/view/item.h"
#include "framework/filemanager/view/librarianevents.h"
#include "framework/widget/dpiscale.h"
#include "guienv.h"
#include "librarianharness.h"
#include "shared/protocol/filetransfer/depspec.h"

namespace LibrarianTest {
namespace {

using Kolm::Protocol::FileTransfer::FileMapInsert;
using Kolm::Protocol::FileTransfer::SDepSpec;

// Sets only the three fields the panel's result handling is tested on; the others keep what
// SCommandResult's default construction gives them.
Kolm::FileManager::SCommandResult Result(int type, int resultClass, const SFileId& file)
{
    Kolm::FileManager::SCommandResult result;
    result.type = type;
    result.resultClass = resultClass;
    result.file = file;
    return result;
}

// Adds up IsEmpty() as 0 or 1 over the rows. Free places have rows only in organize mode, and only
// while no search is active, so a count of 0 can also mean that free places are not shown.
int FreeRows(const Kolm::FileManager::View::CFileListCtrl& list)
{
    int free = 0;
    for (int i = 0; i < list.GetRowCount(); ++i)
        free += list.GetRow(i)->IsEmpty();
    return free;
}

TEST_F(Librarian, BankChoiceLabelsCountsRightAlignedAndAllLast)
{
    // Three files go to the first bank and one to the second, so the labels must read 3, 1 and,
    // for the entry that covers both, 4. The different counts show that each label has its own
    // bank's number.
    Feed({4, 4}, {{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 0, 3}, {kPartition, 1, 1}});
    wxChoice* choice = panel->GetBankChoice();
    ASSERT_EQ(choice->GetCount(), 3u);
    const wxString first = choice->GetString(0);
    EXPECT_TRUE(first.StartsWith("A ")) << first;
    EXPECT_TRUE(first.EndsWith(" 3 sounds")) << first;
    // " 3 sounds" is 9 characters long. For a label of length L, Mid(1, L - 9) covers the
    // characters 1 to L - 9, which ends on the blank before the digit. What remains after trimming
    // must be empty, so nothing but padding stands between the one-letter name and the count.
    EXPECT_TRUE(first.Mid(1, first.length() - 9).Trim().empty()) << "only blanks between name and count: " << first;
    EXPECT_TRUE(choice->GetString(1).EndsWith(" 1 sounds"));
    EXPECT_TRUE(choice->GetString(2).StartsWith("All ")) << choice->GetString(2);
    EXPECT_TRUE(choice->GetString(2).EndsWith(" 4 sounds"));

    // The blanks push every count to one right edge, which leaves the theme's
    // drop-down button (at least 24 pixels) free.
    const int width = choice->GetClientSize().x > 0 ? choice->GetClientSize().x : Kolm::ScaleToDPI(200);
    // Padding can only grow by whole blanks, so labels cannot be aligned more finely than the
    // width of one. That width is the tolerance for both checks below.
    const int blank = choice->GetTextExtent(" ").x;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        EXPECT_NEAR(choice->GetTextExtent(choice->GetString(i)).x, choice->GetTextExtent(first).x, blank)
            << choice->GetString(i);
    EXPECT_LE(choice->GetTextExtent(first).x, width - Kolm::ScaleToDPI(24) + blank);

    // Nothing chosen yet: every bank.
    EXPECT_EQ(choice->GetSelection(), 2);
    EXPECT_TRUE(panel->IsAllBanks());
    // -2 is the answer for every bank together. SelectBank also takes -1 for it, as below, but
    // GetSelectedBank still answers -2, so code that compares the answer must not test for -1.
    EXPECT_EQ(panel->GetSelectedBank(), -2);
    EXPECT_FALSE(panel->HasSingleBank());
    EXPECT_TRUE(panel->GetBankLabel()->IsShown());

    panel->SelectBank(1);
    EXPECT_EQ(panel->GetSelectedBank(), 1);
    // Only the file at 1/1 lies in the second bank. Going back to every bank must bring back the
    // other three, giving 4 rows.
    EXPECT_EQ(panel->GetList()->GetRowCount(), 1);
    panel->SelectBank(-1);
    EXPECT_EQ(panel->GetSelectedBank(), -2);
    EXPECT_EQ(panel->GetList()->GetRowCount(), 4);
}

TEST_F(Librarian, SingleBankHidesTheChoiceAndAnswersBankZero)
{
    // With one bank there is nothing to choose, so the panel must answer bank 0 itself, not the -2
    // that stands for every bank. Code that uses the selected bank as an index relies on this.
    Feed({8}, {{kPartition, 0, 2}});
    EXPECT_TRUE(panel->HasSingleBank());
    EXPECT_FALSE(panel->GetBankLabel()->IsShown());
    EXPECT_FALSE(panel->GetBankChoice()->IsShown());
    EXPECT_FALSE(panel->IsAllBanks());
    EXPECT_EQ(panel->GetSelectedBank(), 0);
}

TEST_F(Librarian, FreeRowsAreCutAt1024PerBankAndOmittedWhileSearching)
{
    // Organize mode gives free places rows of their own; without it the list would hold the one
    // file and FreeRows would be 0.
    panel->SetOrganizeMode(true);
    Feed({2000, 3}, {{kPartition, 0, 5}}, {"Grand"});
    // The first bank has 2000 slots but shows 1024 rows, one of them the file at location 5, which
    // leaves 1023 free. The second bank is below the limit and shows its 3 free places, so the sum
    // is 1026. The limit holds for each bank, not for the list as a whole.
    EXPECT_EQ(FreeRows(*panel->GetList()), 1024 - 1 + 3);
    panel->SelectBank(0);
    EXPECT_EQ(FreeRows(*panel->GetList()), 1023);

    // ChangeValue sends no text event, unlike SetValue, so it does not start the search delay.
    // Calling OnSearchTimer next runs the search at once, and the test needs no waiting. Many
    // tests below use this pair.
    panel->GetSearchField()->ChangeValue("gra");
    panel->OnSearchTimer();
    EXPECT_EQ(panel->GetList()->GetRowCount(), 1);
    EXPECT_EQ(FreeRows(*panel->GetList()), 0);
}

// Places given in any order, free ones and repeats among them, select
// exactly their rows: no row of another place, whatever its numbers add up to.
TEST_F(Librarian, SelectingPlacesSelectsExactlyTheirRows)
{
    // Free places must have rows here, because the second half of the test selects one.
    panel->SetOrganizeMode(true);
    Feed({6, 6},
         {{kPartition, 0, 0},
          {kPartition, 0, 2},
          {kPartition, 1, 0},
          {kPartition, 1, 1},
          {kPartition, 1, 3},
          {kPartition, 1, 5}});
    // The places come in shuffled order and the answer in list order: 0, 1, 3, 5. The files of the
    // first bank, at 0/0 and 0/2, share location numbers or sums with the ones asked for and must
    // stay unselected.
    panel->SelectFiles({{kPartition, 1, 5}, {kPartition, 1, 0}, {kPartition, 1, 3}, {kPartition, 1, 1}});
    EXPECT_EQ(panel->GetSelectedFileIds(),
              (std::vector<SFileId>{{kPartition, 1, 0}, {kPartition, 1, 1}, {kPartition, 1, 3}, {kPartition, 1, 5}}));

    panel->GetList()->DeselectAll();
    // 1/2 is free and given twice, 0/2 holds a file, and 0/9 lies past the bank's 6 slots. The
    // repeat must not undo or double the selection, and 0/9 must not land on some other row, so
    // two places remain.
    panel->GetList()->SelectFileIds({{kPartition, 1, 2}, {kPartition, 0, 2}, {kPartition, 1, 2}, {kPartition, 0, 9}});
    EXPECT_EQ(panel->GetList()->GetSelectedLocations(), (std::vector<SFileId>{{kPartition, 0, 2}, {kPartition, 1, 2}}))
        << "a free place's row, a file's row, no row for a place outside the bank";
}

TEST_F(Librarian, FilesAndIdsOutsideTheBankSlotsAreSkipped)
{
    // The listing is put together by hand because it contradicts its own bank table: there is one
    // bank, yet two records claim banks 40 and -3. Taken as indexes, those numbers would reach
    // outside the per-bank counts.
    info = MakeInfo(kPartition, "Piano", {4});
    for (const SFileId& id : {SFileId(kPartition, 0, 1), SFileId(kPartition, 40, 0), SFileId(kPartition, -3, 0)})
        FileMapInsert(files, MakeFile(id, "x"));
    Report();
    EXPECT_TRUE(panel->GetBankChoice()->GetString(0).EndsWith(" 1 sounds"));
    // The same ids are asked for as a selection. The two without a bank are passed over and do not
    // stop the valid one behind them from being selected.
    panel->SelectFiles({{kPartition, 40, 0}, {kPartition, -3, 0}, {kPartition, 0, 1}});
    EXPECT_EQ(panel->GetSelectedFileIds(), (std::vector<SFileId>{{kPartition, 0, 1}}));
}

TEST_F(Librarian, DisconnectEmptiesThePanelAndTheNextUpdateRebuildsTheChoice)
{
    Feed({4, 4}, {{kPartition, 0, 0}, {kPartition, 1, 1}});
    ASSERT_EQ(panel->GetList()->GetRowCount(), 2);
    // A disconnection reported for all partitions must clear the records, the rows, the choice and
    // the cached counts together. A count of -1 means not known, which differs from 0, a bank
    // known to be empty.
    panel->OnStatus(Kolm::FileManager::kAllPartitions, Kolm::FileManager::StatusDisconnected, wxString());
    EXPECT_EQ(panel->GetList()->GetRowCount(), 0);
    EXPECT_TRUE(panel->GetFiles().empty());
    EXPECT_EQ(panel->GetBankCountCache(0), -1);
    EXPECT_EQ(panel->GetBankCountCache(1), -1);

    EXPECT_EQ(panel->GetBankChoice()->GetCount(), 0u) << "the choice is emptied too";
    // Report sends the fixture's unchanged listing again. The counts equal those from before the
    // disconnection, so a panel that rebuilt the choice only when counts differ, without
    // forgetting the old ones, would leave it empty.
    Report();
    EXPECT_TRUE(panel->GetBankChoice()->GetString(0).StartsWith("A ")) << "same counts, rebuilt after a disconnect";
    EXPECT_EQ(panel->GetBankCountCache(0), 1);
    EXPECT_EQ(panel->GetList()->GetRowCount(), 2);
}

// A refresh assigns the new listing over the records the list holds: what
// it then holds and draws is what a list that held nothing shows of the
// same listing, whatever the records were before.
TEST_F(Librarian, ARefreshShowsWhatAFreshListShows)
{
    // Writes down both what the panel holds and what the list draws: first the record map by key
    // and name, then each row's place, name and column texts. Rows are compared through
    // OnGetItemText, so a text kept from an earlier record would show up as a difference even if
    // the record itself is right.
    const auto drawn = [this] {
        std::vector<std::string> lines;
        for (const auto& entry : panel->GetFiles())
            lines.push_back(
                wxString::Format("key %d/%d: %s", entry.first.bank, entry.first.location, entry.second->GetName())
                    .ToStdString());
        Kolm::FileManager::View::CFileListCtrl* list = panel->GetList();
        for (long row = 0; row < list->GetItemCount(); ++row) {
            const Kolm::FileManager::View::CItem& item = *list->GetRow(row);
            wxString line = wxString::Format("row %d/%d %s", item.GetBank(), item.GetLocation(), item.GetName());
            for (int column = 0; column < list->GetColumnCount(); ++column)
                line += " | " + list->OnGetItemText(row, column);
            lines.push_back(line.ToStdString());
        }
        return lines;
    };
    // Before: a bank of five, its names short and long. After: one moved,
    // one gone, one new, names of other lengths, a second bank filled.
    const std::vector<SFileId> before = {
        {kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 0, 2}, {kPartition, 0, 4}};
    const std::vector<wxString> beforeNames = {"Aa", "A rather long name of a sound", "Cc", "Ee"};
    const std::vector<SFileId> after = {
        {kPartition, 0, 0}, {kPartition, 0, 3}, {kPartition, 0, 4}, {kPartition, 1, 0}, {kPartition, 1, 2}};
    const std::vector<wxString> afterNames = {"Aa renamed at length", "B", "Ee", "Ff", "Gg"};
    Feed({5, 5}, before, beforeNames);
    // The second Feed comes without a disconnection, so the panel updates what it already holds.
    // The result is written down before the panel is emptied, since the strings must not depend on
    // records that go away next.
    Feed({5, 5}, after, afterNames);
    const std::vector<std::string> refreshed = drawn();
    // Emptying the panel first makes the third Feed build from nothing. The assertion after it
    // makes sure of that; otherwise both descriptions could come from the same kind of refresh and
    // prove little.
    panel->OnStatus(Kolm::FileManager::kAllPartitions, Kolm::FileManager::StatusDisconnected, wxString());
    ASSERT_TRUE(panel->GetFiles().empty());
    Feed({5, 5}, after, afterNames);
    // Equal descriptions alone could both be wrong in the same way, so the lines below also check
    // the records against the input itself.
    EXPECT_EQ(refreshed, drawn());
    ASSERT_EQ(panel->GetFiles().size(), after.size());
    // The map is walked in step with the vector. This works because the ids in after are written
    // in the map's own order, by bank and then by location.
    auto entry = panel->GetFiles().begin();
    for (size_t i = 0; i < after.size(); ++i, ++entry)
        EXPECT_TRUE(entry->first == after[i] && entry->second->GetName() == afterNames[i]) << afterNames[i];
}

TEST_F(Librarian, FailedUpdateEmptiesTheListAndFileChangesReachTheRow)
{
    Feed({4}, {{kPartition, 0, 0}, {kPartition, 0, 1}});
    // The change is made on a copy, so the fixture's own record keeps its old name and the new one
    // can reach the panel only through OnFileChanged.
    CFile changed(*files.begin()->second);
    changed.SetName("Renamed");
    panel->OnFileChanged(kPartition, changed);
    EXPECT_EQ(panel->GetFiles().begin()->second->GetName(), "Renamed");
    // Looks through the rows, not only the record map: a record that changes while its row keeps
    // the old name would pass the check above and fail here.
    bool shown = false;
    for (int i = 0; i < panel->GetList()->GetRowCount(); ++i)
        shown |= panel->GetList()->GetRow(i)->GetName() == "Renamed";
    EXPECT_TRUE(shown);

    // No record lies at 0/3, so the change has nothing to replace. It must not add one: the map
    // stays at 2, and new files come only with a listing.
    CFile unknown(SFileId(kPartition, 0, 3));
    unknown.SetName("Stranger");
    panel->OnFileChanged(kPartition, unknown);
    EXPECT_EQ(panel->GetFiles().size(), 2u);

    // The last argument reports the update as failed. The files handed over still hold two
    // records, yet the list must end up empty, so a failed update's contents are not shown.
    panel->OnPartitionUpdated(kPartition, 2, info, files, wxString(), false);
    EXPECT_EQ(panel->GetList()->GetRowCount(), 0);
}

// A large first listing builds its rows in a later turn of the loop: they
// show the records as they stand then, what comes meanwhile meets the whole
// list, and a disconnection meanwhile is not undone by rows built after it.
TEST_F(Librarian, ALargeFirstListingIsMetWhole)
{
    // Taking the count from the panel's own constant keeps the listing just large enough for its
    // rows to be deferred, even if that limit is changed.
    const int count = int(Kolm::FileManager::View::CLibrarianCtrl::kDeferredRowsAt);
    std::vector<SFileId> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back({kPartition, 0, i});
    const auto rowNamed = [this](const wxString& name) {
        for (int i = 0; i < panel->GetList()->GetRowCount(); ++i)
            if (panel->GetList()->GetRow(i)->GetName() == name)
                return true;
        return false;
    };
    const wxString all = wxString::Format(" %d sounds", count);

    // A change before the rows are built reaches them.
    Feed({count, 4}, ids);
    CFile changed(*files.rbegin()->second);
    changed.SetName("Renamed");
    panel->OnFileChanged(kPartition, changed);
    // Gives the loop a turn in which the waiting rows are built. Asserted, because a loop that was
    // not pumped would make the checks below fail for the wrong reason.
    ASSERT_TRUE(OrvanneTest::GuiPumpPast(1));
    EXPECT_EQ(panel->GetList()->GetRowCount(), count);
    EXPECT_TRUE(rowNamed("Renamed"));
    ASSERT_EQ(panel->GetBankChoice()->GetCount(), 3u);
    EXPECT_TRUE(panel->GetBankChoice()->GetString(2).EndsWith(all)) << panel->GetBankChoice()->GetString(2);

    // A selection before the rows are built is made.
    panel->OnStatus(Kolm::FileManager::kAllPartitions, Kolm::FileManager::StatusDisconnected, wxString());
    Feed({count, 4}, ids);
    // No turn of the loop lies between Feed and this call, and yet the checks below find the
    // selection and count rows. A call that needs the rows must therefore build the waiting ones
    // at once, not work on an empty list.
    panel->SelectFiles({{kPartition, 0, 5}});
    EXPECT_EQ(panel->GetSelectedFileIds(), (std::vector<SFileId>{{kPartition, 0, 5}}));
    EXPECT_EQ(panel->GetList()->GetRowCount(), count);

    // The instrument goes before the rows are built: nothing comes back.
    panel->OnStatus(Kolm::FileManager::kAllPartitions, Kolm::FileManager::StatusDisconnected, wxString());
    Feed({count, 4}, ids);
    // The disconnection arrives while rows are still waiting to be built. The turn of the loop
    // below would run that waiting work, which must find that its listing is gone and leave both
    // the list and the choice empty.
    panel->OnStatus(Kolm::FileManager::kAllPartitions, Kolm::FileManager::StatusDisconnected, wxString());
    ASSERT_TRUE(OrvanneTest::GuiPumpPast(1));
    EXPECT_EQ(panel->GetList()->GetRowCount(), 0);
    EXPECT_EQ(panel->GetBankChoice()->GetCount(), 0u);
}

// A large refresh (a file moved, another renamed) and the end of the move
// that follows it in the same turn: the rows and the moved file's selection
// come together in a later turn, as a rebuild of the new listing gives them.
TEST_F(Librarian, ALargeRefreshIsMetWithTheOperationsEnd)
{
    using namespace Kolm::FileManager;
    const int count = int(View::CLibrarianCtrl::kDeferredRowsAt);
    std::vector<SFileId> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back({kPartition, 0, i});
    const auto names = [this] {
        std::vector<std::pair<int, wxString>> shown;
        for (int i = 0; i < panel->GetList()->GetRowCount(); ++i)
            shown.emplace_back(panel->GetList()->GetRow(i)->GetLocation(), panel->GetList()->GetRow(i)->GetName());
        return shown;
    };
    // The one bank has 4 slots more than there are files, so that location count + 1, where the
    // first file goes below, lies inside it.
    Feed({count + 4}, ids);
    // Lets the first listing's rows be built, so that what follows is a refresh of a filled list
    // and not another first listing.
    ASSERT_TRUE(OrvanneTest::GuiPumpPast(1));
    const auto before = names();
    ASSERT_EQ(int(before.size()), count);

    // The first file moved past the last, the second renamed.
    std::unique_ptr<CFile> moved(files.begin()->second.release());
    files.erase(files.begin());
    moved->SetLocation(count + 1);
    FileMapInsert(files, moved.release());
    // With location 0 taken out, the first entry is now the file at location 1. This is the record
    // that expected[0] is checked against at the end.
    files.begin()->second->SetName("Renamed");
    Report();
    // The move's result and the ready status come before the rows are built. The place count + 1
    // has no row yet, so the selection cannot be made now and must wait with the rows; dropping it
    // at the ready status would lose it.
    panel->OnResult(Result(CommandMove, ResultDone, {kPartition, 0, count + 1}));
    panel->OnStatus(kAllPartitions, StatusReady, wxString());
    EXPECT_EQ(names(), before) << "the rows wait for their turn";
    EXPECT_TRUE(panel->GetSelectedFileIds().empty());

    ASSERT_TRUE(OrvanneTest::GuiPumpPast(1));
    // The map's order gives the expected rows: locations 1 to count - 1, then count + 1. Location
    // 0 is gone, and count stays free and has no row outside organize mode.
    std::vector<std::pair<int, wxString>> expected;
    for (const auto& entry : files)
        expected.emplace_back(entry.first.location, entry.second->GetName());
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(expected[0].second, "Renamed");
    EXPECT_FALSE(panel->HasPendingSelection());
    EXPECT_EQ(panel->GetSelectedFileIds(), (std::vector<SFileId>{{kPartition, 0, count + 1}}));
}

TEST_F(Librarian, SearchRefreshesOnceAfterTheLastChangeAndReportsMatches)
{
    Feed({8}, {{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 0, 2}}, {"Grand Piano", "Warm Pad", "Organ"});
    wxTextCtrl* search = panel->GetSearchField();
    // SetValue sends a text event, as typing does, so each of the two changes starts the delay.
    // The second must restart it, not add another, or two searches would run and two events would
    // arrive.
    search->SetValue("pia");
    search->SetValue("piano");
    EXPECT_TRUE(selectionEvents.empty()) << "no refresh before the delay";
    EXPECT_TRUE(OrvanneTest::GuiPumpIdleUntil([&] { return !selectionEvents.empty(); }, OrvanneTest::kWaitMs));
    // A second refresh would come from the delay started again, before a
    // timer as long started now.
    ASSERT_TRUE(OrvanneTest::GuiPumpPast(Kolm::FileManager::View::CLibrarianCtrl::kSearchDelayMs));
    EXPECT_EQ(selectionEvents.size(), 1u);
    // The event carries the panel's own id, so a receiver that listens to several panels can tell
    // which one changed.
    EXPECT_EQ(selectionEvents[0], panel->GetId());
    EXPECT_EQ(panel->GetList()->GetRowCount(), 1);
    EXPECT_EQ(progress.LastStatus(), "Found 1 matches");
    EXPECT_TRUE(panel->GetClearButton()->IsEnabled());

    // The case of the text must not matter: "PIANO" finds "Grand Piano" just as "piano" did.
    search->ChangeValue("PIANO");
    panel->OnSearchTimer();
    EXPECT_EQ(panel->GetList()->GetRowCount(), 1);

    search->ChangeValue("zzz");
    panel->OnSearchTimer();
    EXPECT_EQ(progress.LastStatus(), "Found no matches");
    EXPECT_EQ(panel->GetList()->GetRowCount(), 0);

    // The status text is emptied at once, while the three rows may come back later, so the test
    // pumps the loop for them before it looks at the button.
    panel->ClearSearch();
    EXPECT_EQ(progress.LastStatus(), "");
    EXPECT_TRUE(
        OrvanneTest::GuiPumpIdleUntil([&] { return panel->GetList()->GetRowCount() == 3; }, OrvanneTest::kWaitMs));
    EXPECT_FALSE(panel->GetClearButton()->IsEnabled());
}

TEST_F(Librarian, EscapeInTheSearchFieldClears)
{
    Feed({8}, {{kPartition, 0, 0}}, {"Grand"});
    panel->GetSearchField()->ChangeValue("x");
    panel->OnSearchTimer();
    // "x" occurs neither in the file's name nor in its status. The message this leaves shows below
    // that Escape clears the status text along with the field.
    ASSERT_EQ(progress.LastStatus(), "Found no matches");
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(panel->GetSearchField());
    // The key event goes straight to the field's handler, so the test does not depend on the
    // window having the keyboard focus.
    panel->GetSearchField()->GetEventHandler()->ProcessEvent(key);
    EXPECT_TRUE(panel->GetSearchField()->IsEmpty());
    EXPECT_EQ(progress.LastStatus(), "");
}

TEST_F(Librarian, SearchComparesUnicodeTexts)
{
    // Texts without an 8-bit form must not match every file.
    Feed({8}, {{kPartition, 0, 0}, {kPartition, 0, 1}}, {wxString::FromUTF8("Flügel"), "Organ"});
    struct
    {
        const char* text;
        int rows;
    } cases[] = {{"FLÜGEL", 1}, {"flü", 1}, {"日本", 0}, {"Ω", 0}, {"org", 1}};
    for (const auto& c : cases) {
        // The texts are UTF-8 bytes and must be decoded explicitly; read in the current locale
        // they could turn into other characters. "FLÜGEL" then has to find "Flügel", which needs
        // lower case for letters beyond ASCII too.
        panel->GetSearchField()->ChangeValue(wxString::FromUTF8(c.text));
        panel->OnSearchTimer();
        EXPECT_EQ(panel->GetList()->GetRowCount(), c.rows) << c.text;
    }
}

TEST_F(Librarian, SearchAlsoMatchesTheStatusColumn)
{
    // The Status column says who uses a file only when the view has users. "unused" does not occur
    // in the name "Grand", so a match can come from the status text alone.
    viewInfo.hasUsers = true;
    panel->SetPartitionViewInfo(viewInfo);
    Feed({8}, {{kPartition, 0, 0}}, {"Grand"});
    panel->GetSearchField()->ChangeValue("unused");
    panel->OnSearchTimer();
    EXPECT_EQ(panel->GetList()->GetRowCount(), 1) << "nothing uses the file: its status reads Unused";
}

TEST_F(Librarian, SearchFindsExactlyTheRecordsWhoseStatusTextHoldsTheWord)
{
    // Programs whose Status column says something for each of its reasons,
    // beside complete ones that say nothing. The live records decide: "Bravo"
    // calls its sample found, but the instrument no longer holds it.
    using Pryd::Protocol::FileTransfer::DepMissing;
    using Pryd::Protocol::FileTransfer::DepResolved;
    // Partition 3 is the library the links below point to. It holds a single sample, "Strings" at
    // 0/0, so links to that name or place are satisfied and links to "Gone" or to location 5 are
    // not.
    auto& samples = command.Records()[3];
    samples.SetInfo(MakeInfo(3, "Samp Lib", {8}));
    samples.AddFile(*std::unique_ptr<CFile>(MakeFile({3, 0, 0}, "Strings")));
    // A link that names its target. A missing one is shown as "(Unknown)" and not by the name set
    // here, which is why "(unknown)" finds Delta; one marked resolved but no longer held shows its
    // name, which is why "gone" finds Bravo.
    const auto byName = [](const char* name, int partition, int status) {
        SDepSpec link;
        link.status = status;
        link.partition = partition;
        link.nameHash = 0x1234567;
        link.SetName(name);
        return link;
    };
    // A link that gives a place in the library's first bank and no name. Location 0 holds
    // "Strings", so Juliet is complete; location 5 is free, so Hotel's text says that the place is
    // empty.
    const auto byLocation = [](int location, int status) {
        SDepSpec link;
        link.status = status;
        link.partition = 3;
        link.depType = Pryd::Protocol::FileTransfer::DepByLocation;
        link.bank = 0;
        link.location = location;
        return link;
    };
    struct
    {
        const char* name;
        std::vector<SDepSpec> links;
        int transferState;
        int fileStatus;
        int dependencyState;
    } programs[] = {
        {"Alpha", {byName("Strings", 3, DepResolved)}, 0, 0, 0},
        {"Bravo", {byName("Gone", 3, DepResolved)}, 0, 0, 0},
        {"Charlie", {byName("Delta", kPartition, DepResolved)}, 0, 0, 0},
        {"Delta", {byName("Nowhere", 3, DepMissing)}, 0, 0, 0},
        {"Echo", {byName("Strings", 3, DepResolved)}, Kolm::Protocol::FileTransfer::TransferQueued, 0, 0},
        {"Foxtrot", {}, 0, Kolm::Protocol::FileTransfer::FileBroken, 0},
        {"Golf", {}, 0, 0, Kolm::Protocol::FileTransfer::DependenciesFailed},
        {"Hotel", {byLocation(5, DepResolved)}, 0, 0, 0},
        {"India\xc3\xa9", {byName("Strings", 3, DepResolved)}, 0, 0, 0},
        {"Juliet", {byLocation(0, DepResolved)}, 0, 0, 0},
        // Its target is whole, though the target's own target is not.
        {"Kilo", {byName("Charlie", kPartition, DepResolved)}, 0, 0, 0},
    };
    info = MakeInfo(kPartition, "Program", {16});
    info.dependencyFlag = true;
    FileMapDeleteAll(files);
    int location = 0;
    for (const auto& program : programs) {
        // The map takes over the file that MakeFile returns, so the pointer is not deleted here.
        // The location counts up from 0, which puts the 11 programs inside the bank's 16 slots.
        CFile* file = MakeFile({kPartition, 0, location++}, wxString::FromUTF8(program.name));
        file->SetDependencies(program.links);
        file->SetTransferState(program.transferState);
        file->SetFileStatus(program.fileStatus);
        file->SetDependencyState(program.dependencyState);
        FileMapInsert(files, file);
    }
    // Links are shown only where the view has dependencies, and a link to an incomplete program
    // only where nested ones are checked too. Without the second flag, Charlie would have nothing
    // to say about Delta.
    viewInfo.hasDependencies = true;
    viewInfo.checkNestedDeps = true;
    panel->SetPartitionViewInfo(viewInfo);
    Report();

    // A word finds the records whose name or shown status text holds it:
    // the expected names are read off the texts the Status column shows.
    const struct
    {
        const char* word;
        std::vector<std::string> names;
    } cases[] = {
        {"not", {"Bravo", "Delta", "Hotel"}},
        {"not found", {"Bravo", "Delta", "Hotel"}},
        {"gone", {"Bravo"}},
        {"(unknown)", {"Delta"}},
        {"is empty", {"Hotel"}},
        {"delta", {"Charlie", "Delta"}},
        {"missing a piano", {"Charlie"}},
        {"queued", {"Echo"}},
        {"broken", {"Foxtrot"}},
        {"retrieving dependencies", {"Golf"}},
        {"substitute", {"India\xc3\xa9"}},
        {"strings", {}},
        {"juliet", {"Juliet"}},
    };
    Kolm::FileManager::View::CFileListCtrl* list = panel->GetList();
    // A word given at once, its texts made as the search needs them, or
    // typed, its texts made while the user pauses before the search runs.
    const auto search = [&](const char* word, bool typed) {
        if (!typed) {
            panel->GetSearchField()->ChangeValue(word);
            panel->OnSearchTimer();
            return;
        }
        TypeSearch(word);
    };
    for (const bool typed : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.word) + (typed ? ", typed" : ""));
            search(c.word, typed);
            std::vector<std::string> shown;
            for (int i = 0; i < list->GetRowCount(); ++i) {
                Kolm::FileManager::View::CItem& row = *list->GetRow(i);
                shown.push_back(row.GetName().utf8_string());
                // Each row shown must be justified by its name or by its drawn status text. Rows
                // matched by name are let through here, since their status may well lack the word,
                // as Juliet's does.
                if (!row.GetName().Lower().Contains(c.word)) {
                    EXPECT_TRUE(list->GetStatusText(row).Lower().Contains(c.word)) << shown.back();
                }
            }
            // The list shows the rows in its own order. Sorting makes the comparison one of which
            // records were found, not of where they stand.
            std::sort(shown.begin(), shown.end());
            EXPECT_EQ(shown, c.names);
            EXPECT_EQ(progress.LastStatus(),
                      c.names.empty() ? std::string("Found no matches")
                                      : "Found " + std::to_string(c.names.size()) + " matches");
        }

    // With the search cleared, every record that the words above left out
    // shows an empty Status column: none was passed over.
    panel->ClearSearch();
    panel->OnSearchTimer();
    ASSERT_EQ(list->GetRowCount(), int(std::size(programs)));
    for (int i = 0; i < list->GetRowCount(); ++i) {
        Kolm::FileManager::View::CItem& row = *list->GetRow(i);
        const wxString name = row.GetName();
        // These three have satisfied links and no unusual state. The other eight must each show
        // some text, so a record the words above wrongly missed would be noticed here.
        const bool quiet = name == "Alpha" || name == "Juliet" || name == "Kilo";
        EXPECT_EQ(list->GetStatusText(row).empty(), quiet) << name << ": " << list->GetStatusText(row);
    }

    // A disabled panel tells no missing links, so a search finds none, and
    // finds them again once the panel is enabled.
    for (const bool typed : {false, true})
        for (const bool enabled : {false, true}) {
            SCOPED_TRACE(std::string(enabled ? "enabled" : "disabled") + (typed ? ", typed" : ""));
            panel->Enable(enabled);
            search("not found", typed);
            EXPECT_EQ(list->GetRowCount(), enabled ? 3 : 0);
            EXPECT_EQ(progress.LastStatus(), enabled ? "Found 3 matches" : "Found no matches");
            panel->ClearSearch();
            panel->OnSearchTimer();
        }
}

TEST_F(Librarian, SearchFindsCategoriesInTheChosenBank)
{
    // The Category column's text counts as the name does, and one bank's
    // search shows that bank's records only, whether the records themselves
    // are compared or what was made of them while the user paused.
    class CCategories : public Kolm::FileManager::View::CFormatDummy
    {
    public:
        wxString FormatCategory(int category) const override { return category == 1 ? "Strings" : "Brass"; }
    } categories;
    viewInfo.showCategory = true;
    viewInfo.formatter = &categories;
    panel->SetPartitionViewInfo(viewInfo);
    Feed({4, 4}, {{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 1, 0}, {kPartition, 1, 1}},
         {"Cello", "Horn", "Viola", "String Pad"});
    // The index is bank * 2 + location, so Cello (0/0) and Viola (1/0) get category 1, "Strings",
    // while Horn (0/1) and String Pad (1/1) get 2, "Brass".
    const int categoryOf[] = {1, 2, 1, 2};
    for (auto& entry : files)
        entry.second->SetCategory(categoryOf[entry.second->GetBank() * 2 + entry.second->GetLocation()]);
    // The categories were set on the fixture's records after Feed had already reported them, so
    // they are reported again to reach the panel.
    Report();
    const struct
    {
        const char* text;
        int bank; // -1: every bank
        std::vector<std::string> names;
    } cases[] = {
        {"string", -1, {"Cello", "String Pad", "Viola"}},
        {"string", 1, {"String Pad", "Viola"}},
        {"brass", 0, {"Horn"}},
        {"ss", -1, {"Horn", "String Pad"}},
        {"ss", 0, {"Horn"}},
    };
    for (const bool typed : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " in bank " + std::to_string(c.bank) + (typed ? ", typed" : ""));
            panel->SelectBank(c.bank);
            if (typed) {
                TypeSearch(c.text);
            } else {
                panel->GetSearchField()->ChangeValue(c.text);
                panel->OnSearchTimer();
            }
            std::vector<std::string> shown;
            for (int i = 0; i < panel->GetList()->GetRowCount(); ++i)
                shown.push_back(panel->GetList()->GetRow(i)->GetName().utf8_string());
            std::sort(shown.begin(), shown.end());
            EXPECT_EQ(shown, c.names);
        }
}

TEST_F(Librarian, SearchFollowsChangesBetweenKeys)
{
    // A search keeps what it compares from one key to the next; a change the
    // file manager reports in between is searched as it now reads.
    viewInfo.hasUsers = true;
    panel->SetPartitionViewInfo(viewInfo);
    Feed({8}, {{kPartition, 0, 0}, {kPartition, 0, 1}}, {"Grand", "Upright"});
    // Returns the number of rows after a search run at once. The texts below differ from step to
    // step, so each call is a real change of the search text.
    const auto search = [&](const char* text) {
        panel->GetSearchField()->ChangeValue(text);
        panel->OnSearchTimer();
        return panel->GetList()->GetRowCount();
    };
    ASSERT_EQ(search("unused"), 2);

    // A program in partition 2 starts using "Grand": its status no longer
    // reads Unused once the file manager reports the change.
    auto& programs = command.Records()[2];
    SPartInfo programInfo = MakeInfo(2, "Program", {8});
    programInfo.dependencyFlag = true;
    programs.SetInfo(programInfo);
    std::unique_ptr<CFile> user(MakeFile({2, 0, 0}, "Concert"));
    SDepSpec dep;
    dep.status = Pryd::Protocol::FileTransfer::DepResolved;
    dep.partition = kPartition;
    dep.SetName("Grand");
    // The link names "Grand" in the panel's own partition. Only command's records change here; the
    // panel's two records stay as they were, and just the text made from them is out of date.
    user->SetDependencies({dep});
    user->SetDependencyState(Kolm::Protocol::FileTransfer::DependenciesRead);
    programs.AddFile(*user);
    // This status is what tells the panel that a partition it depends on has changed. Texts kept
    // from the first search must be dropped now, or "Grand" would still be found as unused.
    panel->OnStatus(kPartition, Kolm::FileManager::StatusReady, wxString());
    EXPECT_EQ(search("unused"), 1);
    // "unuse" is shorter than the last text, so the search looks at the records again. It must
    // still find only "Upright" and not go back to texts kept from before the change.
    EXPECT_EQ(search("unuse"), 1);

    // A record renamed where it lies is found by its new name only.
    std::unique_ptr<CFile> renamed(MakeFile({kPartition, 0, 1}, "Studio"));
    panel->OnFileChanged(kPartition, *renamed);
    // "Upright" is gone from 0/1, so its old name must find nothing, even though earlier searches
    // had made and kept that record's text.
    EXPECT_EQ(search("upright"), 0);
    EXPECT_EQ(search("stud"), 1);
}

TEST_F(Librarian, TextsMadeWhileTheUserPausesStartAgainOnRecordsReplacedMeanwhile)
{
    // While the search timer runs, idle time makes the status texts a slice
    // of records at a time; records replaced between two slices are made
    // from their first.
    viewInfo.hasUsers = true;
    panel->SetPartitionViewInfo(viewInfo);
    std::vector<SFileId> ids;
    for (int location = 0; location < 3000; ++location)
        ids.push_back({kPartition, 0, location});
    Feed({3000}, ids);
    // Remembers how many events have come so far, so that the wait below ends on a new one and not
    // on one from the setup.
    const size_t searches = selectionEvents.size();
    panel->GetSearchField()->SetValue("unused");
    wxIdleEvent idle;
    // Handing the idle event over directly gives exactly one slice, which a pumped loop could not
    // promise. MoreRequested tells that work is left, so the listing really is replaced between
    // two slices.
    panel->ProcessWindowEvent(idle);
    ASSERT_TRUE(idle.MoreRequested()) << "the first slice leaves records to make";

    // Two records take the place of 3000. A position kept from the first slice would lie far past
    // the end of the new listing, and the new records' texts would never be made, so the search
    // would miss them.
    Feed({8}, {{kPartition, 0, 0}, {kPartition, 0, 1}}, {"Grand", "Upright"});
    ASSERT_TRUE(OrvanneTest::GuiPumpIdleUntil([&] { return selectionEvents.size() > searches; }, OrvanneTest::kWaitMs));
    EXPECT_EQ(panel->GetList()->GetRowCount(), 2);
    EXPECT_EQ(progress.LastStatus(), "Found 2 matches");
}

TEST_F(Librarian, SearchLooksAgainAmongAllRecordsUnlessTheTextHoldsTheLastOne)
{
    // A key that adds to the text only narrows what showed; a key that takes
    // away, or a bank chosen in between, looks among all records again.
    Feed({4, 4}, {{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 1, 0}, {kPartition, 1, 1}},
         {"Grand", "Organ", "Pad", "Tine"});
    const auto search = [&](const char* text) {
        panel->GetSearchField()->ChangeValue(text);
        panel->OnSearchTimer();
        return panel->GetList()->GetRowCount();
    };
    // The step from "an" to "n" is the telling one. "an" leaves Grand and Organ, and "n" is
    // contained in "an" but does not contain it, so narrowing would miss Tine and give 2, not 3.
    // Going on to "ne" may narrow, and leaves Tine. Likewise "r" finds nothing in the second bank
    // and must then look afresh in the first, where Grand and Organ have it.
    struct
    {
        const char* text;
        int bank; // -1: every bank
        int rows;
    } steps[] = {
        {"a", -1, 3}, {"an", -1, 2}, {"a", -1, 3}, {"an", -1, 2}, {"n", -1, 3}, {"ne", -1, 1},
        {"e", -1, 1}, {"a", 1, 1},   {"a", -1, 3}, {"r", 1, 0},   {"r", 0, 2},  {"", -1, 4},
    };
    for (const auto& step : steps) {
        panel->SelectBank(step.bank);
        EXPECT_EQ(search(step.text), step.rows) << "\"" << step.text << "\" in bank " << step.bank;
    }
}

TEST_F(Librarian, StatusColumnTexts)
{
    // Partition 2 holds programs; partition 3, the sample library, holds one
    // sample a program uses and lacks the one another program asks for by a
    // name the known-name table does not know.
    info = MakeInfo(kPartition, "Piano", {8});
    FileMapInsert(files, MakeFile({kPartition, 0, 0}, "Grand"));
    Report();

    auto& programs = command.Records()[2];
    auto& samples = command.Records()[3];
    SPartInfo programInfo = MakeInfo(2, "Program", {8});
    programInfo.dependencyFlag = true;
    programs.SetInfo(programInfo);
    samples.SetInfo(MakeInfo(3, "Samp Lib", {8}));
    samples.AddFile(*std::unique_ptr<CFile>(MakeFile({3, 0, 0}, "Strings")));

    // This program is not added to partition 2's records. GetMissingText works from the row it is
    // given, so a record made on the spot is enough.
    CFile lost(SFileId(2, 0, 0));
    lost.SetPartition(2);
    SDepSpec dep;
    dep.status = 1;
    dep.partition = 3;
    dep.nameHash = 0x1234567;
    dep.SetName("Gone");
    lost.SetDependencies({dep});
    lost.SetDependencyState(0);

    panel->GetList()->Enable(true);
    Kolm::FileManager::View::CItem lostRow(lost, nullptr, nullptr);
    // Starts at -1, a value no answer uses, so the check below shows that the call sets the count
    // itself.
    int count = -1;
    EXPECT_EQ(panel->GetMissingText(lostRow, count), "Not found: Samp Lib - (Unknown)");
    EXPECT_EQ(count, 1);

    // Dependencies that could not be read give an error text, and it still counts as 1. The count
    // alone therefore does not tell a missing link from a failed reading.
    CFile failed(SFileId(2, 0, 1));
    failed.SetDependencyState(2);
    Kolm::FileManager::View::CItem failedRow(failed, nullptr, nullptr);
    EXPECT_EQ(panel->GetMissingText(failedRow, count), "An error occured while retrieving dependencies.");
    EXPECT_EQ(count, 1);

    // A row made from a place alone stands for a free slot. It has no record to look into and must
    // give an empty text and a count of 0.
    Kolm::FileManager::View::CItem free(SFileId(kPartition, 0, 5), nullptr, nullptr);
    EXPECT_EQ(panel->GetMissingText(free, count), "");
    EXPECT_EQ(count, 0);

    Kolm::FileManager::View::CItem grand(*files.begin()->second, nullptr, nullptr);
    EXPECT_EQ(panel->GetUsedByText(grand, count), "Unused");
    EXPECT_EQ(count, 0);

    // This row has a file, but no such file is in the listing at 0/6. The answer must be an error
    // and not "Unused", which would claim that its users had been looked up.
    Kolm::FileManager::View::CItem notHeld(CFile(SFileId(kPartition, 0, 6)), nullptr, nullptr);
    EXPECT_EQ(panel->GetUsedByText(notHeld, count), "An error occured retrieving file info.");

    // A program that uses a program missing one of its own sounds says so
    // where that partition's files can use others; one using a whole
    // program or a sample says nothing.
    Kolm::FileManager::View::SPartitionViewInfo nested = viewInfo;
    nested.hasDependencies = true;
    nested.checkNestedDeps = true;
    panel->SetPartitionViewInfo(nested);
    const auto uses = [](const char* name, int partition, int status) {
        SDepSpec use;
        use.status = status;
        use.partition = partition;
        use.SetName(name);
        return use;
    };
    // Adds the program to partition 2's records, so that other programs can find it as a target,
    // and returns a separate copy from which a row can be made.
    const auto program = [&](int location, const char* name, const SDepSpec& use) {
        std::unique_ptr<CFile> file(MakeFile({2, 0, location}, name));
        file->SetPartition(2);
        file->SetDependencies({use});
        file->SetDependencyState(0);
        programs.AddFile(*file);
        return std::make_unique<CFile>(*file);
    };
    // Layer lacks its sample and Whole has it. Top and Stack, below, use them through links that
    // are resolved, so the difference in their texts comes only from the state of the program they
    // point to.
    program(2, "Layer", uses("Nowhere", 3, 1));
    program(3, "Whole", uses("Strings", 3, 0));
    const struct
    {
        const char* name;
        SDepSpec use;
        const char* text;
        int count;
    } cases[] = {
        {"Top", uses("Layer", 2, 0), "Program Layer is missing a piano/sample", 1},
        {"Stack", uses("Whole", 2, 0), "", 0},
        {"Plain", uses("Strings", 3, 0), "", 0},
    };
    // Locations 2 and 3 belong to Layer and Whole. The three cases take 4, 5 and 6, inside the 8
    // slots, and so replace neither of them.
    int location = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CFile> file = program(location++, c.name, c.use);
        Kolm::FileManager::View::CItem row(*file, nullptr, nullptr);
        EXPECT_EQ(panel->GetMissingText(row, count), c.text);
        EXPECT_EQ(count, c.count);
    }
    panel->SetPartitionViewInfo(viewInfo);

    // The same rows gave texts above. A disabled panel must answer with empty ones, both for
    // missing links and for users.
    panel->Enable(false);
    EXPECT_EQ(panel->GetMissingText(lostRow, count), "");
    EXPECT_EQ(panel->GetUsedByText(grand, count), "");
    panel->Enable(true);
}

TEST_F(Librarian, SizeOnInstrument)
{
    // The last case is past what 32 bits hold: the most they can say, not a
    // wrap to nothing.
    struct
    {
        uint32_t unit, overhead, size, expected;
    } cases[] = {{512, 100, 1000, 1536}, {512, 24, 1000, 1024}, {0, 100, 1000, 0},
                 {512, 0, 0, 0},         {512, 0, 1, 512},      {4096, 4096, 0xFFFFF000u, 0xFFFFFFFFu}};
    Feed({4}, {});
    for (const auto& c : cases) {
        info.eraseUnitSize = c.unit;
        info.perFileOverhead = c.overhead;
        // The panel calculates with the info it was last given, so each changed unit and overhead
        // must be reported before asking.
        Report();
        EXPECT_EQ(panel->GetSizeOnInstrument(c.size), c.expected) << c.unit << " " << c.overhead << " " << c.size;
    }
}

TEST_F(Librarian, MaximumNameLengthFallsBackWhereTheRecordGivesNone)
{
    Feed({4}, {});
    struct
    {
        uint32_t word;
        // Lengths from 1 to 127 are taken as they are, and anything else gives 16. The cases stand
        // on both sides of each limit: 0 and 1, 127 and 128. The largest word would become -1 if
        // it were turned into an int before the check.
        int expected;
    } cases[] = {{24, 24}, {1, 1}, {127, 127}, {0, 16}, {128, 16}, {0xFFFFFFFFu, 16}};
    for (const auto& c : cases) {
        info.fourthWord = c.word;
        Report();
        EXPECT_EQ(panel->GetMaxNameLength(), c.expected) << c.word;
        // The list has its own copy of the limit in its options, which must follow each report as
        // well, or the list and the panel would disagree on how long a name may be.
        EXPECT_EQ(panel->GetList()->GetOptions().maxNameLength, c.expected);
    }
}

TEST_F(Librarian, SuccessfulResultsSelectTheirFilesAtTheNextReadyInTheShownBank)
{
    using namespace Kolm::FileManager;
    Feed({4, 4}, {{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 1, 2}});
    // One bank is shown, so the result for 1/2 below has no row to select. It must be dropped, not
    // kept, or it would be selected at some later ready status.
    panel->SelectBank(0);

    const SCommandResult moved = Result(CommandMove, ResultDone, {kPartition, 1, 2});
    panel->OnResult(moved);
    EXPECT_FALSE(panel->HasPendingSelection()) << "another bank than the shown one";

    const SCommandResult copied = Result(CommandCopy, ResultDone, {kPartition, 0, 1});
    panel->OnResult(copied);
    // A failed command comes after the successful one. It must neither add its file nor clear what
    // is pending, so the ready status selects 0/1 alone.
    const SCommandResult failed = Result(CommandRename, ResultFailed, {kPartition, 0, 0});
    panel->OnResult(failed);
    ASSERT_TRUE(panel->HasPendingSelection());
    panel->OnStatus(kAllPartitions, StatusReady, wxString());
    EXPECT_FALSE(panel->HasPendingSelection());
    EXPECT_EQ(panel->GetSelectedFileIds(), (std::vector<SFileId>{{kPartition, 0, 1}}));

    // With every bank shown, the same result for 1/2 is no longer outside what is shown. That
    // makes the check after the new connection meaningful.
    panel->SelectBank(-2);
    panel->OnResult(moved);
    panel->OnStatus(kAllPartitions, StatusConnected, wxString());
    EXPECT_FALSE(panel->HasPendingSelection()) << "a new connection forgets pending selections";

    const SCommandResult deleted = Result(CommandDelete, ResultDone, {kPartition, 0, 0});
    // Cleared just before the result, so that an event sent during OnResult would be seen by the
    // next check. The event may come only once the loop runs, when the handler has returned.
    selectionEvents.clear();
    panel->OnResult(deleted);
    EXPECT_TRUE(selectionEvents.empty()) << "posted, not sent";
    EXPECT_TRUE(OrvanneTest::GuiPumpIdleUntil([&] { return !selectionEvents.empty(); }, OrvanneTest::kWaitMs));
}

TEST_F(Librarian, RegistersForItsPartitionAndPassesRequestsUp)
{
    // Checked before any listing is fed, so the registration must come with the panel itself, and
    // for its own partition only.
    EXPECT_EQ(command.registered, std::vector<int>{kPartition});
    std::vector<std::pair<wxEventType, int>> passed;
    for (const auto type :
         {Kolm::FileManager::View::EVT_LIBRARIAN_SUBSTITUTE, Kolm::FileManager::View::EVT_LIBRARIAN_RELINK,
          Kolm::FileManager::View::EVT_LIBRARIAN_RELINK_TO})
        frame->Bind(type, [&](wxCommandEvent& e) { passed.push_back({e.GetEventType(), e.GetInt()}); });
    Feed({4}, {{kPartition, 0, 0}});
    for (const auto& [type, value] :
         std::vector<std::pair<wxEventType, int>>{{Kolm::FileManager::View::EVT_FILELIST_SUBSTITUTE, 0},
                                                  {Kolm::FileManager::View::EVT_FILELIST_RELINK, 0},
                                                  {Kolm::FileManager::View::EVT_FILELIST_RELINK_TO, 3}}) {
        // The event carries the list's id and object, as one from the list would, and starts at
        // the list's own handler. It has to climb to the panel, which passes it up under its
        // librarian type.
        wxCommandEvent event(type, Kolm::FileManager::View::CFileListCtrl::kListId);
        event.SetInt(value);
        event.SetEventObject(panel->GetList());
        panel->GetList()->GetEventHandler()->ProcessEvent(event);
    }
    // Exactly three, so no request is lost or passed up twice. The 3 given with the last one must
    // come through unchanged, since the receiver has nothing else that tells it the target.
    ASSERT_EQ(passed.size(), 3u);
    EXPECT_EQ(passed[0].first, Kolm::FileManager::View::EVT_LIBRARIAN_SUBSTITUTE);
    EXPECT_EQ(passed[1].first, Kolm::FileManager::View::EVT_LIBRARIAN_RELINK);
    EXPECT_EQ(passed[2].first, Kolm::FileManager::View::EVT_LIBRARIAN_RELINK_TO);
    EXPECT_EQ(passed[2].second, 3);
}

} // namespace
} // namespace LibrarianTest
