// The simulator's parts on their own: store, options, faults, link rate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sys/stat.h>

#include "framework/codec/orostream.h"
#include "framework/codec/sampleformat.h"
#include "simclient.h"
#include "simulator/faults.h"
#include "simulator/fill.h"
#include "simulator/linkrate.h"
#include "simulator/linkrecord.h"
#include "simulator/options.h"
#include "simulator/seed.h"
#include "simulator/store.h"

using namespace SimTest;

namespace {

// These tests drive the simulator's parts directly, without a client or a connection. The store
// tests work in a temporary folder: they build a partition from the two helpers, change it, and
// often open the same folder with a second store, so that what is compared comes from disk and not
// from memory. The parser and fault tests run tables of inputs with the expected verdict, then
// look at the stored values of a few accepted ones. The seed, link record and fill tests read
// payloads back and hold them against the meta data kept beside them.
Sim::SStoredPartition Flash(bool clean)
{
    Sim::SStoredPartition p;
    p.name = "Flash";
    p.unitSize = 4096;
    p.overhead = 64;
    p.capacityUnits = 100;
    p.clean = clean;
    p.banks = {{"Bank", 0}};
    return p;
}

// Size and checksum are not filled in here, because WriteFile gets the content as a separate
// argument. The unit counts the tests expect follow from the length of that content.
Sim::SStoredFile Meta(int32_t bank, int32_t location, const std::string& name)
{
    Sim::SStoredFile f;
    f.bank = bank;
    f.location = location;
    f.name = name;
    f.type = 0x76736D70;
    return f;
}

// Looks at the folder directly and not through the store, so a test can tell whether loading
// removed a file from disk or merely left it out of its list. Any failure of stat counts as
// absent, not just a missing file.
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

// The overhead is charged once per file, then the sum is rounded up to whole units: (size + 64) /
// 4096. An empty file still takes one unit, 4032 + 64 fills one exactly, and 4033 spills into a
// second. The 8128 case separates this from an overhead per unit: 8128 + 64 is exactly 2 units,
// while units of 4032 usable bytes would need 3.
TEST(SimStore, CountsUnitsAsAFlashFileSystemDoes)
{
    Sim::SStoredPartition p = Flash(true);
    struct
    {
        uint32_t size, units;
    } cases[] = {{0, 1}, {4032, 1}, {4033, 2}, {8128, 2}, {1000000, 245}};
    for (auto c : cases)
        EXPECT_EQ(c.units, p.UnitsFor(c.size)) << c.size;
}

// Two partitions that differ just in the clean flag get the same kind of changes, which shows
// where the units of a deleted file go. The folder is then opened a second time to compare names,
// links, payload and space.
TEST(SimStore, KeepsFilesAndSpaceAcrossReopening)
{
    STempDir dir;
    Sim::CStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir.path + "/s", error)) << error;
    EXPECT_TRUE(store.IsEmpty());
    ASSERT_TRUE(store.AddPartition(Flash(true)));
    ASSERT_TRUE(store.AddPartition(Flash(false)));
    // Names are 8-bit bytes of any value, the separators of the text files
    // included.
    const std::string odd = "a=b,c%d\nline\xE9";
    // The odd name has a line break, an equals sign, a comma, a percent sign and a byte above 127,
    // so it comes back intact only if the store escapes what it writes.
    Sim::SStoredFile f = Meta(0, 3, odd);
    Sim::SStoredDep dep;
    dep.name = "dep, with=odd%";
    dep.depType = 1;
    dep.bank = 2;
    dep.location = 9;
    f.deps.push_back(dep);
    std::vector<uint8_t> payload = Pattern(10000, 1);
    ASSERT_TRUE(store.WriteFile(0, f, payload));
    ASSERT_TRUE(store.WriteFile(0, Meta(0, 4, "second"), Pattern(5000, 2)));
    ASSERT_TRUE(store.WriteFile(1, Meta(0, 0, "kept"), Pattern(5000, 3)));
    ASSERT_TRUE(store.DeleteFile(0, 0, 4)); // clean flag: its units become deleted
    ASSERT_TRUE(store.DeleteFile(1, 0, 0)); // no clean flag: they become free
    // The deleted file had 5000 bytes: 5000 + 64 needs 2 units of 4096.
    EXPECT_EQ(2u, store.GetPartition(0)->deletedUnits);
    EXPECT_EQ(0u, store.GetPartition(1)->deletedUnits);
    // Deleted units are not free until they are erased. The remaining file takes 3 units (10000 +
    // 64 bytes) and the deleted one still holds 2, which leaves 95 of 100.
    EXPECT_EQ(100u - 3 - 2, store.GetPartition(0)->FreeUnits());

    // The first store is still alive here, so this passes only if changes reach the disk as they
    // are made and do not wait for the destructor.
    Sim::CStore again;
    ASSERT_TRUE(again.Open(dir.path + "/s", error)) << error;
    ASSERT_EQ(2u, again.PartitionCount());
    const Sim::SStoredPartition& p = *again.GetPartition(0);
    ASSERT_EQ(1u, p.files.size());
    const Sim::SStoredFile& back = p.files.at({0, 3});
    EXPECT_EQ(odd, back.name);
    ASSERT_EQ(1u, back.deps.size());
    EXPECT_EQ(dep.name, back.deps[0].name);
    EXPECT_EQ(9, back.deps[0].location);
    EXPECT_EQ(2u, p.deletedUnits);
    std::vector<uint8_t> read;
    ASSERT_TRUE(again.ReadPayload(0, 0, 3, read));
    EXPECT_EQ(payload, read);
    EXPECT_TRUE(again.GetPartition(1)->files.empty());

    // Asking for 5 units when 2 are deleted succeeds and stops at zero; the unsigned count must
    // not wrap.
    ASSERT_TRUE(again.EraseDeleted(0, 5));
    EXPECT_EQ(0u, again.GetPartition(0)->deletedUnits);
    ASSERT_TRUE(again.Format(0));
    EXPECT_TRUE(again.GetPartition(0)->files.empty());
}

