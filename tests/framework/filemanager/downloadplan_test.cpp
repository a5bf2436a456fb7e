// Download planning on hand-made partition records: the free-location
// search, the space check and the jobs one request becomes.

#include <gtest/gtest.h>

#include "framework/filemanager/downloadplan.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/util_fixture.h"

namespace FM = Kolm::FileManager;
using FM::SFileId;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SPartInfo;
using namespace UtilTest;

namespace {

// Part of the identities, targets and searches alike, so an occupied place and a wished one always
// lie in the same partition.
constexpr int kPart = 3;

// The defaults give two banks of eight locations, sixteen places, and far more free blocks than
// these small files need. Space therefore decides a plan only where a test lowers freeBlocks.
struct SGeometry
{
    int banks = 2;
    int locations = 8;
    uint32_t block = 1024;
    uint32_t freeBlocks = 1000;
    uint32_t used = 0;
    uint32_t deleted = 0;
    bool hidden = false;
    bool keepDeleted = false;
    // Stored inverted: false sets PartFlagNamesNotUnique in the record.
    bool nameIndexed = false;
    bool bankLock = false;
};

// The block counts come from g alone and are not worked out from occupied, so a test can fill
// every location and still have space, or the reverse.
FM::CPartition MakeRecord(const SGeometry& g, const std::vector<SFileId>& occupied = {})
{
    SPartInfo info;
    info.index = kPart;
    info.name = "Test";
    info.bankCount = g.banks;
    info.eraseUnitSize = g.block;
    for (int b = 0; b < g.banks; ++b) {
        info.banks[b].number = g.locations;
        // Bank 0 becomes "Bank A", the label that the full-bank messages are expected to quote.
        info.banks[b].SetLabel(wxString::Format("Bank %c", 'A' + b));
    }
    info.state[Kolm::Protocol::FileTransfer::StateFreeUnits] = g.freeBlocks;
    info.state[Kolm::Protocol::FileTransfer::StateUsedUnits] = g.used;
    info.state[Kolm::Protocol::FileTransfer::StateDeletedUnits] = g.deleted;
    FM::SetPartInfoFlag(info, FM::PartFlagHidden, g.hidden);
    FM::SetPartInfoFlag(info, FM::PartFlagKeepDeleted, g.keepDeleted);
    FM::SetPartInfoFlag(info, FM::PartFlagNamesNotUnique, !g.nameIndexed);
    FM::CPartition rec;
    rec.SetInfo(info);
    rec.SetStateValid(true);
    rec.SetBankLock(g.bankLock);
    // Numbers the names in the order of occupied, so the first file is "old0". The replacement
    // test relies on that name.
    int n = 0;
    // Each file has 2048 bytes, which is two of the default 1024-byte blocks. That is the last 2
    // in a planned deletion such as "7:1/4:2".
    for (const SFileId& id : occupied)
        rec.AddFile(CFile(id, wxString::Format("old%d", n++), 0, 2048, Kolm::FileStream::SFileType("vkpx"),
                          wxDateTime::Now(), 100, -1, 1, 0));
    return rec;
}

// Both ends are included: Locations(0, 0, 7) gives eight identities and fills a default bank. With
// from above to the list is empty.
std::vector<SFileId> Locations(int bank, int from, int to)
{
    std::vector<SFileId> ids;
    for (int l = from; l <= to; ++l)
        ids.emplace_back(kPart, bank, l);
    return ids;
}

// Takes a by value so it can be extended and returned. Order is kept and duplicates stay, which
// matters where a result is compared element by element.
std::vector<SFileId> Join(std::vector<SFileId> a, const std::vector<SFileId>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Any negative bank reads as "none", whatever the location; otherwise bank 1, location 3 reads
// "1/3".
std::string Where(int bank, int location)
{
    return bank < 0 ? "none" : std::to_string(bank) + "/" + std::to_string(location);
}

} // namespace

TEST(DownloadPlan, FreeLocationSearch)
{
    struct SCase
    {
        const char* label;
        SGeometry geometry;
        std::vector<SFileId> occupied;
        // -1 leaves that half of the wish open, so a bank can be wished without a location.
        int bank, location; // the wish
        // Decides where the search enters the later banks. From a wish of 0/5 with 5 to 7
        // occupied, true leads to 1/5, while false would start the next bank at 0.
        bool keep;
        // Changes that the record itself does not show yet: places given to planned downloads,
        // places emptied by planned deletions, and places held back.
        std::vector<SFileId> taken, freed, reserved;
        std::string expected;
    };
    SGeometry hidden;
    hidden.hidden = true;
    SGeometry locked;
    locked.bankLock = true;
    // The order of search shows in the results: from the wished location to the end of the bank,
    // then that bank from its start, then the later banks, then again from bank 0. With 1/3 to 1/7
    // occupied, a wish for 1/3 gives 1/0; with all of bank 1 occupied, a wish for 1/2 gives 0/0.
    const std::vector<SCase> cases = {
        {"empty partition, no wish", {}, {}, -1, -1, false, {}, {}, {}, "0/0"},
        {"hidden partition never gives location 0", hidden, {}, -1, -1, false, {}, {}, {}, "0/1"},
        {"hidden partition from bank 1", hidden, Locations(0, 1, 7), 1, -1, false, {}, {}, {}, "1/1"},
        {"the wish when free", {}, {}, 1, 3, false, {}, {}, {}, "1/3"},
        {"searches on from the wish", {}, Locations(1, 3, 4), 1, 3, false, {}, {}, {}, "1/5"},
        {"the wished bank again from its start", {}, Locations(1, 3, 7), 1, 3, false, {}, {}, {}, "1/0"},
        {"a full bank spills into the next", {}, Locations(0, 0, 7), 0, 5, false, {}, {}, {}, "1/0"},
        {"keep: later banks from the wished location", {}, Locations(0, 5, 7), 0, 5, true, {}, {}, {}, "1/5"},
        {"second pass from bank 0", {}, Locations(1, 0, 7), 1, 2, false, {}, {}, {}, "0/0"},
        {"bank-lock stays in the bank", locked, Locations(0, 0, 7), 0, 5, false, {}, {}, {}, "none"},
        {"bank-lock wraps inside the bank", locked, Locations(1, 4, 7), 1, 4, false, {}, {}, {}, "1/0"},
        {"everything taken", {}, Join(Locations(0, 0, 7), Locations(1, 0, 7)), -1, -1, false, {}, {}, {}, "none"},
        {"a planned download takes its place", {}, {}, 0, 2, false, Locations(0, 2, 3), {}, {}, "0/4"},
        {"a planned deletion frees its place",
         {},
         Locations(0, 0, 3),
         0,
         0,
         false,
         {},
         {SFileId(kPart, 0, 1)},
         {},
         "0/1"},
        {"reserved locations are skipped", {}, {}, 0, 6, false, {}, {}, Locations(0, 6, 7), "0/0"},
        {"a wish beyond the bank searches on", {}, {}, 0, 30, false, {}, {}, {}, "0/0"},
    };
    for (const auto& c : cases) {
        const FM::CPartition rec = MakeRecord(c.geometry, c.occupied);
        FM::SPlannedPlaces planned;
        planned.taken = c.taken;
        planned.freed = c.freed;
        // An empty list is passed as null, so most cases also cover a search without reserved
        // locations. The pointer refers into the case, which outlives the call.
        planned.reserved = c.reserved.empty() ? nullptr : &c.reserved;
        int bank = -1;
        int location = -1;
        const bool found = FM::FindFreeLocation(rec, kPart, c.bank, c.location, planned, c.keep, &bank, &location);
        // The two outputs count only when a place was found; after a failed search they are not
        // looked at.
        EXPECT_EQ(found ? Where(bank, location) : "none", c.expected) << c.label;
    }
}

TEST(DownloadPlan, FreeSpace)
{
    // With blocks of one MiB the block counts of a case read directly as the megabytes in the
    // expected messages.
    constexpr uint32_t MiB = 1024 * 1024;
    struct SCase
    {
        const char* label;
        uint32_t freeBlocks, used, deleted;
        bool keepDeleted;
        uint64_t needed, freed;
        // 0 means the files fit, perhaps after a clean; 15 that free space is too small; 13 that
        // even an empty partition could not hold them.
        int result;
        // Blocks a clean must recover first, and 0 when the request is refused.
        uint32_t toClean;
        std::string text;
    };
    // The maximum is free, used and deleted together: 10 + 100 + 50 = 160. Replaced files help to
    // decide whether the need fits, but under keepDeleted they too must be cleaned: needing 60
    // with 10 free gives 50 to clean, not 45, although 5 come from replaced files.
    const std::vector<SCase> cases = {
        {"fits in free space", 10, 100, 50, true, 10, 0, 0, 0, ""},
        {"deleted space kept until a clean: clean the rest", 10, 100, 50, true, 30, 0, 0, 20, ""},
        {"deleted space is not available", 10, 100, 50, false, 30, 0, 15, 0,
         "You tried to download 30.0 MB of files, but the Test partition only has 10.0 MB of free space.\n\nPlease "
         "delete some files (at least 20.0MB) and try again."},
        {"larger than the partition", 10, 100, 50, true, 200, 0, 13, 0,
         "You tried to download 200.0 MB of files, but the Test partition can only contain a maximum of 160.0 MB."
         "\n\nPlease try again with files of smaller size."},
        {"replaced files count as free", 10, 100, 50, false, 30, 25, 0, 0, ""},
        {"replaced files and a clean", 10, 100, 50, true, 60, 5, 0, 50, ""},
        // In 32 bits the maximum would wrap below the need and read as "too large".
        {"sums beyond 32 bits", 4000000000u, 4000000000u, 0, false, 6000000000ull, 0, 15, 0, ""},
    };
    for (const auto& c : cases) {
        SGeometry g;
        g.block = MiB;
        g.freeBlocks = c.freeBlocks;
        g.used = c.used;
        g.deleted = c.deleted;
        g.keepDeleted = c.keepDeleted;
        const FM::CPartition rec = MakeRecord(g);
        // Starts at a value no case expects, so an expected 0 proves that the function wrote it.
        uint32_t toClean = 99;
        wxString text;
        EXPECT_EQ(FM::CheckFreeSpace(rec, c.needed, c.freed, &toClean, &text), c.result) << c.label;
        EXPECT_EQ(toClean, c.toClean) << c.label;
        // An empty text means the message is not compared, as in the last case, which is refused
        // but checks only the result and the clean count.
        if (!c.text.empty()) {
            EXPECT_EQ(text, c.text) << c.label;
        }
    }
}

// The overhead is added to the size before rounding up to whole blocks. 3840 + 256 fills one block
// of 4096 exactly, one byte more needs a second, and an empty file still takes one for its
// overhead.
TEST(DownloadPlan, BlocksOnInstrument)
{
    SGeometry g;
    g.block = 4096;
    FM::CPartition rec = MakeRecord(g);
    // This is a copy, so each change to it reaches the record only through another SetInfo.
    SPartInfo info = rec.GetInfo();
    info.perFileOverhead = 256;
    rec.SetInfo(info);
    EXPECT_EQ(FM::BlocksOnInstrument(rec, 0), 1u);
    EXPECT_EQ(FM::BlocksOnInstrument(rec, 4096 - 256), 1u);
    EXPECT_EQ(FM::BlocksOnInstrument(rec, 4096 - 255), 2u);
    // 4294967295 + 256 is just over 1048576 blocks and rounds up to 1048577. A 32-bit sum would
    // wrap to 255 and give 1.
    EXPECT_EQ(FM::BlocksOnInstrument(rec, 0xFFFFFFFFull), 1048577u) << "no wrap past 32 bits";
    info.eraseUnitSize = 0;
    rec.SetInfo(info);
    EXPECT_EQ(FM::BlocksOnInstrument(rec, 5000), 0u) << "a partition without block size";
}

namespace {

// Writes real files into a temporary directory and runs the planner on them. GoogleTest builds a
// new fixture for each test, so reserved starts empty there but carries over between Plan calls
// within one test.
class DownloadPlanFiles : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a directory.
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }

    // The bank and location written into the container are the place the file names for itself; -1
    // leaves one open. EXPECT is used because GoogleTest's ASSERT macros cannot stand in a
    // function that returns a value.
    FM::CLocalFilePtr Container(const char* name, int bank, int location, size_t size = 100)
    {
        const wxString path = dir.File(name);
        EXPECT_TRUE(WriteContainer(path, "vkpx", bank, location, std::vector<uint8_t>(size, 7)));
        return FM::CLocalFile::Create(path);
    }
    // Bare bytes without a container, so the file names no place and is planned after those that
    // do.
    FM::CLocalFilePtr Plain(const char* name, size_t size = 100)
    {
        const wxString path = dir.File(name);
        EXPECT_TRUE(WriteBytes(path, std::vector<uint8_t>(size, 3)));
        return FM::CLocalFile::Create(path);
    }
    // With a recordBank of 4, the value the tests use, the file needs four locations in a row when
    // Plan is called with extent set.
    FM::CLocalFilePtr Sound(const char* name, uint8_t recordBank)
    {
        const wxString path = dir.File(name);
        EXPECT_TRUE(WriteBytes(path, SoundFile(recordBank, 0)));
        return FM::CLocalFile::Create(path);
    }

    // The planned jobs as "type:bank/location:blocks".
    int Plan(const FM::CPartition& rec, const FM::SLocation& target, std::vector<FM::CLocalFilePtr> list, int option,
             bool extent = false)
    {
        FM::CLocalFileCollection files;
        for (auto& f : list)
            files.Add(f);
        // reserved goes in and comes back: the planner skips the locations already listed and adds
        // those that its own files hold back.
        FM::CDownloadPlanner planner(rec, kPart, extent, reserved);
        FM::CJobQueue out;
        text.clear();
        const int r = planner.Build(target, files, option, out, &text);
        // The queue is read after a refused plan as well, so an empty jobs list shows that nothing
        // was queued.
        jobs.clear();
        names.clear();
        for (size_t i = 0; i < out.GetCount(); ++i) {
            const auto* job = out.GetAt(i);
            // Type 4 is a download and 7 a deletion, so "7:1/4:2" deletes the file at bank 1,
            // location 4, and frees two blocks.
            jobs.push_back(std::to_string(job->GetType()) + ":" +
                           Where(job->GetFileId().bank, job->GetFileId().location) + ":" +
                           std::to_string(Kolm::FileManager::Queue::BlocksOf(*job)));
            // Deletions add no name, so names can be shorter than jobs and the indexes need not
            // match.
            if (auto* d = dynamic_cast<const FM::CDownloadJob*>(job))
                names.push_back(d->GetLocalFile()->GetName().ToStdString());
        }
        return r;
    }

