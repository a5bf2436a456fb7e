// orvanne-sim as a separate process in a private device directory: what a
// user and the other areas' tests see.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/simprocess.h"
#include "listing.h"
#include "platform/usb/driver.h"
#include "shared/protocol/ctrl/messages.h"
#include "simclient.h"

using namespace SimTest;
namespace USB = Kolm::Platform::USB;
namespace Ctrl = Pryd::Protocol::Ctrl;

extern char** environ;

namespace {

// The simulator binary in the build tree; the help test runs it straight through the shell.
const std::string kSim = std::string(ORVANNE_BINARY_DIR) + "/simulator/orvanne-sim";

using SimProcess = TestSupport::CSimProcess;

// Lists interfaces of the generic class only, so a trace interface never shows up here. The result
// code is dropped: callers judge by the paths alone.
std::vector<std::string> Devices(const std::string& dir)
{
    std::vector<std::string> paths;
    USB::EnumerateDeviceInterfaces(USB::InterfaceClassGuid[USB::ClassGeneric], paths, dir);
    return paths;
}

// Polls until done() holds; false after OrvanneTest::kWaitMs.
bool PollUntil(const std::function<bool()>& done)
{
    // The steady clock keeps the wait right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OrvanneTest::kWaitMs);
    // The condition is tested before the deadline, so it runs at least once and returns without
    // sleeping when it already holds.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Returns the first path found, or an empty string on timeout. Callers notice a timeout when they
// compare, identify or open the path.
std::string WaitForDevice(const std::string& dir)
{
    std::vector<std::string> d;
    PollUntil([&] {
        d = Devices(dir);
        return !d.empty();
    });
    return d.empty() ? std::string() : d[0];
}

// Needed between two runs in one test: they share a serial and so a path, and a leftover entry
// could be taken for the new device.
bool WaitGone(const std::string& dir)
{
    return PollUntil([&] { return Devices(dir).empty(); });
}

// The index doubles as the protocol's partition number, because ListAll appends partitions in list
// order without skipping any. Returns -1 when the name is absent.
int Find(const std::vector<SPartitionSummary>& parts, const std::string& name)
{
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].name == name)
            return int(i);
    return -1;
}

