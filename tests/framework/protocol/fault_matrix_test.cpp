// Every file-transfer operation against every fault, with the simulator as a
// separate process on its own store: listing, download, upload, delete and
// clean, each with a failure status, silence, a bad CRC, an unexpected
// reply, an unplug, a killed simulator and a killed client in the middle of
// the operation. Each cell must end, and end as a failure; the store,
// reopened afterwards, must hold no half-written file and no temporary file,
// and only files that were there before or that are whole.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/simprocess.h"
#include "eventloop.h"
#include "ftsession.h"
#include "platform/usb/driver.h"
#include "shared/crc/crc32.h"
#include "simulator/store.h"

using namespace ProtocolTest;
namespace USB = Kolm::Platform::USB;

extern char** environ;

namespace {

const std::string kSimulator = std::string(ORVANNE_BINARY_DIR) + "/simulator/orvanne-sim";
const std::string kClient = std::string(ORVANNE_BINARY_DIR) + "/tests/framework/protocol/ft_matrix_client";
// Only a guard against a hang: every cell normally ends far sooner.
constexpr int kEndGuardMs = OrvanneTest::kWaitMs;

enum class EFault { Status, Silence, BadCrc, Unexpected, Unplug, SimulatorKilled, ClientKilled };

const char* FaultName(EFault f)
{
    switch (f) {
    case EFault::Status: return "failure status";
    case EFault::Silence: return "silence";
    case EFault::BadCrc: return "bad CRC";
    case EFault::Unexpected: return "unexpected reply";
    case EFault::Unplug: return "unplug";
    case EFault::SimulatorKilled: return "simulator killed";
    case EFault::ClientKilled: return "client killed";
    }
    return "?";
}

// The request whose reply each operation's faults act on: one in the middle
// of the operation where it has several.
struct SOperationRow
{
    EFtOperation op;
    const char* message;
    uint32_t status;
};
const SOperationRow kOperations[] = {
    {EFtOperation::Listing, "CQryFileIterate", 17}, {EFtOperation::Download, "CReqFileWrite", 9},
    {EFtOperation::Upload, "CReqFileRead", 8},      {EFtOperation::Delete, "CReqFileDelete", 10},
    {EFtOperation::Clean, "CQryEraseStatus", 30},
};
const EFault kFaults[] = {EFault::Status, EFault::Silence,         EFault::BadCrc,      EFault::Unexpected,
                          EFault::Unplug, EFault::SimulatorKilled, EFault::ClientKilled};

bool IsTransfer(EFtOperation op)
{
    return op == EFtOperation::Download || op == EFtOperation::Upload;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

void RemoveTree(const std::string& path)
{
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                out.push_back(name);
        }
        closedir(d);
    }
    return out;
}

bool CopyTree(const std::string& from, const std::string& to)
{
    if (mkdir(to.c_str(), 0700) != 0)
        return false;
    for (const std::string& name : Names(from)) {
        struct stat st;
        if (lstat((from + "/" + name).c_str(), &st) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            if (!CopyTree(from + "/" + name, to + "/" + name))
                return false;
            continue;
        }
        std::ifstream in(from + "/" + name, std::ios::binary);
        std::ofstream out(to + "/" + name, std::ios::binary);
        out << in.rdbuf();
        if (!out)
            return false;
    }
    return true;
}

using TestSupport::CSimProcess;

std::vector<std::string> Devices(const std::string& dir)
{
    std::vector<std::string> paths;
    USB::EnumerateDeviceInterfaces(USB::InterfaceClassGuid[USB::ClassGeneric], paths, dir);
    return paths;
}

bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OrvanneTest::kWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A seeded store with one large file to upload, made once and copied for
// every cell.
class CTemplateStore
{
public:
    static const CTemplateStore& Get()
    {
        static CTemplateStore store;
        return store;
    }
    std::string root;
    std::string store;
    std::string error;

private:
    CTemplateStore()
    {
        char tmpl[] = "/tmp/orvanne-matrix-XXXXXX";
        root = mkdtemp(tmpl) ? tmpl : "";
        store = root + "/store";
        OrvanneTest::AtTearDown([dir = root] { RemoveTree(dir); });
        CSimProcess sim;
        if (!sim.Start({"--store", store, "--device-dir", root + "/devices", "--serial", "TMPL"}) ||
            !WaitFor([&] { return !Devices(root + "/devices").empty(); })) {
            error = "the simulator did not start";
            return;
        }
        sim.Stop();
        Sim::CStore s;
        if (!s.Open(store, error))
            return;
        for (size_t i = 0; i < s.PartitionCount(); ++i) {
            if (s.GetPartition(int(i))->name != SFtTargets::kTransferPartition)
                continue;
            Sim::SStoredFile f;
            f.bank = SFtTargets::kUploadBank;
            f.location = SFtTargets::kUploadLocation;
            f.name = "Matrix Up";
            f.type = 0x7666696C; // "vfil"
            const Bytes data = Pattern(SFtTargets::kTransferSize, SFtTargets::kUploadSeed);
            if (s.GetPartition(int(i))->files.count({f.bank, f.location}) != 0 ||
                !s.WriteFile(int(i), f, std::vector<uint8_t>(data.begin(), data.end())))
                error = "cannot add the upload file";
            return;
        }
        error = "no partition for transfers";
    }
};

using FileSet = std::map<std::pair<int, std::pair<int32_t, int32_t>>, Sim::SStoredFile>;

FileSet Files(const Sim::CStore& s)
{
    FileSet out;
    for (size_t p = 0; p < s.PartitionCount(); ++p)
        for (const auto& f : s.GetPartition(int(p))->files)
            out[{int(p), f.first}] = f.second;
    return out;
}

class FaultMatrix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(access(kSimulator.c_str(), X_OK), 0) << kSimulator;
        ASSERT_EQ(access(kClient.c_str(), X_OK), 0) << kClient;
        const CTemplateStore& t = CTemplateStore::Get();
        ASSERT_TRUE(t.error.empty()) << t.error;
        char tmpl[] = "/tmp/orvanne-cell-XXXXXX";
        m_dir = mkdtemp(tmpl) ? tmpl : "";
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override { RemoveTree(m_dir); }

    void RunCell(const SOperationRow& row, EFault fault);

    std::string m_dir;
};

// A content file's number, when the name is one.
bool ContentName(const std::string& name, uint64_t& content)
{
    char tail = 0;
    unsigned long long n = 0;
    if (std::sscanf(name.c_str(), "c%llu.dat%c", &n, &tail) != 2 || tail != 'a' || name.back() != 'a')
        return false;
    content = n;
    return true;
}