// The test makes a regular store, then renames and adds files by hand to imitate a process that
// stopped halfway. It depends on the names on disk: "<bank>.<location>.file" for a file and
// ".swap-<from>-<to>" for one parked during a swap.
TEST(SimStore, AnInterruptedWriteOrSwapIsCleanedUpWhenLoaded)
{
    STempDir dir;
    std::string s = dir.path + "/s", error;
    {
        // The block ends this store's life before the folder is changed behind its back; the later
        // store has to learn everything from disk.
        Sim::CStore store;
        ASSERT_TRUE(store.Open(s, error));
        ASSERT_TRUE(store.AddPartition(Flash(true)));
        for (int l = 0; l < 4; ++l)
            ASSERT_TRUE(store.WriteFile(0, Meta(0, l, "file " + std::to_string(l)), Pattern(100, uint32_t(l + 1))));
        // From here the names no longer match the locations: location 0 holds "file 1" and
        // location 1 holds "file 0". The expectations at the end build on this.
        ASSERT_TRUE(store.SwapFiles(0, 0, 0, 0, 1));
        EXPECT_EQ("file 1", store.GetPartition(0)->files.at({0, 0}).name);
        EXPECT_EQ("file 0", store.GetPartition(0)->files.at({0, 1}).name);
    }
    const std::string p = s + "/p00/";
    // A write that never got to its rename, a truncated file, and two swaps
    // cut short: one after its first step (undone), one after its second
    // (completed).
    {
        // The stream is a temporary, destroyed at the end of the statement, so the text is written
        // and the file closed before the store opens the folder.
        std::ofstream(p + ".tmp-0.9.file-123") << "half";
    }
    {
        std::ofstream(p + "0.8.file") << "OSIMFILE";
    }
    // Location 3 still has its file, so the parked file cannot go on to 0.3 and has to return to
    // 0.2.
    ASSERT_EQ(0, std::rename((p + "0.2.file").c_str(), (p + ".swap-0.2-0.3").c_str()));
    // This parks "file 0", which the swap above had put at location 1.
    ASSERT_EQ(0, std::rename((p + "0.1.file").c_str(), (p + ".swap-0.0-0.1").c_str()));
    // "file 1" is moved out of the way to 0.5 and must survive as well; it is the fourth file in
    // the final count.
    ASSERT_EQ(0, std::rename((p + "0.0.file").c_str(), (p + "0.5.file").c_str()));
    // now 0.0 and 0.1 are free: ".swap-0.0-0.1" goes on to 0.1

    Sim::CStore store;
    ASSERT_TRUE(store.Open(s, error)) << error;
    const auto& files = store.GetPartition(0)->files;
    EXPECT_FALSE(Exists(p + ".tmp-0.9.file-123"));
    EXPECT_FALSE(files.count({0, 8}));          // not a file: ignored
    EXPECT_EQ("file 2", files.at({0, 2}).name); // 0.3 was taken: back to 0.2
    EXPECT_EQ("file 0", files.at({0, 1}).name); // 0.1 was free: completed
    EXPECT_EQ("file 3", files.at({0, 3}).name);
    // Files 0 to 3 are all still there; neither the unfinished write nor the truncated 0.8 adds a
    // fifth.
    EXPECT_EQ(4u, files.size());
}