// Gives each test its own device directory and store below a temporary directory. Several starts
// within one test share that store, which is what the restart checks rely on. Members are
// destroyed in reverse order, so sim goes before the directory it works in.
struct Process : ::testing::Test
{
    STempDir dir;
    std::string devices, store;
    SimProcess sim;
    void SetUp() override
    {
        devices = dir.path + "/devices";
        store = dir.path + "/store";
    }
    std::vector<std::string> Args(std::vector<std::string> extra = {})
    {
        // The fixed serial makes device paths predictable, such as generic-T1-0. Extra options
        // follow the common ones.
        std::vector<std::string> a = {"--store",  store, "--device-dir", devices,
                                      "--serial", "T1",  "--erase-rate", "1000000"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
};

} // namespace

// Takes one instrument through a whole session: identify, open, list, transfer, rearrange, stop
// and restart. Later steps build on the keys and listings of earlier ones, so most steps that
// others depend on are ASSERTs.
TEST_F(Process, AClientFindsIdentifiesAndUsesTheInstrument)
{
    ASSERT_TRUE(sim.Start(Args({"--model", "43", "--os", "1.52", "--build", "77", "--variant", "2"})));
    std::string path = WaitForDevice(devices);
    // The name is made of the interface class, the serial and the interface number; the trace
    // interface accordingly ends in 1.
    ASSERT_EQ(devices + "/generic-T1-0", path);

    SIdentity id;
    ASSERT_EQ(0, Identify(path, id));
    EXPECT_TRUE(id.complete);
    EXPECT_FALSE(id.driverTooOld);
    EXPECT_EQ(43, id.productId);
    // Version 1.52 is reported as the whole number 152.
    EXPECT_EQ(152, id.osVersion);
    EXPECT_EQ(77, id.osBuild);
    EXPECT_EQ(2, id.variant);
    EXPECT_EQ(0, id.interfaceType);
    EXPECT_EQ(0xC000u, id.maxFrameSize);
    EXPECT_EQ("T1", id.serial);
    EXPECT_EQ("Vesk", id.manufacturer);
    EXPECT_FALSE(id.product.empty());

    CClient client;
    ASSERT_EQ(0, client.Open(path));
    CClient second;
    EXPECT_EQ(EACCES, second.Open(path)); // held by the first opener
    SIdentity busy;
    EXPECT_EQ(EACCES, Identify(path, busy));

    CCtrlRecorder ctrl(&client);
    Ctrl::CQryProtocol q(ctrl);
    ASSERT_TRUE(client.Send(q, ctrl));
    ASSERT_EQ(0, client.ReceiveOne());
    ASSERT_TRUE(ctrl.protocols);
    // Entries 12 and 6 are the two that the no-file-transfer and no-ui faults are expected to
    // clear in a later test.
    EXPECT_TRUE(ctrl.protocols->m_present[12]);
    EXPECT_TRUE(ctrl.protocols->m_present[6]);

    std::vector<SPartitionSummary> parts;
    std::string error;
    ASSERT_TRUE(ListAll(client, parts, error)) << error;
    ASSERT_GE(parts.size(), 3u);
    size_t files = 0;
    for (const auto& p : parts)
        files += p.files.size();
    EXPECT_GT(files, 20u);

    // 10 MB down and back up, byte for byte.
    int samples = Find(parts, "Samp Lib");
    // Find gives -1 for a missing name, which must not reach the size_t casts below.
    ASSERT_GE(samples, 0);
    ASSERT_TRUE(Begin(client, samples));
    std::vector<uint8_t> big = Pattern(10 * 1000 * 1000, 99), back;
    FT::SKey created;
    // Location -1 leaves the choice of slot in bank 1 to the instrument; created receives the key
    // it picked.
    ASSERT_EQ(0u, client.Download({1, -1}, "Ten Megabytes", 0x76736D70, big, &created));
    ASSERT_TRUE(client.Upload(created.bank, created.location, back));
    // A plain comparison keeps a mismatch from printing ten million bytes, as EXPECT_EQ could.
    EXPECT_TRUE(big == back);

    // Swap, move and delete, then read the partition again. Samples are not
    // copied (their names are unique), so a small second sample takes the
    // place a copy would.
    auto it = parts[size_t(samples)].files.begin();
    // The first file in bank and location order is not touched by the steps below; its name is
    // checked again at the end to show that they left it alone.
    FT::SKey a{it->first.first, it->first.second};
    std::string nameA = it->second.name;
    FT::SKey small;
    ASSERT_EQ(0u, client.Download({0, -1}, "Small Sample", 0x76736D70, Pattern(3000, 7), &small));
    FT::CReqFileSwap swap(client.ft);
    // A swap exchanges contents while the keys stay put: afterwards created addresses the small
    // sample and small addresses the big one.
    swap.m_first = created;
    swap.m_second = small;
    auto swapped = client.Call<FT::CAckFileSwap>(swap);
    ASSERT_TRUE(swapped && swapped->m_status == 0);
    FT::CReqFileMove move(client.ft);
    move.m_first = small; // now the big file
    // The big file ends up at bank 1, location 63, and its slot in bank 0 becomes free.
    move.m_second = {1, 63};
    auto moved = client.Call<FT::CAckFileMove>(move);
    ASSERT_TRUE(moved && moved->m_status == 0);
    FT::CReqFileDelete del(client.ft);
    del.m_key = created; // now the small file
    auto deleted = client.Call<FT::CAckFileDelete>(del);
    ASSERT_TRUE(deleted && deleted->m_status == 0);

    std::vector<SPartitionSummary> after;
    ASSERT_TRUE(ListAll(client, after, error)) << error;
    const auto& sf = after[size_t(samples)].files;
    ASSERT_TRUE(sf.count({1, 63}));
    EXPECT_EQ("Ten Megabytes", sf.at({1, 63}).name);
    EXPECT_EQ(10u * 1000 * 1000, sf.at({1, 63}).size);
    EXPECT_FALSE(sf.count({created.bank, created.location}));
    EXPECT_EQ(nameA, sf.at({a.bank, a.location}).name);
    // Two downloads and one delete leave one file more than before; swap and move do not change
    // the count.
    EXPECT_EQ(parts[size_t(samples)].files.size() + 1, sf.size());

    // The store survives a restart.
    client.Close();
    // Ended by its own exit, not by the alarm that ends a hung unplug.
    const int stopped = sim.Stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(stopped)) << "signal " << WTERMSIG(stopped);
    EXPECT_EQ(0, WEXITSTATUS(stopped));
    EXPECT_TRUE(Devices(devices).empty());
    // The identity options are not repeated, since only the stored contents are compared after the
    // restart.
    ASSERT_TRUE(sim.Start(Args()));
    path = WaitForDevice(devices);
    CClient again;
    ASSERT_EQ(0, again.Open(path));
    std::vector<SPartitionSummary> restarted;
    ASSERT_TRUE(ListAll(again, restarted, error)) << error;
    ASSERT_EQ(after.size(), restarted.size());
    // Compares every file's key, name, size, type, version, CRC, category and dependency count,
    // but not the partition's state words.
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(after[i].files == restarted[i].files) << after[i].name;
}

