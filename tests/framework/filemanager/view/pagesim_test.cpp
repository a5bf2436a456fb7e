// The partition page over the file manager on the simulated instrument:
// rows dropped on a list reach the instrument as moves and swaps, a piano
// dropped on a used piano asks whether to substitute it, and a sample in an
// older format is converted before it is downloaded.

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/dir.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "../command_stub.h"
#include "../fmharness.h"
#include "feddroptarget.h"
#include "framework/codec/fixturegen.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemanager/util/transcodehelper.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/idlistdataobject.h"
#include "framework/filemanager/view/item.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/filemanager/view/pageevents.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/widget/dlgmsg.h"
#include "framework/zip/archive.h"
#include "guienv.h"
#include "pageharness.h"
#include "support/scriptedquestion.h"
#include "framework/filemanager/util/util_fixture.h"
#include "support/product.h"

namespace {

using FmTest::CFm;
using Kolm::FileManager::View::CPartitionCtrl;
using Kolm::FileManager::View::IDListDataObject;
using Kolm::Protocol::FileTransfer::SFileId;
using LibrarianTest::CDialogScript;
using Ids = std::vector<SFileId>;

// Downloads as the protocol manager ends up sending them for files it has
// compared and found new: straight to the file manager, as are moves.
// Everything else is refused; what was asked to download is kept.
class CDirectDownload : public FileManagerTest::CCommandStub
{
public:
    // The file manager is held by reference and must outlive this command; the tests pass the
    // fixture's own, which does.
    explicit CDirectDownload(Kolm::FileManager::CFileManager& fm) : m_fm(fm) {}

    // The listener is accepted but not kept, so nothing is reported back through this command; the
    // tests hand the page its reports through Update.
    int Register(int, Kolm::FileManager::ICallback*) override { return 0; }
    // The call is recorded before it is forwarded, so a download the file manager turns down still
    // shows up in downloads. The recorded target is the one the page asked for, before
    // NormalizeLocation changes it.
    int DownloadAutoAsync(const Kolm::FileManager::SLocation& target,
                          const Kolm::FileManager::CLocalFileCollection& files, int option) override
    {
        std::vector<wxString> paths;
        for (auto it = files.Begin(); it != files.End(); ++it)
            paths.push_back((*it)->GetFullPath());
        downloads.push_back({target, option, paths});
        // The caller's option is only recorded; the file manager gets a fixed 1 in its place.
        return m_fm.DownloadAsync(m_fm.NormalizeLocation(target), files, 1);
    }
    // Moves are passed on for real, so a test that expects no move fails if the page asks for one.
    int MoveAsync(const Kolm::FileManager::FileIdList& sources, const Kolm::FileManager::FileIdList& targets) override
    {
        return m_fm.MoveAsync(sources, targets);
    }
    // The calls that can fail here are the file manager's, so the text for their failure has to
    // come from it too.
    wxString GetLastErrorText() override { return m_fm.GetLastErrorText(); }

    // One entry stands for one call, not one file: an archive with two files gives one entry with
    // two paths.
    struct SDownload
    {
        Kolm::FileManager::SLocation target;
        int option;
        std::vector<wxString> paths;
    };
    std::vector<SDownload> downloads;

private:
    Kolm::FileManager::CFileManager& m_fm;
};

// What a message box of the program showed.
struct SBox
{
    wxString caption;
    wxString text;
    std::vector<wxString> buttons;
};

// The box wraps its text: a single line break there was a blank.
wxString Unwrap(const wxString& text)
{
    // For example "a\nb\n\nc" becomes "a b\n\nc". Working in place is sound because a break is
    // replaced only when neither neighbour is a break, so a replacement cannot change how a later
    // break is judged.
    wxString out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        const bool paragraph = (i > 0 && out[i - 1] == '\n') || (i + 1 < out.size() && out[i + 1] == '\n');
        if (out[i] == '\n' && !paragraph)
            out[i] = ' ';
    }
    return out;
}

