// The simulated instrument read as the computer reads it: through the
// file-transfer handler over the virtual driver. What each kind of partition
// reports (flag bytes, longest name, bank words), the content version, the
// programs that need conversion, scale stores, and stores of an older
// simulator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ftw.h>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "eventloop.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "ftharness.h"
#include "simlink.h"
#include "simulator/seed.h"
#include "support/tempfolder.h"
#include "support/product.h"

using namespace ProtocolTest;

namespace {

struct STempDir : TestSupport::CTempFolder
{
    STempDir() : CTempFolder("orvanne-simreport") {}
    const std::string path = Path();
};

// An instrument on a store of our choosing, served in this process.
struct SServed
{
    explicit SServed(const Sim::SInstrumentOptions& options) : instrument(options)
    {
        std::string error;
        ok = instrument.Start(error);
        EXPECT_TRUE(ok) << error;
        int sv[2];
        if (ok && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == 0) {
            ok = instrument.ServeSocket(sv[1]) == 0;
            fd = sv[0];
        }
    }
    Sim::CInstrument instrument;
    bool ok = false;
    int fd = -1;
};

// The file-transfer handler on a link to an instrument.
struct SReader
{
    explicit SReader(const Sim::SInstrumentOptions& options) : link(std::make_unique<CSimLink>(options)) { Init(); }
    explicit SReader(SServed& served) : link(std::make_unique<CSimLink>(served.fd, 0xC000u)) { Init(); }
    ~SReader() { ft.reset(); }
    void Init()
    {
        EXPECT_TRUE(link->IsOk()) << link->Error();
        ft = std::make_unique<FT::CFileTransfer>(link.get(), &log);
        ft->SetPollIntervalForTest(20);
    }
    // Runs a request to its completion; the last log line then tells.
    std::string Run(const std::function<int()>& start)
    {
        const size_t before = log.lines.size();
        if (start() != 0)
            return "refused";
        const bool done = PumpUntil(
            [&] {
                const int s = ft->GetState();
                return (s == 0 || s == 2 || s == 4) && log.lines.size() > before;
            },
            60000, [&] { link->Pump(1); });
        return done ? log.Last() : "timed out";
    }
    bool List()
    {
        return Run([&] { return ft->GetPartitionListAsync(); }).rfind("PartitionList 0 ", 0) == 0;
    }
    // Every file of partition p, with its dependencies where the partition
    // has them.
    bool ListFiles(int p)
    {
        if (Run([&] { return ft->BeginAsync(uint32_t(p)); }).rfind("BeginSent 0", 0) != 0)
            return false;
        return Run([&] { return ft->GetPartStateAndFileListAsync(p); }).rfind("PartitionStateList 0 ", 0) == 0;
    }

    std::unique_ptr<CSimLink> link;
    CFtLog log;
    std::unique_ptr<FT::CFileTransfer> ft;
};

// What each kind of partition reports, written out from what the computer
// lets a user do with it: flag bytes 0 to 12 ('1' set, '0' clear, 'p' set
// exactly when its files use files of other partitions) and the longest
// name a file may have.
struct SKindRow
{
    const char* flags;
    uint32_t maxName;
};
const std::map<std::string, SKindRow> kKinds = {
    {"program", {"0111111100p11", 24}},    {"user-sounds", {"0111111100p11", 24}}, {"piano", {"0110111011010", 16}},
    {"sample", {"0110111011010", 16}},     {"pedal", {"0110111011010", 16}},       {"rom-flash", {"0110111011010", 16}},
    {"flash", {"0111111101p11", 24}},      {"live", {"0110000100011", 16}},        {"settings", {"0110000100011", 16}},
    {"hidden-e2p", {"0110000100011", 16}}, {"native", {"1110000011010", 16}},
};

bool FlagByte(const FT::SPartInfo& rec, int i)
{
    switch (i) {
    case 9: return rec.cleanFlag;
    case 10: return rec.dependencyFlag;
    case 11: return rec.crcFlag;
    case 12: return rec.tenthByte;
    default: return rec.flags[i];
    }
}

} // namespace