TEST(SimOptions, ParseTheCommandLine)
{
    // Entries 1, 2, 3 and 7 are parsed again by index below, so a new case belongs at the end, or
    // those indices must move with it.
    struct
    {
        std::vector<std::string> args;
        bool ok;
        const char* check;
    } cases[] = {
        {{"--store", "/x"}, true, "defaults"},
        {{"--store",      "/x", "--model",  "36", "--os",        "1.30", "--build", "9",  "--variant", "3",
          "--ft-version", "4",  "--serial", "AB", "--link-rate", "512",  "--trace", "/t", "--fault",   "no-ui"},
         true,
         "all"},
        {{"--store=/x", "--os=205"}, true, "equals form"},
        {{"--store", "/x", "--trace-interface", "--interface-type", "2"}, true, "interfaces"},
        {{"--store", "/x", "--interface-type", "main"}, false, "interface type"},
        {{"--store", "/x", "--interface-type", "65536"}, false, "interface type range"},
        {{"--store", "/x", "--trace-interface=1"}, false, "flag with a value"},
        {{"--store", "/x", "--content-version", "9", "--old-programs", "--files", "10000", "--fill-mb", "300"},
         true,
         "content"},
        {{"--store", "/x", "--old-programs=1"}, false, "old programs with a value"},
        {{"--store", "/x", "--content-version", "-1"}, false, "content version range"},
        {{"--store", "/x", "--files", "many"}, false, "files"},
        {{"--store", "/x", "--files", "1000001"}, false, "files range"},
        {{"--model", "43"}, false, "store missing"},
        {{"--store", "/x", "--ft-version", "2"}, false, "ft version"},
        {{"--store", "/x", "--os", "abc"}, false, "os"},
        {{"--store", "/x", "--link-rate", "-1"}, false, "rate"},
        {{"--store", "/x", "--max-frame", "100"}, false, "frame"},
        {{"--store", "/x", "--fault", "silence:CNothing"}, false, "fault name"},
        {{"--store", "/x", "--model"}, false, "missing value"},
        {{"--store", "/x", "extra"}, false, "stray argument"},
        {{"--help"}, true, "help"},
        {{"--store", "/x", "--fill-mb", "4097"}, false, "fill range"},
    };
    for (const auto& c : cases) {
        Sim::SCommandLine cmd;
        std::string error;
        EXPECT_EQ(c.ok, Sim::ParseCommandLine(c.args, cmd, error)) << c.check << ": " << error;
        // A refusal has to come with a message for the user, not just a false result.
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.check;
        }
    }
    Sim::SCommandLine cmd;
    std::string error;
    ASSERT_TRUE(Sim::ParseCommandLine(cases[1].args, cmd, error));
    // A reference into cmd, not a copy: the checks through it must come before cmd is parsed into
    // again.
    const Sim::SInstrumentOptions& o = cmd.instrument;
    EXPECT_EQ(36, o.model);
    // The version is held in hundredths: "1.30" becomes 130, and a plain "205" in the next parse
    // is taken as it is.
    EXPECT_EQ(130, o.osVersion);
    EXPECT_EQ(9, o.osBuild);
    EXPECT_EQ(3, o.variant);
    EXPECT_EQ(4u, o.fileTransferVersion);
    EXPECT_EQ("AB", o.serial);
    EXPECT_EQ(512.0, o.linkRateKiB);
    EXPECT_EQ("/t", o.tracePath);
    EXPECT_TRUE(o.faults.noUI);
    // Neither interface option was given in this case, so these two are the defaults.
    EXPECT_EQ(0, o.interfaceType);
    EXPECT_FALSE(o.traceInterface);
    ASSERT_TRUE(Sim::ParseCommandLine(cases[2].args, cmd, error));
    EXPECT_EQ(205, cmd.instrument.osVersion);
    Sim::SCommandLine interfaces;
    ASSERT_TRUE(Sim::ParseCommandLine(cases[3].args, interfaces, error));
    EXPECT_EQ(2, interfaces.instrument.interfaceType);
    EXPECT_TRUE(interfaces.instrument.traceInterface);
    // cmd still holds the "equals form" case, which names no content options, so these are the
    // defaults; -1 stands for not given.
    EXPECT_EQ(-1, cmd.instrument.contentVersion);
    EXPECT_FALSE(cmd.instrument.oldPrograms);
    EXPECT_EQ(-1, cmd.instrument.files);
    Sim::SCommandLine content;
    ASSERT_TRUE(Sim::ParseCommandLine(cases[7].args, content, error));
    EXPECT_EQ(9, content.instrument.contentVersion);
    EXPECT_TRUE(content.instrument.oldPrograms);
    EXPECT_EQ(10000, content.instrument.files);
    EXPECT_EQ(300, content.instrument.fillMB);
    EXPECT_EQ(0, cmd.instrument.fillMB);
}

