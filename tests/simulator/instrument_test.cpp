// The simulated instrument in-process, on a socket pair, through the virtual
// driver and the shared message classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

#include "listing.h"
#include "shared/crc/bitstream.h"
#include "shared/protocol/ctrl/messages.h"
#include "shared/protocol/ui/messages.h"
#include "simclient.h"
#include "simulator/instrument.h"
#include "simulator/linkrecord.h"

using namespace SimTest;
namespace Ctrl = Pryd::Protocol::Ctrl;
namespace UI = Pryd::Protocol::UI;

namespace {

// Runs the simulated instrument on a freshly made store and talks to it as a computer would, over
// a socket pair. A test sends requests through the client, then compares the replies with the
// store, which it can read and edit directly through sim. Panel actions, faults and holds go in
// beside the link through sim->Command or SetFaults. SetUp starts and connects a default
// instrument; a test that needs other options drops the client, then the instrument, and calls
// Start again. Most file requests name no partition and work on the one last opened with Begin.
struct Instrument : ::testing::Test
{
    // Declared first and so destroyed last: the store and the traces lie in this folder and must
    // outlast the instrument that writes them.
    STempDir dir;
    std::unique_ptr<Sim::CInstrument> sim;
    std::unique_ptr<CClient> client;

    // The store folder and the erase speed are set here whatever the caller passes; the high speed
    // lets the polling loops below end quickly. A second Start in one test uses the same folder,
    // and sim.reset(new ...) builds the new instrument before it deletes the old one, so callers
    // empty sim first. The ASSERTs leave only this function, which is why some callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Start(Sim::SInstrumentOptions options = Sim::SInstrumentOptions())
    {
        options.storeDir = dir.path + "/store";
        options.eraseUnitsPerSecond = 1e7;
        sim.reset(new Sim::CInstrument(options));
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
        Connect();
    }
    // Also used alone to put a new client on a running instrument. The client is a new object each
    // time, so recorders built on the old one, and settings such as its protocol version, do not
    // carry over.
    void Connect()
    {
        client.reset(new CClient);
        int sv[2];
        // SOCK_SEQPACKET keeps the boundaries between messages, which a stream socket would not:
        // what one side sends in one call arrives as one piece.
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv));
        ASSERT_EQ(0, sim->ServeSocket(sv[1]));
        ASSERT_EQ(0, client->OpenSocket(sv[0]));
    }
    void SetUp() override { Start(); }
    void TearDown() override
    {
        // The computer's side goes first, while the instrument it is connected to still exists.
        client.reset();
        sim.reset();
    }
    // Stores `data` as a sample, sets the fault and opens the file for
    // reading; the open must be answered.
    void OpenAfterFault(const std::string& fault, const std::vector<uint8_t>& data, FT::SKey* key)
    {
        // The file is stored before the fault is set, so a fault that counts bytes or waits for a
        // message starts with the open below and not with the download. Callers wrap this helper
        // in ASSERT_NO_FATAL_FAILURE, since a failed ASSERT here ends only the helper.
        ASSERT_TRUE(Begin(*client, Find("Samp Lib")));
        ASSERT_EQ(0u, client->Download({1, -1}, "Held", 0x76736D70, data, key));
        std::string reply;
        ASSERT_TRUE(sim->Command("fault " + fault, reply)) << reply;
        FT::CReqFileOpen open(client->ft);
        open.m_key = *key;
        auto opened = client->Call<FT::CAckFileOpen>(open);
        ASSERT_TRUE(opened && opened->m_status == 0) << fault;
    }
    // Gives the first partition of that name, or -1 when there is none. The result must be checked
    // before it goes to Part, which dereferences whatever GetPartition returns.
    int Find(const std::string& name)
    {
        for (size_t i = 0; i < sim->Store().PartitionCount(); ++i)
            if (sim->Store().GetPartition(int(i))->name == name)
                return int(i);
        return -1;
    }
    // Refers to the live partition, so later operations show through it. Keys and names that are
    // needed after a change have to be copied out before it.
    const Sim::SStoredPartition& Part(int i) { return *sim->Store().GetPartition(i); }
};

} // namespace

TEST_F(Instrument, AnswersTheProtocolListAndTheAbortFrame)
{
    // A second protocol on the client's link: its replies arrive in this recorder, not in
    // client->ft.
    CCtrlRecorder ctrl(client.get());
    Ctrl::CQryProtocol q(ctrl);
    ASSERT_TRUE(client->Send(q, ctrl));
    ASSERT_EQ(0, client->ReceiveOne());
    ASSERT_TRUE(ctrl.protocols);
    struct
    {
        // The ids and versions a default instrument must offer. Id 12 at version 10 is the file
        // transfer the rest of these tests speak, and id 6 is the UI protocol.
        int id;
        int version;
    } expected[] = {{6, 1}, {7, 0}, {10, 3}, {12, 10}, {13, 0}};
    for (auto e : expected) {
        EXPECT_TRUE(ctrl.protocols->m_present[e.id]) << e.id;
        EXPECT_EQ(e.version, ctrl.protocols->m_version[e.id]) << e.id;
    }
    EXPECT_FALSE(ctrl.protocols->m_present[0]);

    // The abort frame the computer writes when it closes with a read pending
    // must end that read: it is answered.
    const uint8_t abort[18] = {0, 0, 0, 0x12, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0x47, 0xD3};
    // The frame is already complete, so the stream is laid over its bytes and its position moved
    // to the end, 18 * 8 = 144 bits. Without SetPos the stream would stand at its start, as if
    // nothing had been written.
    Pryd::CBitStreamO out(const_cast<uint8_t*>(abort), 18 * 8);
    out.SetPos(18 * 8);
    ASSERT_EQ(0, client->SendAsync(&ctrl, out));
    ASSERT_EQ(0, client->ReceiveOne());
    EXPECT_EQ(1, ctrl.versions);
}

// What the computer lists of the whole instrument, one line per partition
// and file.
std::string Listed(CClient& client)
{
    // A failure is returned as text as well, so a comparison of two listings prints the reason
    // when they differ.
    std::vector<SPartitionSummary> parts;
    std::string error;
    if (!ListAll(client, parts, error))
        return "listing failed: " + error;
    std::ostringstream out;
    for (const auto& p : parts) {
        out << p.name << " state";
        for (uint32_t word : p.state)
            out << " " << word;
        out << "\n";
        for (const auto& [key, f] : p.files)
            out << "  " << key.first << ":" << key.second << " " << f.name << " size " << f.size << " crc " << f.crc
                << " version " << f.version << " category " << f.category << " links " << f.depCount << "\n";
    }
    return out.str();
}

// Reset brings the instrument back as it started: the store as seeded (after
// changes, twice, so the kept copy is not touched by the first round), the
// faults its options gave (a fault added since is gone), an empty trace. An
// instrument started without keeping a copy refuses it.
TEST_F(Instrument, ResetBringsBackTheInstrumentAsItStarted)
{
    std::string reply;
    // The fixture's own instrument was started without resettable, so the command fails and reply
    // carries the reason.
    EXPECT_FALSE(sim->Command("reset", reply));
    EXPECT_EQ(reply, "reset needs --resettable");

    // Client first, then instrument, so that the old one has let go of the store folder before
    // Start opens it again.
    client.reset();
    sim.reset();
    Sim::SInstrumentOptions options;
    options.resettable = true;
    options.tracePath = dir.path + "/trace";
    // This fault belongs to the options and must survive each reset, unlike the one added by
    // command inside the loop.
    ASSERT_TRUE(options.faults.Add("no-ui", reply)) << reply;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    const std::string seeded = Listed(*client);
    const int p = Find("Program");
    ASSERT_GE(p, 0);
    // A copy, not a reference: the reset replaces the store's content, and the same key has to
    // work in the second round.
    const auto key = Part(p).files.begin()->first;
    const std::string change =
        "change-file " + std::to_string(p) + " " + std::to_string(key.first) + " " + std::to_string(key.second);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // change-file gives the file another checksum and change-partition adds a file, so both
        // the content and the number of files move away from the seeded store.
        ASSERT_TRUE(sim->Command(change, reply)) << reply;
        ASSERT_TRUE(sim->Command("change-partition " + std::to_string(p), reply)) << reply;
        ASSERT_TRUE(sim->Command("fault no-file-transfer", reply)) << reply;
        ASSERT_NE(Listed(*client), seeded);
        // The link is closed before the reset and opened again after it. The recorder below is
        // built inside the loop for the same reason: it holds a pointer to this round's client and
        // must be gone before the next round drops that client.
        client.reset();
        ASSERT_TRUE(sim->Command("reset", reply)) << reply;
        EXPECT_EQ(reply, "reset");
        struct stat trace;
        // Looked at before Connect, because the frames that follow are traced again and the file
        // would no longer be empty.
        ASSERT_EQ(stat(options.tracePath.c_str(), &trace), 0);
        EXPECT_EQ(trace.st_size, 0);
        ASSERT_NO_FATAL_FAILURE(Connect());
        EXPECT_EQ(Listed(*client), seeded);

        CCtrlRecorder ctrl(client.get());
        Ctrl::CQryProtocol q(ctrl);
        ASSERT_TRUE(client->Send(q, ctrl));
        ASSERT_EQ(0, client->ReceiveOne());
        ASSERT_TRUE(ctrl.protocols);
        EXPECT_FALSE(ctrl.protocols->m_present[6]) << "the fault of the options is gone";
        EXPECT_TRUE(ctrl.protocols->m_present[12]) << "the fault added later stayed";
    }
}