// Every model of the product model, and one it does not know: each partition
// read through the handler reports the flag bytes of its kind, a longest name
// that every file keeps to, and per bank its number of locations; names are
// unique where byte 7 is clear, and byte 10 is set exactly where files
// carry dependencies.
TEST(SimReport, EveryModelReportsWhatItsPartitionKindsAllow)
{
    std::vector<int> models = Sim::KnownModels();
    ASSERT_GE(models.size(), 20u);
    models.push_back(9999);
    std::set<std::string> kindsSeen;
    for (int model : models) {
        SCOPED_TRACE("model " + std::to_string(model));
        Sim::SInstrumentOptions options;
        options.model = model;
        SReader r(options);
        ASSERT_TRUE(r.List()) << r.log.Last();
        const Sim::CStore& store = r.link->Instrument().Store();
        ASSERT_EQ(size_t(r.ft->GetPartitionCount()), store.PartitionCount());
        for (int p = 0; p < r.ft->GetPartitionCount(); ++p) {
            const FT::SPartInfo rec = r.ft->GetPartInfo(p);
            const Sim::SStoredPartition& stored = *store.GetPartition(p);
            SCOPED_TRACE(stored.name + " (" + stored.kind + ")");
            ASSERT_TRUE(kKinds.count(stored.kind));
            kindsSeen.insert(stored.kind);
            const SKindRow& row = kKinds.at(stored.kind);
            ASSERT_TRUE(r.ListFiles(p)) << r.log.Last();
            const std::vector<FT::CFile>& files = r.log.files;
            bool anyDependency = false;
            std::set<wxString> names;
            for (const FT::CFile& f : files) {
                SCOPED_TRACE(f.GetName().ToStdString());
                EXPECT_LE(f.GetName().length(), size_t(rec.fourthWord));
                ASSERT_LT(size_t(f.GetBank()), size_t(rec.bankCount));
                EXPECT_LT(f.GetLocation(), rec.banks[f.GetBank()].number);
                anyDependency |= !const_cast<FT::CFile&>(f).GetDependencies().empty();
                names.insert(f.GetName());
            }
            for (int i = 0; i < 13; ++i) {
                const bool expected = row.flags[i] == 'p' ? anyDependency : row.flags[i] == '1';
                EXPECT_EQ(FlagByte(rec, i), expected) << "flag byte " << i;
            }
            if (!rec.dependencyFlag) {
                for (const auto& f : stored.files)
                    EXPECT_TRUE(f.second.deps.empty()) << f.second.name;
            }
            if (!rec.flags[7]) {
                EXPECT_EQ(names.size(), files.size()) << "names repeat";
            }
            EXPECT_EQ(rec.fourthWord, row.maxName);
            ASSERT_GT(rec.bankCount, 0);
            for (int b = 0; b < rec.bankCount; ++b)
                EXPECT_EQ(uint32_t(rec.banks[b].number), stored.locationsPerBank) << "bank " << b;
        }
    }
    EXPECT_EQ(kindsSeen.size(), kKinds.size()) << "a kind no model has goes unchecked";
}

// Which kind a product's partition gets, for one partition of each kind.
TEST(SimReport, PartitionsTakeTheKindOfTheirDescriptor)
{
    struct
    {
        int model;
        const char* partition;
        const char* kind;
    } cases[] = {
        {43, "Program", "program"}, {43, "Piano", "piano"},
        {43, "Samp Lib", "sample"}, {43, "Piano Pedal", "pedal"},
        {43, "Live", "live"},       {43, "Settings", "settings"},
        {43, "E2P FFS", "native"},  {36, "Performance", "user-sounds"},
        {5, "Program", "flash"},    {5, "SRevo", "rom-flash"},
        {5, "RAMFS", "hidden-e2p"}, {9999, "Samp Lib", "sample"},
    };
    std::map<int, std::map<std::string, std::string>> kinds;
    for (const auto& c : cases) {
        if (!kinds.count(c.model)) {
            STempDir dir;
            Sim::CStore store;
            std::string error;
            ASSERT_TRUE(store.Open(dir.path + "/s", error)) << error;
            ASSERT_TRUE(Sim::SeedStore(store, c.model, error)) << error;
            for (size_t i = 0; i < store.PartitionCount(); ++i)
                kinds[c.model][store.GetPartition(int(i))->name] = store.GetPartition(int(i))->kind;
        }
        EXPECT_EQ(kinds[c.model][c.partition], c.kind) << c.model << " " << c.partition;
    }
}