// The table settles which specs are accepted, and the second half shows where their values end up.
// Several specs add up in one object, each leaving the earlier ones in place.
TEST(SimFaults, SpecsAreCheckedAndStored)
{
    struct
    {
        const char* spec;
        bool ok;
    } cases[] = {{"fail:CReqFileDelete=10", true},
                 {"fail:UI.CReqBegin", true},
                 {"silence:Ctrl.CQryProtocol", true},
                 {"bad-crc:CQryPartList", true},
                 {"unexpected:CQryFileInfo", true},
                 {"unplug-after:1000", true},
                 {"in-use", true},
                 {"erase-extra:5", true},
                 {"erase-extra:-5", true},
                 {"erase-extra:", false},
                 {"erase-extra:5x", false},
                 {"fail:CReqFileDelete=0", false},
                 {"fail:CReqFileDelete=x", false},
                 {"unplug-after:-5", false},
                 {"silence:CReqBegin2", false},
                 {"explode", false},
                 {"fail:", false}};
    for (auto c : cases) {
        // A fresh object for each spec keeps one case from influencing the next.
        Sim::SFaults f;
        std::string error;
        EXPECT_EQ(c.ok, f.Add(c.spec, error)) << c.spec;
    }
    Sim::SFaults f;
    std::string error;
    ASSERT_TRUE(f.Add("fail:CReqFileDelete=10", error));
    ASSERT_TRUE(f.Add("fail:UI.CReqBegin", error));
    ASSERT_TRUE(f.Add("unplug-after:1000", error));
    // The key is the message name as written in the spec, with the "UI." prefix kept when there is
    // one, and the value is the status after the equals sign.
    EXPECT_EQ(10u, f.fail.at("CReqFileDelete"));
    // A spec without "=status" gets 18.
    EXPECT_EQ(18u, f.fail.at("UI.CReqBegin"));
    EXPECT_EQ(1000, f.unplugAfterBytes);
    EXPECT_EQ(0, f.eraseExtraUnits);
    // This count may be negative, unlike the byte count of unplug-after, which refuses a minus
    // sign.
    ASSERT_TRUE(f.Add("erase-extra:-7", error));
    EXPECT_EQ(-7, f.eraseExtraUnits);
}