    CTempDir dir;
    std::vector<SFileId> reserved;
    wxString text;
    std::vector<std::string> jobs;
    std::vector<std::string> names;
};

using Jobs = std::vector<std::string>;

} // namespace

// Files with bank and location go first, then those with only a bank, then the rest; equals keep
// their given order. "five" gets 0/5, "alsofive" wants the same place and moves on to 0/6,
// "banked" gets 1/0, and "loose" takes 0/0.
TEST_F(DownloadPlanFiles, FilesNamingTheirPlaceAreSettledFirst)
{
    const FM::CPartition rec = MakeRecord(SGeometry());
    ASSERT_EQ(Plan(rec, FM::SLocation(kPart, -1, -1),
                   {Plain("loose.bin"), Container("banked.vkpx", 1, -1), Container("five.vkpx", 0, 5),
                    Container("alsofive.vkpx", 0, 5)},
                   0),
              0)
        << text;
    EXPECT_EQ(names, (std::vector<std::string>{"five", "alsofive", "banked", "loose"}));
    EXPECT_EQ(jobs, (Jobs{"4:0/5:1", "4:0/6:1", "4:1/0:1", "4:0/0:1"}));

    // A target bank wins over the file's own; the file's location is the wish.
    ASSERT_EQ(Plan(rec, FM::SLocation(kPart, 1, -1), {Container("seven.vkpx", 0, 7)}, 0), 0) << text;
    EXPECT_EQ(jobs, (Jobs{"4:1/7:1"}));
}

