// The handlers against the simulated instrument, through the frame layer and
// the virtual driver: partition lists at several protocol versions, full
// listings, byte-identical transfers, file operations, clean and format,
// cancels, injected faults and a silent instrument.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "eventloop.h"
#include "framework/protocol/ctrl/ctrlprotocol.h"
#include "framework/protocol/instrctrl/instrctrl.h"
#include "framework/protocol/midix/midix.h"
#include "framework/uimanager/uimanager.h"
#include "ftharness.h"
#include "simlink.h"

using namespace ProtocolTest;
using FT::CFile;
using FT::SFileId;
using OrvanneTest::Bytes;
using OrvanneTest::kWaitMs;

namespace {

// Joins a simulated instrument, a log of the handler's reports and the transfer handler, and gives
// the tests blocking calls. A request goes through Call, which starts it and pumps the link until
// Wait sees it end; Ok also compares the last log line with the expected report. Download and
// Upload build on Call, while Store and Part look straight into the instrument, so that a test can
// compare what was reported with what is stored. Tests that work on a partition run List first and
// then Begin for it.
struct SSim
{
    // The version goes to both ends, the instrument's options and the handler, so that the two
    // agree on it. A failed link is reported with EXPECT because ASSERT can't be used in a
    // constructor.
    explicit SSim(uint32_t version = 10, Sim::SInstrumentOptions options = Sim::SInstrumentOptions())
        : link(With(options, version))
    {
        EXPECT_TRUE(link.IsOk()) << link.Error();
        ft = std::make_unique<FT::CFileTransfer>(&link, &log);
        ft->SetVersion(version);
        ft->SetPollIntervalForTest(20);
    }
    // Static because it runs in the initializer of link, before the other members exist.
    static Sim::SInstrumentOptions With(Sim::SInstrumentOptions o, uint32_t version)
    {
        o.fileTransferVersion = version;
        // An erase rate still at its default is replaced by 4000 units a second, while a rate the
        // test picked, such as SlowErase(4), stays. A test asking for exactly the default rate
        // would get 4000 too, since the two can't be told apart.
        if (o.eraseUnitsPerSecond == Sim::SInstrumentOptions().eraseUnitsPerSecond)
            o.eraseUnitsPerSecond = 4000;
        return o;
    }
    // The handler was given pointers to link and log, so it has to go before them.
    ~SSim() { ft.reset(); }

    // Runs the link until the handler is idle or in error (or done holds).
    bool Wait(const std::function<bool()>& done = nullptr, int timeoutMs = kWaitMs)
    {
        // Only lines logged from here on count. Without that, the idle state left by the previous
        // request could end the wait before the new one had done anything.
        const size_t before = log.lines.size();
        return PumpUntil(
            [&] {
                // A caller's own condition replaces the state check altogether; coming to rest
                // doesn't end such a wait.
                if (done)
                    return done();
                // State 0 is idle, also after a cancelled transfer; 2 follows a refusal or a
                // timeout; 4 follows a lost connection.
                const int s = ft->GetState();
                return (s == 0 || s == 2 || s == 4) && log.lines.size() > before;
            },
            timeoutMs, [&] { link.Pump(1); });
    }
    bool Call(const std::function<int()>& start)
    {
        // A nonzero result means the request was turned down at once, so nothing is pumped. A true
        // return says only that the handler came to rest: a failed or cancelled request gives true
        // as well, and the log tells which it was.
        if (start() != 0)
            return false;
        return Wait();
    }
    bool Ok(const std::function<int()>& start, const std::string& expected)
    {
        const bool done = Call(start);
        // Both checks run even if the first fails, so the log line that did arrive is shown too.
        // The result is returned so that the caller can stop with ASSERT_TRUE.
        EXPECT_TRUE(done);
        EXPECT_EQ(log.Last(), expected);
        return done && log.Last() == expected;
    }
    void List()
    {
        // A failing ASSERT leaves only this helper, not the test that called it; the test goes on
        // with the failure recorded.
        ASSERT_TRUE(Ok([&] { return ft->GetPartitionListAsync(); },
                       "PartitionList 0 " + std::to_string(Store().PartitionCount()) + " Success"));
    }
    void Begin(int p)
    {
        ASSERT_TRUE(Ok([&] { return ft->BeginAsync(uint32_t(p)); }, "BeginSent 0 " + std::to_string(p) + " Success"));
    }
    void Faults(const std::vector<std::string>& specs)
    {
        Sim::SFaults f;
        std::string error;
        // A spec that can't be parsed leaves the method before SetFaults, so the instrument keeps
        // the faults it had.
        for (const auto& s : specs)
            ASSERT_TRUE(f.Add(s, error)) << error;
        link.Instrument().SetFaults(f);
    }
    Sim::CStore& Store() { return link.Instrument().Store(); }
    // A live reference into the store, not a snapshot: what a request changes there shows through
    // it without fetching it again. The partition must exist, as the pointer is followed
    // unchecked.
    const Sim::SStoredPartition& Part(int p) { return *Store().GetPartition(p); }
    // The partition with the most free space.
    int Roomiest()
    {
        int best = 0;
        uint64_t most = 0;
        for (size_t i = 0; i < Store().PartitionCount(); ++i) {
            const auto& p = Part(int(i));
            // Unit sizes may differ, so the product is compared: 10 free units of 65536 (655360)
            // beat 100 of 4096 (409600). It is taken in 64 bits because two 32-bit factors can
            // overflow 32 bits. On a tie the lower index stays, and with no room anywhere the
            // answer is 0.
            const uint64_t room = uint64_t(p.FreeUnits()) * p.unitSize;
            if (room > most) {
                most = room;
                best = int(i);
            }
        }
        return best;
    }
    bool HasFile(int p, int32_t bank, int32_t location) { return Part(p).files.count({bank, location}) > 0; }