TEST_F(Instrument, ListsEveryPartitionAndFileOfTheSeededStore)
{
    std::vector<SPartitionSummary> parts;
    std::string error;
    ASSERT_TRUE(ListAll(*client, parts, error)) << error;
    ASSERT_EQ(sim->Store().PartitionCount(), parts.size());
    size_t withDeps = 0, deleted = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Sim::SStoredPartition& p = Part(int(i));
        EXPECT_EQ(p.name, parts[i].name);
        // Equal counts, together with at() below, which throws for a key the store does not have,
        // show that both sides hold the same set of files. The count alone would let a wrong key
        // pass.
        ASSERT_EQ(p.files.size(), parts[i].files.size()) << p.name;
        EXPECT_EQ(p.files.size(), parts[i].state[0]);
        // free + used + deleted always add up to the capacity
        EXPECT_EQ(p.capacityUnits, parts[i].state[1] + parts[i].state[2] + parts[i].state[3]) << p.name;
        // Adds up the used units from the listed sizes alone, to hold against the instrument's own
        // total in state[2]. The state words are the number of files, then the free, used and
        // deleted units.
        uint32_t used = 0;
        for (const auto& f : parts[i].files) {
            const Sim::SStoredFile& stored = p.files.at(f.first);
            EXPECT_EQ(stored.name, f.second.name);
            EXPECT_EQ(stored.size, f.second.size);
            EXPECT_EQ(stored.crc, f.second.crc);
            // Rounds up to whole units, with the partition's overhead counted for every file. For
            // example, with an overhead of 16 and units of 512, a file of 500 bytes takes (500 +
            // 16 + 511) / 512 = 2 units.
            used += (f.second.size + p.overhead + p.unitSize - 1) / p.unitSize;
            withDeps += f.second.depCount ? 1 : 0;
        }
        EXPECT_EQ(used, parts[i].state[2]) << p.name;
        deleted += parts[i].state[3];
    }
    // A used instrument: programs that use other sounds, deleted flash space.
    EXPECT_GT(withDeps, 0u);
    EXPECT_GT(deleted, 0u);
}

TEST_F(Instrument, ProgramsUseSoundsByNameAndByLocation)
{
    // Takes the last partition whose files may have links; -1 stays when there is none and stops
    // the test below.
    int program = -1;
    for (size_t i = 0; i < sim->Store().PartitionCount(); ++i)
        if (Part(int(i)).dependency)
            program = int(i);
    ASSERT_GE(program, 0);
    ASSERT_TRUE(Begin(*client, program));
    const auto& first = *Part(program).files.begin();
    FT::CQryFileGetDependency q(client->ft);
    q.m_key = {first.first.first, first.first.second};
    auto deps = client->Call<FT::CRpyFileGetDependency>(q);
    ASSERT_TRUE(deps);
    // The two links read next must exist; the seeded program has one of each kind, type 0 by name
    // and type 1 by location.
    ASSERT_GE(deps->m_depCount, 2u);
    const FT::SDepSpec& byName = deps->m_deps[0];
    const FT::SDepSpec& byLocation = deps->m_deps[1];
    EXPECT_EQ(0, byName.depType);
    EXPECT_EQ(1, byLocation.depType);
    // Each reference names a file the instrument really has.
    EXPECT_TRUE(Part(byLocation.partition).files.count({byLocation.bank, byLocation.location}));
    bool found = false;
    // A link by name gives no location to look up, so the names of the whole partition are
    // searched.
    for (const auto& f : Part(byName.partition).files)
        found |= f.second.name == byName.name;
    EXPECT_TRUE(found) << byName.name;
}

