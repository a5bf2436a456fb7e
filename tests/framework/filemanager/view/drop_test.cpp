// Drops onto a list of the partition page, driven through the list's drop
// target: rows of the program's lists are moved, swapped and copied; desktop
// files, folders and archives are downloaded.

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include "feddroptarget.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/idlistdataobject.h"
#include "framework/filemanager/view/item.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/zip/archive.h"
#include "guienv.h"
#include "pageharness.h"

namespace PageTest {
namespace {

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::View;
using Strings = std::vector<std::string>;
using Ids = std::vector<SFileId>;

// Packs rows into the bytes a drag from one of the program's lists carries. The partition is
// stored once for the whole set and each row adds its bank and location.
std::string RowBytes(int partition, const Ids& rows)
{
    IDListDataObject data(partition);
    for (const SFileId& id : rows)
        data.Add(id.bank, id.location);
    // The size is asked for after the rows are added, because it has to cover them.
    std::string bytes(data.GetDataSize(), '\0');
    data.GetDataHere(bytes.data());
    return bytes;
}

// Fixture for drops onto the first list of the page. A test sets up banks and files with Ready(),
// drops with DropRows() or DropFiles(), then compares the drag result, the requests recorded in
// command and the messages recorded in progress.
class Drop : public Page
{
protected:
    void SetUp() override
    {
        Page::SetUp();
        // Row drops are ignored outside organize mode, so it is on by default; tests of desktop
        // files turn it off where needed.
        page->SetOrganizeMode(true);
    }

    // Partition with these banks and files, ready, organize mode on.
    void Ready(const std::vector<int>& banks, const Ids& ids)
    {
        Feed(banks, ids);
        page->OnStatus(kPartition, StatusReady, wxString());
        // Drops the messages of the setup, so a test can compare the whole log with what its drop
        // produced.
        progress.log.clear();
    }

    // A y in the list's row window that hits the row of this location, or
    // one below the last row for a location of -1.
    int RowY(const SFileId& at)
    {
        CFileListCtrl* list = List(0)->GetList();
        long wanted = -1;
        for (long row = 0; row < list->GetRowCount() && at.location >= 0; ++row)
            if (list->GetRow(row)->GetBank() == at.bank && list->GetRow(row)->GetLocation() == at.location)
                wanted = row;
        if (at.location >= 0 && wanted < 0) {
            // ASSERT macros cannot be used in a function that returns a value, so the failure is
            // recorded and -1 handed back.
            ADD_FAILURE() << "no row for " << at.bank << ":" << at.location;
            return -1;
        }
        if (wanted >= 0)
            list->EnsureVisible(wanted);
        // The toolkit scrolls the row into sight in its own time.
        int found = -1;
        // Searches upwards from the bottom pixel. For a wanted row it returns the lowest pixel
        // that hits it; for the space below the rows it needs the bottom pixel itself to hit
        // nothing.
        const auto onScreen = [&] {
            const int height = list->GetRowWindow()->GetClientSize().y;
            for (int y = height - 1; y >= 0; --y) {
                int flags = 0;
                const long hit = list->HitTest(wxPoint(1, y), flags);
                if (wanted >= 0 ? hit == wanted : hit == wxNOT_FOUND) {
                    found = y;
                    return true;
                }
                // If the bottom pixel is on a row, the rows fill the window and there is no space
                // below them. Higher pixels need not be tried.
                if (wanted < 0 && hit != wxNOT_FOUND)
                    break;
            }
            return false;
        };
        // The position is polled while events are handled, since a hit test made right after
        // EnsureVisible could still see the old scroll position.
        if (OrvanneTest::GuiPumpIdleUntil(onScreen, OrvanneTest::kWaitMs))
            return found;
        ADD_FAILURE() << "row " << wanted << " not on screen";
        return -1;
    }