// Option 0 refuses a file that already exists with result 6, and option 1 replaces it.
TEST_F(DownloadPlanFiles, ExistingFilesAreReplacedOrRefused)
{
    SGeometry g;
    // Unique names make the match go by name: old0.vkpx asks for 0/0 but meets the old file at
    // 1/4.
    g.nameIndexed = true;
    g.freeBlocks = 1; // only the replaced file's blocks make room for the second
    const FM::CPartition rec = MakeRecord(g, {SFileId(kPart, 1, 4)});
    ASSERT_EQ(rec.GetFileMap().begin()->second->GetName(), "old0");

    EXPECT_EQ(Plan(rec, FM::SLocation(kPart, -1, -1), {Container("new.vkpx", -1, -1), Container("old0.vkpx", 0, 0)}, 0),
              6);
    EXPECT_EQ(text, "File \"old0.vkpx\" does already exist.");
    // new.vkpx had no conflict, yet it is not queued either: one refused file stops the whole
    // plan.
    EXPECT_TRUE(jobs.empty());

    // One free block plus the two of old0 cover the two downloads of one block each.
    ASSERT_EQ(Plan(rec, FM::SLocation(kPart, -1, -1), {Container("new.vkpx", -1, -1), Container("old0.vkpx", 0, 0)}, 1),
              0)
        << text;
    // The deletion must come first, since the download reuses both its place and its blocks. The
    // replacement goes to 1/4 and not to the 0/0 in its own header.
    EXPECT_EQ(jobs, (Jobs{"7:1/4:2", "4:1/4:1", "4:0/0:1"})) << "one deletion first, the download in the same place";

    // Twins of one name: the first in identity order is met, whichever the
    // record took first, for a single file and among several alike.
    FM::CPartition twins = MakeRecord(g);
    // The higher identity is added first, so insertion order and identity order disagree and the
    // test can tell them apart.
    twins.AddFile(CFile(SFileId(kPart, 1, 4), "twin", 0, 2048, Kolm::FileStream::SFileType("vkpx"), wxDateTime::Now(),
                        100, -1, 1, 0));
    twins.AddFile(CFile(SFileId(kPart, 0, 2), "twin", 0, 2048, Kolm::FileStream::SFileType("vkpx"), wxDateTime::Now(),
                        100, -1, 1, 0));
    ASSERT_EQ(twins.GetFileCount(), 2u);
    ASSERT_EQ(Plan(twins, FM::SLocation(kPart, -1, -1), {Container("twin.vkpx", -1, -1)}, 1), 0) << text;
    EXPECT_EQ(jobs, (Jobs{"7:0/2:2", "4:0/2:1"}));
    ASSERT_EQ(
        Plan(twins, FM::SLocation(kPart, -1, -1), {Container("new.vkpx", -1, -1), Container("twin.vkpx", -1, -1)}, 1),
        0)
        << text;
    // Neither file names a place, so the given order stands: "new" takes 0/0, then the twin
    // returns to the freed 0/2. The other twin at 1/4 stays.
    EXPECT_EQ(jobs, (Jobs{"7:0/2:2", "4:0/0:1", "4:0/2:1"}));

    // Where names need not be unique the file at the target is met instead,
    // and an occupied target is simply searched past.
    g.nameIndexed = false;
    // Enough blocks that only places decide the rest of the test.
    g.freeBlocks = 100;
    const FM::CPartition byPlace = MakeRecord(g, {SFileId(kPart, 1, 4)});
    ASSERT_EQ(Plan(byPlace, FM::SLocation(kPart, 1, 4), {Plain("a.bin"), Plain("b.bin")}, 0), 0) << text;
    EXPECT_EQ(jobs, (Jobs{"4:1/5:1", "4:1/6:1"}));
    ASSERT_EQ(Plan(byPlace, FM::SLocation(kPart, 1, 4), {Plain("a.bin"), Plain("b.bin")}, 1), 0) << text;
    EXPECT_EQ(jobs, (Jobs{"7:1/4:2", "4:1/4:1", "4:1/5:1"})) << "the old file is deleted once";
}