// The store folder as the simulator left it: only its own files (content
// files and tables, and what an interrupted write leaves, which loading
// removes); once loaded, every content file belongs to a file and every file
// reads whole; nothing lost but what the operation may remove, nothing new
// but the download's file, complete.
void CheckStore(const std::string& store, const FileSet& before, EFtOperation op)
{
    std::vector<std::string> strays;
    for (const std::string& name : Names(store)) {
        if (name == "instrument.txt")
            continue;
        if (name.size() != 3 || name[0] != 'p') {
            strays.push_back(name);
            continue;
        }
        for (const std::string& inner : Names(store + "/" + name)) {
            uint64_t content;
            if (inner != "partition.txt" && !ContentName(inner, content) && inner.compare(0, 5, ".tmp-") != 0)
                strays.push_back(name + "/" + inner);
        }
    }
    EXPECT_TRUE(strays.empty()) << "left behind: " << ::testing::PrintToString(strays);

    Sim::CStore reopened;
    std::string error;
    ASSERT_TRUE(reopened.Open(store, error)) << error;
    for (size_t p = 0; p < reopened.PartitionCount(); ++p) {
        const std::string name = (p < 10 ? "p0" : "p") + std::to_string(p);
        std::set<uint64_t> named, onDisk;
        for (const auto& f : reopened.GetPartition(int(p))->files) {
            named.insert(f.second.content);
            std::vector<uint8_t> payload;
            EXPECT_TRUE(reopened.ReadPayload(int(p), f.first.first, f.first.second, payload) &&
                        Pryd::CRC::Crc32(payload.data(), payload.size()) == f.second.crc)
                << name << " " << f.second.name << ": a file that does not read whole";
        }
        for (const std::string& inner : Names(store + "/" + name)) {
            uint64_t content;
            if (ContentName(inner, content))
                onDisk.insert(content);
            else
                EXPECT_EQ(inner, "partition.txt") << name << ": left after loading";
        }
        EXPECT_EQ(named, onDisk) << name << ": content files that no file names";
    }
    const FileSet after = Files(reopened);
    size_t removed = 0;
    for (const auto& f : before) {
        const auto it = after.find(f.first);
        if (it == after.end()) {
            ++removed;
            continue;
        }
        EXPECT_EQ(it->second.size, f.second.size) << f.second.name;
        EXPECT_EQ(it->second.crc, f.second.crc) << f.second.name;
    }
    EXPECT_LE(removed, op == EFtOperation::Delete ? 1u : 0u);
    for (const auto& f : after) {
        if (before.count(f.first) != 0)
            continue;
        EXPECT_EQ(op, EFtOperation::Download) << "a new file " << f.second.name;
        EXPECT_EQ(f.second.name, SFtTargets::kDownloadName);
        std::vector<uint8_t> payload;
        ASSERT_TRUE(reopened.ReadPayload(f.first.first, f.first.second.first, f.first.second.second, payload));
        const Bytes sent = Pattern(SFtTargets::kTransferSize, SFtTargets::kDownloadSeed);
        EXPECT_TRUE(payload == std::vector<uint8_t>(sent.begin(), sent.end())) << "a new file holds all it was sent";
    }
}