// Has to run while the dialog is still open. Only direct children are looked at: static texts are
// joined in child order without a separator, and button labels keep their order, which the tests
// compare.
SBox Read(wxDialog* dialog)
{
    SBox box;
    box.caption = dialog->GetTitle();
    for (wxWindow* child : dialog->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            box.text += Unwrap(text->GetLabel());
        else if (auto* button = dynamic_cast<wxButton*>(child))
            box.buttons.push_back(button->GetLabel());
    }
    return box;
}

// Each test drives a real page against the simulated instrument. The usual course is Show, then
// WireCount and Mark, then a drop, then WaitEnd or Settle, and only then a look at the store. The
// page keeps a pointer to progress, so the window has to be gone before the fixture's members are
// destroyed; TearDown sees to that.
class PageSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first so that toolkit asserts raised by the rest of the setup count as failures as
        // well.
        OrvanneTest::FailOnToolkitAsserts();
        ASSERT_TRUE(f.Connect());
        ASSERT_EQ(f.UseSimProduct(), 0);
        programs = f.PartitionNamed("Program");
        pianos = f.PartitionNamed("Piano");
        ASSERT_GE(programs, 0);
        ASSERT_GE(pianos, 0);
        frame = new wxFrame(nullptr, wxID_ANY, "page", wxPoint(0, 0), wxSize(1000, 700));
        // Command events travel up from the page to its parent, so the frame sees them as the main
        // window would. The event's string is the path of the dropped file.
        frame->Bind(Kolm::FileManager::View::EVT_PARTITION_SUBSTITUTE_FILE,
                    [this](wxCommandEvent& event) { substituted.push_back(event.GetString()); });
        frame->Show();
    }
    void TearDown() override
    {
        // The frame is still null when an assertion in SetUp ended it early.
        if (frame)
            frame->Destroy();
        // Destroy only schedules the deletion of a top-level window; the event loop carries it
        // out. The wait makes sure that frame and page are gone before the product they were set
        // up with is dropped.
        OrvanneTest::GuiPumpIdleUntil([] { return wxTopLevelWindows.empty(); }, OrvanneTest::kWaitMs);
        OrvanneTest::DropProduct();
    }

    // A page of partition p as the main window sets it up, in organize
    // mode, given the file manager's record. The file manager keeps the
    // harness as its listener; the page gets the reports it needs by hand.
    // A command other than the file manager may stand in for the commands.
    void Show(int p, bool hasUsers, Kolm::FileManager::ICommand* command = nullptr)
    {
        // The frame owns the page as its child window and deletes it, so the pointer is never
        // deleted here.
        page = new CPartitionCtrl(true, frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
        frame->SetSizer(new wxBoxSizer(wxVERTICAL));
        frame->GetSizer()->Add(page, 1, wxEXPAND);
        // Only this command can be replaced. The one given to SetCommandEx below is the file
        // manager in every case.
        page->SetCommand(command ? command : f.fm.get(), p);
        page->SetCommandEx(f.fm.get());
        page->SetProgress(&progress);
        Kolm::FileManager::View::SPartitionViewInfo info;
        info.hasUsers = hasUsers;
        page->SetPartitionViewInfo(info);
        page->ShowSecondList(false);
        page->SetOrganizeMode(true);
        frame->Layout();
        // The page is filled last, once its command, view info and mode are in place, because RowY
        // needs rows to search.
        Update(p);
    }
    // Copies the file manager's present record into the page. Nothing does this on its own after
    // an operation, so a test that drops again on changed contents calls it first. The partition
    // must exist; the record is not checked for null.
    void Update(int p)
    {
        const Kolm::FileManager::CPartition* record = f.fm->GetPartition(p);
        page->OnPartitionUpdated(p, 0, record->GetInfo(), record->GetFileMap(), wxString(), false);
        page->OnStatus(p, Kolm::FileManager::StatusReady, wxString());
        OrvanneTest::GuiFlush();
    }
    // Finds the height at which a drop hits the row of a location. It returns -1 and records a
    // failure when the list has no such row or the row does not come into sight in time. It may
    // run the event loop, so anything pending can finish during the call.
    int RowY(const SFileId& at)
    {
        auto* list = page->GetList(0)->GetList();
        for (long row = 0; row < list->GetRowCount(); ++row) {
            if (list->GetRow(row)->GetBank() != at.bank || list->GetRow(row)->GetLocation() != at.location)
                continue;
            list->EnsureVisible(row);
            // The toolkit scrolls the row into sight in its own time.
            int found = -1;
            // Probes the visible area pixel by pixel from the top, so the result is the uppermost
            // pixel that belongs to the row. Asking HitTest instead of computing from row heights
            // keeps it right whatever the scroll position.
            const auto onScreen = [&] {
                for (int y = 0; y < list->GetRowWindow()->GetClientSize().y; ++y) {
                    int flags = 0;
                    if (list->HitTest(wxPoint(1, y), flags) == row) {
                        found = y;
                        return true;
                    }
                }
                return false;
            };
            // On a timeout the search goes on, finds no other match and ends in the failure below.
            if (OrvanneTest::GuiPumpIdleUntil(onScreen, OrvanneTest::kWaitMs))
                return found;
        }
        ADD_FAILURE() << "no row on screen for " << at.bank << ":" << at.location;
        return -1;
    }
    // The row is looked up before the drop starts, and that may run the event loop. Use DropRowsAt
    // with a height found earlier where that must not happen.
    wxDragResult DropRows(int p, const Ids& rows, const SFileId& at, wxDragResult def)
    {
        return DropRowsAt(p, rows, RowY(at), def);
    }
    // Drops rows the way a drag would: the ids are packed in the list's own data format and handed
    // to the drop target as bytes. The result is what the target reports to the drag source, with
    // wxDragNone for a refused drop.
    wxDragResult DropRowsAt(int p, const Ids& rows, int y, wxDragResult def)
    {
        IDListDataObject data(p);
        for (const SFileId& id : rows)
            data.Add(id.bank, id.location);
        // GetDataHere writes into a buffer the caller provides, so the string gets its full size
        // first.
        std::string bytes(data.GetDataSize(), '\0');
        data.GetDataHere(bytes.data());
        OrvanneTest::CFedDropTarget target(page->GetList(0)->GetList());
        target.Feed(IDListDataObject::GetFormat(), bytes);
        return target.OnData(1, y, def);
    }
    // The first location of partition p without a file, or an id of
    // partition -1.
    SFileId FreeLocation(int p)
    {
        // The bank sizes come from the file manager's record, but whether a location is taken is
        // asked of the instrument's store.
        const auto& info = f.fm->GetPartition(p)->GetInfo();
        for (int bank = 0; bank < int(info.bankCount); ++bank)
            for (int location = 0; location < int(info.banks[bank].number); ++location)
                if (!StoreHas(p, bank, location))
                    return SFileId(p, bank, location);
        return SFileId();
    }
    // The first count files of partition p in the store.
    Ids StoredFiles(int p, size_t count)
    {
        // May return fewer than count ids when the partition holds fewer files, which is why
        // callers assert the size.
        Ids ids;
        for (const auto& entry : f.Part(p).files)
            if (ids.size() < count)
                ids.push_back(SFileId(p, entry.first.first, entry.first.second));
        return ids;
    }
    // Compares whole message names, whereas Sent looks for a part of a name.
    size_t Count(const std::vector<std::string>& sent, const std::string& name)
    {
        return size_t(std::count(sent.begin(), sent.end(), name));
    }
    wxDragResult DropFile(const wxString& path, const SFileId& at) { return DropFileAt(path, RowY(at)); }
    // Finding a row runs the event loop; this drop does not.
    wxDragResult DropFileAt(const wxString& path, int y)
    {
        // Files arrive as a list of file URIs with each line ended by a carriage return and line
        // feed, so the one path is wrapped in that form.
        OrvanneTest::CFedDropTarget target(page->GetList(0)->GetList());
        target.Feed(wxDataFormat(wxDF_FILENAME), "file://" + path.ToStdString() + "\r\n");
        return target.OnData(1, y, wxDragCopy);
    }
    // Looks at the simulated instrument itself and not at the file manager's record, so it proves
    // what really arrived there.
    bool StoreHas(int p, int bank, int location) { return f.Part(p).files.count({bank, location}) > 0; }
    // Throws when the location holds no file, so check StoreHas first where that is in doubt.
    std::string StoredName(int p, int bank, int location) { return f.Part(p).files.at({bank, location}).name; }
    // Looks only at messages from index from onwards; pass a WireCount taken before the step under
    // test.
    bool Sent(size_t from, const std::string& what)
    {
        const auto sent = f.Wire(from);
        return std::any_of(sent.begin(), sent.end(),
                           [&](const std::string& m) { return m.find(what) != std::string::npos; });
    }

    CFm f;
    int programs = -1;
    int pianos = -1;
    wxFrame* frame = nullptr;
    CPartitionCtrl* page = nullptr;
    PageTest::CProgressLog progress;
    std::vector<wxString> substituted;
};