// Compares listings from before and after a kill in the middle of a file, then looks into the
// store directory itself, where leftovers that the protocol does not show would be found.
TEST_F(Process, KillingTheSimulatorMidDownloadLeavesALoadableStoreWithoutTheHalfFile)
{
    ASSERT_TRUE(sim.Start(Args()));
    std::string path = WaitForDevice(devices);
    std::vector<SPartitionSummary> before;
    std::string error;
    {
        // The inner scope destroys this client before the simulator is started again.
        CClient client;
        ASSERT_EQ(0, client.Open(path));
        ASSERT_TRUE(ListAll(client, before, error)) << error;
        int samples = Find(before, "Samp Lib");
        ASSERT_TRUE(Begin(client, samples));
        FT::CReqFileCreate c(client.ft);
        c.m_key = {0, 60};
        // The file is announced with 4,000,000 bytes but receives less than half of them, so it
        // can't be complete when the process dies.
        c.m_size = 4000000;
        FT::SetNameField(c.m_name, "Half Done");
        auto ack = client.Call<FT::CAckFileCreate>(c);
        ASSERT_TRUE(ack && ack->m_status == 0);
        std::vector<uint8_t> data = Pattern(2000000, 5);
        // Only whole blocks are sent: 48 blocks of 40960 make 1,966,080 bytes, and the last 33,920
        // bytes of the pattern are left out.
        for (size_t pos = 0; pos + 40960 <= data.size(); pos += 40960) {
            FT::CReqFileWrite w(client.ft);
            w.m_key = ack->m_key;
            w.m_offset = uint32_t(pos);
            w.m_count = 40960;
            // The request points into data rather than holding its own vector, so data must
            // outlive the send.
            w.m_data = data.data() + pos;
            // Send does not wait for a reply, unlike Call, so the blocks go out back to back.
            ASSERT_TRUE(client.Send(w, client.ft));
        }
        // Replies keep the order of requests: the state reply, and no refused
        // block before it, shows that the instrument holds half of the file.
        uint32_t state[5];
        ASSERT_TRUE(State(client, samples, state));
        // SIGKILL can't be caught, so the simulator gets no chance to tidy its store or remove its
        // socket.
        sim.Stop(SIGKILL);
        // The result -2 stands for a lost link, as opposed to -1, where the link is up but nothing
        // came.
        EXPECT_EQ(-2, client.ReceiveOne()); // the link is gone
    }
    // The socket of the killed process is left behind, but is not a device.
    EXPECT_TRUE(Devices(devices).empty());

    ASSERT_TRUE(sim.Start(Args()));
    path = WaitForDevice(devices);
    CClient client;
    ASSERT_EQ(0, client.Open(path));
    std::vector<SPartitionSummary> after;
    ASSERT_TRUE(ListAll(client, after, error)) << error;
    ASSERT_EQ(before.size(), after.size());
    // The listing in before was taken ahead of the create request, so equality also means that
    // "Half Done" is absent.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(before[i].files == after[i].files) << before[i].name;
    // Nothing of the half file is left in the store: no temporary file, and
    // no content file beyond one per file (a seeded store shares none).
    for (size_t i = 0; i < after.size(); ++i) {
        char sub[32];
        // Each partition has a directory named after its index with at least two digits: p00 for
        // 0, p12 for 12.
        std::snprintf(sub, sizeof sub, "/p%02zu", i);
        DIR* d = opendir((store + sub).c_str());
        ASSERT_TRUE(d);
        size_t contents = 0;
        std::vector<std::string> others;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The length test comes first so that size() - 5 can't wrap around for short names. A
            // file called just ".data" has no stem and lands in others.
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".data") == 0)
                ++contents;
            else if (name != "." && name != ".." && name != "partition.txt")
                others.push_back(name);
        }
        closedir(d);
        EXPECT_TRUE(others.empty()) << sub << ": " << ::testing::PrintToString(others);
        // With one content file per listed file, a larger number would mean an orphan and a
        // smaller one a lost file.
        EXPECT_EQ(after[i].files.size(), contents) << sub;
    }
}