// Below protocol version 5 the clean flag is not sent: the handler takes it
// from the tenth byte, and gets the kind's clean flag back (the flash program
// partition of the one model that has it by its product name).
TEST(SimReport, OlderProtocolsDeriveTheCleanFlagOfEveryKind)
{
    for (int model : {43, 5, 36}) {
        SCOPED_TRACE("model " + std::to_string(model));
        Sim::SInstrumentOptions options;
        options.model = model;
        options.fileTransferVersion = 4;
        SReader r(options);
        r.ft->SetVersion(4);
        r.ft->SetDeviceProductName(Sim::DescribeModel(model).productName);
        ASSERT_TRUE(r.List()) << r.log.Last();
        for (int p = 0; p < r.ft->GetPartitionCount(); ++p) {
            const Sim::SStoredPartition& stored = *r.link->Instrument().Store().GetPartition(p);
            EXPECT_EQ(r.ft->GetPartInfo(p).cleanFlag, kKinds.at(stored.kind).flags[9] == '1') << stored.name;
        }
    }
}

// The content version given is the one reported, and it stays with the
// store when the instrument starts again without the option.
TEST(SimReport, ContentVersionIsReportedAndKept)
{
    STempDir dir;
    Sim::SInstrumentOptions options;
    options.storeDir = dir.path + "/store";
    options.contentVersion = 9;
    {
        SServed served(options);
        ASSERT_TRUE(served.ok);
        SReader r(served);
        EXPECT_EQ(r.Run([&] { return r.ft->GetContentVersionAsync(); }), "ContentVersion 9");
    }
    options.contentVersion = -1;
    SServed again(options);
    ASSERT_TRUE(again.ok);
    SReader r(again);
    EXPECT_EQ(r.Run([&] { return r.ft->GetContentVersionAsync(); }), "ContentVersion 9");
}

// Programs below the product's conversion threshold are there only when
// asked for; read through the handler.
TEST(SimReport, OldProgramsOnlyWhenAskedFor)
{
    const int model = 33;
    const Kolm::Product::SCaps caps = OrvanneTest::Caps(model, Sim::DescribeModel(model).osVersion, 1);
    Kolm::Product::CProductBase* made = nullptr;
    ASSERT_EQ(Kolm::Product::CreateProduct(caps, &made), 0);
    std::unique_ptr<Kolm::Product::CProductBase> product(made);
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "with old programs" : "without");
        Sim::SInstrumentOptions options;
        options.model = model;
        options.oldPrograms = old;
        SReader r(options);
        ASSERT_TRUE(r.List()) << r.log.Last();
        int partitionsWithThreshold = 0;
        for (int p = 0; p < r.ft->GetPartitionCount(); ++p) {
            const Kolm::Product::SPartition* descriptor = product->FindPartition(r.ft->GetPartInfo(p).name);
            if (!descriptor || descriptor->ConvertBelowVersion <= 0)
                continue;
            ++partitionsWithThreshold;
            ASSERT_TRUE(r.ListFiles(p)) << r.log.Last();
            int below = 0;
            for (const FT::CFile& f : r.log.files)
                below += uint32_t(f.GetVersion()) < uint32_t(descriptor->ConvertBelowVersion);
            EXPECT_FALSE(r.log.files.empty());
            if (old)
                EXPECT_GT(below, 0) << descriptor->GetName();
            else
                EXPECT_EQ(below, 0) << descriptor->GetName();
        }
        EXPECT_GT(partitionsWithThreshold, 0);
    }
}

// A scale store: the files asked for, spread over every partition and
// several banks, each where its bank has room and with a name that fits.
TEST(SimReport, AStoreOfManyFilesIsSpreadOverPartitionsAndBanks)
{
    Sim::SInstrumentOptions options;
    options.files = 1000;
    SReader r(options);
    ASSERT_TRUE(r.List()) << r.log.Last();
    size_t total = 0;
    for (int p = 0; p < r.ft->GetPartitionCount(); ++p) {
        const FT::SPartInfo rec = r.ft->GetPartInfo(p);
        SCOPED_TRACE(rec.name.ToStdString());
        ASSERT_TRUE(r.ListFiles(p)) << r.log.Last();
        EXPECT_FALSE(r.log.files.empty());
        std::set<int> banks;
        std::set<wxString> names;
        for (const FT::CFile& f : r.log.files) {
            banks.insert(f.GetBank());
            names.insert(f.GetName());
            EXPECT_LE(f.GetName().length(), size_t(rec.fourthWord));
            EXPECT_LT(f.GetLocation(), rec.banks[f.GetBank()].number);
        }
        if (!rec.flags[7]) {
            EXPECT_EQ(names.size(), r.log.files.size());
        }
        EXPECT_EQ(banks.size(), size_t(rec.bankCount));
        EXPECT_GT(r.log.record.state[1], 0u) << "no free units left";
        total += r.log.files.size();
    }
    EXPECT_EQ(total, 1000u);
}