// A drop of several rows inserts them at the target, while a single row on another file swaps the
// two. With a at location 4 and b at 5, dropping both on 5 leaves 4 empty, a's file at 5 and b's
// file at 6.
TEST_F(PageSim, RowsMoveAndSwapOnTheInstrument)
{
    Show(programs, false);
    // Two files side by side with a free location after them.
    SFileId a, b;
    for (const auto& entry : f.Part(programs).files) {
        const int bank = entry.first.first, location = entry.first.second;
        // The limit on location + 2 is needed besides the store check: a location past the end of
        // the bank holds no file either and would pass for a free one.
        if (StoreHas(programs, bank, location + 1) && !StoreHas(programs, bank, location + 2) &&
            location + 2 < f.fm->GetPartition(programs)->GetInfo().banks[bank].number) {
            a = SFileId(programs, bank, location);
            b = SFileId(programs, bank, location + 1);
            break;
        }
    }
    ASSERT_NE(a.partition, -1) << "the seeded programs have no such pair";
    // The names are read now because the files change places below and can then be told apart only
    // by name.
    const std::string nameA = StoredName(programs, a.bank, a.location);
    const std::string nameB = StoredName(programs, b.bank, b.location);

    // Both marks are taken before the drop, so that nothing the drop causes can come before them.
    const size_t wire = f.WireCount();
    const size_t mark = f.Mark();
    EXPECT_EQ(DropRows(programs, {a, b}, b, wxDragMove), wxDragMove);
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_TRUE(Sent(wire, "Move"));
    EXPECT_FALSE(StoreHas(programs, a.bank, a.location));
    // Location b is a source and a target at once, so this also shows that b's file was not
    // overwritten by a's.
    EXPECT_EQ(StoredName(programs, b.bank, b.location), nameA);
    EXPECT_EQ(StoredName(programs, b.bank, b.location + 1), nameB);

    // One file onto another exchanges them.
    Update(programs);
    // After the move, c is where b's old file lies and b holds a's, so the swap puts nameB back at
    // b.
    const SFileId c(programs, b.bank, b.location + 1);
    const size_t wire2 = f.WireCount();
    const size_t mark2 = f.Mark();
    EXPECT_EQ(DropRows(programs, {b}, c, wxDragMove), wxDragMove);
    ASSERT_TRUE(f.WaitEnd(mark2));
    EXPECT_TRUE(Sent(wire2, "Swap"));
    EXPECT_EQ(StoredName(programs, b.bank, b.location), nameB);
    EXPECT_EQ(StoredName(programs, c.bank, c.location), nameA);
}