// Just a lower bound is checked, since a busy machine can make the waits longer but never shorter.
TEST(SimLinkRate, HoldsTransfersToTheRate)
{
    Sim::CLinkRate rate(1024); // 1 MiB/s
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i)
        rate.Take(64 * 1024);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 256 / 1024 gives 0.25 s, with 0.01 s left for rounding. The last frame must wait too: if
    // Take returned before its bytes had passed, three frames would account for just 0.1875 s and
    // the test would fail.
    EXPECT_GE(seconds, 0.24); // 256 KiB cannot pass a 1 MiB/s link faster
}

// A seeded sample partition holds real sample files: each payload is read as
// a sample file of the format type the partition takes (3 and 4 for 3.x and
// 4.x sample libraries, 1 for a 1.x one and for the table of an unknown
// model).
TEST(SimSeed, SamplePartitionsHoldRealSampleFiles)
{
    struct
    {
        int model, type;
    } cases[] = {{43, 3}, {45, 4}, {5, 1}, {9999, 1}};
    for (auto c : cases) {
        STempDir dir;
        Sim::CStore store;
        std::string error;
        ASSERT_TRUE(store.Open(dir.path + "/s", error)) << error;
        ASSERT_TRUE(Sim::SeedStore(store, c.model, error)) << error;
        size_t samples = 0;
        for (size_t i = 0; i < store.PartitionCount(); ++i) {
            const Sim::SStoredPartition& p = *store.GetPartition(int(i));
            for (const auto& f : p.files) {
                // The same type number that Meta gives its files.
                if (f.second.type != 0x76736D70u) // sample files only
                    continue;
                std::vector<uint8_t> payload;
                ASSERT_TRUE(store.ReadPayload(int(i), f.first.first, f.first.second, payload)) << f.second.name;
                Kolm::Codec::ROroStreamMemory stream;
                // The stream takes over the bytes, so the payload must not be used after this; the
                // loop declares a new one for the next file.
                stream.Adopt(std::move(payload));
                EXPECT_EQ(c.type, Kolm::Codec::PeekSampleFormat(stream).type)
                    << c.model << " " << p.name << " " << f.second.name;
                ++samples;
            }
        }
        // Without this the test would pass on a store in which no sample file was found, as the
        // loop would then check nothing.
        EXPECT_GE(samples, 12u) << c.model;
    }
}