void FaultMatrix::RunCell(const SOperationRow& row, EFault fault)
{
    const std::string store = m_dir + "/store";
    const std::string devices = m_dir + "/devices";
    ASSERT_TRUE(CopyTree(CTemplateStore::Get().store, store));
    FileSet before;
    {
        Sim::CStore s;
        std::string error;
        ASSERT_TRUE(s.Open(store, error)) << error;
        before = Files(s);
    }

    // A clean that the link leaves in the middle lasts far longer than any
    // stall of a loaded machine, or it could end before the link goes.
    const bool cutClean = row.op == EFtOperation::Clean &&
        (fault == EFault::Unplug || fault == EFault::SimulatorKilled || fault == EFault::ClientKilled);
    std::vector<std::string> args = {"--store",  store, "--device-dir", devices,
                                     "--serial", "M1",  "--erase-rate", cutClean ? "1" : "40"};
    const std::string name = row.message;
    const auto addFault = [&](const std::string& spec) {
        args.push_back("--fault");
        args.push_back(spec);
    };
    switch (fault) {
    case EFault::Status: addFault("fail:" + name + "=" + std::to_string(row.status)); break;
    case EFault::Silence: addFault("silence:" + name); break;
    case EFault::BadCrc: addFault("bad-crc:" + name); break;
    case EFault::Unexpected: addFault("unexpected:" + name); break;
    case EFault::Unplug:
    case EFault::SimulatorKilled:
        // A delete is one exchange: its reply must not come before the
        // link goes, or the cell would test nothing.
        if (row.op == EFtOperation::Delete)
            addFault("silence:" + name);
        if (fault == EFault::Unplug && IsTransfer(row.op))
            addFault("unplug-after:200000");
        break;
    case EFault::ClientKilled: break;
    }
    CSimProcess sim;
    ASSERT_TRUE(sim.Start(args));
    std::string device;
    ASSERT_TRUE(WaitFor([&] {
        const auto d = Devices(devices);
        device = d.empty() ? std::string() : d[0];
        return !device.empty();
    }));

    if (fault == EFault::ClientKilled) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::string opName = OperationName(row.op);
        char* argv[] = {const_cast<char*>(kClient.c_str()), const_cast<char*>(device.c_str()), &opName[0], nullptr};
        pid_t child = -1;
        const int spawned = posix_spawn(&child, kClient.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        ASSERT_EQ(spawned, 0);
        std::string said;
        pollfd pfd{fds[0], POLLIN, 0};
        while (said.find('\n') == std::string::npos && poll(&pfd, 1, kEndGuardMs) > 0) {
            char buffer[256];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            said.append(buffer, size_t(n));
        }
        close(fds[0]);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        EXPECT_EQ(said, "mid\n") << "the client was to be killed in the middle of the operation";

        // A fresh client reaches the instrument once it has noticed the
        // first one go, and lists what the operation worked on.
        std::unique_ptr<CFtSession> fresh;
        ASSERT_TRUE(WaitFor([&] {
            fresh = std::make_unique<CFtSession>(device);
            return fresh->IsOk();
        })) << fresh->Error();
        ASSERT_TRUE(fresh->Prepare(row.op)) << fresh->Error();
        fresh->Log().lines.clear();
        ASSERT_EQ(fresh->Handler().GetPartStateAndFileListAsync(fresh->Partition()), 0);
        ASSERT_TRUE(fresh->WaitForEnd(kEndGuardMs));
        EXPECT_EQ(fresh->Log().Last().rfind("PartitionStateList 0 ", 0), 0u) << fresh->Log().Last();
        fresh.reset();
    } else {
        // The device shows in the folder a moment before it takes openers.
        std::unique_ptr<CFtSession> opened;
        ASSERT_TRUE(WaitFor([&] {
            opened = std::make_unique<CFtSession>(device);
            return opened->IsOk();
        })) << opened->Error();
        CFtSession& session = *opened;
        ASSERT_TRUE(session.Prepare(row.op)) << session.Error();
        if (fault == EFault::Silence || fault == EFault::BadCrc)
            ShortenReplyWaitOf(session.Link(), session.Handler(), row.message, kMatrixReplyTimeoutMs);
        // The link goes in the middle of the operation: the simulator is
        // unplugged (it ends as it unplugs) or killed.
        bool gone = false;
        const auto pull = [&] {
            if (gone)
                return;
            gone = true;
            if (fault == EFault::Unplug)
                sim.Command("unplug");
            else
                sim.Stop(SIGKILL);
            WaitFor([&] { return Devices(devices).empty(); });
        };
        const bool pullHere = fault == EFault::SimulatorKilled || (fault == EFault::Unplug && !IsTransfer(row.op));
        if (pullHere && row.op != EFtOperation::Listing && row.op != EFtOperation::Delete) {
            session.Log().answer = [&, op = row.op](double percent, double) {
                if (op == EFtOperation::Clean ? percent > 0 : percent >= 30)
                    pull();
                return 0;
            };
        }
        if (pullHere && row.op == EFtOperation::Listing) {
            const uint64_t framesBefore = session.Link().framesReceived;
            session.Link().onFrame = [&, framesBefore] {
                if (session.Link().framesReceived >= framesBefore + 3)
                    pull();
            };
        }
        ASSERT_EQ(session.Start(), 0);
        if (pullHere && row.op == EFtOperation::Delete)
            pull();
        ASSERT_TRUE(session.WaitForEnd(kEndGuardMs)) << ::testing::PrintToString(session.Log().lines);
        // What has come in meanwhile is handled before judging.
        ASSERT_TRUE(session.PumpUntil([&] { return session.Link().Pump(0) == 0; }, kEndGuardMs));
        EXPECT_FALSE(session.Succeeded()) << ::testing::PrintToString(session.Log().lines);
        if (pullHere) {
            EXPECT_TRUE(gone) << "the link was to go in the middle of the operation: "
                              << ::testing::PrintToString(session.Log().lines);
        }
    }
    sim.Stop();
    CheckStore(store, before, row.op);
}

} // namespace

TEST_F(FaultMatrix, EveryOperationFailsCleanlyUnderEveryFault)
{
    for (const SOperationRow& row : kOperations) {
        for (EFault fault : kFaults) {
            SCOPED_TRACE(std::string(OperationName(row.op)) + " / " + FaultName(fault));
            RunCell(row, fault);
            RemoveTree(m_dir);
            ASSERT_EQ(mkdir(m_dir.c_str(), 0700), 0);
        }
    }
}