TEST_F(PageSim, CopiesGoOnlyToLocationsWithoutFiles)
{
    Show(programs, false);
    const Ids stored = StoredFiles(programs, 2);
    ASSERT_EQ(stored.size(), 2u);
    const SFileId free = FreeLocation(programs);
    ASSERT_NE(free.partition, -1) << "the seeded programs fill every location";
    const size_t before = f.Part(programs).files.size();

    const size_t wire = f.WireCount();
    const size_t mark = f.Mark();
    EXPECT_EQ(DropRows(programs, {stored[0]}, free, wxDragCopy), wxDragCopy);
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_EQ(Count(f.Wire(wire), "CReqFileCopy"), 1u) << ::testing::PrintToString(f.Wire(wire));
    ASSERT_TRUE(StoreHas(programs, free.bank, free.location));
    EXPECT_EQ(StoredName(programs, free.bank, free.location), StoredName(programs, stored[0].bank, stored[0].location));
    // Exactly one more file: the source stayed and no other file was replaced.
    EXPECT_EQ(f.Part(programs).files.size(), before + 1);

    // Onto another file: the box, the status text, and nothing sent.
    Update(programs);
    // The log is compared as a whole below, so earlier texts have to go.
    progress.log.clear();
    const size_t wire2 = f.WireCount();
    EXPECT_EQ(DropRows(programs, {stored[0]}, stored[1], wxDragCopy), wxDragNone);
    EXPECT_EQ(progress.log,
              (std::vector<std::string>{
                  "box: Duplicate Failed: The duplicate operation could not be completed since the destination is "
                  "occupied.\n\nPlease try again with an empty destination.",
                  "status: Duplicate failed: The destination is occupied."}));
    // Lets a request still on its way reach the wire; without it the count below could match too
    // early.
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.WireCount(), wire2);
}