// The record in which the simulated instrument keeps a file's version and
// links: what is written reads back, a record in front of a content is
// replaced rather than added to, and what is not a whole record is none.
TEST(SimLinkRecord, WritesReadsAndReplaces)
{
    Sim::SStoredDep byName;
    byName.partition = 2;
    byName.name = "Concert Grand";
    byName.status = 0;
    Sim::SStoredDep byLocation;
    byLocation.partition = 3;
    byLocation.depType = 1;
    byLocation.bank = 1;
    byLocation.location = 17;
    byLocation.name = "Strings Lush";
    byLocation.status = 1; // missing now: worked out again when asked
    Sim::SStoredDep empty;
    empty.status = 3;
    const std::vector<Sim::SStoredDep> links = {byName, byLocation, empty};

    std::vector<uint8_t> content = {'S', 'I', 'M', ':', 'x'};
    Sim::PutLinkRecord(content, 230, links);
    uint32_t version = 0;
    std::vector<Sim::SStoredDep> read;
    size_t length = 0;
    ASSERT_TRUE(Sim::ReadLinkRecord(content.data(), content.size(), version, read, length));
    EXPECT_EQ(version, 230u);
    // The length returned is where the record ends, so the content proper starts at that offset.
    EXPECT_EQ(std::string(content.begin() + long(length), content.end()), "SIM:x");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].name, "Concert Grand");
    EXPECT_EQ(read[0].partition, 2);
    EXPECT_EQ(read[0].depType, 0);
    EXPECT_EQ(read[1].depType, 1);
    EXPECT_EQ(read[1].bank, 1);
    EXPECT_EQ(read[1].location, 17);
    // It was written as 1. A missing target is not kept in the record and reads back as 0, whereas
    // the 3 of the empty link below is kept.
    EXPECT_EQ(read[1].status, 0);
    EXPECT_EQ(read[2].status, 3);

    // Relinked: one link, the rest of the content kept.
    Sim::PutLinkRecord(content, 230, {byLocation});
    // The vector still has the three links of the first read, so the size of 1 also shows that
    // reading replaces what it is given. Had the new record been put in front of the old one, the
    // rest would begin with the old record and not with "SIM:x".
    ASSERT_TRUE(Sim::ReadLinkRecord(content.data(), content.size(), version, read, length));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(std::string(content.begin() + long(length), content.end()), "SIM:x");

    const std::vector<uint8_t> whole = Sim::MakeLinkRecord(100, links);
    struct
    {
        const char* label;
        std::vector<uint8_t> bytes;
    } none[] = {
        {"placeholder content of an older store", {'S', 'I', 'M', ':', 'a', 'b', 'c', 'd', 'e'}},
        {"cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 3)},
        {"more links than a message carries",
         [&] {
             std::vector<uint8_t> b = whole;
             // This writes into the record by position, so a change to the record's layout must be
             // followed here.
             b[5] = 9;
             return b;
         }()},
    };
    for (const auto& c : none) {
        // No record in this test has version 7, so finding it unchanged shows that a refused read
        // does not touch the caller's version.
        version = 7;
        EXPECT_FALSE(Sim::ReadLinkRecord(c.bytes.data(), c.bytes.size(), version, read, length)) << c.label;
        EXPECT_EQ(version, 7u) << c.label;
    }
}

// The version a file carries, as the instrument reads it when the file has
// been written: its record's, a sound file's, a sample file's; 100 when the
// content says none. Seeded files report what their content says, so a file
// written back reports what it did (before, every received file read 1.00).
TEST(SimLinkRecord, SeededFilesCarryTheVersionTheyReport)
{
    for (int model : {43, 45, 5, 39}) {
        STempDir dir;
        Sim::CStore store;
        std::string error;
        ASSERT_TRUE(store.Open(dir.path + "/s", error)) << error;
        ASSERT_TRUE(Sim::SeedStore(store, model, error)) << error;
        std::map<std::string, int> kinds; // "record", "other"
        for (size_t i = 0; i < store.PartitionCount(); ++i) {
            const Sim::SStoredPartition& p = *store.GetPartition(int(i));
            for (const auto& f : p.files) {
                std::vector<uint8_t> payload;
                ASSERT_TRUE(store.ReadPayload(int(i), f.first.first, f.first.second, payload));
                // Starts out empty and is given nothing but the payload, so a version or link that
                // matches can only have come from the content.
                Sim::SStoredFile received;
                Sim::ReadContentInto(received, payload.data(), payload.size());
                EXPECT_EQ(received.version, f.second.version) << model << " " << p.name << " " << f.second.name;
                EXPECT_EQ(received.deps.size(), f.second.deps.size()) << model << " " << p.name;
                uint32_t version = 0;
                std::vector<Sim::SStoredDep> links;
                size_t length = 0;
                // A kind seen for the first time starts at zero, as the map creates its entry on
                // access.
                ++kinds[Sim::ReadLinkRecord(payload.data(), payload.size(), version, links, length) ? "record"
                                                                                                    : "other"];
            }
        }
        // Both kinds have to occur for each model; otherwise the comparisons above would have
        // covered just one way of reading a version.
        EXPECT_GT(kinds["record"], 0) << model;
        EXPECT_GT(kinds["other"], 0) << model << ": samples and pianos carry their own headers";
    }
    const std::vector<uint8_t> nothing = {'n', 'o', 'n', 'e'};
    Sim::SStoredFile received;
    // Two links are put in beforehand to show that content without a record clears old links and
    // does not merely add none.
    received.deps.resize(2);
    Sim::ReadContentInto(received, nothing.data(), nothing.size());
    EXPECT_EQ(received.version, 100u);
    EXPECT_TRUE(received.deps.empty());
}