// A program written to the instrument brings its links and version in its
// content: the instrument reports them, works out whether each linked file
// is there each time it is asked, and writes a relink into the program.
// (Before, a written program had no links and version 1.00.)
TEST_F(Instrument, ProgramsCarryTheirLinksAndVersionInTheirContent)
{
    const int program = Find("Program"), samples = Find("Samp Lib"), pianos = Find("Piano");
    ASSERT_GE(program, 0);
    ASSERT_GE(samples, 0);
    ASSERT_GE(pianos, 0);
    // Copied out of the store, since files are added to and deleted from this partition further
    // down while the sample's key, name and type are still in use.
    const auto sample = *Part(samples).files.begin();
    const std::string piano = Part(pianos).files.begin()->second.name;
    Sim::SStoredDep byName, byLocation, nowhere, lateByName;
    byName.partition = pianos;
    byName.name = piano;
    byName.status = 0;
    byLocation.partition = samples;
    byLocation.depType = 1;
    byLocation.bank = sample.first.first;
    byLocation.location = sample.first.second;
    byLocation.status = 0;
    // Takes over status 0 from byLocation, and lateByName takes it from byName. The instrument
    // must still report 1 for both, which shows that it works the status out and does not repeat
    // the stored one.
    nowhere = byLocation;
    nowhere.location = 63; // a place that holds no sample yet
    ASSERT_FALSE(Part(samples).files.count({nowhere.bank, nowhere.location}));
    std::vector<uint8_t> content = Pattern(900, 5);
    lateByName = byName;
    lateByName.partition = samples;
    lateByName.name = "Late Sample"; // no file has this name yet
    // Puts version 240 and the four links in front of the pattern. The last 900 bytes of content
    // remain the program's own data, and the check after the relink relies on that.
    Sim::PutLinkRecord(content, 240, {byName, byLocation, nowhere, lateByName});

    ASSERT_TRUE(Begin(*client, program));
    FT::SKey created;
    // Location -1 leaves the choice of a free place in bank 0 to the instrument; created receives
    // the key it chose.
    ASSERT_EQ(0u, client->Download({0, -1}, "Linked", 0x76707267, content, &created));
    // Sends a new query at each call, so the statuses are those of that moment. The key names no
    // partition, so the program partition must be the one begun; this is why the test begins it
    // again after each visit to the samples.
    auto links = [&] {
        FT::CQryFileGetDependency q(client->ft);
        q.m_key = created;
        return client->Call<FT::CRpyFileGetDependency>(q);
    };
    auto deps = links();
    ASSERT_TRUE(deps && deps->m_status == 0);
    ASSERT_EQ(deps->m_depCount, 4u);
    EXPECT_EQ(deps->m_deps[0].status, 0);
    EXPECT_STREQ(deps->m_deps[0].name, piano.c_str());
    EXPECT_EQ(deps->m_deps[1].status, 0);
    EXPECT_EQ(deps->m_deps[1].depType, 1);
    // byLocation was stored without a name, so this one comes from the file that lies at the
    // location.
    EXPECT_STREQ(deps->m_deps[1].name, sample.second.name.c_str());
    EXPECT_EQ(deps->m_deps[2].status, 1) << "nothing lies there";
    EXPECT_EQ(deps->m_deps[3].status, 1) << "no file of that name";
    FT::CQryFileInfo info(client->ft);
    info.m_key = created;
    auto described = client->Call<FT::CRpyFileInfo>(info);
    ASSERT_TRUE(described && described->m_status == 0);
    EXPECT_EQ(described->m_version, 240u);

    // The sample arrives later: the link finds it.
    ASSERT_TRUE(Begin(*client, samples));
    std::vector<uint8_t> tone;
    ASSERT_TRUE(client->Upload(sample.first.first, sample.first.second, tone));
    // The exact location is given, not -1, because the third link points at that place. The name
    // serves the fourth link, so one file satisfies both.
    ASSERT_EQ(0u, client->Download({nowhere.bank, nowhere.location}, "Late Sample", sample.second.type, tone));
    ASSERT_TRUE(Begin(*client, program));
    deps = links();
    ASSERT_TRUE(deps && deps->m_depCount == 4u);
    EXPECT_EQ(deps->m_deps[2].status, 0);
    EXPECT_STREQ(deps->m_deps[2].name, "Late Sample");
    EXPECT_EQ(deps->m_deps[3].status, 0) << "found by its name now";

    // Gone again: both links miss it.
    ASSERT_TRUE(Begin(*client, samples));
    FT::CReqFileDelete del(client->ft);
    // The place is freed again, and the links in the program stay as they are: only the answer
    // about them changes.
    del.m_key.bank = nowhere.bank;
    del.m_key.location = nowhere.location;
    auto deleted = client->Call<FT::CAckFileDelete>(del);
    ASSERT_TRUE(deleted && deleted->m_status == 0);
    ASSERT_TRUE(Begin(*client, program));
    deps = links();
    ASSERT_TRUE(deps && deps->m_depCount == 4u);
    EXPECT_EQ(deps->m_deps[2].status, 1);
    EXPECT_EQ(deps->m_deps[3].status, 1);
    ASSERT_TRUE(Begin(*client, samples));
    // The sample is put back so that the relink below has a file to point at.
    ASSERT_EQ(0u, client->Download({nowhere.bank, nowhere.location}, "Late Sample", sample.second.type, tone));
    ASSERT_TRUE(Begin(*client, program));

    // A relink is written into the program; its version stays.
    FT::CReqFileSetDependency set(client->ft);
    set.m_key = created;
    // One link replaces all four; the request is not an addition to them.
    set.m_depCount = 1;
    set.m_deps[0] = FT::SDepSpec(FT::SFileId(samples, nowhere.bank, nowhere.location));
    auto ack = client->Call<FT::CAckFileSetDependency>(set);
    ASSERT_TRUE(ack && ack->m_status == 0);
    std::vector<uint8_t> back;
    ASSERT_TRUE(client->Upload(created.bank, created.location, back));
    uint32_t version = 0;
    std::vector<Sim::SStoredDep> record;
    size_t length = 0;
    // length receives the size of the record at the front of the content. A record with one link
    // need not be as long as the one with four, so the program's own data is found from this
    // length and not from the old offset.
    ASSERT_TRUE(Sim::ReadLinkRecord(back.data(), back.size(), version, record, length));
    EXPECT_EQ(version, 240u);
    ASSERT_EQ(record.size(), 1u);
    // The relink gave only a location, so the instrument put the name into the record itself.
    EXPECT_EQ(record[0].name, "Late Sample");
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + long(length), back.end()),
              std::vector<uint8_t>(content.end() - long(900), content.end()))
        << "the rest of the program is kept";
    deps = links();
    ASSERT_TRUE(deps && deps->m_depCount == 1u);
    EXPECT_EQ(deps->m_deps[0].location, nowhere.location);
}

TEST_F(Instrument, FileOperationsChangeTheStore)
{
    // Copies go where files are known by location, as programs are.
    const int program = Find("Program");
    ASSERT_GE(program, 0);
    // flags[3] is the partition's permission to copy; without it the request below would be
    // refused with status 21.
    ASSERT_TRUE(Part(program).flags[3]);
    ASSERT_TRUE(Begin(*client, program));
    const auto& original = *Part(program).files.begin();
    // Copied as text before the store changes, so the comparison after the copy does not depend on
    // a reference into it.
    const std::string programName = original.second.name;
    const size_t programs = Part(program).files.size();
    FT::CReqFileCopy copy(client->ft);
    copy.m_first = {original.first.first, original.first.second};
    copy.m_second = {0, -1}; // the first free location of bank 0
    auto copied = client->Call<FT::CAckFileCopy>(copy);
    ASSERT_TRUE(copied);
    EXPECT_EQ(0u, copied->m_status);
    EXPECT_EQ(programs + 1, Part(program).files.size());
    ASSERT_TRUE(Part(program).files.count({copied->m_second.bank, copied->m_second.location}));
    EXPECT_EQ(programName, Part(program).files.at({copied->m_second.bank, copied->m_second.location}).name);
    // Copying onto a taken place is refused ("File exists").
    copy.m_second = copied->m_second;
    auto again = client->Call<FT::CAckFileCopy>(copy);
    ASSERT_TRUE(again);
    // The target is now the exact place the first copy went to. Status 4 is the refusal, and the
    // unchanged count shows that nothing was stored.
    EXPECT_EQ(4u, again->m_status);
    EXPECT_EQ(programs + 1, Part(program).files.size());

    int p = Find("Samp Lib");
    ASSERT_GE(p, 0);
    ASSERT_TRUE(Begin(*client, p));
    auto it = Part(p).files.begin();
    FT::SKey a{it->first.first, it->first.second};
    ++it;
    FT::SKey b{it->first.first, it->first.second};
    // Both names are taken before the swap. Afterwards the keys a and b are the same and only the
    // files behind them have changed places.
    std::string nameA = Part(p).files.at({a.bank, a.location}).name;
    std::string nameB = Part(p).files.at({b.bank, b.location}).name;

    FT::CReqFileSwap swap(client->ft);
    swap.m_first = a;
    swap.m_second = b;
    auto swapped = client->Call<FT::CAckFileSwap>(swap);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(0u, swapped->m_status);
    EXPECT_EQ(nameB, Part(p).files.at({a.bank, a.location}).name);
    EXPECT_EQ(nameA, Part(p).files.at({b.bank, b.location}).name);

    FT::CReqFileMove move(client->ft);
    // After the swap, a holds the file that was at b, so nameB is the name to expect at the new
    // place. The reply says which location of bank 1 was chosen, and all later steps use that key.
    move.m_first = a;
    move.m_second = {1, -1}; // any free location of bank 1
    auto moved = client->Call<FT::CAckFileMove>(move);
    ASSERT_TRUE(moved);
    EXPECT_EQ(0u, moved->m_status);
    EXPECT_EQ(1, moved->m_second.bank);
    EXPECT_FALSE(Part(p).files.count({a.bank, a.location}));
    EXPECT_EQ(nameB, Part(p).files.at({moved->m_second.bank, moved->m_second.location}).name);

    FT::CReqFileRename rename(client->ft);
    rename.m_key = moved->m_second;
    // E9 lies outside ASCII. The name has to come through the message and the store as that single
    // byte, not turned into a longer encoding.
    FT::SetNameField(rename.m_name, "Renamed \xE9");
    auto renamed = client->Call<FT::CAckFileRename>(rename);
    ASSERT_TRUE(renamed && renamed->m_status == 0);
    EXPECT_EQ("Renamed \xE9", Part(p).files.at({moved->m_second.bank, moved->m_second.location}).name);

    FT::CReqFileSetCategory cat(client->ft);
    cat.m_key = moved->m_second;
    cat.m_category = 7;
    auto categorised = client->Call<FT::CAckFileSetCategory>(cat);
    ASSERT_TRUE(categorised && categorised->m_status == 0);
    EXPECT_EQ(7, Part(p).files.at({moved->m_second.bank, moved->m_second.location}).category);

    uint32_t before[5], after[5];
    ASSERT_TRUE(State(*client, p, before));
    // Worked out while the file still exists; after the delete at() would throw.
    uint32_t units = Part(p).UnitsFor(Part(p).files.at({moved->m_second.bank, moved->m_second.location}).size);
    FT::CReqFileDelete del(client->ft);
    del.m_key = moved->m_second;
    auto deleted = client->Call<FT::CAckFileDelete>(del);
    ASSERT_TRUE(deleted && deleted->m_status == 0);
    // The same request again: the key is empty now, which is answered with status 1. This second
    // delete must not change the totals compared below.
    auto missing = client->Call<FT::CAckFileDelete>(del);
    ASSERT_TRUE(missing);
    EXPECT_EQ(1u, missing->m_status);
    ASSERT_TRUE(State(*client, p, after));
    // Flash keeps deleted space until a clean.
    EXPECT_EQ(before[0] - 1, after[0]);
    EXPECT_EQ(before[2] - units, after[2]);
    EXPECT_EQ(before[3] + units, after[3]);
    // Free space does not grow. The file's units only move from used to deleted.
    EXPECT_EQ(before[1], after[1]);

    // Requests on a file that is not there.
    FT::CQryFileInfo info(client->ft);
    info.m_key = moved->m_second;
    auto none = client->Call<FT::CRpyFileInfo>(info);
    ASSERT_TRUE(none);
    EXPECT_EQ(1u, none->m_status);
}