    // Download and report the key the instrument created.
    bool Download(int p, const Bytes& data, SFileId& created, const char* name = "Round Trip")
    {
        CMemInput in(data);
        // Bank and location stay at -1 so that the instrument picks the place, which is why the
        // key has to be read back from the report.
        CFile f(SFileId(p, -1, -1));
        f.SetName(name);
        f.SetSize(int(data.size()));
        // The type is borrowed from the first file there, so it is one the partition already
        // holds; an empty partition has none to offer and gets "vfil".
        f.SetType(Part(p).files.empty() ? Kolm::FileStream::SFileType("vfil")
                                        : Kolm::FileStream::SFileType(Part(p).files.begin()->second.type));
        f.SetCategory(-1);
        if (!Call([&] { return ft->DownloadAsync(f, in); }))
            return false;
        const std::string last = log.Last();
        // rfind from position 0 can match only at the start, so this asks whether the line begins
        // with the prefix. A failed or cancelled download carries another code than 0 and leaves
        // created untouched.
        if (last.rfind("DownloadCompleted 0 ", 0) != 0)
            return false;
        int pp, b, l;
        // The place follows the code as partition/bank/location, so a line starting
        // "DownloadCompleted 0 1/0/12" gives SFileId(1, 0, 12).
        std::sscanf(last.c_str(), "DownloadCompleted 0 %d/%d/%d", &pp, &b, &l);
        created = SFileId(pp, b, l);
        return true;
    }
    bool Upload(const SFileId& id, Bytes& data, CFile* record = nullptr)
    {
        CFile local;
        CMemOutput out;
        if (!Call([&] { return ft->UploadAsync(id, record ? record : &local, out); }))
            return false;
        // The bytes are handed over before the report is judged. A cancelled upload therefore
        // returns false but still delivers what had arrived, and the cancel test measures that.
        data = out.data;
        return log.Last() == "UploadCompleted 0 " + Id(id) + " Success";
    }