    // Passing another partition makes the rows look as if they came from a different list. The
    // return value is the effect the target reports, with wxDragNone for a refused drop.
    wxDragResult DropRows(const Ids& rows, const SFileId& at, wxDragResult def, int partition = kPartition)
    {
        OrvanneTest::CFedDropTarget target(List(0)->GetList());
        target.Feed(IDListDataObject::GetFormat(), RowBytes(partition, rows));
        return target.OnData(1, RowY(at), def);
    }

    wxDragResult DropFiles(const std::vector<wxString>& paths, const SFileId& at, wxDragResult def = wxDragCopy)
    {
        std::string uris;
        // Desktop drops arrive as a list of file URIs, with CR LF after each one.
        for (const wxString& path : paths)
            uris += "file://" + path.ToStdString() + "\r\n";
        OrvanneTest::CFedDropTarget target(List(0)->GetList());
        target.Feed(wxDataFormat(wxDF_FILENAME), uris);
        return target.OnData(1, RowY(at), def);
    }

    wxString MakeFile(const wxString& name, const std::string& content = "sound")
    {
        const wxString path = folder.GetPath() + "/" + name;
        // The name may contain folders, such as "set/deeper/two.piano"; the missing ones are
        // created first.
        wxFileName::Mkdir(wxFileName(path).GetPath(), 0700, wxPATH_MKDIR_FULL);
        wxFFile file(path, "wb");
        file.Write(content.data(), content.size());
        return path;
    }

    wxString MakeZip(const wxString& name, const std::vector<wxString>& entries)
    {
        // The entries are made in a folder of their own, so they do not turn up beside the archive
        // in the folder the tests drop from.
        Kolm::FileSystem::CTempFolder source;
        wxArrayString paths;
        for (const wxString& entry : entries) {
            const wxString path = source.GetPath() + "/" + entry;
            // The temporary wxFFile closes at the end of the statement, so the data is on disk
            // before the archive is made.
            wxFFile(path, "wb").Write(std::string("piano data"));
            paths.push_back(path);
        }
        const wxString zip = folder.GetPath() + "/" + name;
        EXPECT_EQ(Kolm::Zip::CZipArchive(zip, nullptr).CreateArchive(paths, source.GetPath()), 0);
        return zip;
    }

