// The simulator's parts on their own: store, options, faults, link rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

#include "framework/codec/orostream.h"
#include "framework/codec/sampleformat.h"
#include "framework/filestream/convert.h"
#include "framework/filestream/filetype.h"
#include "framework/filestream/vspfile.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "shared/crc/crc32.h"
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

Sim::SStoredFile Meta(int32_t bank, int32_t location, const std::string& name)
{
    Sim::SStoredFile f;
    f.bank = bank;
    f.location = location;
    f.name = name;
    f.type = 0x76736D70;
    return f;
}

} // namespace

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
    EXPECT_EQ(2u, store.GetPartition(0)->deletedUnits);
    EXPECT_EQ(0u, store.GetPartition(1)->deletedUnits);
    EXPECT_EQ(100u - 3 - 2, store.GetPartition(0)->FreeUnits());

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

    ASSERT_TRUE(again.EraseDeleted(0, 5));
    EXPECT_EQ(0u, again.GetPartition(0)->deletedUnits);
    ASSERT_TRUE(again.Format(0));
    EXPECT_TRUE(again.GetPartition(0)->files.empty());
}

// What the older simulator kept: one "<bank>.<location>.file" per file, meta
// data and content together.
void WriteOlderFile(const std::string& path, const std::string& name, const std::vector<uint8_t>& payload)
{
    const std::string meta = "name=" + name + "\ntype=1987276144\nversion=100\ntime=4294967295\ncategory=-1\n" +
        "extent=1\nstatus=0\nsize=" + std::to_string(payload.size()) +
        "\ncrc=" + std::to_string(Pryd::CRC::Crc32(payload.data(), payload.size())) + "\ndeps=0\n";
    std::string raw = "OSIMFILE";
    for (int i = 3; i >= 0; --i)
        raw += char(meta.size() >> (8 * i));
    raw += meta;
    raw.append(payload.begin(), payload.end());
    std::ofstream(path, std::ios::binary) << raw;
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ContentFiles(const std::string& dir)
{
    std::vector<std::string> names;
    for (const std::string& n : NamesIn(dir))
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".data") == 0)
            names.push_back(n);
    return names;
}

ino_t Inode(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A store of the older layout, with what its interrupted writes and swaps
// left, is brought to the table layout without losing a file or a byte; an
// interruption of that step leaves the older layout whole.
TEST(SimStore, AStoreOfTheOlderLayoutIsBroughtUpWithEveryFile)
{
    STempDir dir;
    const std::string s = dir.path + "/s", p = s + "/p00/";
    ASSERT_EQ(0, mkdir(s.c_str(), 0700));
    ASSERT_EQ(0, mkdir(p.c_str(), 0700));
    std::ofstream(s + "/instrument.txt") << "content-version=3\npartitions=1\n";
    std::ofstream(p + "partition.txt") << "name=Flash\nunit-size=4096\noverhead=64\ncapacity=100\nclean=1\n"
                                          "deleted=2\nbanks=1\nbank0=0,Bank\n";
    for (int l = 0; l < 4; ++l)
        WriteOlderFile(p + "0." + std::to_string(l) + ".file", "file " + std::to_string(l),
                       Pattern(size_t(100 * (l + 1)), uint32_t(l + 1)));
    // A write that never got to its rename, a truncated file, two swaps cut
    // short (one after its first step, undone; one after its second,
    // completed), and a content file of an interrupted bringing-up.
    std::ofstream(p + ".tmp-0.9.file-123") << "half";
    std::ofstream(p + "0.8.file") << "OSIMFILE";
    std::ofstream(p + "c1.data") << "half";
    ASSERT_EQ(0, std::rename((p + "0.2.file").c_str(), (p + ".swap-0.2-0.3").c_str()));
    ASSERT_EQ(0, std::rename((p + "0.1.file").c_str(), (p + ".swap-0.0-0.1").c_str()));
    ASSERT_EQ(0, std::rename((p + "0.0.file").c_str(), (p + "0.5.file").c_str()));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "brought up" : "reopened");
        Sim::CStore store;
        std::string error;
        ASSERT_TRUE(store.Open(s, error)) << error;
        const auto& files = store.GetPartition(0)->files;
        ASSERT_EQ(4u, files.size());
        const struct
        {
            int32_t location;
            const char* name;
            int seed;
        } expected[] = {{1, "file 1", 2}, {2, "file 2", 3}, {3, "file 3", 4}, {5, "file 0", 1}};
        for (const auto& e : expected) {
            ASSERT_TRUE(files.count({0, e.location})) << e.location;
            EXPECT_EQ(e.name, files.at({0, e.location}).name);
            std::vector<uint8_t> payload;
            ASSERT_TRUE(store.ReadPayload(0, 0, e.location, payload)) << e.location;
            EXPECT_EQ(Pattern(size_t(100 * e.seed), uint32_t(e.seed)), payload) << e.location;
            EXPECT_EQ(Pryd::CRC::Crc32(payload.data(), payload.size()), files.at({0, e.location}).crc);
        }
        EXPECT_EQ(2u, store.GetPartition(0)->deletedUnits);
        EXPECT_EQ(3u, store.GetContentVersion());
        // Only the table and one content file per file are left.
        std::vector<std::string> names = NamesIn(p);
        EXPECT_EQ(5u, names.size()) << ::testing::PrintToString(names);
        EXPECT_EQ(4u, ContentFiles(p).size()) << ::testing::PrintToString(names);
    }
}