// What a partition's flag bytes and longest name forbid is refused with a
// failure status and leaves the partition as it was; what they allow, right
// at the limits, still goes through.
TEST_F(Instrument, RefusesWhatThePartitionForbidsAndChangesNothing)
{
    // The request each case sends. The name column below matters for Create and Rename; a copy
    // takes the name of its source.
    enum EOp { Create, Copy, Move, Swap, Rename };
    // The name a request carries.
    enum EName { Fresh, TooLong, Longest, Taken, Own };
    struct
    {
        const char* partition;
        EOp op;
        EName name;
        // The status expected: 21 for an operation the partition does not support, 5 for creating
        // and 20 for renaming with too long a name, 24 for a name already taken where names must
        // be unique, 0 for success.
        uint32_t status;
        const char* why;
        bool copiesAllowed = false; // the store is edited to allow copies
    } cases[] = {
        {"Samp Lib", Copy, Fresh, 21, "copying not supported"},
        {"Live", Move, Fresh, 21, "moving not supported"},
        {"Live", Swap, Fresh, 21, "swapping not supported"},
        {"Live", Rename, Fresh, 21, "renaming not allowed"},
        {"Piano", Create, TooLong, 5, "name over 16 characters"},
        {"Program", Create, TooLong, 5, "name over 24 characters"},
        {"Piano", Rename, TooLong, 20, "renamed over 16 characters"},
        {"Piano", Create, Taken, 24, "a second piano of that name"},
        {"Piano", Rename, Taken, 24, "renamed to another piano's name"},
        {"Piano", Copy, Own, 24, "a copy repeats the name", true},
        {"Piano", Rename, Longest, 0, "a name of exactly 16 characters"},
        {"Piano", Rename, Own, 0, "renamed to its own name"},
        {"Piano", Create, Longest, 0, "created with 16 characters"},
        {"Program", Create, Taken, 0, "programs may share a name"},
    };
    // All cases run on one instrument in this order, and the ones that succeed change it. Each
    // case therefore reads the first two files and their names afresh and relies on nothing from
    // an earlier one.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.partition) + ": " + c.why);
        const int p = Find(c.partition);
        ASSERT_GE(p, 0);
        ASSERT_GE(Part(p).files.size(), 2u);
        // Kept so that the edit made for this case can be taken back before the next. With copying
        // allowed, the copied piano gets as far as the check on names and is refused with 24;
        // otherwise 21 would come first.
        const bool copyFlag = Part(p).flags[3];
        sim->Store().GetPartition(p)->flags[3] = copyFlag || c.copiesAllowed;
        ASSERT_TRUE(Begin(*client, p));
        auto first = Part(p).files.begin(), second = std::next(first);
        const FT::SKey a{first->first.first, first->first.second}, b{second->first.first, second->first.second};
        // A copy, because the operation may rename the stored file, and its old name and type are
        // needed here.
        const Sim::SStoredFile original = first->second;
        // The field named fourth holds the longest name the partition takes, 16 for "Piano" and 24
        // for "Program". TooLong is one character more, 17 or 25, and Longest exactly that many.
        const uint32_t longest = Part(p).fourth;
        ASSERT_GT(longest, 0u);
        std::string name = "Fresh name";
        switch (c.name) {
        case Fresh: break;
        case TooLong: name.assign(longest + 1, 'L'); break;
        // Different letters for the two operations: the earlier rename leaves a piano called 16
        // times M, and creating another of that name would be refused with 24 instead of testing
        // the length.
        case Longest: name.assign(longest, c.op == Create ? 'N' : 'M'); break;
        case Taken: name = second->second.name; break;
        case Own: name = original.name; break;
        }
        // One line of text per key with name, size and checksum, so a single comparison shows a
        // lost, added, moved or altered file. The state words are compared as well, to notice
        // flash space used up by a refused request.
        std::map<std::pair<int32_t, int32_t>, std::string> before;
        for (const auto& f : Part(p).files)
            before[f.first] = f.second.name + "/" + std::to_string(f.second.size) + "/" + std::to_string(f.second.crc);
        uint32_t stateBefore[5], stateAfter[5];
        ASSERT_TRUE(State(*client, p, stateBefore));

        // Starts at a value no case expects, so an operation that sets no status cannot pass.
        uint32_t status = 0xFFFFFFFF;
        FT::SKey created{-1, -1};
        switch (c.op) {
        case Create: status = client->Download({a.bank, -1}, name, original.type, Pattern(700, 3), &created); break;
        case Copy: {
            FT::CReqFileCopy q(client->ft);
            q.m_first = a;
            // Any free place in the same bank, here and for the move, so that a taken target
            // cannot be the reason for the refusal.
            q.m_second = {a.bank, -1};
            auto r = client->Call<FT::CAckFileCopy>(q);
            ASSERT_TRUE(r);
            status = r->m_status;
            break;
        }
        case Move: {
            FT::CReqFileMove q(client->ft);
            q.m_first = a;
            q.m_second = {a.bank, -1};
            auto r = client->Call<FT::CAckFileMove>(q);
            ASSERT_TRUE(r);
            status = r->m_status;
            break;
        }
        case Swap: {
            FT::CReqFileSwap q(client->ft);
            q.m_first = a;
            q.m_second = b;
            auto r = client->Call<FT::CAckFileSwap>(q);
            ASSERT_TRUE(r);
            status = r->m_status;
            break;
        }
        case Rename: {
            FT::CReqFileRename q(client->ft);
            q.m_key = a;
            FT::SetNameField(q.m_name, name.c_str());
            auto r = client->Call<FT::CAckFileRename>(q);
            ASSERT_TRUE(r);
            status = r->m_status;
            break;
        }
        }
        // Put back before the results are checked, so that the state compared below belongs to the
        // partition as it was.
        sim->Store().GetPartition(p)->flags[3] = copyFlag;
        EXPECT_EQ(c.status, status);
        if (c.status != 0) {
            std::map<std::pair<int32_t, int32_t>, std::string> after;
            for (const auto& f : Part(p).files)
                after[f.first] =
                    f.second.name + "/" + std::to_string(f.second.size) + "/" + std::to_string(f.second.crc);
            EXPECT_EQ(before, after);
            ASSERT_TRUE(State(*client, p, stateAfter));
            EXPECT_TRUE(std::equal(stateBefore, stateBefore + 5, stateAfter));
        } else if (c.op == Create) {
            // The name is looked for under the key the instrument chose, since the create asked
            // for any free location of the bank.
            ASSERT_TRUE(Part(p).files.count({created.bank, created.location}));
            EXPECT_EQ(name, Part(p).files.at({created.bank, created.location}).name);
        } else {
            // Only renames come here, as no copy, move or swap in the table succeeds. The file
            // keeps its key and has the new name.
            EXPECT_EQ(name, Part(p).files.at({a.bank, a.location}).name);
        }
    }
}