// Result 14 stands for a full bank, 17 for a full partition and 5 for a destination that does not
// exist.
TEST_F(DownloadPlanFiles, FullBanksAndPartitions)
{
    SGeometry g;
    const std::vector<SFileId> bankAFull = Locations(0, 0, 7);
    struct SCase
    {
        const char* label;
        bool bankLock;
        std::vector<SFileId> occupied;
        // A fourth argument of 1 allows another bank when the wished one is full. Without it the
        // plan is refused even though bank 1 is empty.
        FM::SLocation target;
        int result;
        std::string expected; // the text, or the planned job
    };
    // Bank 5 does not exist. Under bank-lock that ends the plan; otherwise only the bank is
    // dropped and the wished location is kept, which gives 0/3.
    const std::vector<SCase> cases = {
        {"a full bank under bank-lock", true, bankAFull, FM::SLocation(kPart, 0, -1), 14,
         "The bank \"Bank A\" is full.\n\nPlease delete some files, and try again."},
        {"bank-lock without a wanted bank", true, bankAFull, FM::SLocation(kPart, -1, -1), 14,
         "The bank is full.\n\nPlease delete some files, and try again."},
        {"a full partition", false, Join(bankAFull, Locations(1, 0, 7)), FM::SLocation(kPart, -1, -1), 17,
         "The Test partition is full.\n\nPlease delete some files, and try again."},
        {"no other bank unless allowed", false, bankAFull, FM::SLocation(kPart, 0, -1), 14,
         "The bank \"Bank A\" is full.\n\nPlease delete some files, or choose another bank for download."},
        {"another bank when allowed", false, bankAFull, FM::SLocation(kPart, 0, -1, 1), 0, "4:1/0:1"},
        {"a bank outside the partition under bank-lock",
         true,
         {},
         FM::SLocation(kPart, 5, -1),
         5,
         "Internal Error: Destination undefined"},
        {"a bank outside the partition is no bank", false, {}, FM::SLocation(kPart, 5, 3), 0, "4:0/3:1"},
    };
    for (const auto& c : cases) {
        g.bankLock = c.bankLock;
        const FM::CPartition rec = MakeRecord(g, c.occupied);
        EXPECT_EQ(Plan(rec, c.target, {Plain("x.bin")}, 0), c.result) << c.label;
        // The check for an empty list makes a plan that succeeds without jobs fail the comparison
        // instead of reading past the end.
        EXPECT_EQ(c.result == 0 ? (jobs.empty() ? "" : jobs[0]) : text.ToStdString(), c.expected) << c.label;
    }
}