// A command sent while the simulator is still starting is answered by
// itself, not by the start line that comes first.
TEST_F(Process, ACommandSentAsTheSimulatorStartsGetsItsOwnAnswer)
{
    ASSERT_TRUE(sim.Start(Args()));
    // There is no WaitForDevice before this, so the command can arrive during startup. The second
    // command shows that answers have not slipped by one.
    EXPECT_EQ("link rate set", sim.Command("link-rate 0"));
    EXPECT_EQ("faults cleared", sim.Command("clear-faults"));
}

// Each fault shows up differently in the client: a status in the reply, or no reply and a
// lastResult of -1 for silence, 2 for a bad CRC, 0 for a good but wrong frame and -2 for a lost
// link.
TEST_F(Process, InjectedFaultsReachTheClientAsAnInstrumentWouldShowThem)
{
    // A fault names its kind and the message it applies to; fail also takes the status to report,
    // here 10.
    ASSERT_TRUE(sim.Start(Args({"--fault", "fail:CReqFileDelete=10", "--fault", "silence:CQryFileGetFocus", "--fault",
                                "bad-crc:CQryContentVersion", "--fault", "unexpected:CQryPartState"})));
    std::string path = WaitForDevice(devices);
    CClient client;
    ASSERT_EQ(0, client.Open(path));
    ASSERT_TRUE(Begin(client, 0));

    FT::CReqFileDelete del(client.ft);
    del.m_key = {0, 1};
    auto failed = client.Call<FT::CAckFileDelete>(del);
    ASSERT_TRUE(failed);
    EXPECT_EQ(10u, failed->m_status); // "File delete error"

    FT::CQryFileGetFocus focus(client.ft);
    EXPECT_FALSE(client.Call<FT::CRpyFileGetFocus>(focus, 300));
    EXPECT_EQ(-1, client.lastResult); // silence: nothing came

    FT::CQryContentVersion cv(client.ft);
    EXPECT_FALSE(client.Call<FT::CRpyContentVersion>(cv));
    EXPECT_EQ(2, client.lastResult); // the frame layer's CRC error

    // This query also shows that the link still works after the frame with the bad CRC.
    FT::CQryPartState st(client.ft);
    st.m_partition = 0;
    EXPECT_FALSE(client.Call<FT::CRpyPartState>(st));
    EXPECT_EQ(0, client.lastResult);                      // a good frame...
    EXPECT_NE(int(FT::CRpyPartState::Id), client.lastId); // ...of another reply

    // Faults change while it runs: an unplug in the middle of an upload (the
    // seeded sample files are a few kilobytes, read here 1000 bytes at a time).
    sim.Command("clear-faults");
    // The start faults are cleared first, so that only the unplug is armed. The list, begin and
    // iterate calls below must still succeed; the break is expected in the upload.
    sim.Command("fault unplug-after:2000");
    int samples = -1;
    FT::CQryPartList pl(client.ft);
    auto list = client.Call<FT::CRpyPartList>(pl);
    ASSERT_TRUE(list);
    for (uint32_t i = 0; i < list->m_count; ++i)
        if (std::string(list->m_entries[i].name) == "Samp Lib")
            samples = int(i);
    ASSERT_TRUE(Begin(client, samples));
    std::vector<uint8_t> data;
    FT::SKey key{0, 0};
    FT::CQryFileIterate it(client.ft);
    // Starting from location -1 finds the first file of bank 0 wherever it lies, so the test does
    // not depend on a particular slot.
    it.m_key = {0, -1};
    auto first = client.Call<FT::CRpyFileIterate>(it);
    ASSERT_TRUE(first && first->m_status == 0);
    key = first->m_key;
    EXPECT_FALSE(client.Upload(key.bank, key.location, data, 1000));
    EXPECT_EQ(-2, client.lastResult); // the device went away
    EXPECT_TRUE(WaitGone(devices));
    EXPECT_TRUE(sim.WaitExit(OrvanneTest::kWaitMs)) << "the simulator ends by itself once unplugged";
}