TEST_F(Instrument, DownloadsAndUploadsByteIdentical)
{
    int p = Find("Samp Lib");
    ASSERT_TRUE(Begin(*client, p));
    // 3 * 49152 + 1234 = 148690 bytes, deliberately not a whole multiple of 0xC000, so the end of
    // the file is also compared when it does not fill a block of that size.
    std::vector<uint8_t> data = Pattern(3 * 0xC000 + 1234, 7), back;
    FT::SKey created;
    ASSERT_EQ(0u, client->Download({1, -1}, "Round Trip", 0x76736D70, data, &created));
    EXPECT_EQ(1, created.bank);
    ASSERT_TRUE(client->Upload(created.bank, created.location, back));
    EXPECT_EQ(data, back);
    // An empty file is created at its close.
    std::vector<uint8_t> empty;
    // Here an exact location is asked for, so the file can be looked up by the same key without
    // reading a reply.
    ASSERT_EQ(0u, client->Download({1, 62}, "Empty", 0x76736D70, empty));
    EXPECT_EQ(0u, Part(p).files.at({1, 62}).size);
}

// Every frame of a transfer, both ways, passes the link-rate keeper, which
// holds the link to exactly the rate asked: on a clock that moves only while
// the link waits, the transfers take the time their bytes need at that rate,
// the file's bytes both ways plus no more than the frames' own few bytes.
TEST_F(Instrument, TheLinkRateHoldsDownloadsAndUploadsToExactlyTheRate)
{
    using Clock = Sim::CLinkRate::Clock;
    constexpr double kRate = 256 * 1024; // bytes per second
    // Starts an hour after the clock's zero, so that the start differs from a time_point that was
    // never set.
    const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);
    Clock::time_point now = t0;
    size_t frames = 0;
    // Set while it runs, as the command does; it counts afresh from the clock
    // below.
    std::string reply;
    // The command takes KiB per second: 262144 / 1024 goes out as "256.000000". A negative rate is
    // refused.
    ASSERT_TRUE(sim->Command("link-rate " + std::to_string(kRate / 1024), reply)) << reply;
    EXPECT_FALSE(sim->Command("link-rate -1", reply));
    // Replaces time with the local variable now. The first function reads it and the second stands
    // for sleeping until due, so the test does not really wait and its result does not depend on
    // the speed of the machine. max keeps the clock from running backwards when due has already
    // passed.
    sim->LinkRate().SetClock(
        [&] {
            // Counts readings of the clock, which stand for the frames in the limit below.
            ++frames;
            return now;
        },
        [&](Clock::time_point due) { now = std::max(now, due); });

    int p = Find("Samp Lib");
    ASSERT_TRUE(Begin(*client, p));
    const std::vector<uint8_t> data = Pattern(5 * 0xC000 + 300, 3);
    std::vector<uint8_t> back;
    FT::SKey created;
    ASSERT_EQ(0u, client->Download({1, -1}, "Rated", 0x76736D70, data, &created));
    ASSERT_TRUE(client->Upload(created.bank, created.location, back));
    EXPECT_EQ(data, back);
    const double seconds = std::chrono::duration<double>(now - t0).count();
    // The file crosses twice, down and up: 2 * 246060 bytes at 262144 per second is about 1.88
    // seconds.
    const double least = 2.0 * double(data.size()) / kRate;
    EXPECT_GE(seconds, least);
    // The margin is 256 bytes per counted frame, just under a millisecond each at this rate. It
    // covers the bytes of the frames that are not file content, while a rate that was noticeably
    // too slow would exceed it.
    EXPECT_LE(seconds, least + double(frames) * 256 / kRate) << frames << " frames";
}

// A hold-after fault, counted from its command, stops the instrument taking
// frames once that much file content has crossed: the next request waits in
// the link, unanswered, until "release", and is then answered in full.
TEST_F(Instrument, AHoldKeepsTheNextRequestInTheLinkUntilReleased)
{
    Sim::SInstrumentOptions options;
    options.tracePath = dir.path + "/trace.txt";
    // The trace path is an option read at the start, so the instrument has to be replaced to get a
    // trace.
    client.reset();
    sim.reset();
    Start(options);
    const std::vector<uint8_t> data = Pattern(3000, 9);
    FT::SKey key;
    ASSERT_NO_FATAL_FAILURE(OpenAfterFault("hold-after:1500", data, &key));
    std::string reply;
    // Builds the three reads, which differ only in their offset; 3000 bytes in pieces of 1000 give
    // exactly three.
    const auto readFrom = [&](uint32_t offset) {
        FT::CReqFileRead read(client->ft);
        read.m_key = key;
        read.m_offset = offset;
        read.m_length = 1000;
        return read;
    };
    // After the first read 1000 bytes have crossed, below the 1500 of the fault, so the second is
    // still taken. It brings the sum to 2000 and the hold begins.
    for (const uint32_t offset : {0u, 1000u}) {
        FT::CReqFileRead read = readFrom(offset);
        auto got = client->Call<FT::CAckFileRead>(read);
        ASSERT_TRUE(got && got->m_count == 1000) << offset;
    }
    // 2000 bytes since the fault: the third read is not taken.
    FT::CReqFileRead last = readFrom(2000);
    // The second argument limits the wait, since no answer is expected. The request itself has
    // been sent and stays in the link.
    EXPECT_FALSE(client->Call<FT::CAckFileRead>(last, 300));
    EXPECT_EQ(-1, client->lastResult) << "a held request gets no answer";
    ASSERT_TRUE(sim->Command("release", reply)) << reply;
    // Nothing is sent again: this is the answer to the request that was waiting.
    ASSERT_EQ(0, client->ReceiveOne());
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 2000, data.end()), client->ft.readData);
    // The trace notes the hold between the second read and the third.
    std::ifstream trace(options.tracePath);
    std::string line, reads;
    // Boils the trace down to one letter per event: r for a read request coming in, h for a line
    // that ends in " held", which is five characters. Replies are traced as " out " and do not
    // count. The last r comes after the h because a held request is traced only when it is taken.
    while (std::getline(trace, line))
        if (line.find(" in ") != std::string::npos && line.find("CReqFileRead") != std::string::npos)
            reads += "r";
        else if (line.size() > 5 && line.compare(line.size() - 5, 5, " held") == 0)
            reads += "h";
    EXPECT_EQ("rrhr", reads);
}

// A hold-on fault lets its request be answered and holds the next one in the
// link until "release"; it holds once.
TEST_F(Instrument, AHoldOnAMessageAnswersItAndKeepsTheNextInTheLink)
{
    const std::vector<uint8_t> data = Pattern(3000, 9);
    FT::SKey key;
    // The message held on is answered.
    ASSERT_NO_FATAL_FAILURE(OpenAfterFault("hold-on:CReqFileOpen", data, &key));
    std::string reply;
    // Prepared once and sent twice, first into the hold and at the end without one.
    FT::CReqFileRead read(client->ft);
    read.m_key = key;
    read.m_offset = 0;
    read.m_length = 1000;
    // The open was the message held on, so this is the first request to be kept back. It gives up
    // waiting after its limit and the request remains in the link.
    EXPECT_FALSE(client->Call<FT::CAckFileRead>(read, 300));
    ASSERT_TRUE(sim->Command("release", reply)) << reply;
    ASSERT_EQ(0, client->ReceiveOne());
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 1000), client->ft.readData);
    // Once: a second open and read go straight through.
    FT::CReqFileClose close(client->ft);
    close.m_key = key;
    ASSERT_TRUE(client->Call<FT::CAckFileClose>(close));
    FT::CReqFileOpen open(client->ft);
    open.m_key = key;
    ASSERT_TRUE(client->Call<FT::CAckFileOpen>(open));
    // Sent after a second CReqFileOpen. If the hold still applied, this read would wait in the
    // link and get no reply.
    EXPECT_TRUE(client->Call<FT::CAckFileRead>(read));
}