    CSimLink link;
    CFtLog log;
    std::unique_ptr<FT::CFileTransfer> ft;
};

TEST(AgainstSimulator, PartitionListWithBankListsAtEveryVersion)
{
    for (uint32_t version : {3u, 5u, 8u, 10u}) {
        SCOPED_TRACE("version " + std::to_string(version));
        SSim sim(version);
        sim.List();
        ASSERT_GT(sim.Store().PartitionCount(), 1u);
        EXPECT_EQ(size_t(sim.ft->GetPartitionCount()), sim.Store().PartitionCount());
        for (int i = 0; i < sim.ft->GetPartitionCount(); ++i) {
            const FT::SPartInfo& rec = sim.ft->GetPartInfo(i);
            const auto& p = sim.Part(i);
            SCOPED_TRACE(p.name);
            EXPECT_EQ(rec.index, i);
            EXPECT_EQ(rec.name, p.name);
            EXPECT_EQ(rec.eraseUnitSize, p.unitSize);
            EXPECT_EQ(rec.perFileOverhead, p.overhead);
            EXPECT_EQ(rec.alignment, p.alignment);
            // The dependency flag counts from version 6 and the CRC flag from 10. Below that the
            // record must say false even if the stored partition has the feature. The clean flag
            // is compared from 5 on and left unchecked at 3.
            EXPECT_EQ(rec.dependencyFlag, version >= 6 && p.dependency);
            EXPECT_EQ(rec.crcFlag, version >= 10 && p.crc);
            if (version >= 5) {
                EXPECT_EQ(rec.cleanFlag, p.clean);
            }
            ASSERT_EQ(size_t(rec.bankCount), p.banks.size());
            for (size_t b = 0; b < p.banks.size(); ++b) {
                // The label is compared, not the name, because the label keeps a slash in the
                // instrument's text while the name has it replaced.
                EXPECT_EQ(rec.banks[b].GetLabel(), p.banks[b].name);
                EXPECT_EQ(uint32_t(rec.banks[b].number), p.banks[b].word);
            }
        }
    }
}

TEST(AgainstSimulator, FullListingWithFileInfoAndDependencies)
{
    SSim sim;
    sim.List();
    int withDependencies = 0;
    for (int i = 0; i < sim.ft->GetPartitionCount(); ++i) {
        const auto& p = sim.Part(i);
        SCOPED_TRACE(p.name);
        sim.Begin(i);
        ASSERT_TRUE(sim.Ok([&] { return sim.ft->GetPartStateAndFileListAsync(i); },
                           "PartitionStateList 0 " + std::to_string(p.files.size()) + " Success"));
        EXPECT_EQ(sim.log.record.state[0], p.files.size());
        // k walks the reported files in step with the store's map, so the loop checks their order
        // too: a file listed out of turn would fail on its bank or location.
        size_t k = 0;
        for (const auto& entry : p.files) {
            const CFile& f = sim.log.files[k++];
            const Sim::SStoredFile& s = entry.second;
            EXPECT_EQ(f.GetBank(), s.bank);
            EXPECT_EQ(f.GetLocation(), s.location);
            EXPECT_EQ(f.GetName(), wxString(s.name));
            EXPECT_EQ(uint32_t(f.GetSize()), s.size);
            EXPECT_EQ(f.GetType().ToInt(), s.type);
            if (p.crc) {
                EXPECT_EQ(const_cast<CFile&>(f).GetCRC(), s.crc);
            }
            if (p.dependency) {
                EXPECT_EQ(f.GetDependencyState(), 0);
                // A file reports at most 8 dependencies: one with 11 stored gives 8, one with 3
                // gives 3.
                EXPECT_EQ(f.GetDependencies().size(), std::min<size_t>(s.deps.size(), 8));
                if (!s.deps.empty()) {
                    ++withDependencies;
                    EXPECT_STREQ(f.GetDependencies()[0].name, s.deps[0].name.c_str());
                }
            }
        }
        ASSERT_TRUE(sim.Ok([&] { return sim.ft->EndAsync(i); }, "EndSent 0 " + std::to_string(i) + " Success"));
    }
    // Without this, a store whose files had no dependencies would pass the checks above without
    // testing a single name.
    EXPECT_GT(withDependencies, 0) << "the seeded programs use pianos and samples";

    // One file's information with its dependencies, on its own.
    for (int i = 0; i < sim.ft->GetPartitionCount(); ++i) {
        const auto& p = sim.Part(i);
        // One file is enough here, so the loop ends after the first partition that keeps
        // dependencies and has a file.
        if (!p.dependency || p.files.empty())
            continue;
        sim.Begin(i);
        const auto& s = p.files.begin()->second;
        ASSERT_TRUE(sim.Ok([&] { return sim.ft->GetFileInfoAsync(SFileId(i, s.bank, s.location)); },
                           "FileInfo 0 " + s.name + " Success"));
        EXPECT_EQ(sim.log.lastInfo.GetDependencies().size(), std::min<size_t>(s.deps.size(), 8));
        break;
    }
}

TEST(AgainstSimulator, DownloadAndUploadRoundTripsAreByteIdentical)
{
    SSim sim;
    sim.List();
    const int p = sim.Roomiest();
    sim.Begin(p);
    const uint32_t align = std::max<uint32_t>(sim.Part(p).alignment, 1);
    // 49152 - 42 leaves 49110 bytes, cut down to a multiple of the alignment: with 4 the remainder
    // is 2 and the block 49108, with 1 it stays 49110. An alignment of 0 is raised to 1 first,
    // since a remainder by 0 is undefined.
    const size_t block = (0xC000 - 42) - (0xC000 - 42) % align;
    // The sizes cover the edges of the block split: nothing at all, one byte, exactly one full
    // block, one byte more, which needs a second block, and a long run of blocks.
    for (size_t size : {size_t(0), size_t(1), block, block + 1, size_t(10) * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const Bytes data = Pattern(size, uint32_t(size));
        SFileId created;
        ASSERT_TRUE(sim.Download(p, data, created)) << sim.log.Last();
        EXPECT_EQ(sim.ft->GetBlockSize(), block);
        std::vector<uint8_t> stored;
        // Reading the store directly checks the download by itself. With only the upload to
        // compare, an error made the same way in both directions would cancel out.
        ASSERT_TRUE(sim.Store().ReadPayload(p, created.bank, created.location, stored));
        EXPECT_TRUE(stored == data) << "the instrument holds the bytes sent";

        Bytes back;
        CFile record;
        ASSERT_TRUE(sim.Upload(created, back, &record)) << sim.log.Last();
        EXPECT_TRUE(back == data) << "the upload gives the same bytes";
        EXPECT_EQ(record.GetName(), "Round Trip");
        EXPECT_EQ(uint32_t(record.GetSize()), size);
        ASSERT_TRUE(sim.Ok([&] { return sim.ft->DeleteAsync(created); }, "DeleteCompleted 0 Success"));
    }
}

// The steps build on each other, so their order matters: the renamed file is the one copied, the
// copy is moved, and the moved copy is deleted. The store is read after the steps that change it,
// because a success report alone doesn't show that the change was made.
TEST(AgainstSimulator, FileOperations)
{
    SSim sim;
    sim.List();
    // A partition with at least two files and room to copy.
    int p = -1;
    for (int i = 0; i < sim.ft->GetPartitionCount() && p < 0; ++i)
        if (sim.Part(i).files.size() >= 3 && sim.Part(i).FreeUnits() > 16)
            p = i;
    ASSERT_GE(p, 0);
    sim.Begin(p);
    // a and b are the first two places in the map, not two files. They stay fixed while their
    // contents change: after the swap, a holds the file called nameB.
    auto it = sim.Part(p).files.begin();
    const SFileId a(p, it->first.first, it->first.second);
    ++it;
    const SFileId b(p, it->first.first, it->first.second);
    const std::string nameA = sim.Part(p).files.at({a.bank, a.location}).name;
    const std::string nameB = sim.Part(p).files.at({b.bank, b.location}).name;

    ASSERT_TRUE(sim.Ok([&] { return sim.ft->SwapAsync(a, b); }, "SwapCompleted 0 Success"));
    EXPECT_EQ(sim.Part(p).files.at({a.bank, a.location}).name, nameB);

    ASSERT_TRUE(
        sim.Ok([&] { return sim.ft->RenameAsync(a, "Renamed One"); }, "RenameCompleted 0 " + Id(a) + " Success"));
    EXPECT_EQ(sim.Part(p).files.at({a.bank, a.location}).name, "Renamed One");

    ASSERT_TRUE(sim.Ok([&] { return sim.ft->SetCategoryAsync(a, 3); }, "SetCategory 0 Success"));
    EXPECT_EQ(sim.Part(p).files.at({a.bank, a.location}).category, 3);

    ASSERT_TRUE(sim.Ok([&] { return sim.ft->SetFocusAsync(b); }, "SetFocus 0 Success"));
    ASSERT_TRUE(sim.Ok([&] { return sim.ft->GetFocusAsync(p); }, "GetFocus 0 " + Id(b) + " Success"));

    // A location of -1 lets the instrument choose where the copy goes, so the full report can't be
    // known ahead. Its start is checked and the place is then read out of it.
    ASSERT_TRUE(sim.Call([&] { return sim.ft->CopyAsync(a, SFileId(p, a.bank, -1)); }));
    ASSERT_EQ(sim.log.Last().rfind("CopyCompleted 0 ", 0), 0u) << sim.log.Last();
    int cp, cb, cl;
    std::sscanf(sim.log.Last().c_str(), "CopyCompleted 0 %d/%d/%d", &cp, &cb, &cl);
    const SFileId copy(p, cb, cl);
    EXPECT_EQ(sim.Part(p).files.at({cb, cl}).name, "Renamed One");

    // Move the copy to a free place.
    int32_t freeLoc = -1;
    // Finds the lowest location without a file in the copy's bank. In a full bank freeLoc stays -1
    // and the check below stops the test.
    for (int32_t l = 0; l < int32_t(sim.Part(p).locationsPerBank); ++l)
        if (!sim.HasFile(p, copy.bank, l)) {
            freeLoc = l;
            break;
        }
    ASSERT_GE(freeLoc, 0);
    ASSERT_TRUE(sim.Ok([&] { return sim.ft->MoveAsync(copy, SFileId(p, copy.bank, freeLoc)); },
                       "MoveCompleted 0 " + Id(SFileId(p, copy.bank, freeLoc)) + " Success"));
    EXPECT_FALSE(sim.HasFile(p, copy.bank, copy.location));
    EXPECT_TRUE(sim.HasFile(p, copy.bank, freeLoc));

    // A dependency built from an id carries a place but no name, so the list read back is compared
    // by location.
    FT::DepList deps(1, FT::SDepSpec(b));
    ASSERT_TRUE(sim.Ok([&] { return sim.ft->SetDependencyAsync(a, deps); }, "SetDependency 0 " + Id(a) + " Success"));
    ASSERT_TRUE(sim.Ok([&] { return sim.ft->GetDependencyAsync(a); }, "GetDependency 0 " + Id(a) + " 1 Success"));
    EXPECT_EQ(sim.log.lastDeps[0].location, b.location);

    ASSERT_TRUE(
        sim.Ok([&] { return sim.ft->DeleteAsync(SFileId(p, copy.bank, freeLoc)); }, "DeleteCompleted 0 Success"));
    EXPECT_FALSE(sim.HasFile(p, copy.bank, freeLoc));

    // A convert: this partition is told to offer one for the file's version.
    const uint32_t version = sim.Part(p).files.at({b.bank, b.location}).version;
    // The old version was saved by value, because the store's record changes with the convert. A
    // file at 5 would be offered 105 and must come out at 105.
    sim.Store().GetPartition(p)->convertToVersion = version + 100;
    ASSERT_TRUE(sim.Ok([&] { return sim.ft->ConvertAsync(b); }, "ConvertCompleted 0 " + Id(b) + " Success"));
    // The completion is the last line, so the start notice has to be the one just before it.
    EXPECT_EQ(sim.log.lines[sim.log.lines.size() - 2], "ConvertStarted");
    EXPECT_EQ(sim.Part(p).files.at({b.bank, b.location}).version, version + 100);
}

// An erase slow enough to be polled, however late a loaded machine lets the
// first poll come: it runs for seconds.
Sim::SInstrumentOptions SlowErase(double unitsPerSecond)
{
    Sim::SInstrumentOptions o;
    o.eraseUnitsPerSecond = unitsPerSecond;
    return o;
}

// The first partition that can be cleaned and has deleted blocks.
int CleanablePartition(SSim& sim)
{
    // The lowest index wins, and -1 means that no partition qualifies; callers rule that out
    // before using it as an index.
    for (int i = 0; i < sim.ft->GetPartitionCount(); ++i)
        if (sim.Part(i).clean && sim.Part(i).deletedUnits > 0)
            return i;
    return -1;
}

TEST(AgainstSimulator, CleanAndFormatPollTheStatus)
{
    // The seeded deleted blocks take three seconds to clean.
    SSim sim(10, SlowErase(4));
    sim.List();
    const int p = CleanablePartition(sim);
    ASSERT_GE(p, 0) << "the seeded store has deleted blocks";
    sim.Begin(p);
    ASSERT_TRUE(sim.Ok([&] { return sim.ft->GetPartStateAsync(p); }, "PartitionState 0 Success"));
    // Word 3 of the state is the number of deleted units, and the same number is then given to
    // EraseAsync as the amount to clean.
    const uint32_t deleted = sim.log.record.state[3];
    EXPECT_EQ(deleted, sim.Part(p).deletedUnits);

    // Emptied so that the size checked below counts only the reports of this erase.
    sim.log.progress.clear();
    ASSERT_TRUE(sim.Call([&] { return sim.ft->EraseAsync(p, deleted); }));
    EXPECT_EQ(sim.log.Last().rfind("EraseCompleted 0 ", 0), 0u) << sim.log.Last();
    EXPECT_NE(sim.log.Last().find("Erase completed successfully."), std::string::npos);
    EXPECT_GE(sim.log.progress.size(), 2u) << "opening progress and at least one poll";
    EXPECT_EQ(sim.Part(p).deletedUnits, 0u);

    // A format of the whole partition, at the usual pace.
    SSim fast;
    fast.List();
    // The second simulator has to offer the same partition as the first, because p is used again
    // for the format.
    ASSERT_EQ(CleanablePartition(fast), p);
    fast.Begin(p);
    // A partition that was empty from the start would make the check after the format meaningless.
    ASSERT_FALSE(fast.Part(p).files.empty());
    ASSERT_TRUE(fast.Call([&] { return fast.ft->FormatAsync(p); }));
    EXPECT_EQ(fast.log.Last().rfind("EraseCompleted 0 ", 0), 0u) << fast.log.Last();
    EXPECT_TRUE(fast.Part(p).files.empty());
}

TEST(AgainstSimulator, CancelEveryTransferKindAtSeveralPoints)
{
    // Erases are cancelled at their first poll; they would take minutes.
    SSim sim(10, SlowErase(2));
    sim.List();
    const int p = sim.Roomiest();
    sim.Begin(p);
    // With blocks of at most 49110 bytes this takes at least 13 of them, so 50 percent falls
    // inside the transfer and not at one of its ends.
    const Bytes data = Pattern(600000);
    const size_t filesBefore = sim.Part(p).files.size();
    const uint32_t usedBefore = sim.Part(p).UsedUnits();

    // Downloads: at the first block, in the middle, and on the last (100 %).
    for (double at : {0.0, 50.0, 100.0}) {
        SCOPED_TRACE("download cancelled at " + std::to_string(at));
        // An answer of 1 to a progress report cancels and 0 goes on. With 0.0 the first report
        // already cancels; with 100.0 only one that says all is sent does, and even then the file
        // must not remain.
        sim.log.answer = [at](double percent, double) { return percent >= at ? 1 : 0; };
        SFileId created;
        EXPECT_FALSE(sim.Download(p, data, created));
        // Code 2 in a report means cancelled, beside 0 for success and 1 for a refusal. The cancel
        // leaves the handler in state 0, so the next round can start without an abort.
        EXPECT_EQ(sim.log.Last().rfind("DownloadCompleted 2 ", 0), 0u) << sim.log.Last();
        EXPECT_NE(sim.log.Last().find("Download cancelled"), std::string::npos);
        EXPECT_EQ(sim.Part(p).files.size(), filesBefore) << "no half file on the instrument";
        EXPECT_EQ(sim.ft->GetState(), 0);
    }
    EXPECT_LE(sim.Part(p).UsedUnits(), usedBefore);

    // Uploads of a seeded file, at the first block and in the middle.
    sim.log.answer = [](double, double) { return 0; };
    const auto& s = sim.Part(p).files.begin()->second;
    const SFileId src(p, s.bank, s.location);
    for (double at : {0.0, 50.0}) {
        SCOPED_TRACE("upload cancelled at " + std::to_string(at));
        sim.log.answer = [at](double percent, double) { return percent >= at ? 1 : 0; };
        Bytes got;
        EXPECT_FALSE(sim.Upload(src, got));
        EXPECT_EQ(sim.log.Last(), "UploadCompleted 2 " + Id(src) + " Upload was cancelled");
        // Fewer bytes than the stored size show that the cancel really stopped the transfer and
        // didn't just change its report.
        EXPECT_LT(got.size(), size_t(s.size));
    }

    // Clean and format, cancelled while the instrument erases.
    sim.log.answer = [](double percent, double) { return percent > 0 ? 1 : 0; };
    // The answer set above lets a report of 0 percent pass and cancels at the first one beyond it,
    // when part of the erase is already done.
    for (bool format : {false, true}) {
        SCOPED_TRACE(format ? "format" : "clean");
        const size_t files = sim.Part(p).files.size();
        // Call gives true although the request is cancelled, because the handler does come to
        // rest; the outcome is in the report. Clean and format both report as EraseCompleted and
        // differ here in their text.
        ASSERT_TRUE(sim.Call([&] { return format ? sim.ft->FormatAsync(p) : sim.ft->EraseAsync(p, 1000000); }));
        EXPECT_EQ(sim.log.Last().rfind("EraseCompleted 2 ", 0), 0u) << sim.log.Last();
        EXPECT_NE(sim.log.Last().find(format ? "Format was cancelled." : "Clean was cancelled."), std::string::npos);
        EXPECT_EQ(sim.Part(p).files.size(), files);
    }
}

TEST(AgainstSimulator, InjectedFaultsEndInTheirTexts)
{
    struct Row
    {
        const char* label;
        std::vector<std::string> faults;
        std::function<int(SSim&, int p)> start;
        const char* prefix;   // of the last log line
        const char* contains; // the failure text
        // False leaves the file count unchecked, as for a transfer cut off by silence, a refused
        // close, or a format whose status query fails after the start.
        bool sameFiles;       // nothing was left behind on the instrument
    };
    const Bytes data = Pattern(200000);
    // The streams and the record sit outside the lambdas because the handler still uses them after
    // the start call has returned. A later row replaces a stream only once the simulator of the
    // row before is gone.
    std::unique_ptr<CMemInput> input;
    std::unique_ptr<CMemOutput> output;
    CFile record;
    const auto download = [&](SSim& s, int p) {
        input = std::make_unique<CMemInput>(data);
        CFile f(SFileId(p, -1, -1));
        f.SetName("Faulty");
        f.SetSize(int(data.size()));
        return s.ft->DownloadAsync(f, *input);
    };
    const auto upload = [&](SSim& s, int p) {
        output = std::make_unique<CMemOutput>();
        const auto& first = s.Part(p).files.begin()->second;
        return s.ft->UploadAsync(SFileId(p, first.bank, first.location), &record, *output);
    };
    const auto firstFile = [](SSim& s, int p) {
        const auto& f = s.Part(p).files.begin()->second;
        return SFileId(p, f.bank, f.location);
    };
    // A fault names what happens and to which message, and a refusal adds its code:
    // "fail:CReqFileWrite=9" during a download ends in "DownloadCompleted 1" with "File write
    // error (9)". A reply with a bad CRC counts as no reply, so it ends in the same timeout as
    // silence, and a timeout comes as an Error line instead of the request's own report.
    const Row rows[] = {
        {"create refused",
         {"fail:CReqFileCreate=25"},
         download,
         "DownloadCompleted 1 ",
         "CReqCreateFile failed: FFSNotEnoughSpace (25)",
         true},
        {"write refused",
         {"fail:CReqFileWrite=9"},
         download,
         "DownloadCompleted 1 ",
         "CReqFileWrite failed: File write error (9)",
         true},
        {"write never acknowledged",
         {"silence:CReqFileWrite"},
         download,
         "Error ",
         "Timeout: No reply from synth",
         false},
        {"close refused",
         {"fail:CReqFileClose=7"},
         download,
         "DownloadCompleted 1 ",
         "CReqFileClose failed: File close error (7)",
         false},
        {"file info refused",
         {"fail:CQryFileInfo=3"},
         upload,
         "UploadCompleted 1 ",
         "CRpyFileInfo failed: File error (3)",
         true},
        {"open refused",
         {"fail:CReqFileOpen=6"},
         upload,
         "UploadCompleted 1 ",
         "CReqOpenFile failed: File open error (6)",
         true},
        {"read refused",
         {"fail:CReqFileRead=8"},
         upload,
         "UploadCompleted 1 ",
         "CReqFileRead failed: File read error (8)",
         true},
        {"delete refused",
         {"fail:CReqFileDelete=10"},
         [&](SSim& s, int p) { return s.ft->DeleteAsync(firstFile(s, p)); },
         "DeleteCompleted 1 ",
         "CReqFileDelete failed: File delete error (10)",
         true},
        {"clean refused",
         {"fail:CReqEraseBlock=11"},
         [](SSim& s, int p) { return s.ft->EraseAsync(p, 1); },
         "EraseCompleted 1 ",
         "CReqEraseBlock failed: Erase error (11)",
         true},
        {"format refused",
         {"fail:CReqEraseAll=11"},
         [](SSim& s, int p) { return s.ft->FormatAsync(p); },
         "EraseCompleted 1 ",
         "CReqEraseAll failed: Erase error (11)",
         true},
        {"erase status refused",
         {"fail:CQryEraseStatus=30"},
         [](SSim& s, int p) { return s.ft->FormatAsync(p); },
         "EraseCompleted 1 ",
         "CQryEraseStatus failed: FFSEraseInProgress (30)",
         false},
        {"partition list refused",
         {"fail:CQryPartList=18"},
         [](SSim& s, int) { return s.ft->GetPartitionListAsync(); },
         "PartitionList 1 0 ",
         "CRpyPartList failed: Internal error (18)",
         true},
        {"bank list refused",
         {"fail:CQryBankList=18"},
         [](SSim& s, int) { return s.ft->GetPartitionListAsync(); },
         "PartitionList 1 ",
         "CRpyBankList failed: 18",
         true},
        {"state refused",
         {"fail:CQryPartState=2"},
         [](SSim& s, int p) { return s.ft->GetPartStateAndFileListAsync(p); },
         "PartitionStateList 1 0 ",
         "CRpyPartState failed: Partition error (2)",
         true},
        {"iteration refused",
         {"fail:CQryFileIterate=17"},
         [](SSim& s, int p) { return s.ft->GetPartStateAndFileListAsync(p); },
         "PartitionStateList 1 0 ",
         "CRpyFileIterate failed: Iterate error (17)",
         true},
        {"move refused",
         {"fail:CReqFileMove=13"},
         [&](SSim& s, int p) { return s.ft->MoveAsync(firstFile(s, p), SFileId(p, 0, 99)); },
         "MoveCompleted 1 ",
         "CReqFileMove failed: Move error (13)",
         true},
        {"silence",
         {"silence:CReqFileRename"},
         [&](SSim& s, int p) { return s.ft->RenameAsync(firstFile(s, p), "X"); },
         "Error ",
         "Timeout: No reply from synth",
         true},
        {"bad CRC",
         {"bad-crc:CQryFileGetFocus"},
         [](SSim& s, int p) { return s.ft->GetFocusAsync(p); },
         "Error ",
         "Timeout: No reply from synth",
         true},
        {"unexpected reply",
         {"unexpected:CQryFileGetFocus"},
         [](SSim& s, int p) { return s.ft->GetFocusAsync(p); },
         "Error ",
         "Unexpected message: CAckFileSwap (m_state == 44)",
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        SSim sim;
        sim.List();
        const int p = sim.Roomiest();
        sim.Begin(p);
        for (const std::string& fault : r.faults) {
            // Rows that end in a timeout would otherwise sit through the normal reply wait. The
            // message name is what follows the colon, so "silence:CReqFileWrite" shortens the wait
            // for CReqFileWrite. The other faults do bring a reply and are left alone.
            for (const char* kind : {"silence:", "bad-crc:"}) {
                if (fault.rfind(kind, 0) == 0)
                    ShortenReplyWaitOf(sim.link, *sim.ft, fault.substr(std::strlen(kind)), 300);
            }
        }
        const size_t files = sim.Part(p).files.size();
        // The faults go in only after List and Begin have passed; set earlier, a refused
        // CQryPartList would already break the setup.
        sim.Faults(r.faults);
        // Zero means only that the request was accepted. The fault shows later, while the link is
        // pumped, so each row has to get this far.
        ASSERT_EQ(r.start(sim, p), 0);
        ASSERT_TRUE(sim.Wait()) << sim.log.Last();
        EXPECT_EQ(sim.ft->GetState(), 2);
        EXPECT_EQ(sim.log.Last().rfind(r.prefix, 0), 0u) << sim.log.Last();
        EXPECT_NE(sim.log.Last().find(r.contains), std::string::npos) << sim.log.Last();
        if (r.sameFiles) {
            EXPECT_EQ(sim.Part(p).files.size(), files) << "nothing left behind";
        }
        // The owner aborts; the handler serves the next request.
        sim.link.Instrument().SetFaults(Sim::SFaults());
        sim.ft->AbortRequest();
        EXPECT_FALSE(sim.ft->HasTransfer());
        // A request that succeeds right after the abort shows that state 2 isn't final. The faults
        // had to be cleared first, or a refusal of CQryPartState could fail this query as well.
        ASSERT_TRUE(sim.Ok([&] { return sim.ft->GetPartStateAsync(p); }, "PartitionState 0 Success"));
    }
}

TEST(AgainstSimulator, UnplugDuringADownloadEndsTheTransfer)
{
    SSim sim;
    sim.List();
    const int p = sim.Roomiest();
    sim.Begin(p);
    // The limit lies well below the 1000000 bytes offered, so the connection goes while data is
    // still to be sent.
    sim.Faults({"unplug-after:300000"});
    const Bytes data = Pattern(1000000);
    CMemInput in(data);
    CFile f(SFileId(p, -1, -1));
    f.SetName("Unplugged");
    f.SetSize(int(data.size()));
    ASSERT_EQ(sim.ft->DownloadAsync(f, in), 0);
    ASSERT_TRUE(sim.Wait([&] { return sim.log.Has("Disconnected"); }));
    EXPECT_EQ(sim.ft->GetState(), 4);
    EXPECT_FALSE(sim.ft->HasTransfer());
    // Once disconnected, a request is turned down at once with 3, so there is no report to wait
    // for.
    EXPECT_EQ(sim.ft->GetPartitionListAsync(), 3);
}

TEST(AgainstSimulator, SilentInstrumentTimesOut)
{
    SSim sim;
    // The shortened timeout must be set before the request it is to cover. List isn't used here
    // because it expects success from the very query that is silenced.
    sim.ft->SetReplyTimeoutForTest(200);
    sim.Faults({"silence:CQryPartList"});
    ASSERT_EQ(sim.ft->GetPartitionListAsync(), 0);
    ASSERT_TRUE(sim.Wait());
    EXPECT_EQ(sim.log.Last(), "Error Timeout: No reply from synth");
    EXPECT_EQ(sim.ft->GetState(), 2);
}

// --- the small protocols ---------------------------------------------------

struct SSmall : Kolm::Protocol::Ctrl::ICtrlProtocol,
                Kolm::UIManager::ICallback,
                Kolm::Protocol::InstrCtrl::IInstrCtrl,
                Kolm::Protocol::MIDIX::IMIDIX
{
    // The callbacks each add one line, a tag with its numbers, so a test can count reports and
    // check their order in a single log.
    void OnProtocolList(int result) override { log.push_back("list " + std::to_string(result)); }
    void OnInfoDone(int code) override { log.push_back("info " + std::to_string(code)); }
    void OnBeginDone(int code) override { log.push_back("begin " + std::to_string(code)); }
    void OnEndDone(int code) override { log.push_back("end " + std::to_string(code)); }
    void OnEnableDone(int code, const wxString& text) override
    {
        log.push_back("strokes " + std::to_string(code) + " " + text.ToStdString());
    }
    void OnStroke(const Kolm::Protocol::InstrCtrl::CStrokeEvent& e) override
    {
        log.push_back("stroke " + std::to_string(e.m_word) + " " + std::to_string(e.m_byteC));
    }
    // Two of the interfaces have an OnEnableDone, and the arguments tell them apart: the one with
    // a text answers the switch for strokes, this one the upstream switch for notes.
    void OnEnableDone(int status) override { log.push_back("upstream " + std::to_string(status)); }
    void OnNote(const Kolm::Protocol::MIDIX::CMIDIXEvent& e) override
    {
        log.push_back("note " + std::to_string(e.m_kind) + " " + std::to_string(e.m_word2) + " " +
                      std::to_string(e.m_word3));
    }
    // count is the total number of lines since the log was last cleared, not how many more to
    // expect: after two reports a test waits for 3.
    bool Wait(CSimLink& link, size_t count)
    {
        return PumpUntil([&] { return log.size() >= count; }, kWaitMs, [&] { link.Pump(1); });
    }
    std::vector<std::string> log;
};

TEST(AgainstSimulator, CtrlListsTheProtocolsAndTheUIManagerDrivesTheDisplay)
{
    CSimLink link;
    ASSERT_TRUE(link.IsOk()) << link.Error();
    SSmall owner;
    {
        Kolm::Protocol::Ctrl::CCtrlProtocol ctrl(&link, &owner);
        ASSERT_EQ(ctrl.QueryProtocolsAsync(), 0);
        ASSERT_TRUE(owner.Wait(link, 1));
        EXPECT_EQ(owner.log[0], "list 0");
        EXPECT_EQ(ctrl.GetProtocolVersion(12), 10);
        EXPECT_EQ(ctrl.GetProtocolVersion(6), 1);
        EXPECT_TRUE(ctrl.IsProtocolPresent(7));
        EXPECT_FALSE(ctrl.IsProtocolPresent(0));
    }
    // Starts the counts given to Wait again at 1 for the display's reports.
    owner.log.clear();

    Kolm::UIManager::CUIManager ui(&link);
    ui.SetCallback(&owner);
    ASSERT_EQ(ui.Info(), 0);
    ASSERT_TRUE(owner.Wait(link, 1));
    EXPECT_EQ(owner.log.back(), "info 0");
    ASSERT_GT(ui.GetWidth(), 0);
    ASSERT_EQ(ui.Begin(), 0);
    ASSERT_TRUE(owner.Wait(link, 2));
    EXPECT_EQ(owner.log.back(), "begin 0");
    EXPECT_EQ(link.Instrument().UIDepth(), 1);
    ASSERT_EQ(ui.Text("Synchronizing..."), 0);
    ui.Progress(40);
    // Text brings no report to wait for, so the link is pumped until the instrument shows
    // something.
    PumpUntil([&] { return !link.Instrument().UIText().empty(); }, kWaitMs, [&] { link.Pump(1); });
    const std::string shown = link.Instrument().UIText();
    // "Synchronizing..." has 16 characters. A narrower display is expected to show only as many as
    // fit, for example "Synchronizin" at a width of 12.
    EXPECT_EQ(shown, std::string("Synchronizing...").substr(0, std::min<size_t>(16, size_t(ui.GetWidth()))))
        << "lines " << ui.GetLines() << " width " << ui.GetWidth();
    ASSERT_EQ(ui.End(), 0);
    ASSERT_TRUE(owner.Wait(link, 3));
    EXPECT_EQ(owner.log.back(), "end 0");
    EXPECT_EQ(link.Instrument().UIDepth(), 0);

    // Shutdown closes the open begin without a report.
    ASSERT_EQ(ui.Begin(), 0);
    ASSERT_TRUE(owner.Wait(link, 4));
    // Taken before the shutdown, so that a rise shows a frame has come in since. Checking the log
    // without that wait would pass even if the acknowledgement were reported later.
    const uint64_t framesBefore = link.framesReceived;
    ui.ShutdownNoAck();
    // The instrument acknowledges the end; the acknowledgement, once it has
    // come, is not reported.
    ASSERT_TRUE(PumpUntil([&] { return link.framesReceived > framesBefore; }, kWaitMs, [&] { link.Pump(1); }));
    EXPECT_EQ(link.Instrument().UIDepth(), 0);
    EXPECT_EQ(owner.log.size(), 4u);
}

// A text or progress that the display already shows is not sent again; what
// the instrument shows after each sequence is what sending every call would
// show.
TEST(AgainstSimulator, TheDisplayShowsEveryTextAndProgressThoughRepeatsAreNotSent)
{
    struct Step
    {
        char op; // E end, C command text, T text, P progress, R progress refused by a pending query
        const char* text;
        int value;
    };
    struct Row
    {
        const char* label;
        std::vector<Step> steps;
        const char* shown;
        int progress;
        int texts;      // text frames sent
        int progresses; // progress frames sent
    };
    const char* kLong = "Downloading a name far too long";
    // The counts follow from what the display already shows. In the first row the text goes out
    // once and progress for 10 and 20 but not for the repeated 10, so 1 and 2. In the second row a
    // new command makes the same 50 go out again, so 2 and 2. In the row with the refused
    // progress, 40 doesn't get out at first; the repeated command then sends its text again and 40
    // follows, again 2 and 2.
    const Row rows[] = {
        {"each file of a transfer, the same command",
         {{'C', "Downloading...", 0},
          {'P', nullptr, 10},
          {'C', "Downloading...", 0},
          {'P', nullptr, 10},
          {'C', "Downloading...", 0},
          {'P', nullptr, 20}},
         "Downloading...",
         20,
         1,
         2},
        {"another command: its text and its progress go again",
         {{'C', "Downloading...", 0}, {'P', nullptr, 50}, {'C', "Deleting...", 0}, {'P', nullptr, 50}},
         "Deleting...",
         50,
         2,
         2},
        {"the last end cleared the display: the next text draws it again",
         {{'C', "Uploading...", 0},
          {'P', nullptr, 30},
          {'E', nullptr, 0},
          {'C', "Uploading...", 0},
          {'P', nullptr, 30}},
         "Uploading...",
         30,
         2,
         2},
        {"a progress refused meanwhile: the next command draws text and progress again",
         {{'C', "Downloading...", 0},
          {'P', nullptr, 10},
          {'R', nullptr, 40},
          {'C', "Downloading...", 0},
          {'P', nullptr, 40}},
         "Downloading...",
         40,
         2,
         2},
        {"a text too wide changes nothing",
         {{'C', "Downloading...", 0},
          {'P', nullptr, 10},
          {'C', kLong, 0},
          {'C', "Downloading...", 0},
          {'P', nullptr, 10}},
         "Downloading...",
         10,
         1,
         2},
        {"plain texts between commands",
         {{'T', "Synchronizing...", 0},
          {'C', "Downloading...", 0},
          {'T', "Synchronizing...", 0},
          {'T', "Synchronizing...", 0}},
         "Synchronizing...",
         -1,
         3,
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        CSimLink link;
        ASSERT_TRUE(link.IsOk()) << link.Error();
        int texts = 0;
        int progresses = 0;
        link.onSend = [&](const std::string& message) {
            // Each comparison adds 1 or 0. Counting at the link leaves out repeats that were held
            // back and calls that were refused.
            texts += message == "UI.CReqText";
            progresses += message == "UI.CReqProgress";
        };
        SSmall owner;
        Kolm::UIManager::CUIManager ui(&link);
        ui.SetCallback(&owner);
        // Each exchange is awaited: the display takes nothing while one is
        // under way, and the instrument handles frames in order, so after an
        // answer it has everything sent before.
        const auto exchange = [&](int sent) { return sent == 0 && owner.Wait(link, owner.log.size() + 1); };
        // The request in the argument goes out before exchange reads the log size. Its answer
        // arrives while the link is pumped, and that is the one extra line waited for.
        ASSERT_TRUE(exchange(ui.Info()));
        ASSERT_TRUE(exchange(ui.Begin()));
        for (const Step& step : r.steps) {
            switch (step.op) {
            case 'E': ASSERT_TRUE(exchange(ui.End())); break;
            case 'C': ui.CommandText(step.text); break;
            case 'T': ui.Text(step.text); break;
            case 'P': ui.Progress(step.value); break;
            default: {
                // The open query makes the display refuse the progress, which is the point of this
                // step, so the result isn't checked. The answer has to be taken in before the next
                // step, or that one would be refused too.
                const size_t before = owner.log.size();
                ASSERT_EQ(ui.Info(), 0);
                ui.Progress(step.value);
                ASSERT_TRUE(owner.Wait(link, before + 1));
            }
            }
        }
        ASSERT_TRUE(exchange(ui.Info()));
        EXPECT_EQ(link.Instrument().UIText(), r.shown);
        EXPECT_EQ(link.Instrument().UIProgress(), r.progress);
        EXPECT_EQ(texts, r.texts);
        EXPECT_EQ(progresses, r.progresses);
    }
}

TEST(AgainstSimulator, StrokesAndNotesArrive)
{
    CSimLink link;
    ASSERT_TRUE(link.IsOk()) << link.Error();
    SSmall owner;
    Kolm::Protocol::InstrCtrl::CInstrCtrl ic(&link, 3, &owner);
    Kolm::Protocol::MIDIX::CMIDIX mx(&link, &owner);
    // The two enable calls return true when they succeed, unlike the display's calls, where 0
    // means success.
    ASSERT_TRUE(ic.StrokeEnable(true));
    ASSERT_TRUE(owner.Wait(link, 1));
    EXPECT_EQ(owner.log[0], "strokes 0 Success");
    ASSERT_TRUE(mx.UpstreamEnable(true));
    ASSERT_TRUE(owner.Wait(link, 2));
    EXPECT_EQ(owner.log[1], "upstream 0");

    std::string reply;
    // The event starts on the instrument's side and has to cross the link to reach the owner. Both
    // enables have been confirmed by now, so the next line in the log must come from this event.
    ASSERT_TRUE(link.Instrument().Command("stroke 60 100", reply)) << reply;
    ASSERT_TRUE(owner.Wait(link, 3));
    EXPECT_EQ(owner.log[2].rfind("stroke ", 0), 0u);
    ASSERT_TRUE(link.Instrument().Command("note 64 90", reply)) << reply;
    ASSERT_TRUE(owner.Wait(link, 4));
    EXPECT_EQ(owner.log.back().rfind("note 0 ", 0), 0u) << owner.log.back();
}

} // namespace