// Whatever a change was doing when the simulator stopped, loading finds the
// state before or after it and removes what it left: a content file that no
// table names and an unfinished table. A table that cannot be read whole
// stops the store from opening rather than losing files silently.
TEST(SimStore, AnInterruptedChangeLeavesNoLeftoversAndLosesNothing)
{
    STempDir dir;
    const std::string s = dir.path + "/s", p = s + "/p00/";
    std::string error;
    {
        Sim::CStore store;
        ASSERT_TRUE(store.Open(s, error));
        ASSERT_TRUE(store.AddPartition(Flash(true)));
        for (int l = 0; l < 3; ++l)
            ASSERT_TRUE(store.WriteFile(0, Meta(0, l, "file " + std::to_string(l)), Pattern(5000, uint32_t(l + 1))));
        // A download that never finished removes what it wrote.
        std::unique_ptr<Sim::CContentWriter> half = store.NewContent(0);
        ASSERT_TRUE(half && half->Append(Pattern(3000, 9).data(), 3000));
        EXPECT_EQ(4u, ContentFiles(p).size());
    }
    EXPECT_EQ(3u, ContentFiles(p).size());
    // A killed simulator leaves the content of an unfinished download and
    // the temporary file of a table being replaced.
    std::ofstream(p + "c99.data") << "half a download";
    std::ofstream(p + ".tmp-partition.txt-1234") << "name=Fla";
    {
        Sim::CStore store;
        ASSERT_TRUE(store.Open(s, error)) << error;
        ASSERT_EQ(3u, store.GetPartition(0)->files.size());
        for (int l = 0; l < 3; ++l) {
            std::vector<uint8_t> payload;
            ASSERT_TRUE(store.ReadPayload(0, 0, l, payload));
            EXPECT_EQ(Pattern(5000, uint32_t(l + 1)), payload);
        }
        EXPECT_EQ(4u, NamesIn(p).size()) << ::testing::PrintToString(NamesIn(p));
        // New content after reopening never takes the name of a kept one.
        ASSERT_TRUE(store.WriteFile(0, Meta(0, 3, "after"), Pattern(10, 5)));
        EXPECT_EQ(4u, ContentFiles(p).size());
    }
    std::string table;
    {
        std::ifstream in(p + "partition.txt");
        table.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ofstream(p + "partition.txt") << table.substr(0, table.rfind("file="));
    Sim::CStore store;
    EXPECT_FALSE(store.Open(s, error));
    EXPECT_NE(std::string::npos, error.find("damaged")) << error;
}

// Renames, moves, swaps, category and dependency changes rewrite only the
// table; a copy shares its source's content, which outlives the source and
// goes with the last file that uses it.
TEST(SimStore, MetaChangesAndCopiesLeaveTheContentAlone)
{
    STempDir dir;
    const std::string s = dir.path + "/s", p = s + "/p00/";
    std::string error;
    Sim::CStore store;
    ASSERT_TRUE(store.Open(s, error));
    ASSERT_TRUE(store.AddPartition(Flash(false)));
    const std::vector<uint8_t> payload = Pattern(70000, 4);
    ASSERT_TRUE(store.WriteFile(0, Meta(0, 0, "first"), payload));
    ASSERT_EQ(1u, ContentFiles(p).size());
    const std::string content = p + ContentFiles(p)[0];
    const ino_t inode = Inode(content);

    Sim::SStoredFile meta = store.GetPartition(0)->files.at({0, 0});
    meta.name = "renamed";
    meta.category = 7;
    meta.size = 1; // what the caller says of size and CRC is not taken
    meta.crc = 1;
    ASSERT_TRUE(store.UpdateMeta(0, meta));
    ASSERT_TRUE(store.MoveFile(0, 0, 0, 0, 5));
    ASSERT_TRUE(store.WriteFile(0, Meta(0, 6, "other"), Pattern(10, 1)));
    ASSERT_TRUE(store.SwapFiles(0, 0, 5, 0, 6));
    Sim::SStoredFile copy = Meta(0, 9, "copy");
    ASSERT_TRUE(store.CopyFile(0, 0, 6, copy));
    EXPECT_EQ(2u, ContentFiles(p).size());
    EXPECT_EQ(inode, Inode(content));

    Sim::CStore again;
    ASSERT_TRUE(again.Open(s, error)) << error;
    const auto& files = again.GetPartition(0)->files;
    ASSERT_EQ(3u, files.size());
    EXPECT_EQ("renamed", files.at({0, 6}).name);
    EXPECT_EQ(7, files.at({0, 6}).category);
    EXPECT_EQ(70000u, files.at({0, 6}).size);
    EXPECT_EQ(Pryd::CRC::Crc32(payload.data(), payload.size()), files.at({0, 6}).crc);
    EXPECT_EQ("other", files.at({0, 5}).name);
    EXPECT_EQ("copy", files.at({0, 9}).name);
    EXPECT_EQ(70000u, files.at({0, 9}).size);
    ASSERT_TRUE(again.DeleteFile(0, 0, 6));
    std::vector<uint8_t> read;
    ASSERT_TRUE(again.ReadPayload(0, 0, 9, read));
    EXPECT_EQ(payload, read);
    EXPECT_EQ(inode, Inode(content));
    ASSERT_TRUE(again.DeleteFile(0, 0, 9));
    EXPECT_EQ(0u, Inode(content));
    ASSERT_TRUE(again.Format(0));
    EXPECT_EQ(std::vector<std::string>{"partition.txt"}, NamesIn(p));
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A large partition's changes are appended beside its table, which a delete
// no longer rewrites: reopened, the store holds what it held, and its table
// written whole is byte for byte the one a store that rewrote it at every
// change has. A change cut short is not applied, the changes never grow
// past half the table, and a kept copy does not follow later changes.
TEST(SimStore, ALargePartitionsChangesAreAppendedAndReadBackWhole)
{
    STempDir dir;
    const std::string journalled = dir.path + "/j", whole = dir.path + "/w";
    const std::string table = journalled + "/p00/partition.txt", changes = journalled + "/p00/changes.txt";
    std::string error;
    Sim::CStore j, w;
    ASSERT_TRUE(j.Open(journalled, error)) << error;
    ASSERT_TRUE(w.Open(whole, error)) << error;
    j.SetChangesFrom(1);
    w.SetChangesFrom(size_t(-1));
    Sim::SStoredPartition flash = Flash(true);
    flash.capacityUnits = 10000;
    // The same changes to both stores.
    const auto both = [&](const std::function<bool(Sim::CStore&)>& change) { return change(j) && change(w); };
    ASSERT_TRUE(both([&](Sim::CStore& s) { return s.AddPartition(flash); }));
    for (int l = 0; l < 40; ++l) {
        Sim::SStoredFile f = Meta(0, l, "file, =%" + std::to_string(l) + "\n");
        if (l % 3 == 0) {
            Sim::SStoredDep dep;
            dep.name = "linked, =%";
            dep.bank = 0;
            dep.location = l + 1;
            f.deps.assign(size_t(l % 2 + 1), dep);
        }
        ASSERT_TRUE(both([&](Sim::CStore& s) { return s.WriteFile(0, f, Pattern(size_t(100 + l), uint32_t(l))); }));
    }
    // The table a full write leaves, with every file in it.
    ASSERT_TRUE(j.SavePartition(0));
    const ino_t first = Inode(table);

    Sim::SStoredFile renamed = j.GetPartition(0)->files.at({0, 5});
    renamed.name = "renamed";
    renamed.category = 3;
    ASSERT_TRUE(both([&](Sim::CStore& s) { return s.DeleteFile(0, 0, 1); }));
    ASSERT_TRUE(both([&](Sim::CStore& s) { return s.DeleteFile(0, 0, 3); }));
    ASSERT_TRUE(both([&](Sim::CStore& s) { return s.UpdateMeta(0, renamed); }));
    ASSERT_TRUE(both([&](Sim::CStore& s) { return s.MoveFile(0, 0, 6, 0, 60); }));
    ASSERT_TRUE(both([&](Sim::CStore& s) { return s.SwapFiles(0, 0, 9, 0, 12); }));
    ASSERT_TRUE(both([&](Sim::CStore& s) { return s.CopyFile(0, 0, 12, Meta(0, 61, "copy")); }));
    ASSERT_TRUE(both([&](Sim::CStore& s) { return s.WriteFile(0, Meta(0, 2, "replaced"), Pattern(9, 9)); }));
    ASSERT_TRUE(both([&](Sim::CStore& s) { return s.EraseDeleted(0, 1); }));
    EXPECT_EQ(first, Inode(table)) << "a change rewrote the table";
    EXPECT_FALSE(ReadText(changes).empty());

    // Reopened, then written whole: the same bytes as the other store's.
    const auto reopenedTable = [&]() -> std::string {
        // Loaded from the folder, then written whole into a copy of it, so
        // that the changes file stays as it is for the next look.
        const std::string saved = dir.path + "/saved";
        Sim::CStore::RemoveCopy(saved);
        Sim::CStore again, copy;
        std::string why;
        if (!again.Open(journalled, why) || !again.KeepCopy(saved, why) || !copy.Open(saved, why) ||
            !copy.SavePartition(0))
            return "cannot reopen: " + why;
        return ReadText(saved + "/p00/partition.txt");
    };
    const std::string expected = ReadText(whole + "/p00/partition.txt");
    EXPECT_EQ(expected, reopenedTable());
    EXPECT_EQ(j.GetPartition(0)->deletedUnits, w.GetPartition(0)->deletedUnits);

    // A change cut short is as if it never began; the next one writes over it.
    std::ofstream(changes, std::ios::app) << "gone=0,2\nfile=0,";
    EXPECT_EQ(expected, reopenedTable());
    {
        Sim::CStore again;
        ASSERT_TRUE(again.Open(journalled, error)) << error;
        again.SetChangesFrom(1);
        ASSERT_TRUE(again.DeleteFile(0, 0, 4));
        ASSERT_TRUE(w.DeleteFile(0, 0, 4));
        // A kept copy keeps this state whatever comes after.
        ASSERT_TRUE(again.KeepCopy(dir.path + "/kept", error)) << error;
        ASSERT_TRUE(again.DeleteFile(0, 0, 7));
        ASSERT_TRUE(again.RestoreCopy(dir.path + "/kept", error)) << error;
        EXPECT_EQ(1u, again.GetPartition(0)->files.count({0, 7}));
    }
    EXPECT_EQ(ReadText(whole + "/p00/partition.txt"), reopenedTable());
    ASSERT_TRUE(j.Open(journalled, error)) << error;

    // Many changes: the table is written whole again whenever the changes
    // reach half its size.
    size_t most = 0;
    for (int round = 0; round < 100; ++round) {
        renamed.name = "renamed " + std::to_string(round);
        ASSERT_TRUE(both([&](Sim::CStore& s) { return s.UpdateMeta(0, renamed); })) << round;
        const size_t size = ReadText(changes).size();
        most = std::max(most, size);
        EXPECT_LE(size * 2, ReadText(table).size()) << round;
    }
    EXPECT_GT(most, 0u);
    EXPECT_NE(first, Inode(table));
    EXPECT_EQ(ReadText(whole + "/p00/partition.txt"), reopenedTable());
}

TEST(SimOptions, ParseTheCommandLine)
{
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
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.check;
        }
    }
    Sim::SCommandLine cmd;
    std::string error;
    ASSERT_TRUE(Sim::ParseCommandLine(cases[1].args, cmd, error));
    const Sim::SInstrumentOptions& o = cmd.instrument;
    EXPECT_EQ(36, o.model);
    EXPECT_EQ(130, o.osVersion);
    EXPECT_EQ(9, o.osBuild);
    EXPECT_EQ(3, o.variant);
    EXPECT_EQ(4u, o.fileTransferVersion);
    EXPECT_EQ("AB", o.serial);
    EXPECT_EQ(512.0, o.linkRateKiB);
    EXPECT_EQ("/t", o.tracePath);
    EXPECT_TRUE(o.faults.noUI);
    EXPECT_EQ(0, o.interfaceType);
    EXPECT_FALSE(o.traceInterface);
    ASSERT_TRUE(Sim::ParseCommandLine(cases[2].args, cmd, error));
    EXPECT_EQ(205, cmd.instrument.osVersion);
    Sim::SCommandLine interfaces;
    ASSERT_TRUE(Sim::ParseCommandLine(cases[3].args, interfaces, error));
    EXPECT_EQ(2, interfaces.instrument.interfaceType);
    EXPECT_TRUE(interfaces.instrument.traceInterface);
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
                 {"hold-after:0", true},
                 {"hold-on:CReqFileClose", true},
                 {"hold-on:NoSuchMessage", false},
                 {"hold-after:", false},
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
        Sim::SFaults f;
        std::string error;
        EXPECT_EQ(c.ok, f.Add(c.spec, error)) << c.spec;
    }
    Sim::SFaults f;
    std::string error;
    ASSERT_TRUE(f.Add("fail:CReqFileDelete=10", error));
    ASSERT_TRUE(f.Add("fail:UI.CReqBegin", error));
    ASSERT_TRUE(f.Add("unplug-after:1000", error));
    EXPECT_EQ(10u, f.fail.at("CReqFileDelete"));
    EXPECT_EQ(18u, f.fail.at("UI.CReqBegin"));
    EXPECT_EQ(1000, f.unplugAfterBytes);
    EXPECT_EQ(-1, f.holdAfterBytes);
    ASSERT_TRUE(f.Add("hold-after:2048", error));
    EXPECT_EQ(2048, f.holdAfterBytes);
    EXPECT_EQ(1000, f.unplugAfterBytes);
    EXPECT_EQ(0, f.eraseExtraUnits);
    ASSERT_TRUE(f.Add("erase-extra:-7", error));
    EXPECT_EQ(-7, f.eraseExtraUnits);
}