TEST_F(Instrument, AnUnfinishedDownloadIsDroppedAndItsFlashCountsAsDeleted)
{
    int p = Find("Piano");
    ASSERT_TRUE(Begin(*client, p));
    uint32_t before[5], after[5];
    ASSERT_TRUE(State(*client, p, before));
    FT::CReqFileCreate c(client->ft);
    c.m_key = {0, 39};
    // The file is announced with 300000 bytes but only 40960 are sent before the close, which
    // makes it incomplete.
    c.m_size = 300000;
    FT::SetNameField(c.m_name, "Half");
    auto ack = client->Call<FT::CAckFileCreate>(c);
    ASSERT_TRUE(ack && ack->m_status == 0);
    std::vector<uint8_t> data = Pattern(40960, 3);
    FT::CReqFileWrite w(client->ft);
    w.m_key = ack->m_key;
    w.m_count = uint32_t(data.size());
    // The message only points at the bytes, so data has to live until the message has been sent.
    w.m_data = data.data();
    // Sent without waiting, because a write that is accepted gets no reply; the next frame to
    // arrive is the answer to the close.
    ASSERT_TRUE(client->Send(w, client->ft));
    FT::CReqFileClose close(client->ft);
    close.m_key = ack->m_key;
    auto closed = client->Call<FT::CAckFileClose>(close);
    ASSERT_TRUE(closed);
    EXPECT_EQ(38u, closed->m_status); // File close error (File incomplete)
    FT::CReqFileDelete del(client->ft);
    del.m_key = ack->m_key;
    auto deleted = client->Call<FT::CAckFileDelete>(del);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(1u, deleted->m_status); // nothing left to delete
    EXPECT_FALSE(Part(p).files.count({0, 39}));
    ASSERT_TRUE(State(*client, p, after));
    // Only what was written has used up flash: the units of 40960 bytes count as deleted, not
    // those of the announced 300000.
    EXPECT_EQ(before[3] + Part(p).UnitsFor(40960), after[3]);

    // A block that does not continue the file, or is not made of whole
    // alignment units (512 bytes here) before the last one, is refused at once;
    // the unfinished file then closes as incomplete.
    struct
    {
        // The first block starts at byte 5 of a file that is still empty. The second starts
        // correctly but has 100 bytes, which is neither a whole unit of 512 nor the end of the
        // file.
        uint32_t offset, count;
        const char* label;
    } bad[] = {{5, 512, "gap"}, {0, 100, "part of a unit"}};
    // The same create request is used for both blocks, now with any free location, since each
    // unfinished file is dropped at its close.
    c.m_key = {0, -1};
    for (auto b : bad) {
        std::vector<uint8_t> bytes(b.count);
        ack = client->Call<FT::CAckFileCreate>(c);
        ASSERT_TRUE(ack && ack->m_status == 0) << b.label;
        w.m_key = ack->m_key;
        w.m_offset = b.offset;
        w.m_count = b.count;
        w.m_data = bytes.data();
        ASSERT_TRUE(client->Send(w, client->ft)) << b.label;
        // A refused write is answered, unlike an accepted one. The reply has to be taken here, or
        // it would arrive in place of the answer to the close.
        ASSERT_EQ(0, client->ReceiveOne()) << b.label;
        auto* refused = dynamic_cast<FT::CAckFileWrite*>(client->ft.last.get());
        ASSERT_TRUE(refused) << b.label;
        EXPECT_EQ(9u, refused->m_status) << b.label;
        close.m_key = ack->m_key;
        closed = client->Call<FT::CAckFileClose>(close);
        ASSERT_TRUE(closed) << b.label;
        EXPECT_EQ(38u, closed->m_status) << b.label;
    }
}