// A store written by the older simulator: flags all clear, a fourth word of
// 0 and bank words that were the banks' indices. It loads with its files,
// reports what its kind reports, and is rewritten with its kind.
TEST(SimReport, AStoreOfTheOlderSimulatorLoadsWithTheNewReport)
{
    STempDir dir;
    const std::string store = dir.path + "/store";
    ASSERT_EQ(mkdir(store.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((store + "/p00").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((store + "/p01").c_str(), 0700), 0);
    std::ofstream(store + "/instrument.txt") << "content-version=0\npartitions=2\n";
    std::ofstream(store + "/p00/partition.txt")
        << "name=Program\nunit-size=256\noverhead=32\nalignment=4\nfourth=0\nflags=000000000\ntenth=0\nclean=0\n"
           "dependency=1\ncrc=1\ncapacity=2048\nreserved=8\ndeleted=0\nlocations=100\nconvert-to=0\nbanks=2\n"
           "bank0=0,Bank A\nbank1=1,Bank B\n";
    std::ofstream(store + "/p01/partition.txt")
        << "name=Piano\nunit-size=65536\noverhead=512\nalignment=512\nfourth=0\nflags=000000000\ntenth=0\n"
           "clean=1\ndependency=0\ncrc=1\ncapacity=256\nreserved=4\ndeleted=12\nlocations=40\nconvert-to=0\n"
           "banks=1\nbank0=0,Bank\n";
    {
        Sim::CStore old;
        std::string error;
        ASSERT_TRUE(old.Open(store, error)) << error;
        Sim::SStoredFile meta;
        meta.bank = 1;
        meta.location = 7;
        meta.name = "Kept Program";
        meta.type = 0x766B7020;
        ASSERT_TRUE(old.WriteFile(0, meta, std::vector<uint8_t>(900, 0x42))) << old.LastError();
    }
    Sim::SInstrumentOptions options;
    options.storeDir = store;
    options.model = 43;
    SServed served(options);
    ASSERT_TRUE(served.ok);
    SReader r(served);
    ASSERT_TRUE(r.List()) << r.log.Last();
    ASSERT_EQ(r.ft->GetPartitionCount(), 2);
    const char* kinds[] = {"program", "piano"};
    const uint32_t locations[] = {100, 40};
    for (int p = 0; p < 2; ++p) {
        const FT::SPartInfo rec = r.ft->GetPartInfo(p);
        SCOPED_TRACE(rec.name.ToStdString());
        const SKindRow& row = kKinds.at(kinds[p]);
        for (int i = 0; i < 13; ++i) {
            if (row.flags[i] != 'p') {
                EXPECT_EQ(FlagByte(rec, i), row.flags[i] == '1') << "flag byte " << i;
            }
        }
        EXPECT_EQ(rec.fourthWord, row.maxName);
        for (int b = 0; b < rec.bankCount; ++b)
            EXPECT_EQ(uint32_t(rec.banks[b].number), locations[p]);
    }
    // The program partition uses the piano partition of the model.
    EXPECT_TRUE(r.ft->GetPartInfo(0).dependencyFlag);
    ASSERT_TRUE(r.ListFiles(0)) << r.log.Last();
    ASSERT_EQ(r.log.files.size(), 1u);
    EXPECT_EQ(r.log.files[0].GetName(), "Kept Program");
    EXPECT_EQ(r.log.files[0].GetLocation(), 7);
    std::ifstream rewritten(store + "/p01/partition.txt");
    std::string text((std::istreambuf_iterator<char>(rewritten)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("kind=piano\n"), std::string::npos) << text;
}