    Kolm::FileSystem::CTempFolder folder;
};

// A location of -1 tells RowY() to aim below the last row instead of at a file or a free place.
const SFileId Below{Page::kPartition, 0, -1};

SFileId At(int bank, int location)
{
    return {Page::kPartition, bank, location};
}

// --- rows --------------------------------------------------------------------------------------

TEST_F(Drop, RowsMoveInAnOrderThatAlwaysFindsAFreeLocation)
{
    Ready({10}, {At(0, 3), At(0, 4)});
    // The first row goes to the drop position and the next one after it: 3 to 4 and 4 to 5. The
    // file at 4 has to leave before 3 can take its place, so the request lists 4 first.
    EXPECT_EQ(DropRows({At(0, 3), At(0, 4)}, At(0, 4), wxDragMove), wxDragMove);
    ASSERT_EQ(Calls(), Strings{"move"});
    EXPECT_EQ(command.calls[0].first, (Ids{At(0, 4), At(0, 3)}));
    EXPECT_EQ(command.calls[0].second, (Ids{At(0, 5), At(0, 4)}));
    EXPECT_TRUE(progress.log.empty());
}

TEST_F(Drop, RowsRunIntoTheNextBankOnlyWhileAllBanksShow)
{
    Ready({128, 128}, {At(0, 1), At(0, 2), At(0, 3)});
    const Ids rows = {At(0, 1), At(0, 2), At(0, 3)};
    List(0)->SelectBank(0);
    // The targets would be 126, 127 and 128, but a bank of 128 ends at 127. With a single bank
    // shown the drop may not continue in the next one.
    EXPECT_EQ(DropRows(rows, At(0, 126), wxDragMove), wxDragNone);
    EXPECT_EQ(progress.LastStatus(), "Files will not fit in this bank.");
    EXPECT_TRUE(command.calls.empty());

    // A bank of -1 shows all banks, so the third file can go on to location 0 of bank 1.
    List(0)->SelectBank(-1);
    EXPECT_EQ(DropRows(rows, At(0, 126), wxDragMove), wxDragMove);
    ASSERT_EQ(Calls(), Strings{"move"});
    EXPECT_EQ(command.calls[0].second, (Ids{At(0, 126), At(0, 127), At(1, 0)}));

    // Past the last location of the last bank.
    command.calls.clear();
    progress.log.clear();
    // The third target would follow 1:127, and there is no bank 2 to take it.
    EXPECT_EQ(DropRows(rows, At(1, 126), wxDragMove), wxDragNone);
    EXPECT_EQ(progress.log, Strings{"status: Files will not fit in this bank."});
    EXPECT_TRUE(command.calls.empty());
}

TEST_F(Drop, OneFileOntoAnotherSwapsThem)
{
    Ready({10}, {At(0, 3), At(0, 7)});
    // A single row moved onto an occupied location becomes a swap, where several rows would need
    // free targets.
    EXPECT_EQ(DropRows({At(0, 3)}, At(0, 7), wxDragMove), wxDragMove);
    ASSERT_EQ(Calls(), Strings{"swap"});
    EXPECT_EQ(command.calls[0].first, Ids{At(0, 3)});
    EXPECT_EQ(command.calls[0].second, Ids{At(0, 7)});
}

TEST_F(Drop, ACopyGoesOnlyToLocationsWithoutFiles)
{
    Ready({10}, {At(0, 3), At(0, 4)});
    EXPECT_EQ(DropRows({At(0, 3), At(0, 4)}, At(0, 6), wxDragCopy), wxDragCopy);
    ASSERT_EQ(Calls(), Strings{"copy"});
    EXPECT_EQ(command.calls[0].second, (Ids{At(0, 6), At(0, 7)}));

    // Onto one of its own sources: that file stays, so the copy would land on it.
    command.calls.clear();
    // The targets are 4 and 5. A move could free 4 first, as its file leaves, but a copy keeps its
    // sources.
    EXPECT_EQ(DropRows({At(0, 3), At(0, 4)}, At(0, 4), wxDragCopy), wxDragNone);
    EXPECT_EQ(progress.log,
              (Strings{"box: Duplicate Failed: The duplicate operation could not be completed since the "
                       "destination is occupied.\n\nPlease try again with an empty destination.",
                       "status: Duplicate failed: The destination is occupied."}));
    EXPECT_TRUE(command.calls.empty());
}

TEST_F(Drop, RefusedRowDropsSendNothing)
{
    // One refused drop: the flag switched off beforehand, the rows and their target, and the exact
    // messages expected in order.
    struct Case
    {
        const char* name;
        int flagOff; // -1: none
        Ids rows;
        SFileId at;
        wxDragResult def;
        Strings log;
    };
    const std::string occupied = "box: Move Failed: The move operation could not be completed since the destination "
                                 "is occupied.\n\nPlease try again with empty any destination.";
    // With files at 3, 4 and 7, dropping 3 and 4 at 6 gives targets 6 and 7, and 7 is held by a
    // file that is not moving. Dropped at 3, both rows would land where they already are, so the
    // drop is refused without a message.
    const Case cases[] = {
        {"move off", 4, {At(0, 3)}, At(0, 8), wxDragMove, {"status: Move is not supported on this file system."}},
        {"swap off", 5, {At(0, 3)}, At(0, 7), wxDragMove, {"status: Swap is not supported on this file system."}},
        {"copy off",
         3,
         {At(0, 3)},
         At(0, 8),
         wxDragCopy,
         {"status: Duplicate is not supported on this file system.",
          "box: Duplicate Failed: Duplicate is not supported on this file system."}},
        // Refused before it is found occupied: no free place takes a copy either.
        {"copy off onto a file",
         3,
         {At(0, 3)},
         At(0, 7),
         wxDragCopy,
         {"status: Duplicate is not supported on this file system.",
          "box: Duplicate Failed: Duplicate is not supported on this file system."}},
        // A row whose file has gone meanwhile cannot be swapped.
        {"stale row",
         -1,
         {At(0, 9)},
         At(0, 7),
         wxDragMove,
         {"status: Move / swap failed.", "box: Move/Swap Failed: The move / swap operation could not be completed."}},
        {"second target taken", -1, {At(0, 3), At(0, 4)}, At(0, 6), wxDragMove, {"status: Move failed.", occupied}},
        {"onto themselves", -1, {At(0, 3), At(0, 4)}, At(0, 3), wxDragMove, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ready({10}, {At(0, 3), At(0, 4), At(0, 7)});
        if (c.flagOff >= 0) {
            SetPartInfoFlag(info, c.flagOff, false);
            // The page learns of the changed flag through a new report, so this has to come before
            // the drop.
            Report();
        }
        EXPECT_EQ(DropRows(c.rows, c.at, c.def), wxDragNone);
        EXPECT_EQ(progress.log, c.log);
        // The recorded calls are not cleared between cases, so one request sent by an earlier case
        // would show here too.
        EXPECT_TRUE(command.calls.empty());
    }
}

TEST_F(Drop, RowsOfAnotherPartitionOrOutsideOrganizeModeAreIgnored)
{
    // One file onto another: a swap in organize mode (OneFileOntoAnotherSwapsThem).
    Ready({10}, {At(0, 3), At(0, 7)});
    // The rows carry another partition number than the list they are dropped on.
    EXPECT_EQ(DropRows({At(0, 3)}, At(0, 7), wxDragMove, kPartition + 1), wxDragNone);
    page->SetOrganizeMode(false);
    EXPECT_EQ(DropRows({At(0, 3)}, At(0, 7), wxDragMove), wxDragNone);
    EXPECT_TRUE(command.calls.empty());
    // Unlike the refusals that report a reason, these drops leave no status and no box.
    EXPECT_TRUE(progress.log.empty());
}

TEST_F(Drop, RefusedRequestsReportTheReason)
{
    struct Case
    {
        Ids rows;
        SFileId at;
        wxDragResult def;
        const char* status;
        const char* caption;
    };
    const Case cases[] = {
        {{At(0, 3)}, At(0, 8), wxDragMove, "Move failed: ", "Move Failed"},
        {{At(0, 3)}, At(0, 7), wxDragMove, "Swap failed: ", "Swap Failed"},
        {{At(0, 3)}, At(0, 8), wxDragCopy, "Duplicate failed: ", "Duplicate Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Ready({10}, {At(0, 3), At(0, 7)});
        // The drop itself is valid here and the refusal comes from the command interface.
        command.answer = ICommand::NotReady;
        command.lastError = "The instrument is busy.";
        EXPECT_EQ(DropRows(c.rows, c.at, c.def), wxDragNone);
        // The two messages have different sources: the status line shows the text for the returned
        // code, the box shows the last error text.
        EXPECT_EQ(progress.log,
                  (Strings{std::string("status: ") + c.status + ErrorText(ICommand::NotReady).ToStdString(),
                           std::string("box: ") + c.caption + ": The instrument is busy."}));
        // Keeps requests of this case from being carried into the next.
        command.calls.clear();
    }
}

TEST_F(Drop, AFourLocationFileTakesItsFollowOnLocations)
{
    viewInfo.multiLocation = true;
    page->SetPartitionViewInfo(viewInfo);
    Ready({16}, {At(0, 0), At(0, 5), At(0, 6)});
    // The first file, at 0:0, now covers locations 0 to 3. The report that follows passes the new
    // extent on to the list, and the asserts check it before the drops rely on it.
    files.begin()->second->SetExtent(4);
    Report();
    ASSERT_TRUE(List(0)->GetList()->IsContinuationRow(At(0, 2)));
    // Location 3 has no file entry of its own but belongs to the file at 0, while 4 is the first
    // one past it.
    EXPECT_FALSE(List(0)->IsFreeLocation(At(0, 3)));
    EXPECT_TRUE(List(0)->IsFreeLocation(At(0, 4)));

    // A follow-on location is taken: nothing there to swap with.
    EXPECT_EQ(DropRows({At(0, 5)}, At(0, 2), wxDragMove), wxDragNone);
    // The drop is refused even though the row at 2 shows as occupied, because its file starts at
    // 0.
    EXPECT_EQ(progress.LastStatus(), "Move / swap failed.");

    // The whole file (first row and continuation rows) onto a file with
    // three free locations after it: one swap of the first rows.
    const Ids whole = {At(0, 0), At(0, 1), At(0, 2), At(0, 3)};
    progress.log.clear();
    // The file needs 6 to 9. Location 6 holds the file to swap with, and 7, 8 and 9 are free.
    EXPECT_EQ(DropRows(whole, At(0, 6), wxDragMove), wxDragMove);
    ASSERT_EQ(Calls(), Strings{"swap"});
    EXPECT_EQ(command.calls[0].first, Ids{At(0, 0)});
    EXPECT_EQ(command.calls[0].second, Ids{At(0, 6)});

    // Onto the file at 5, whose follow-on locations are not all free.
    command.calls.clear();
    // Here the file would need 5 to 8, but 6 holds another file, so the swap is not possible.
    EXPECT_EQ(DropRows(whole, At(0, 5), wxDragMove), wxDragNone);
    EXPECT_EQ(progress.LastStatus(), "Move failed.");
    EXPECT_TRUE(command.calls.empty());

    // Moved to free locations, the continuation rows are not sent.
    EXPECT_EQ(DropRows(whole, At(0, 9), wxDragMove), wxDragMove);
    ASSERT_EQ(Calls(), Strings{"move"});
    // Four rows were dropped, but the request names the file once, by its first location; the
    // target range 9 to 12 is free.
    EXPECT_EQ(command.calls[0].first, Ids{At(0, 0)});
    EXPECT_EQ(command.calls[0].second, Ids{At(0, 9)});
}

TEST_F(Drop, AMovedFourLocationFileFreesAllItsLocations)
{
    // Two four-location files at 2 and 6, moved whole to 0: the second one's
    // target 4 is free only once the first file has left 2 to 5.
    viewInfo.multiLocation = true;
    page->SetPartitionViewInfo(viewInfo);
    Ready({16}, {At(0, 2), At(0, 6)});
    for (auto& entry : files)
        entry.second->SetExtent(4);
    Report();
    // Rows 2 to 9 cover both files with their continuation rows, as if the user had selected
    // everything.
    Ids rows;
    for (int location = 2; location < 10; ++location)
        rows.push_back(At(0, location));
    // Each file moves down by two: 2 goes to 0 and 6 goes to 4. The first file's new range 0 to 3
    // overlaps its old one, 2 to 5, which must not count as occupied.
    EXPECT_EQ(DropRows(rows, At(0, 0), wxDragMove), wxDragMove);
    ASSERT_EQ(Calls(), Strings{"move"});
    EXPECT_EQ(command.calls[0].first, (Ids{At(0, 2), At(0, 6)}));
    // The file at 2 stands first in the request, because the one at 6 needs locations 4 and 5 that
    // it gives up.
    EXPECT_EQ(command.calls[0].second, (Ids{At(0, 0), At(0, 4)}));
}

// --- desktop files ---------------------------------------------------------------------------------

TEST_F(Drop, OneArchiveIsExtractedIntoAFreshFolderAndItsFilesDownloaded)
{
    Ready({10}, {});
    page->SetOrganizeMode(false);
    // The extension is in capitals on purpose: the archive has to be recognised whatever the case
    // of its letters.
    const wxString zip = MakeZip("Pianos.ZIP", {"Grand.piano", "Upright.piano"});
    EXPECT_EQ(DropFiles({zip}, Below), wxDragCopy);
    ASSERT_EQ(Calls(), Strings{"download"});
    // Two files from one dropped path show that the content of the archive was sent and not the
    // archive.
    EXPECT_EQ(command.calls[0].fileCount, 2u);
    EXPECT_EQ(command.calls[0].mode, 3);
    const wxString first = List(0)->GetExtractFolder();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(wxFileExists(first + "/Grand.piano"));
    // The empty second status clears the "Unzipping..." line once the extraction is done.
    EXPECT_EQ(progress.Statuses(), (Strings{"Unzipping...", ""}));

    // The next archive gets a new folder; the old one goes.
    EXPECT_EQ(DropFiles({zip}, Below), wxDragCopy);
    EXPECT_NE(List(0)->GetExtractFolder(), first);
    EXPECT_FALSE(wxDirExists(first));
    EXPECT_EQ(command.calls.size(), 2u);
}

TEST_F(Drop, SeveralArchivesAndFoldersAreDownloadedAsTheyAre)
{
    Ready({10}, {});
    page->SetOrganizeMode(false);
    const wxString a = MakeZip("a.zip", {"x.piano"});
    const wxString b = MakeZip("b.zip", {"y.piano"});
    EXPECT_EQ(DropFiles({a, b}, Below), wxDragCopy);
    ASSERT_EQ(Calls(), Strings{"download"});
    // The count is again 2, but here it stands for the two archives themselves, and no extraction
    // folder is made.
    EXPECT_EQ(command.calls[0].fileCount, 2u);
    EXPECT_TRUE(List(0)->GetExtractFolder().empty());

    MakeFile("set/one.piano");
    MakeFile("set/deeper/two.piano");
    EXPECT_EQ(DropFiles({folder.GetPath() + "/set"}, Below), wxDragCopy);
    ASSERT_EQ(command.calls.size(), 2u);
    // The folder is searched to its full depth, so set/one.piano and set/deeper/two.piano both
    // count.
    EXPECT_EQ(command.calls[1].fileCount, 2u);
}

TEST_F(Drop, ADamagedOrCancelledArchiveSendsNothing)
{
    Ready({10}, {});
    page->SetOrganizeMode(false);
    // The content starts like a zip file and has the right extension, so the drop is taken for an
    // archive and fails during extraction.
    const wxString damaged = MakeFile("Pianos.zip", "PK\x03\x04 this is no archive");
    EXPECT_EQ(DropFiles({damaged}, Below), wxDragNone);
    EXPECT_EQ(progress.LastStatus(), "Unzip failed: Archive extraction error");
    EXPECT_TRUE(List(0)->GetExtractFolder().empty());

    const wxString zip = MakeZip("Pianos.zip", {"Grand.piano"});
    // Makes the progress object ask for a cancel while a good archive is being extracted.
    progress.cancel = true;
    // A cancel gives wxDragCancel where damage gives wxDragNone, although the status text is the
    // same for both.
    EXPECT_EQ(DropFiles({zip}, Below), wxDragCancel);
    EXPECT_GT(progress.progressReports, 0);
    EXPECT_EQ(progress.LastStatus(), "Unzip failed: Archive extraction error");
    EXPECT_TRUE(command.calls.empty());
    // The list must be usable again after an extraction that did not finish.
    EXPECT_TRUE(List(0)->IsEnabled());
}

TEST_F(Drop, AnotherDropDuringAnExtractionIsRefused)
{
    Ready({10}, {});
    page->SetOrganizeMode(false);
    const wxString zip = MakeZip("Pianos.zip", {"Grand.piano"});
    const wxString loose = MakeFile("loose.piano");
    std::vector<wxDragResult> inner;
    // The second drop runs from inside the progress report, while the first DropFiles() call is
    // still on the stack. The check for an empty vector limits it to one attempt, as progress may
    // be reported several times.
    progress.onProgress = [&] {
        if (inner.empty())
            inner.push_back(DropFiles({loose}, Below));
    };
    EXPECT_EQ(DropFiles({zip}, Below), wxDragCopy);
    EXPECT_EQ(inner, std::vector<wxDragResult>{wxDragNone});
    ASSERT_EQ(Calls(), Strings{"download"});
    // The single file is the one from the archive; the loose file was not added to the request.
    EXPECT_EQ(command.calls[0].fileCount, 1u);
    // Kept in a variable so that both iterators of the search belong to the same vector.
    const Strings statuses = progress.Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Please wait until the files dropped before are ready."),
              statuses.end());
}

TEST_F(Drop, RowsDroppedDuringAnExtractionAreRefused)
{
    Ready({10}, {At(0, 3), At(0, 7)});
    const wxString zip = MakeZip("Pianos.zip", {"Grand.piano"});
    std::vector<wxDragResult> inner;
    progress.onProgress = [&] {
        // A swap, were the panel not busy (OneFileOntoAnotherSwapsThem).
        if (inner.empty())
            inner.push_back(DropRows({At(0, 3)}, At(0, 7), wxDragMove));
    };
    // The outer drop aims at the free location 5 in organize mode, so it goes through while the
    // row drop made during it does not.
    EXPECT_EQ(DropFiles({zip}, At(0, 5)), wxDragCopy);
    EXPECT_EQ(inner, std::vector<wxDragResult>{wxDragNone});
    // No "swap" may appear beside the download, which shows that the row drop was stopped before
    // it sent a request.
    EXPECT_EQ(Calls(), Strings{"download"});
    const Strings statuses = progress.Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Please wait until the files dropped before are ready."),
              statuses.end());
}

TEST_F(Drop, OutsideOrganizeModeTheDropPositionDoesNotChooseALocation)
{
    struct Case
    {
        const char* name;
        int shownBank; // -1 all
        bool organize;
        bool anyBank;
        SFileId at;
        // The target expected in the request; -1 means that the drop left the bank or location
        // open.
        int bank, location;
    };
    // The drop at 1:2 hits a row that holds a file, yet outside organize mode the request carries
    // bank 1 and location -1. With all banks shown, or with files of any bank, the bank is left
    // open as well. Organize mode passes on the exact free place, 1:5.
    const Case cases[] = {
        {"shown bank, on a row", 1, false, false, At(1, 2), 1, -1},
        {"shown bank, below the rows", 1, false, false, {Page::kPartition, 1, -1}, 1, -1},
        {"all banks", -1, false, false, At(1, 2), -1, -1},
        {"files of any bank", 1, false, true, At(1, 2), -1, -1},
        {"organize mode, a free row", 1, true, false, At(1, 5), 1, 5},
    };
    const wxString file = MakeFile("Grand.piano");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ready({8, 8}, {At(1, 2)});
        viewInfo.anyBank = c.anyBank;
        page->SetPartitionViewInfo(viewInfo);
        page->SetOrganizeMode(c.organize);
        // The bank is chosen after the view info and the mode are set, so the drop meets the list
        // with the shown bank of this case.
        List(0)->SelectBank(c.shownBank);
        // The download of the case before is still recorded, and the check below expects exactly
        // one.
        command.calls.clear();
        EXPECT_EQ(DropFiles({file}, c.at), wxDragCopy);
        ASSERT_EQ(Calls(), Strings{"download"});
        EXPECT_EQ(command.calls[0].target.bank, c.bank);
        EXPECT_EQ(command.calls[0].target.location, c.location);
    }
}

} // namespace
} // namespace PageTest