TEST_F(Instrument, FillsUpUntilFullThenCleaningFreesTheDeletedSpace)
{
    int p = Find("Piano");
    ASSERT_TRUE(Begin(*client, p));
    // One MiB per file, so a few downloads fill the partition. The limit of 40 only ends the loop
    // if the partition never reports that it is full.
    std::vector<uint8_t> data = Pattern(1 << 20, 11);
    int stored = 0;
    uint32_t status = 0;
    for (int i = 0; i < 40 && status == 0; ++i) {
        status = client->Download({0, -1}, "Fill " + std::to_string(i), 0x76706E6F, data);
        stored += status == 0;
    }
    EXPECT_EQ(25u, status); // FFSNotEnoughSpace
    EXPECT_GT(stored, 3);
    uint32_t state[5];
    ASSERT_TRUE(State(*client, p, state));
    // Full means that the free units no longer suffice for one more of these files; some may be
    // left over.
    EXPECT_LT(state[1], Part(p).UnitsFor(uint32_t(data.size())));

    // Deleting does not make room on flash: the space is deleted, not free.
    auto last = std::prev(Part(p).files.end())->first;
    FT::CReqFileDelete del(client->ft);
    // The last file in key order. Its units join those that were already deleted, and the next
    // download shows that they cannot be used yet.
    del.m_key = {last.first, last.second};
    ASSERT_TRUE(client->Call<FT::CAckFileDelete>(del));
    EXPECT_EQ(25u, client->Download({0, -1}, "Still full", 0x76706E6F, data));

    ASSERT_TRUE(State(*client, p, state));
    // Everything deleted is to be reclaimed, including what the store was seeded with, so state[3]
    // must be 0 afterwards.
    uint32_t deletedUnits = state[3];
    ASSERT_GT(deletedUnits, 0u);
    FT::CReqEraseBlock erase(client->ft);
    erase.m_units = deletedUnits;
    auto erased = client->Call<FT::CAckEraseBlock>(erase);
    ASSERT_TRUE(erased && erased->m_status == 0);
    std::unique_ptr<FT::CRpyEraseStatus> st;
    // The erase goes on after its ack, so the status is asked for until it is no longer busy, at
    // most 100 times with 5 ms between, about half a second. The check of m_busy after the loop
    // catches an erase that did not finish.
    for (int i = 0; i < 100; ++i) {
        FT::CQryEraseStatus q(client->ft);
        st = client->Call<FT::CRpyEraseStatus>(q);
        ASSERT_TRUE(st && st->m_status == 0);
        if (!st->m_busy)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(0u, st->m_busy);
    EXPECT_EQ(deletedUnits, st->m_total);
    EXPECT_EQ(st->m_total, st->m_done);
    uint32_t cleaned[5];
    ASSERT_TRUE(State(*client, p, cleaned));
    EXPECT_EQ(0u, cleaned[3]);
    // Each reclaimed unit turns up as free: no more and no fewer than were deleted before.
    EXPECT_EQ(state[1] + deletedUnits, cleaned[1]);
    EXPECT_EQ(0u, client->Download({0, -1}, "Fits again", 0x76706E6F, data));
}

// The erase-extra fault makes a clean reclaim another amount than asked, as
// far as there is deleted space; the status reply reports what it did.
TEST_F(Instrument, EraseExtraFaultCleansMoreOrLessThanAsked)
{
    int p = Find("Piano");
    ASSERT_GE(p, 0);
    struct
    {
        // The number after the colon is added to the units asked for and the sum is kept between 0
        // and the 40 deleted ones: 10 + 5 = 15, 10 - 4 = 6, 10 - 20 gives 0 and 10 + 1000 gives
        // 40.
        const char* fault; // empty: none
        uint32_t asked;
        uint32_t cleaned;
    } cases[] = {
        {"", 10, 10},
        {"erase-extra:5", 10, 15},
        {"erase-extra:-4", 10, 6},
        {"erase-extra:-20", 10, 0},
        {"erase-extra:1000", 10, 40}, // no more than the deleted space
    };
    for (auto c : cases) {
        Sim::SFaults faults;
        std::string error;
        if (*c.fault) {
            ASSERT_TRUE(faults.Add(c.fault, error)) << error;
        }
        // Replaces the whole set of faults, so nothing is left from the case before, and the first
        // case runs with none.
        sim->SetFaults(faults);
        // Written straight into the store, so each case starts from the same 40 deleted units
        // whatever the last one cleaned. The state is read after this.
        sim->Store().GetPartition(p)->deletedUnits = 40;
        ASSERT_TRUE(Begin(*client, p)) << c.fault;
        uint32_t before[5];
        ASSERT_TRUE(State(*client, p, before)) << c.fault;
        FT::CReqEraseBlock erase(client->ft);
        erase.m_units = c.asked;
        auto erased = client->Call<FT::CAckEraseBlock>(erase);
        ASSERT_TRUE(erased && erased->m_status == 0) << c.fault;
        std::unique_ptr<FT::CRpyEraseStatus> st;
        for (int i = 0; i < 100; ++i) {
            FT::CQryEraseStatus q(client->ft);
            st = client->Call<FT::CRpyEraseStatus>(q);
            ASSERT_TRUE(st && st->m_status == 0) << c.fault;
            if (!st->m_busy)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(0u, st->m_busy) << c.fault;
        // The total is the amount really cleaned, not the amount asked for; a computer can learn
        // of the difference only here.
        EXPECT_EQ(c.cleaned, st->m_total) << c.fault;
        EXPECT_EQ(c.cleaned, st->m_done) << c.fault;
        uint32_t after[5];
        ASSERT_TRUE(State(*client, p, after)) << c.fault;
        // For "erase-extra:-4", 6 units are cleaned: 34 stay deleted and the free ones grow by 6.
        EXPECT_EQ(40u - c.cleaned, after[3]) << c.fault;
        EXPECT_EQ(before[1] + c.cleaned, after[1]) << c.fault;
        FT::CReqEnd end(client->ft);
        // Closes the partition, so that every case opens it anew.
        ASSERT_TRUE(client->Call<FT::CAckEnd>(end)) << c.fault;
    }
}

// The status of one request's reply; kNoReply when none came.
constexpr uint32_t kNoReply = 0xFFFFFFFF;
// The caller names the reply type and the request type is deduced. A missing reply becomes
// kNoReply, which is neither the 2 nor the 7 expected below, so it fails the comparison instead of
// dereferencing null.
template <class Reply, class Request> uint32_t StatusOf(CClient& client, Request& request)
{
    auto reply = client.Call<Reply>(request);
    return reply ? reply->m_status : kNoReply;
}

// Every request that needs a partition answers "no such partition" (2)
// without one (an unknown index, or none begun), and a status forced on it
// by name before that.
TEST_F(Instrument, ForcedStatusFirstThenTheMissingPartition)
{
    // Being constexpr, it can be used as a value in the lambdas without a capture. They must not
    // capture, because the table keeps them as plain function pointers.
    constexpr int32_t kAbsent = 99;
    struct
    {
        // The class name of the request. It goes into the fault as "fail:" + name + "=7", so it
        // has to match the message that the function beside it sends.
        const char* name;
        // Builds its request on the client it is given, because a message needs that client's
        // protocol object.
        uint32_t (*ask)(CClient&);
    } cases[] = {
        {"CQryBankList",
         [](CClient& c) {
             FT::CQryBankList q(c.ft);
             q.m_partition = kAbsent;
             return StatusOf<FT::CRpyBankList>(c, q);
         }},
        {"CReqBegin",
         [](CClient& c) {
             FT::CReqBegin q(c.ft);
             q.m_partition = kAbsent;
             return StatusOf<FT::CAckBegin>(c, q);
         }},
        {"CQryPartState",
         [](CClient& c) {
             FT::CQryPartState q(c.ft);
             q.m_partition = kAbsent;
             return StatusOf<FT::CRpyPartState>(c, q);
         }},
        {"CReqInvalidateEnable",
         [](CClient& c) {
             FT::CReqInvalidateEnable q(c.ft);
             q.m_partition = kAbsent;
             return StatusOf<FT::CAckInvalidateEnable>(c, q);
         }},
        {"CReqFileCreate",
         [](CClient& c) {
             // From here on the requests carry no partition index. They are refused because this
             // test never begins a partition, and the begin above fails with both statuses. A
             // begin that worked would change the result of all that follow.
             FT::CReqFileCreate q(c.ft);
             return StatusOf<FT::CAckFileCreate>(c, q);
         }},
        {"CReqFileOpen",
         [](CClient& c) {
             FT::CReqFileOpen q(c.ft);
             return StatusOf<FT::CAckFileOpen>(c, q);
         }},
        {"CReqFileDelete",
         [](CClient& c) {
             FT::CReqFileDelete q(c.ft);
             return StatusOf<FT::CAckFileDelete>(c, q);
         }},
        {"CReqFileCopy",
         [](CClient& c) {
             FT::CReqFileCopy q(c.ft);
             return StatusOf<FT::CAckFileCopy>(c, q);
         }},
        {"CReqFileMove",
         [](CClient& c) {
             FT::CReqFileMove q(c.ft);
             return StatusOf<FT::CAckFileMove>(c, q);
         }},
        {"CReqFileSwap",
         [](CClient& c) {
             FT::CReqFileSwap q(c.ft);
             return StatusOf<FT::CAckFileSwap>(c, q);
         }},
        {"CReqFileRename",
         [](CClient& c) {
             FT::CReqFileRename q(c.ft);
             return StatusOf<FT::CAckFileRename>(c, q);
         }},
        {"CQryFileInfo",
         [](CClient& c) {
             FT::CQryFileInfo q(c.ft);
             return StatusOf<FT::CRpyFileInfo>(c, q);
         }},
        {"CQryFileIterate",
         [](CClient& c) {
             FT::CQryFileIterate q(c.ft);
             return StatusOf<FT::CRpyFileIterate>(c, q);
         }},
        {"CReqEraseBlock",
         [](CClient& c) {
             FT::CReqEraseBlock q(c.ft);
             return StatusOf<FT::CAckEraseBlock>(c, q);
         }},
        {"CReqEraseAll",
         [](CClient& c) {
             FT::CReqEraseAll q(c.ft);
             return StatusOf<FT::CAckEraseAll>(c, q);
         }},
        {"CQryFileGetDependency",
         [](CClient& c) {
             FT::CQryFileGetDependency q(c.ft);
             return StatusOf<FT::CRpyFileGetDependency>(c, q);
         }},
        {"CReqFileSetFocus",
         [](CClient& c) {
             FT::CReqFileSetFocus q(c.ft);
             return StatusOf<FT::CAckFileSetFocus>(c, q);
         }},
        {"CReqFileSetCategory",
         [](CClient& c) {
             FT::CReqFileSetCategory q(c.ft);
             return StatusOf<FT::CAckFileSetCategory>(c, q);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the fault of the case before, so that the first question shows the instrument's
        // own answer.
        sim->SetFaults(Sim::SFaults());
        EXPECT_EQ(2u, c.ask(*client));
        Sim::SFaults forced;
        std::string error;
        ASSERT_TRUE(forced.Add(std::string("fail:") + c.name + "=7", error)) << error;
        sim->SetFaults(forced);
        // The partition is still missing, so 7 instead of 2 shows that the forced status is
        // decided first.
        EXPECT_EQ(7u, c.ask(*client));
    }
}

TEST_F(Instrument, FormatEmptiesThePartition)
{
    int p = Find("Samp Lib");
    ASSERT_TRUE(Begin(*client, p));
    FT::CReqEraseAll all(client->ft);
    auto ack = client->Call<FT::CAckEraseAll>(all);
    ASSERT_TRUE(ack && ack->m_status == 0);
    std::unique_ptr<FT::CRpyEraseStatus> st;
    // st is null on the first pass, so the query is sent at least once; after that the loop runs
    // while the erase is busy, at most 100 times.
    for (int i = 0; i < 100 && (!st || st->m_busy); ++i) {
        FT::CQryEraseStatus q(client->ft);
        st = client->Call<FT::CRpyEraseStatus>(q);
        ASSERT_TRUE(st);
    }
    EXPECT_EQ(0u, st->m_busy);
    uint32_t state[5];
    ASSERT_TRUE(State(*client, p, state));
    EXPECT_EQ(0u, state[0]);
    // All of the capacity is free. A format therefore leaves no deleted units behind, unlike
    // deleting the files one by one.
    EXPECT_EQ(Part(p).capacityUnits, state[1]);
}

TEST_F(Instrument, PanelChangesAreAnnouncedOnlyWhileInvalidationIsOn)
{
    int p = Find("Program");
    ASSERT_GE(p, 0);
    // A copy, used both in the command text and to look the file up again after its content has
    // changed.
    auto key = Part(p).files.begin()->first;
    std::string reply;
    std::string cmd =
        "change-file " + std::to_string(p) + " " + std::to_string(key.first) + " " + std::to_string(key.second);
    uint32_t crc = Part(p).files.at(key).crc;
    ASSERT_TRUE(sim->Command(cmd, reply)) << reply;
    EXPECT_NE(crc, Part(p).files.at(key).crc);
    // No notice yet: it would have come before the reply to a query sent now.
    FT::CQryContentVersion early(client->ft);
    // Call gives null when another message comes in first, so a reply here also shows that no
    // notice was sent; lastId names the message that came instead.
    EXPECT_TRUE(client->Call<FT::CRpyContentVersion>(early)) << client->lastId;

    FT::CReqInvalidateEnable on(client->ft);
    // The request names its partition itself, and no Begin has been sent in this test so far.
    on.m_partition = p;
    on.m_enable = 1;
    auto ack = client->Call<FT::CAckInvalidateEnable>(on);
    ASSERT_TRUE(ack && ack->m_status == 0 && ack->m_partition == p);
    ASSERT_TRUE(sim->Command(cmd, reply)) << reply;
    // The notice comes without a request, so it is received directly. It must name the file by
    // partition, bank and location.
    ASSERT_EQ(0, client->ReceiveOne());
    auto* notice = dynamic_cast<FT::CInvalidateFile*>(client->ft.last.get());
    ASSERT_TRUE(notice);
    EXPECT_EQ(p, notice->m_partition);
    EXPECT_EQ(key.first, notice->m_bank);
    EXPECT_EQ(key.second, notice->m_location);

    // Counted before the command, which adds one file; the notice is for the whole partition and
    // not for that file.
    size_t files = Part(p).files.size();
    ASSERT_TRUE(sim->Command("change-partition " + std::to_string(p), reply)) << reply;
    ASSERT_EQ(0, client->ReceiveOne());
    ASSERT_TRUE(dynamic_cast<FT::CInvalidatePart*>(client->ft.last.get()));
    EXPECT_EQ(files + 1, Part(p).files.size());

    ASSERT_TRUE(sim->Command("change-bank " + std::to_string(p) + " 1", reply)) << reply;
    ASSERT_EQ(0, client->ReceiveOne());
    ASSERT_TRUE(dynamic_cast<FT::CInvalidateBank*>(client->ft.last.get()));

    // Partition 31 does not exist and the second word is no command. Both must be refused, not
    // ignored with a success.
    EXPECT_FALSE(sim->Command("change-file 31 0 0", reply));
    EXPECT_FALSE(sim->Command("frobnicate", reply));

    // The next computer hears nothing until it asks again.
    client.reset();
    // Invalidation was switched on by the client that has just gone. The setting must end with its
    // connection, or the query at the end would meet a notice first.
    Connect();
    ASSERT_TRUE(Begin(*client, p)); // answered: the new opener is in
    ASSERT_TRUE(sim->Command(cmd, reply)) << reply;
    FT::CQryContentVersion late(client->ft);
    EXPECT_TRUE(client->Call<FT::CRpyContentVersion>(late)) << client->lastId;
}

TEST_F(Instrument, UIBeginsAndEndsNestAndShowTexts)
{
    // The UI replies come to this recorder, which keeps the info and the statuses of the last
    // begin and end.
    CUIRecorder ui(client.get());
    UI::CQryInfo info(ui);
    ASSERT_TRUE(client->Send(info, ui));
    ASSERT_EQ(0, client->ReceiveOne());
    ASSERT_TRUE(ui.info);
    EXPECT_EQ(1u, ui.info->m_count);
    EXPECT_EQ(2, ui.info->m_displays[0].lines);
    UI::CReqBegin begin(ui);
    ASSERT_TRUE(client->Send(begin, ui));
    ASSERT_EQ(0, client->ReceiveOne());
    EXPECT_EQ(0, ui.begin);
    UI::CReqText text(ui);
    // Fourteen characters, well within the 32 a text message keeps.
    std::strcpy(text.m_text, "Downloading...");
    ASSERT_TRUE(client->Send(text, ui));
    UI::CReqEnd end(ui);
    ASSERT_TRUE(client->Send(end, ui));
    ASSERT_EQ(0, client->ReceiveOne()); // texts get no reply: this is the end's
    EXPECT_EQ(0, ui.end);
    // One begin and one end leave no level open.
    EXPECT_EQ(0, sim->UIDepth());
    // The same message is sent again. With the depth already at 0 it must be answered with a
    // failure.
    ASSERT_TRUE(client->Send(end, ui)); // an end without a begin
    ASSERT_EQ(0, client->ReceiveOne());
    EXPECT_NE(0, ui.end);
}

TEST_F(Instrument, OlderProtocolVersionsAreSpokenWithTheirLayouts)
{
    for (uint32_t version : {3u, 4u, 5u, 9u}) {
        Sim::SInstrumentOptions options;
        options.fileTransferVersion = version;
        // Each version needs an instrument of its own, as the version is an option read at the
        // start.
        client.reset();
        sim.reset();
        Start(options);
        // Start has made a new client, so the version has to be set on it again each time; both
        // sides must use the same layout to read each other's messages.
        client->ft.SetVersion(version);
        FT::CQryPartList q(client->ft);
        auto list = client->Call<FT::CRpyPartList>(q);
        ASSERT_TRUE(list) << version;
        ASSERT_EQ(sim->Store().PartitionCount(), list->m_count) << version;
        for (uint32_t i = 0; i < list->m_count; ++i)
            EXPECT_EQ(Part(int(i)).name, list->m_entries[i].name) << "version " << version;
        ASSERT_TRUE(Begin(*client, 0));
        FT::CQryFileInfo fi(client->ft);
        auto key = Part(0).files.begin()->first;
        fi.m_key = {key.first, key.second};
        auto info = client->Call<FT::CRpyFileInfo>(fi);
        ASSERT_TRUE(info) << version;
        EXPECT_EQ(Part(0).files.begin()->second.name, info->m_name);
        // The reply carries exactly the fields of this version.
        size_t name = std::strlen(info->m_name);
        // 18 bytes surround the body, and the fields other than the name and the one added in
        // version 4 take 4 + 8 + 20 + 4 + 4 = 40. A name of five letters thus gives a frame of 63
        // bytes in version 3 and of 67 in versions 4, 5 and 9. The name is sent at its real
        // length, without padding.
        size_t expected = 18 + 4 + 8 + 5 * 4 + 4 + name + 4 + (version >= 4 ? 4 : 0) + (version >= 10 ? 4 : 0);
        EXPECT_EQ(expected, client->lastFrame.size()) << "version " << version;
    }
}

TEST_F(Instrument, TracesEveryFrameBothWays)
{
    Sim::SInstrumentOptions options;
    options.tracePath = dir.path + "/trace.txt";
    // The instrument from SetUp has no trace, so it is replaced by one that writes it from its
    // first frame.
    client.reset();
    sim.reset();
    Start(options);
    FT::CQryPartList q(client->ft);
    ASSERT_TRUE(client->Call<FT::CRpyPartList>(q));
    // The instrument is still running while the file is read, so this holds only if each line is
    // written out as its frame passes and not kept in a buffer until the end.
    FILE* f = fopen(options.tracePath.c_str(), "r");
    ASSERT_TRUE(f);
    char line[512];
    std::vector<std::string> lines;
    while (fgets(line, sizeof line, f))
        lines.push_back(line);
    fclose(f);
    // One query and one reply. Connecting alone leaves no line in the trace.
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(" in ")) << lines[0];
    // p is the protocol id, v its version and m the message id, followed by the name of the
    // message class.
    EXPECT_NE(std::string::npos, lines[0].find("p=12 v=10 m=0 CQryPartList")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find(" out ")) << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find("CRpyPartList")) << lines[1];
}