TEST_F(DownloadPlanFiles, FourLocationFilesReserveTheNextThree)
{
    SGeometry g;
    g.banks = 1;
    g.locations = 16;
    const FM::CPartition rec = MakeRecord(g, {SFileId(kPart, 0, 14)});
    ASSERT_EQ(
        Plan(rec, FM::SLocation(kPart, 0, 6), {Sound("one.vsp", 4), Sound("two.vsp", 4), Plain("p.bin")}, 0, true), 0)
        << text;
    // The first file covers 6 to 9 and the second 10 to 13; 14 is occupied, so 15 is the next
    // place for the plain file.
    EXPECT_EQ(jobs, (Jobs{"4:0/6:1", "4:0/10:1", "4:0/15:1"})) << "the plain file keeps off the reserved ones";
    // Only the three locations after each start are reserved; the start itself belongs to the
    // download job.
    EXPECT_EQ(reserved, Join(Locations(0, 7, 9), Locations(0, 11, 13)));

    // Outside the extent partition the same file takes one location.
    reserved.clear();
    // Reservations left from the plan above would block 7 to 9 and push the second file to 10,
    // hence the clearing first.
    ASSERT_EQ(Plan(rec, FM::SLocation(kPart, 0, 6), {Sound("one.vsp", 4), Sound("two.vsp", 4)}, 0, false), 0);
    EXPECT_EQ(jobs, (Jobs{"4:0/6:1", "4:0/7:1"}));

    // No run of four left: 0 to 10 reserved and 14 taken.
    reserved = Locations(0, 0, 10);
    // Four locations are still free, but 11 to 13 is a run of only three and 15 stands alone.
    EXPECT_EQ(Plan(rec, FM::SLocation(kPart, 0, 10), {Sound("one.vsp", 4)}, 0, true), 17);
    EXPECT_EQ(text,
              "Unable to find enough free locations in partition list.\n\nPlease delete some files, and try "
              "again.");
}

TEST_F(DownloadPlanFiles, UnreadableFilesEndThePlan)
{
    const FM::CPartition rec = MakeRecord(SGeometry());
    const FM::CLocalFilePtr future = Container("future.vkpx", 0, 0);
    std::vector<uint8_t> bytes = ReadBytes(future->GetFullPath());
    bytes[4] = 2; // a header version this program does not know
    ASSERT_TRUE(WriteBytes(future->GetFullPath(), bytes));
    // The file is opened anew after its bytes changed, so the plan gets an object made from the
    // altered header. The readable file comes first in the list to show that it is not queued
    // either.
    EXPECT_EQ(
        Plan(rec, FM::SLocation(kPart, -1, -1), {Plain("fine.bin"), FM::CLocalFile::Create(future->GetFullPath())}, 0),
        9);
    EXPECT_TRUE(text.StartsWith("Unable to open file future.vkpx: Unsupported version")) << text;
    EXPECT_TRUE(jobs.empty());
}
