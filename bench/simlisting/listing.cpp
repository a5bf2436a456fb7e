// Listing a simulated instrument of many files through the file-transfer
// handler (every partition's state and file list, file information and
// dependencies included), against its anchor: the same handler listing the
// same store through the same virtual link, the answers replayed from memory
// by an end that keeps nothing but the frames the simulator gave the first
// time. The difference is the simulator's own work. Both ends run in child
// processes; rounds alternate between them. The time a new store of N files
// takes to seed (the simulator's --files N) is printed too.
//
//   bench_simlisting [rounds, default 5] [N ...]   (default: 10000 100000)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include <wx/init.h>

#include "bench/support/childprocess.h"
#include "bench/support/listinglog.h"
#include "bench/support/stats.h"
#include "framework/protocol/filetransfer/filetransfer.h"
#include "platform/usb/deviceendpoint.h"
#include "shared/crc/bitstream.h"
#include "simlink.h"
#include "simulator/ftinstrument.h"
#include "simulator/instrument.h"
#include "simulator/messagenames.h"
#include "simulator/simport.h"

namespace FT = Kolm::Protocol::FileTransfer;
namespace USB = Kolm::Platform::USB;
using Clock = std::chrono::steady_clock;

namespace {

using BenchStats::Since;
using BenchStats::Spread;
using BenchSupport::Fork;
using BenchSupport::WaitForParent;
using BenchSupport::RunToCompletion;
using CLog = BenchSupport::CListingLog;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The simulated instrument on a store.
void RunInstrument(int sock, int pipeFd, const std::string& store)
{
    Sim::SInstrumentOptions o;
    o.storeDir = store;
    Sim::CInstrument sim(o);
    std::string error;
    if (!sim.Start(error) || sim.ServeSocket(sock) != 0) {
        std::fprintf(stderr, "instrument: %s\n", error.c_str());
        _exit(1);
    }
    WaitForParent(pipeFd);
    _exit(0);
}

// The anchor's end: the simulator's file-transfer side answers a request the
// first time it comes; its answer is kept and replayed, frame for frame,
// whenever the same request comes again in the same begun partition (a
// listing's requests carry no sequence numbers, so every round asks the very
// same frames; a file's key means a file of the begun partition).
class CReplayEnd : public USB::IDeviceFunction, private Sim::IFrameOut, private Sim::IInstrumentHooks
{
public:
    explicit CReplayEnd(Sim::CStore& store) : m_port(*this, 0xC000), m_ft(&m_port, 10, store, *this), m_endpoint(*this)
    {}
    int OnControl(uint32_t, const uint8_t*, size_t, size_t, std::vector<uint8_t>&) override { return 0; }
    void OnBulk(const uint8_t* frame, size_t size) override
    {
        const bool begin = size >= 16 && Sim::MessageName(int(Be32(frame + 4)), Be32(frame + 12)) == "CReqBegin";
        if (begin)
            m_begin.assign(reinterpret_cast<const char*>(frame), size);
        m_request = m_begin;
        m_request.append(reinterpret_cast<const char*>(frame), size);
        auto it = m_answers.find(m_request);
        if (it != m_answers.end()) {
            for (const std::string& a : it->second)
                m_endpoint.SendBulk(a.data(), a.size());
            return;
        }
        m_answers[m_request];
        Pryd::CBitStreamI in(frame, int(size * 8));
        m_port.Receive(in);
    }
    USB::CDeviceEndpoint& Endpoint() { return m_endpoint; }

private:
    bool SendFrame(const uint8_t* frame, size_t size) override
    {
        m_answers[m_request].emplace_back(reinterpret_cast<const char*>(frame), size);
        return m_endpoint.SendBulk(frame, size) == 0;
    }
    uint32_t ForcedStatus(const char*) override { return 0; }
    void CountTransferBytes(size_t) override {}
    int64_t EraseExtraUnits() override { return 0; }

    Sim::CSimPort m_port;
    Sim::CFileTransferInstrument m_ft;
    USB::CDeviceEndpoint m_endpoint;
    std::string m_begin; // the last begin request
    std::string m_request;
    std::unordered_map<std::string, std::vector<std::string>> m_answers;
};

void RunReplayEnd(int sock, int pipeFd, const std::string& store)
{
    Sim::CStore s;
    std::string error;
    if (!s.Open(store, error)) {
        std::fprintf(stderr, "replay: %s\n", error.c_str());
        _exit(1);
    }
    CReplayEnd end(s);
    if (end.Endpoint().ServeSocket(sock) != 0)
        _exit(1);
    WaitForParent(pipeFd);
    _exit(0);
}

// Every partition's state and file list; the seconds, or -1.
double List(ProtocolTest::CSimLink& link, size_t& files)
{
    CLog log;
    FT::CFileTransfer ft(&link, &log);
    const auto t = Clock::now();
    if (!RunToCompletion(link, log, [&] { return ft.GetPartitionListAsync(); }))
        return -1;
    for (int p = 0; p < ft.GetPartitionCount(); ++p) {
        if (!RunToCompletion(link, log, [&] { return ft.BeginAsync(uint32_t(p)); }) ||
            !RunToCompletion(link, log, [&] { return ft.GetPartStateAndFileListAsync(p); }) ||
            !RunToCompletion(link, log, [&] { return ft.EndAsync(p); })) {
            std::fprintf(stderr, "listing of partition %d failed\n", p);
            return -1;
        }
    }
    files = log.files;
    return Since(t);
}

struct SSize
{
    int files = 0;
    std::string store;
    double seed = 0;
    int simSock = -1, simPipe = -1, endSock = -1, endPipe = -1;
    pid_t simPid = -1, endPid = -1;
    std::vector<double> sim, anchor, ratio, loads;
    size_t listed = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<SSize> sizes;
    for (int i = 2; i < argc; ++i) {
        SSize s;
        s.files = std::atoi(argv[i]);
        if (s.files <= 0)
            return 1;
        sizes.push_back(s);
    }
    if (sizes.empty()) {
        sizes.resize(2);
        sizes[0].files = 10000;
        sizes[1].files = 100000;
    }
    char tmpl[] = "/tmp/orvanne-bench-listing-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir)
        return 1;
    const std::string root = dir;