// Filling a seeded store for measurements: the megabytes go into one sample
// partition as real sample files of its format type, next to the seeded
// files (none replaced), inside the partition's capacity and bank lengths,
// and they survive reopening. A store without sample files is refused.
TEST(SimFill, FillsOneSamplePartitionWithRealSampleFiles)
{
    struct
    {
        int model, type;
    } cases[] = {{43, 3}, {45, 4}, {9999, 1}};
    for (auto c : cases) {
        STempDir dir;
        std::string error;
        // File counts by partition index before filling; a partition whose count has changed after
        // reopening is the one that was filled.
        std::vector<size_t> seeded;
        {
            // This store is gone before the folder is opened again, so what is checked below was
            // read from disk.
            Sim::CStore store;
            ASSERT_TRUE(store.Open(dir.path + "/s", error)) << error;
            ASSERT_TRUE(Sim::SeedStore(store, c.model, error)) << error;
            for (size_t i = 0; i < store.PartitionCount(); ++i)
                seeded.push_back(store.GetPartition(int(i))->files.size());
            ASSERT_TRUE(Sim::FillSamplePartition(store, 3, error)) << c.model << " " << error;
        }
        Sim::CStore store;
        ASSERT_TRUE(store.Open(dir.path + "/s", error)) << error;
        ASSERT_EQ(seeded.size(), store.PartitionCount());
        int filled = 0;
        for (size_t i = 0; i < store.PartitionCount(); ++i) {
            const Sim::SStoredPartition& p = *store.GetPartition(int(i));
            if (p.files.size() == seeded[i])
                continue;
            ++filled;
            EXPECT_FALSE(p.tenth) << p.name;
            EXPECT_LE(p.UsedUnits(), p.capacityUnits) << p.name;
            uint64_t added = 0;
            size_t longFiles = 0;
            for (const auto& f : p.files) {
                // Locations count from 0, so the highest one allowed is locationsPerBank - 1.
                EXPECT_LT(uint32_t(f.first.second), p.locationsPerBank) << f.second.name;
                // With a start position of 0, rfind can match only at the beginning of the name,
                // so this skips names that do not start with "Long ".
                if (f.second.name.rfind("Long ", 0) != 0)
                    continue;
                ++longFiles;
                added += f.second.size;
                std::vector<uint8_t> payload;
                ASSERT_TRUE(store.ReadPayload(int(i), f.first.first, f.first.second, payload));
                // Compared before Adopt takes the bytes away, as the size of a moved-from vector
                // says nothing.
                EXPECT_EQ(f.second.size, payload.size());
                Kolm::Codec::ROroStreamMemory stream;
                stream.Adopt(std::move(payload));
                EXPECT_EQ(c.type, Kolm::Codec::PeekSampleFormat(stream).type) << c.model << " " << f.second.name;
            }
            // Shows that no seeded file was overwritten: 12 seeded and 5 added files must make 17,
            // and one replaced would leave 16.
            EXPECT_EQ(seeded[i] + longFiles, p.files.size()) << p.name;
            // The 3 megabytes asked for are 3 * 1048576 = 3145728 bytes, and the added files may
            // exceed that but not fall short.
            EXPECT_GE(added, 3u << 20) << c.model;
            for (const Sim::SStoredBank& bank : p.banks)
                EXPECT_EQ(p.locationsPerBank, bank.word);
        }
        // The whole amount goes into a single partition; the others keep their seeded counts.
        EXPECT_EQ(1, filled) << c.model;
    }

    STempDir dir;
    Sim::CStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir.path + "/s", error)) << error;
    // The partition is added between BeginFill and EndFill, and EndFill's result is checked
    // because it can report a failure.
    store.BeginFill();
    ASSERT_TRUE(store.AddPartition(Flash(true)));
    ASSERT_TRUE(store.EndFill());
    // The only partition here has no files, so there is no sample file to go by, and the call must
    // fail with a message.
    EXPECT_FALSE(Sim::FillSamplePartition(store, 1, error));
    EXPECT_FALSE(error.empty());
}