// Covers faults seen before or during opening. The simulator is started anew for each group,
// because these faults are given on the command line.
TEST_F(Process, InUseAndIdentificationFaults)
{
    ASSERT_TRUE(sim.Start(Args({"--fault", "in-use"})));
    std::string path = WaitForDevice(devices);
    SIdentity id;
    // Nobody holds the device here; the fault alone makes both identifying and opening fail with
    // EACCES.
    EXPECT_EQ(EACCES, Identify(path, id));
    CClient client;
    EXPECT_EQ(EACCES, client.Open(path));
    sim.Stop();

    struct
    {
        const char* fault;
        bool tooOld;
        // An old driver still gives a complete identity, while a partial one is flagged as
        // incomplete. Identify returns 0 in both cases, so callers have to look at the flags.
        bool complete;
    } cases[] = {{"old-driver", true, true}, {"partial-id", false, false}};
    for (auto c : cases) {
        ASSERT_TRUE(sim.Start(Args({"--fault", c.fault})));
        path = WaitForDevice(devices);
        SIdentity got;
        ASSERT_EQ(0, Identify(path, got)) << c.fault;
        EXPECT_EQ(c.tooOld, got.driverTooOld) << c.fault;
        EXPECT_EQ(c.complete, got.complete) << c.fault;
        sim.Stop();
        // The next round uses the same path, so the old entry must be gone before WaitForDevice
        // looks again.
        ASSERT_TRUE(WaitGone(devices));
    }

    ASSERT_TRUE(sim.Start(Args({"--fault", "no-file-transfer", "--fault", "no-ui", "--ft-version", "7"})));
    path = WaitForDevice(devices);
    ASSERT_EQ(0, client.Open(path));
    CCtrlRecorder ctrl(&client);
    Ctrl::CQryProtocol q(ctrl);
    ASSERT_TRUE(client.Send(q, ctrl));
    ASSERT_EQ(0, client.ReceiveOne());
    ASSERT_TRUE(ctrl.protocols);
    EXPECT_FALSE(ctrl.protocols->m_present[12]);
    EXPECT_FALSE(ctrl.protocols->m_present[6]);
    // One entry that is still set shows that the reply lists protocols and isn't merely empty.
    EXPECT_TRUE(ctrl.protocols->m_present[7]);
}