    // The stores first, then the children, before any thread or toolkit
    // state exists here.
    for (SSize& s : sizes) {
        s.store = root + "/store-" + std::to_string(s.files);
        Sim::SInstrumentOptions o;
        o.storeDir = s.store;
        o.files = s.files;
        const auto t = Clock::now();
        {
            Sim::CInstrument seed(o);
            std::string error;
            if (!seed.Start(error)) {
                std::fprintf(stderr, "seeding: %s\n", error.c_str());
                return 1;
            }
        }
        s.seed = Since(t);
    }
    for (SSize& s : sizes) {
        const std::string store = s.store;
        s.simPid = Fork(s.simSock, s.simPipe, [&](int k, int p) { RunInstrument(k, p, store); });
        s.endPid = Fork(s.endSock, s.endPipe, [&](int k, int p) { RunReplayEnd(k, p, store); });
        if (s.simPid < 0 || s.endPid < 0)
            return 1;
    }

    wxInitializer init;
    bool ok = true;
    {
        std::vector<std::unique_ptr<ProtocolTest::CSimLink>> simLinks, endLinks;
        for (SSize& s : sizes) {
            simLinks.emplace_back(new ProtocolTest::CSimLink(s.simSock, 0xC000));
            endLinks.emplace_back(new ProtocolTest::CSimLink(s.endSock, 0xC000));
        }
        // One untimed listing on each side first: the replaying end then holds
        // every answer, and both stores are in the disk's cache.
        for (size_t i = 0; ok && i < sizes.size(); ++i) {
            size_t a = 0, b = 0;
            ok = List(*simLinks[i], a) > 0 && List(*endLinks[i], b) > 0 && a == b && int(a) == sizes[i].files;
            if (!ok)
                std::fprintf(stderr, "%d files: the simulator listed %zu, the replaying end %zu\n", sizes[i].files, a,
                             b);
        }
        for (int r = 0; ok && r < rounds; ++r) {
            for (size_t i = 0; ok && i < sizes.size(); ++i) {
                SSize& s = sizes[i];
                double sim = -1, anchor = -1;
                size_t a = 0, b = 0;
                // The two sides swap places every round.
                if (r % 2 == 0) {
                    sim = List(*simLinks[i], a);
                    anchor = List(*endLinks[i], b);
                } else {
                    anchor = List(*endLinks[i], b);
                    sim = List(*simLinks[i], a);
                }
                ok = sim > 0 && anchor > 0 && a == b;
                if (!ok)
                    break;
                s.listed = a;
                s.sim.push_back(sim);
                s.anchor.push_back(anchor);
                s.ratio.push_back(sim / anchor);
                s.loads.push_back(BenchStats::LoadAverage());
                std::printf("  round %d, %6d files (load %.2f): simulator %.2f s, replayed answers %.2f s, ratio "
                            "%.2f\n",
                            r + 1, s.files, s.loads.back(), sim, anchor, sim / anchor);
                std::fflush(stdout);
            }
        }
    }
    // Every child holds the pipes of the children forked before it: all are
    // closed before any is waited for.
    for (SSize& s : sizes) {
        close(s.simPipe);
        close(s.endPipe);
    }
    for (SSize& s : sizes) {
        waitpid(s.simPid, nullptr, 0);
        waitpid(s.endPid, nullptr, 0);
    }
    nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (!ok) {
        std::printf("listing failed\n");
        return 1;
    }
    std::printf("every partition's state and file list (file information and dependencies) read by the "
                "file-transfer handler over the virtual link; simulator: the simulated instrument answers from its "
                "store; anchor: the same answers replayed from memory by an end that does nothing else; medians of "
                "%d alternated rounds (min to max)\n",
                rounds);
    for (const SSize& s : sizes)
        std::printf("%6zu files (store seeded in %.1f s): simulator %.2f s (%.2f to %.2f, %.0f us per file), "
                    "replayed %.2f s (%.2f to %.2f, %.0f us per file), ratio %.2f (%.2f to %.2f); load %.2f to "
                    "%.2f\n",
                    s.listed, s.seed, BenchStats::Median(s.sim), Spread(s.sim, false), Spread(s.sim, true),
                    BenchStats::Median(s.sim) * 1e6 / double(s.listed), BenchStats::Median(s.anchor),
                    Spread(s.anchor, false), Spread(s.anchor, true),
                    BenchStats::Median(s.anchor) * 1e6 / double(s.listed), BenchStats::Median(s.ratio),
                    Spread(s.ratio, false), Spread(s.ratio, true), Spread(s.loads, false), Spread(s.loads, true));
    for (size_t i = 1; i < sizes.size(); ++i)
        std::printf("%d against %d files (%.0fx the files): simulator %.2fx the time, replayed %.2fx\n", sizes[i].files,
                    sizes[0].files, double(sizes[i].files) / sizes[0].files,
                    BenchStats::Median(sizes[i].sim) / BenchStats::Median(sizes[0].sim),
                    BenchStats::Median(sizes[i].anchor) / BenchStats::Median(sizes[0].anchor));
    return 0;
}