TEST_F(PageSim, RowsThatWouldRunPastTheShownBankSendNothing)
{
    Show(programs, false);
    const Ids stored = StoredFiles(programs, 2);
    ASSERT_EQ(stored.size(), 2u);
    const auto& info = f.fm->GetPartition(programs)->GetInfo();
    // With a single bank the drop could be refused merely for lack of locations. A second bank
    // shows that rows do not spill over into it.
    ASSERT_GT(info.bankCount, 1) << "the rows would have no next bank to run into";
    page->GetList(0)->SelectBank(0);
    // Locations count from zero, so a bank of 50 ends at 49. The two rows would need 49 and 50.
    const SFileId last(programs, 0, int(info.banks[0].number) - 1);

    const size_t wire = f.WireCount();
    EXPECT_EQ(DropRows(programs, stored, last, wxDragMove), wxDragNone);
    EXPECT_EQ(progress.LastStatus(), "Files will not fit in this bank.");
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.WireCount(), wire);
}

TEST_F(PageSim, ADroppedArchiveIsExtractedAndItsFilesDownloaded)
{
    // Two pianos of the instrument, copied to the computer, packed, and
    // deleted on the instrument, so that they come back as new files.
    const Ids two = StoredFiles(pianos, 2);
    ASSERT_EQ(two.size(), 2u);
    const std::vector<std::string> names = {StoredName(pianos, two[0].bank, two[0].location),
                                            StoredName(pianos, two[1].bank, two[1].location)};
    Kolm::FileSystem::CTempFolder folder;
    size_t mark = f.Mark();
    ASSERT_EQ(f.fm->UploadAsync(two, 0, folder.GetPath()), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    wxArrayString uploaded;
    wxDir::GetAllFiles(folder.GetPath(), &uploaded);
    ASSERT_EQ(uploaded.size(), 2u);
    // The extension is in capitals, so the drop has to recognise an archive in that spelling too.
    const wxString zip = folder.GetPath() + "/Pianos.ZIP";
    // The list of files was gathered before the archive existed, so the archive does not contain
    // itself although it lies in the same folder.
    ASSERT_EQ(Kolm::Zip::CZipArchive(zip, nullptr).CreateArchive(uploaded, folder.GetPath()), 0);
    mark = f.Mark();
    // Done before Show, so the page never lists the two pianos and at least two locations are
    // free.
    ASSERT_EQ(f.fm->DeleteAsync(two), 0);
    ASSERT_TRUE(f.WaitEnd(mark));

    CDirectDownload command(*f.fm);
    Show(pianos, false, &command);
    const SFileId free = FreeLocation(pianos);
    ASSERT_NE(free.partition, -1) << "the seeded pianos fill every location";
    const size_t before = f.Part(pianos).files.size();
    const size_t wire = f.WireCount();
    mark = f.Mark();
    EXPECT_EQ(DropFile(zip, free), wxDragCopy);
    ASSERT_TRUE(f.WaitEnd(mark));

    // The files of the archive, from a folder of their own, not the archive.
    const wxString extracted = page->GetList(0)->GetExtractFolder();
    ASSERT_FALSE(extracted.empty());
    ASSERT_EQ(command.downloads.size(), 1u);
    ASSERT_EQ(command.downloads[0].paths.size(), 2u);
    // The slash keeps a sibling folder whose name merely begins the same from passing.
    for (const wxString& path : command.downloads[0].paths)
        EXPECT_TRUE(path.StartsWith(extracted + "/")) << path;
    EXPECT_EQ(command.downloads[0].target.location, free.location);
    const std::vector<std::string> sent = f.Wire(wire);
    EXPECT_EQ(Count(sent, "CReqFileCreate"), 2u) << ::testing::PrintToString(sent);
    // No delete request means that the files went to free locations and replaced nothing.
    EXPECT_EQ(Count(sent, "CReqFileDelete"), 0u) << ::testing::PrintToString(sent);
    EXPECT_EQ(f.Part(pianos).files.size(), before + 2);
    // The names are searched over the whole partition because the test fixes the place of only one
    // file, the one at the location dropped on.
    std::vector<std::string> stored;
    for (const auto& entry : f.Part(pianos).files)
        stored.push_back(entry.second.name);
    for (const std::string& name : names)
        EXPECT_NE(std::find(stored.begin(), stored.end(), name), stored.end()) << name;
    ASSERT_TRUE(StoreHas(pianos, free.bank, free.location));
}

// The page only asks and reports: "Substitute" sends an event to the frame, "Cancel" does nothing
// and "Just Download" goes on to the command. The same piano is dropped on in both states, first
// with users and then without.
TEST_F(PageSim, APianoDroppedOnAUsedPianoAsksToSubstitute)
{
    // A piano that programs use, copied to the computer.
    SFileId used;
    size_t users = 0;
    const Kolm::FileManager::Util::CDepWalker walker(f.fm.get());
    for (const auto& entry : f.Part(pianos).files) {
        const SFileId id(pianos, entry.first.first, entry.first.second);
        std::vector<SFileId> found;
        // A zero result means that the walk succeeded; the list must also be non-empty, since a
        // piano without users succeeds as well.
        if (walker.GetUsers(id, found) == 0 && !found.empty()) {
            used = id;
            users = found.size();
            break;
        }
    }
    ASSERT_NE(used.partition, -1) << "no seeded program uses a piano";
    Kolm::FileSystem::CTempFolder folder;
    size_t mark = f.Mark();
    ASSERT_EQ(f.fm->UploadAsync({used}, 0, folder.GetPath()), 0);
    ASSERT_TRUE(f.WaitEnd(mark));
    wxArrayString uploaded;
    wxDir::GetAllFiles(folder.GetPath(), &uploaded);
    ASSERT_EQ(uploaded.size(), 1u);
    const wxString path = uploaded[0];
    // The box names the new piano by its file name without folder and extension.
    const wxString dropped = wxFileName(path).GetName();
    const std::string existing = StoredName(pianos, used.bank, used.location);

    Show(pianos, true);
    std::vector<SBox> boxes;
    // Makes a script that records each box and answers it with id. The id is captured by value
    // because the script outlives this call, the boxes by reference so that all scripts fill one
    // list. Each script lives in a block of its own, so its answer serves one drop only.
    const auto answer = [&](int id) {
        return CDialogScript([&boxes, id](wxDialog* dialog) {
            boxes.push_back(Read(dialog));
            return id;
        });
    };
    const size_t wire = f.WireCount();
    {
        auto script = answer(wxID_YES);
        // The drop counts as taken although nothing is downloaded; the substitution is left to
        // whoever receives the event.
        EXPECT_EQ(DropFile(path, used), wxDragCopy);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Substitute");
    EXPECT_EQ(boxes[0].text,
              wxString::Format("The piano \"%s\" is used by %lu programs.\n\nPress Substitute to "
                               "replace it with \"%s\", and relink the programs to use the new piano "
                               "instead.",
                               existing, (unsigned long)users, dropped));
    EXPECT_EQ(boxes[0].buttons, (std::vector<wxString>{"Substitute", "Just Download", "Cancel"}));
    ASSERT_TRUE(OrvanneTest::GuiPumpIdleUntil([&] { return !substituted.empty(); }, OrvanneTest::kWaitMs));
    // Delivers whatever is still queued, so that a second event would show up in the comparison
    // below.
    OrvanneTest::GuiFlush();
    EXPECT_EQ(substituted, std::vector<wxString>{path});
    // The event's string names only the new file; the piano to be replaced has to be the selected
    // one.
    EXPECT_EQ(page->GetList(0)->GetSelectedFileIds(), std::vector<SFileId>{used});
    {
        auto script = answer(wxID_CANCEL);
        EXPECT_EQ(DropFile(path, used), wxDragNone);
    }
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.WireCount(), wire) << "neither answer sends anything";

    // The unused form, once no program uses the piano any more.
    for (int p = 0; p < f.fm->GetPartitionCount(); ++p) {
        Kolm::FileManager::CPartition* record = f.fm->GetPartition(p);
        // Clears the dependencies in the file manager's record only, keeping each file's
        // dependency state. The instrument's store is untouched, yet the box changes its wording,
        // so the page judges use by the record.
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
            record->SetFileDependencies(it->first, it->second->GetDependencyState(), {});
    }
    const SFileId unused = used;
    boxes.clear();
    {
        auto script = answer(wxID_CANCEL);
        EXPECT_EQ(DropFile(path, unused), wxDragNone);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              wxString::Format("The piano \"%s\" is currently unused.\n\nDo you wish to replace "
                               "this piano with \"%s\"?",
                               StoredName(pianos, unused.bank, unused.location), dropped));

    // "Just Download" goes on to the download. The file manager leaves
    // automatic downloads to the protocol manager and refuses them, so the
    // download step's refusal text shows that it was asked.
    progress.log.clear();
    {
        auto script = answer(wxID_NO);
        EXPECT_EQ(DropFile(path, unused), wxDragNone);
    }
    EXPECT_EQ(progress.Statuses().back(),
              "Download failed: " +
                  Kolm::FileManager::ErrorText(Kolm::FileManager::ICommand::NotCarriedOut).ToStdString());
    // Still the one event from the first answer: neither "Cancel" nor "Just Download" sent
    // another.
    EXPECT_EQ(substituted.size(), 1u);
}

// The steps between the first drop and the second must not run the event loop, or the conversion
// could end in between and the second drop would no longer have to wait.
TEST_F(PageSim, ADroppedSampleIsConvertedThenDownloadedAndLaterDropsWait)
{
    const int sampLib = f.PartitionNamed("Samp Lib");
    ASSERT_GE(sampLib, 0);
    const Kolm::FileManager::CPartition* record = f.fm->GetPartition(sampLib);
    SFileId free;
    for (int location = 0; location < int(record->GetInfo().banks[0].number); ++location)
        if (!StoreHas(sampLib, 0, location)) {
            free = SFileId(sampLib, 0, location);
            break;
        }
    ASSERT_NE(free.partition, -1) << "the seeded sample library has no free location";

    // Samples of an older format than the library's own.
    UtilTest::CTempDir dir;
    const Kolm::Codec::SampleFormat older(1, 0, 1, 0);
    const wxString bell = dir.File("Bell.vsmp");
    const wxString horn = dir.File("Horn.vsmp");
    for (const wxString& path : {bell, horn})
        ASSERT_TRUE(
            UtilTest::WriteContainer(path, "vsmp", 0, 0, Kolm::Codec::Fixture::MakeFixture(older).payload, 1, -1, 305));

    CDirectDownload command(*f.fm);
    // One answer is scripted, for the one question the test expects.
    TestSupport::CScriptedQuestion question({Kolm::FileManager::SQuestion::ButtonYes});
    Show(sampLib, false, &command);
    page->SetQuestion(&question);
    Kolm::FileManager::View::CLibrarianCtrl* list = page->GetList(0);
    ASSERT_NE(list->GetTranscoder(), nullptr);
    list->GetTranscoder()->SetMaxThreads(2);
    // Found once, before the first drop, because RowY may run the event loop. All three drops
    // reuse this height and so aim at the same free location.
    const int y = RowY(free);
    ASSERT_GE(y, 0);
    const Ids sample = StoredFiles(sampLib, 1);
    ASSERT_EQ(sample.size(), 1u);

    const size_t wire = f.WireCount();
    // The drop is already reported as taken when the conversion has only begun; the download
    // follows later.
    EXPECT_EQ(DropFileAt(bell, y), wxDragCopy);
    ASSERT_EQ(question.asked.size(), 1u);
    EXPECT_EQ(question.asked[0].caption, "Sample Conversion Required");
    EXPECT_EQ(question.asked[0].text,
              "Vesk Kellan does not support samples in .vsmp format.\n\n"
              "Do you want to convert \"Bell\" to the supported format before download?");
    EXPECT_TRUE(list->GetTranscoder()->IsConverting());
    EXPECT_FALSE(list->IsEnabled()) << "the list waits for the conversion";
    EXPECT_EQ(progress.LastStatus(), "Converting sample...");

    // A second drop before the first one's conversion has ended is turned
    // away: no question, no conversion, nothing sent. So is a stored sample's
    // row, which would otherwise move to the free location.
    EXPECT_EQ(DropFileAt(horn, y), wxDragNone);
    EXPECT_EQ(progress.LastStatus(), "Please wait until the files dropped before are ready.");
    EXPECT_EQ(question.asked.size(), 1u);
    // The refusal has the same text as the one before, so the log is cleared to make sure that
    // this drop wrote it anew.
    progress.log.clear();
    EXPECT_EQ(DropRowsAt(sampLib, sample, y, wxDragMove), wxDragNone);
    EXPECT_EQ(progress.LastStatus(), "Please wait until the files dropped before are ready.");

    // Taken before the wait, because the download may already end while Until is still running the
    // event loop.
    const size_t mark = f.Mark();
    ASSERT_TRUE(f.Until([&] { return !command.downloads.empty(); }, 120000)) << progress.LastStatus();
    ASSERT_TRUE(f.WaitEnd(mark));
    EXPECT_TRUE(list->IsEnabled());
    const auto statuses = progress.Statuses();
    // Searched for and not expected last, since the download that follows may add texts of its
    // own.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Conversion finished"), statuses.end());

    // The converted file, in the library's format, went to the dropped-on
    // location; the sample dropped second never left the computer.
    ASSERT_EQ(command.downloads.size(), 1u);
    EXPECT_EQ(command.downloads[0].target.bank, free.bank);
    EXPECT_EQ(command.downloads[0].target.location, free.location);
    ASSERT_EQ(command.downloads[0].paths.size(), 1u);
    const wxFileName converted(command.downloads[0].paths[0]);
    EXPECT_EQ(converted.GetFullName(), "Bell.vsmp3");
    // The converted file has to outlast the download, as it is read again below.
    EXPECT_TRUE(converted.FileExists());
    const auto sent = f.Wire(wire);
    EXPECT_EQ(Count(sent, "CReqFileCreate"), 1u) << ::testing::PrintToString(sent);
    // The refused row was not kept for later either: no move followed once the list was free
    // again.
    EXPECT_EQ(Count(sent, "CReqFileMove"), 0u);
    ASSERT_TRUE(StoreHas(sampLib, free.bank, free.location));
    EXPECT_EQ(StoredName(sampLib, free.bank, free.location), "Bell");
    for (const auto& entry : f.Part(sampLib).files)
        EXPECT_NE(entry.second.name, "Horn");
    // The instrument holds the converted payload, not the dropped one.
    const Kolm::FileManager::CLocalFilePtr sentFile = Kolm::FileManager::CLocalFile::Create(converted.GetFullPath());
    Kolm::FileStream::CMetaData* meta = sentFile->GetMetaData();
    ASSERT_NE(meta, nullptr);
    const auto& stored = f.Part(sampLib).files.at({free.bank, free.location});
    // The store keeps the size in 32 bits, so the size of the file is brought to the same type.
    EXPECT_EQ(stored.size, uint32_t(meta->GetSize()));
    // Equal sizes alone could be chance; the checksum ties the stored contents to the converted
    // file.
    EXPECT_EQ(stored.crc, meta->GetCRC());
}

} // namespace