TEST_F(Process, InterfaceTypeAndTraceInterface)
{
    // The main interface reports the type it is given.
    ASSERT_TRUE(sim.Start(Args({"--interface-type", "2"})));
    std::string path = WaitForDevice(devices);
    SIdentity id;
    ASSERT_EQ(0, Identify(path, id));
    EXPECT_TRUE(id.complete);
    EXPECT_EQ(2, id.interfaceType);
    sim.Stop();
    ASSERT_TRUE(WaitGone(devices));

    // The trace interface is a device interface of its own, of the trace
    // class, identified like the main one with its own number, type and name,
    // and opened independently of it.
    ASSERT_TRUE(sim.Start(Args({"--trace-interface"})));
    path = WaitForDevice(devices);
    ASSERT_EQ(devices + "/generic-T1-0", path);
    // The trace interface is published right after the main one.
    std::vector<std::string> traces;
    // Seeing the main interface does not mean that the trace interface exists yet, so it gets a
    // wait of its own.
    ASSERT_TRUE(PollUntil([&] {
        return USB::EnumerateDeviceInterfaces(USB::InterfaceClassGuid[USB::ClassGenericTrace], traces, devices) == 0 &&
            !traces.empty();
    }));
    // Comparing the whole vector also proves that there is exactly one trace interface.
    ASSERT_EQ(std::vector<std::string>{devices + "/trace-T1-1"}, traces);
    SIdentity main, trace;
    ASSERT_EQ(0, Identify(path, main));
    ASSERT_EQ(0, Identify(traces[0], trace));
    EXPECT_TRUE(trace.complete);
    EXPECT_EQ(0, main.interfaceType);
    EXPECT_EQ(0, main.interfaceNumber);
    EXPECT_EQ(1, trace.interfaceType);
    EXPECT_EQ(1, trace.interfaceNumber);
    EXPECT_EQ("Trace", trace.interfaceName);
    // Both interfaces belong to one instrument, so serial and product must agree while number and
    // type differ.
    EXPECT_EQ(main.serial, trace.serial);
    EXPECT_EQ(main.productId, trace.productId);
    CClient mainClient, traceClient;
    ASSERT_EQ(0, mainClient.Open(path));
    ASSERT_EQ(0, traceClient.Open(traces[0]));
    CClient second;
    // The trace interface admits a single opener too, just like the main one.
    EXPECT_EQ(EACCES, second.Open(traces[0]));

    // Unplugging takes both interfaces away.
    sim.Command("unplug");
    EXPECT_TRUE(WaitGone(devices));
    // WaitGone watches the generic class only, so the trace class is listed separately. Finding
    // nothing counts as success, and the call has to replace the old path still held in traces.
    ASSERT_EQ(0, USB::EnumerateDeviceInterfaces(USB::InterfaceClassGuid[USB::ClassGenericTrace], traces, devices));
    EXPECT_TRUE(traces.empty());
}

TEST_F(Process, HelpListsTheOptionsAndBadOptionsAreRefused)
{
    std::string out = dir.path + "/help.txt";
    // The quotes keep the shell from splitting the path. A result of 0 means that the shell ran
    // and the simulator exited with 0.
    ASSERT_EQ(0, system((kSim + " --help > '" + out + "'").c_str()));
    FILE* f = fopen(out.c_str(), "r");
    ASSERT_TRUE(f);
    std::string text(8192, 0);
    // Cuts the buffer to the bytes actually read. Help text beyond 8192 bytes would not be
    // searched.
    text.resize(fread(&text[0], 1, text.size(), f));
    fclose(f);
    for (const char* option :
         {"--model",        "--os",        "--build",     "--variant",        "--ft-version",      "--store",
          "--serial",       "--link-rate", "--trace",     "--interface-type", "--trace-interface", "--fault",
          "unplug-after",   "unplug-on",   "erase-extra", "in-use",           "change-file",       "--content-version",
          "--old-programs", "--files",     "hold-after",  "hold-on",          "release",           "link-rate"})
        EXPECT_NE(std::string::npos, text.find(option)) << option;
    // Appended to nearly every bad command line, so that the option under test is the reason for
    // the refusal and not a missing store.
    const std::string st = " --store '" + store + "'";
    // "--model 43" is valid in itself and is refused for lacking --store. It is wrapped in
    // std::string because the elements of a deduced initializer list must share one type.
    for (std::string bad :
         {"--ft-version 11" + st, "--model x" + st, "--fault fail:CReqNothing" + st, "--fault erase-extra:x" + st,
          "--bogus 1" + st, "--os" + st, std::string("--model 43"), "--files -5" + st, "--old-programs=yes" + st}) {
        int status = system((kSim + " " + bad + " 2>/dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << bad;
        // Exit code 2 is the simulator's refusal; a shell that can't find or run the program would
        // give 127 or 126.
        EXPECT_EQ(2, WEXITSTATUS(status)) << bad;
    }
}