TEST(SimLinkRate, HoldsTransfersToTheRate)
{
    Sim::CLinkRate rate(1024); // 1 MiB/s
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i)
        rate.Take(64 * 1024);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.24); // 256 KiB cannot pass a 1 MiB/s link faster
}

// On a clock of its own: each frame leaves exactly when its bytes have
// crossed at the rate after the frames before it, and an idle link saves
// nothing up for the frames after the pause.
TEST(SimLinkRate, HoldsEachFrameUntilExactlyItsTime)
{
    using Clock = Sim::CLinkRate::Clock;
    const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);
    Clock::time_point now = t0;
    std::vector<double> waits; // ms after t0 of each wait's end
    Sim::CLinkRate rate(1000);
    rate.SetClock([&] { return now; },
                  [&](Clock::time_point due) {
                      waits.push_back(std::chrono::duration<double, std::milli>(due - t0).count());
                      now = std::max(now, due);
                  });
    struct
    {
        double arriveMs; // when the frame is handed over, after t0
        size_t bytes;
        double dueMs;
    } frames[] = {
        {0, 1024, 1},         // 1000 KiB/s: 1 ms per KiB
        {0, 10240, 11},       // after the first frame
        {5, 512, 11.5},       // handed over while the link is busy: after it
        {30, 1024, 31},       // handed over to an idle link: its own time from then
        {2000, 2048, 2002.0}, // a long pause saves nothing up
    };
    for (const auto& f : frames) {
        now = std::max(
            now,
            t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(f.arriveMs)));
        rate.Take(f.bytes);
    }
    ASSERT_EQ(waits.size(), std::size(frames));
    for (size_t i = 0; i < waits.size(); ++i)
        EXPECT_NEAR(frames[i].dueMs, waits[i], 1e-3) << "frame " << i;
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
                if (f.second.type != 0x76736D70u) // sample files only
                    continue;
                std::vector<uint8_t> payload;
                ASSERT_TRUE(store.ReadPayload(int(i), f.first.first, f.first.second, payload)) << f.second.name;
                Kolm::Codec::ROroStreamMemory stream;
                stream.Adopt(std::move(payload));
                EXPECT_EQ(c.type, Kolm::Codec::PeekSampleFormat(stream).type)
                    << c.model << " " << p.name << " " << f.second.name;
                ++samples;
            }
        }
        EXPECT_GE(samples, 12u) << c.model;
    }
}

namespace {

// A payload read as a stream, to be read by the program's own readers.
class CMemoryInput : public Kolm::Stream::IInput
{
public:
    explicit CMemoryInput(const std::vector<uint8_t>& data) : m_data(data) {}
    bool IsOk() const override { return true; }
    IInput& Read(void* buffer, size_t count) override
    {
        m_last = std::min(count, m_data.size() - std::min(m_data.size(), m_at));
        if (m_last)
            std::memcpy(buffer, m_data.data() + m_at, m_last);
        m_at += m_last;
        return *this;
    }
    size_t LastRead() const override { return m_last; }
    int64_t SeekI(int64_t offset) override
    {
        if (offset < 0 || size_t(offset) > m_data.size())
            return -1;
        m_at = size_t(offset);
        return offset;
    }
    int64_t TellI() const override { return int64_t(m_at); }
    int64_t GetLength() const override { return int64_t(m_data.size()); }

private:
    const std::vector<uint8_t>& m_data;
    size_t m_at = 0, m_last = 0;
};

} // namespace

// A bank-locked instrument keeps each file in the bank its meta data names.
// A local copy of a seeded file (a container carrying the stored meta data)
// takes its bank from the embedded sound file's record when it has one, and
// the product's converter then has the last word: for every file of every
// bank-locked partition, of a large store (files spread over many banks) as
// of the usual content, that bank is the one the file lies in; otherwise a
// backup of the store could not be restored.
TEST(SimSeed, BankLockedFilesLieInTheBankTheirCopyNames)
{
    size_t checked = 0;
    for (int model : Sim::KnownModels()) {
        std::unique_ptr<Kolm::Product::CProductBase> product(Kolm::Product::CreateProductForModel(model));
        ASSERT_TRUE(product) << model;
        std::set<std::string> locked;
        for (const auto& entry : product->GetPartitionMap())
            if (entry.second && entry.second->AnyBank)
                locked.insert(std::string(entry.second->GetName().mb_str(wxConvUTF8)));
        Kolm::FileStream::IConvert* converter = product->GetConverter();
        for (int files : {-1, 3000}) {
            STempDir dir;
            Sim::CStore store;
            std::string error;
            ASSERT_TRUE(store.Open(dir.path + "/s", error)) << error;
            Kolm::Product::SCaps caps;
            caps.modelId = model;
            Sim::SSeedOptions options;
            options.files = files;
            ASSERT_TRUE(Sim::SeedStore(store, caps, options, error)) << error;
            for (size_t i = 0; i < store.PartitionCount(); ++i) {
                const Sim::SStoredPartition& p = *store.GetPartition(int(i));
                if (!locked.count(p.name))
                    continue;
                size_t misplaced = 0;
                std::string first;
                for (const auto& [key, f] : p.files) {
                    std::vector<uint8_t> payload;
                    ASSERT_TRUE(store.ReadPayload(int(i), key.first, key.second, payload)) << f.name;
                    const Kolm::FileStream::SFileType type(f.type);
                    int bank = f.bank;
                    CMemoryInput in(payload);
                    if (type == Kolm::FileStream::TypePiano || type == Kolm::FileStream::TypeSound) {
                        ASSERT_EQ(Kolm::FileStream::ReadVspBank(in, &bank), 0) << f.name;
                    }
                    int newBank = bank, newLocation = f.location;
                    if (converter &&
                        converter->Convert(type, Kolm::FileStream::KindContainer, f.category, bank, f.location,
                                           &newBank, &newLocation) == 0)
                        bank = newBank;
                    if (bank != key.first && misplaced++ == 0)
                        first = f.name + " lies in bank " + std::to_string(key.first) + ", its copy names " +
                            std::to_string(bank);
                    ++checked;
                }
                EXPECT_EQ(misplaced, 0u) << "model " << model << ", " << files << " files, " << p.name << ": " << first;
            }
        }
    }
    EXPECT_GT(checked, 0u);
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
    EXPECT_EQ(std::string(content.begin() + long(length), content.end()), "SIM:x");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].name, "Concert Grand");
    EXPECT_EQ(read[0].partition, 2);
    EXPECT_EQ(read[0].depType, 0);
    EXPECT_EQ(read[1].depType, 1);
    EXPECT_EQ(read[1].bank, 1);
    EXPECT_EQ(read[1].location, 17);
    EXPECT_EQ(read[1].status, 0);
    EXPECT_EQ(read[2].status, 3);

    // Relinked: one link, the rest of the content kept.
    Sim::PutLinkRecord(content, 230, {byLocation});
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
             b[5] = 9;
             return b;
         }()},
    };
    for (const auto& c : none) {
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
                Sim::SStoredFile received;
                Sim::ReadContentInto(received, payload.data(), payload.size());
                EXPECT_EQ(received.version, f.second.version) << model << " " << p.name << " " << f.second.name;
                EXPECT_EQ(received.deps.size(), f.second.deps.size()) << model << " " << p.name;
                uint32_t version = 0;
                std::vector<Sim::SStoredDep> links;
                size_t length = 0;
                ++kinds[Sim::ReadLinkRecord(payload.data(), payload.size(), version, links, length) ? "record"
                                                                                                    : "other"];
            }
        }
        EXPECT_GT(kinds["record"], 0) << model;
        EXPECT_GT(kinds["other"], 0) << model << ": samples and pianos carry their own headers";
    }
    const std::vector<uint8_t> nothing = {'n', 'o', 'n', 'e'};
    Sim::SStoredFile received;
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
        std::vector<size_t> seeded;
        {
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
                EXPECT_LT(uint32_t(f.first.second), p.locationsPerBank) << f.second.name;
                if (f.second.name.rfind("Long ", 0) != 0)
                    continue;
                ++longFiles;
                added += f.second.size;
                std::vector<uint8_t> payload;
                ASSERT_TRUE(store.ReadPayload(int(i), f.first.first, f.first.second, payload));
                EXPECT_EQ(f.second.size, payload.size());
                Kolm::Codec::ROroStreamMemory stream;
                stream.Adopt(std::move(payload));
                EXPECT_EQ(c.type, Kolm::Codec::PeekSampleFormat(stream).type) << c.model << " " << f.second.name;
            }
            EXPECT_EQ(seeded[i] + longFiles, p.files.size()) << p.name;
            EXPECT_GE(added, 3u << 20) << c.model;
            for (const Sim::SStoredBank& bank : p.banks)
                EXPECT_EQ(p.locationsPerBank, bank.word);
        }
        EXPECT_EQ(1, filled) << c.model;
    }

    STempDir dir;
    Sim::CStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir.path + "/s", error)) << error;
    store.BeginFill();
    ASSERT_TRUE(store.AddPartition(Flash(true)));
    ASSERT_TRUE(store.EndFill());
    EXPECT_FALSE(Sim::FillSamplePartition(store, 1, error));
    EXPECT_FALSE(error.empty());
}
