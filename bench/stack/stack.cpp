// Files moved through the whole program's stack against the file-transfer
// handler alone, both ways, on the same files:
// - the stack: the protocol manager, file manager, port and USB manager (its
//   thread and the toolkit's events) to a simulator in its own process;
//   upload is UploadAsync of every file of the partition into a flat folder,
//   timed from the call until the manager is idle again; download is
//   DownloadAsync of the files of that folder into the same partition, the
//   files deleted and their space reclaimed first (untimed), timed the same
//   way;
// - the anchor: a bare handler on the virtual link to a second simulator in
//   its own process serving a copy of the same store, uploading the same
//   files one after the other into files written by the same container
//   stream, and downloading the files of the stack's folder, read by the same
//   local-file stream, into the places that the deletion freed, with the
//   partition begun before and ended after, as the stack does.
// Each upload and download also gives this process's processor time (every
// thread of the program's stack, or the handler's one, not the simulators'):
// on a loaded machine the side that needs more of it waits longer for it.
// Stack and anchor swap places every round; each round gives one ratio of
// rates each way. Before either side's clock starts, what the last side wrote
// is flushed to the disk (untimed): otherwise the side that goes second pays
// for the first one's writeback, and with an odd number of counted rounds the
// side that goes second more often is the slower one.
//
//   bench_stack [megabytes of long samples added to the store, default 128] [rounds, default 5]
// BENCH_STACK_PERF=FIFO writes "enable" and "disable" there around each
// counted upload (or download, with BENCH_STACK_PERF_PHASE=download) of the
// side BENCH_STACK_PERF_SIDE names ("stack" or "handler"; both when unset),
// inside its processor-time window, for a profiler started with its control
// on that FIFO (perf record --control fifo:FIFO --delay=-1 ...).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <wx/dir.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/init.h>

#include "bench/support/listinglog.h"
#include "bench/support/managerrun.h"
#include "bench/support/stats.h"
#include "framework/filemodel/command.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filestream/rorofile.h"
#include "framework/protocol/filetransfer/filetransfer.h"
#include "framework/protocolmanager/manager.h"
#include "managerharness.h"
#include "simlink.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"
#include "usbtestsupport.h"

namespace FT = Kolm::Protocol::FileTransfer;
using Kolm::FileManager::FileIdList;
using Kolm::FileManager::SFileId;
using Kolm::ProtocolManager::CManager;
using BenchStats::Median;
using BenchStats::Since;
using BenchStats::Spread;
using BenchSupport::PumpUntil;
using BenchSupport::RunToCompletion;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWaitMs = 30 * 60 * 1000;

// The listing log, keeping the places of the last partition listed.
class CHandlerLog : public BenchSupport::CListingLog
{
public:
    void OnPartitionState(int r, const FT::FileMap& map, const FT::SPartInfo& info, const wxString& text) override
    {
        ids.clear();
        for (const auto& entry : map)
            ids.push_back(entry.first);
        CListingLog::OnPartitionState(r, map, info, text);
    }
    using CListingLog::OnPartitionState;
    void OnDownloadCompleted(int r, const FT::SFileId& id, double rate, const wxString& text) override
    {
        if (r != 0)
            std::fprintf(stderr, "download: %s\n", text.ToStdString().c_str());
        CListingLog::OnDownloadCompleted(r, id, rate, text);
    }
    std::vector<SFileId> ids;
};

std::vector<std::string> FilesIn(const std::string& folder)
{
    wxArrayString found;
    wxDir::GetAllFiles(wxString(folder), &found, wxEmptyString, wxDIR_FILES);
    std::vector<std::string> paths;
    for (const wxString& f : found)
        paths.push_back(f.ToStdString());
    std::sort(paths.begin(), paths.end());
    return paths;
}

uint64_t Bytes(const std::vector<std::string>& paths)
{
    uint64_t bytes = 0;
    struct stat st;
    for (const std::string& p : paths)
        if (stat(p.c_str(), &st) == 0)
            bytes += uint64_t(st.st_size);
    return bytes;
}

std::string DevicePath(const std::string& dir)
{
    std::string path;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                path = dir + "/" + e->d_name;
        closedir(d);
    }
    return path;
}

int Fail(const std::string& what, const ManagerTest::CWindowLog& log)
{
    return BenchSupport::Fail("bench_stack", what, log.lines);
}

// Processor seconds of every thread of this process so far.
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// BENCH_STACK_PERF's control FIFO, told a command when it is set and the
// side and phase are profiled.
void TellProfiler(const char* side, const char* phase, const char* command)
{
    const char* perf = std::getenv("BENCH_STACK_PERF");
    const char* only = std::getenv("BENCH_STACK_PERF_SIDE");
    const char* what = std::getenv("BENCH_STACK_PERF_PHASE");
    if (only && *only && std::string(only) != side)
        return;
    if (std::string(what && *what ? what : "upload") != phase)
        return;
    if (std::FILE* control = perf ? std::fopen(perf, "w") : nullptr) {
        std::fputs(command, control);
        std::fclose(control);
    }
}

// Flushes the file system that holds the stores and the folders.
void Settle(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        (void)syncfs(fd);
        close(fd);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 128;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (megabytes < 0 || megabytes > 4096 || rounds < 1) {
        std::fprintf(stderr, "usage: bench_stack [megabytes 0..4096] [rounds]\n");
        return 2;
    }
    const BenchSupport::CTempFolder folder("/tmp/orvanne-bench-stack-XXXXXX");
    const std::string tmp = folder.Path();
    if (tmp.empty())
        return 1;
    BenchSupport::UsePrivateHome(tmp + "/home");

    wxInitializer init;
    if (!init.IsOk())
        return 1;
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    UsbTest::CDeviceDir deviceDir;
    ManagerTest::CWindowLog log;
    ManagerTest::CProgressLog progress(log);
    TestSupport::CScriptedQuestion question;

    // One store seeded once, then copied: the two simulators serve the same
    // files. The anchor's simulator publishes in a folder the manager does
    // not watch.
    const std::vector<std::string> simOptions = {"--link-rate", "0", "--fill-mb", std::to_string(megabytes)};
    {
        TestSupport::CSimProcess seed;
        std::vector<std::string> args = {"--device-dir", tmp + "/seed", "--store", tmp + "/store"};
        args.insert(args.end(), simOptions.begin(), simOptions.end());
        if (!seed.Start(args) || !seed.WaitPublished(kWaitMs) || seed.Stop() == -1)
            return Fail("the store was not seeded", log);
        if (std::system(("cp -a '" + tmp + "/store' '" + tmp + "/store2'").c_str()) != 0)
            return Fail("the store was not copied", log);
    }
    std::vector<std::string> stackArgs = {"--device-dir", deviceDir.Path(), "--store", tmp + "/store"};
    std::vector<std::string> anchorArgs = {"--device-dir", tmp + "/anchor", "--store", tmp + "/store2"};
    stackArgs.insert(stackArgs.end(), simOptions.begin(), simOptions.end());
    anchorArgs.insert(anchorArgs.end(), simOptions.begin(), simOptions.end());
    TestSupport::CSimProcess stackSim, anchorSim;
    if (!anchorSim.Start(anchorArgs) || !anchorSim.WaitPublished(kWaitMs))
        return Fail("the anchor's simulator did not start", log);

    std::vector<ManagerTest::CFakeFeature*> made;
    const int required = CManager::kMainWindowProtocols;
    const int features = CManager::kMainWindowFeatures;
    Kolm::FileManager::SFileManagerOptions options;
    auto manager = std::make_unique<CManager>(Kolm::USB::SDeviceFilter::MainWindowFilter(false), &required, &features,
                                              &log, &progress, options, 0, &question, CManager::PortManagerMaker(),
                                              ManagerTest::FakeFeatures(&made));
    log.manager = manager.get();
    if (!stackSim.Start(stackArgs))
        return Fail("the simulator did not start", log);
    if (!PumpUntil(
            loop, [&] { return log.Has("idle:") && manager->GetState() == CManager::StateIdle; }, kWaitMs))
        return Fail("the instrument did not connect", log);

    // The partition holding the most bytes; every file of it.
    int partition = -1;
    uint64_t most = 0;
    for (int p = 0; p < manager->GetPartitionCount(); ++p) {
        Kolm::FileManager::CPartition* record = manager->GetPartition(p);
        uint64_t bytes = 0;
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
            bytes += uint64_t(std::max(0, it->second->GetSize()));
        if (bytes > most) {
            most = bytes;
            partition = p;
        }
    }
    if (partition < 0)
        return Fail("no partition holds files", log);
    const auto stackIds = [&] {
        FileIdList ids;
        Kolm::FileManager::CPartition* record = manager->GetPartition(partition);
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
            ids.push_back(it->first);
        return ids;
    };
    const size_t fileCount = stackIds().size();

    ProtocolTest::CSimLink link(DevicePath(tmp + "/anchor"), 0xC000);
    if (!link.IsOk())
        return Fail("the anchor's link did not open: " + link.Error(), log);
    CHandlerLog hlog;
    FT::CFileTransfer ft(&link, &hlog);
    const auto run = [&](const std::function<int()>& start) { return RunToCompletion(link, hlog, start); };
    // The clean polls its progress on a timer: the event loop runs as well.
    const auto runWithTimers = [&](const std::function<int()>& start) {
        const int before = hlog.done;
        return start() == 0 &&
            PumpUntil(
                   loop,
                   [&] {
                       link.Pump(1);
                       return hlog.done > before;
                   },
                   kWaitMs) &&
            hlog.result == 0;
    };
    const auto anchorIds = [&] {
        return run([&] { return ft.BeginAsync(uint32_t(partition)); }) &&
            run([&] { return ft.GetPartStateAndFileListAsync(partition); }) &&
            run([&] { return ft.EndAsync(partition); });
    };
    if (!run([&] { return ft.GetPartitionListAsync(); }) || !anchorIds() || hlog.ids.size() != fileCount)
        return Fail("the anchor's instrument does not hold the same files", log);

    // --- the stack ---
    const auto waitIdle = [&](int from) {
        return PumpUntil(
                   loop, [&] { return log.Find("idle:", from) >= 0 && manager->GetState() == CManager::StateIdle; },
                   kWaitMs) &&
            log.Find("box:", from) < 0 && log.Find("progress-box:", from) < 0;
    };
    const auto stackUpload = [&](const std::string& folder, double& seconds, double& cpu, bool profiled) {
        if (!wxFileName::Mkdir(wxString(folder), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
            return false;
        const int from = int(log.lines.size());
        Settle(tmp);
        if (profiled)
            TellProfiler("stack", "upload", "enable");
        const double cpuStart = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        if (manager->UploadAsync(stackIds(), Kolm::FileManager::FolderModeFlat, wxString(folder)) != 0 ||
            !waitIdle(from))
            return false;
        seconds = Since(start);
        cpu = ProcessCpuSeconds() - cpuStart;
        if (profiled)
            TellProfiler("stack", "upload", "disable");
        return FilesIn(folder).size() == fileCount;
    };
    const auto stackDownload = [&](const std::string& folder, double& seconds, double& cpu, bool profiled) {
        int from = int(log.lines.size());
        if (manager->DeleteAsync(stackIds()) != 0 || !waitIdle(from) || !stackIds().empty())
            return false;
        // The deleted space reclaimed before the clock starts, on both sides.
        from = int(log.lines.size());
        if (manager->EraseAsync(partition) != 0 || !waitIdle(from))
            return false;
        Kolm::FileManager::CLocalFileCollection files;
        files.AddPath(wxString(folder), 1);
        from = int(log.lines.size());
        Settle(tmp);
        if (profiled)
            TellProfiler("stack", "download", "enable");
        const double cpuStart = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        if (manager->DownloadAsync(Kolm::FileManager::SLocation(partition, -1, -1), files, 0) != 0 || !waitIdle(from))
            return false;
        seconds = Since(start);
        cpu = ProcessCpuSeconds() - cpuStart;
        if (profiled)
            TellProfiler("stack", "download", "disable");
        return stackIds().size() == fileCount;
    };

    // --- the anchor ---
    const auto anchorUpload = [&](const std::string& folder, double& seconds, double& cpu, bool profiled) {
        if (!wxFileName::Mkdir(wxString(folder), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
            return false;
        const std::vector<SFileId> ids = hlog.ids;
        Settle(tmp);
        if (profiled)
            TellProfiler("handler", "upload", "enable");
        const double cpuStart = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        if (!run([&] { return ft.BeginAsync(uint32_t(partition)); }))
            return false;
        for (size_t i = 0; i < ids.size(); ++i) {
            FT::CFile record;
            Kolm::FileStream::ROROFileOutputStream out(wxString(folder + "/" + std::to_string(i)), &record, 1);
            if (!out.IsOk() || !run([&] { return ft.UploadAsync(ids[i], &record, out); }) || !out.Close())
                return false;
        }
        if (!run([&] { return ft.EndAsync(partition); }))
            return false;
        seconds = Since(start);
        cpu = ProcessCpuSeconds() - cpuStart;
        if (profiled)
            TellProfiler("handler", "upload", "disable");
        return true;
    };
    const auto anchorDownload = [&](const std::string& folder, double& seconds, double& cpu, bool profiled) {
        const std::vector<SFileId> ids = hlog.ids;
        if (!run([&] { return ft.BeginAsync(uint32_t(partition)); }))
            return false;
        for (const SFileId& id : ids)
            if (!run([&] { return ft.DeleteAsync(id); }))
                return false;
        if (!run([&] { return ft.EndAsync(partition); }) || !anchorIds())
            return false;
        const uint32_t deleted = ft.GetPartInfo(partition).state[FT::StateDeletedUnits];
        if (deleted != 0 && (!run([&] { return ft.BeginAsync(uint32_t(partition)); }) || !runWithTimers([&] {
                return ft.EraseAsync(partition, deleted);
            }) || !run([&] { return ft.EndAsync(partition); })))
            return false;
        const std::vector<std::string> paths = FilesIn(folder);
        if (paths.size() != ids.size()) {
            std::fprintf(stderr, "%zu files for %zu places\n", paths.size(), ids.size());
            return false;
        }
        Settle(tmp);
        if (profiled)
            TellProfiler("handler", "download", "enable");
        const double cpuStart = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        if (!run([&] { return ft.BeginAsync(uint32_t(partition)); }))
            return false;
        for (size_t i = 0; i < paths.size(); ++i) {
            const Kolm::FileManager::CLocalFilePtr file = Kolm::FileManager::CLocalFile::Create(wxString(paths[i]));
            int status = 0;
            Kolm::FileStream::CVeskFileInputStreamBase* stream = file->GetStream(&status, false);
            if (!stream || status != 0 || stream->SeekI(0) != 0) {
                std::fprintf(stderr, "cannot read %s (%d)\n", paths[i].c_str(), status);
                return false;
            }
            FT::CFile record(*file->GetMetaData());
            record.SetFileId(ids[i]);
            record.SetPartition(partition);
            if (!run([&] { return ft.DownloadAsync(record, *stream); })) {
                std::fprintf(stderr, "download of %s: %d\n", paths[i].c_str(), hlog.result);
                return false;
            }
        }
        if (!run([&] { return ft.EndAsync(partition); }))
            return false;
        seconds = Since(start);
        cpu = ProcessCpuSeconds() - cpuStart;
        if (profiled)
            TellProfiler("handler", "download", "disable");
        return anchorIds() && hlog.ids.size() == fileCount;
    };

    std::vector<double> upStack, upAnchor, downStack, downAnchor, upRatio, downRatio, loads, upStackCpu, upAnchorCpu,
        downStackCpu, downAnchorCpu;
    uint64_t bytes = 0;
    // Round 0 is a warm-up, not counted: the disk's caches and both stores
    // are then as in every later round.
    for (int round = 0; round <= rounds; ++round) {
        const std::string stackFolder = tmp + "/stack" + std::to_string(round);
        const std::string anchorFolder = tmp + "/anchor" + std::to_string(round);
        double su = 0, sd = 0, au = 0, ad = 0, suCpu = 0, auCpu = 0, sdCpu = 0, adCpu = 0;
        // Upload and then download, stack and anchor swapping places each
        // round; the anchor downloads what the stack uploaded.
        const bool stackFirst = round % 2 == 0;
        for (int side = 0; side < 2; ++side)
            if ((side == 0) == stackFirst) {
                if (!stackUpload(stackFolder, su, suCpu, round > 0))
                    return Fail("the stack's upload failed", log);
            } else if (!anchorUpload(anchorFolder, au, auCpu, round > 0))
                return Fail("the anchor's upload failed", log);
        for (int side = 0; side < 2; ++side)
            if ((side == 0) == stackFirst) {
                if (!stackDownload(stackFolder, sd, sdCpu, round > 0))
                    return Fail("the stack's download failed", log);
            } else if (!anchorDownload(stackFolder, ad, adCpu, round > 0))
                return Fail("the anchor's download failed", log);
        bytes = Bytes(FilesIn(stackFolder));
        (void)!std::system(("rm -rf '" + stackFolder + "' '" + anchorFolder + "'").c_str());
        if (round == 0)
            continue;
        upStack.push_back(su);
        upAnchor.push_back(au);
        downStack.push_back(sd);
        downAnchor.push_back(ad);
        upRatio.push_back(au / su);
        upStackCpu.push_back(suCpu);
        upAnchorCpu.push_back(auCpu);
        downRatio.push_back(ad / sd);
        downStackCpu.push_back(sdCpu);
        downAnchorCpu.push_back(adCpu);
        loads.push_back(BenchStats::LoadAverage());
        std::printf("  round %d (load %.2f): upload stack %.3f s, handler %.3f s; download stack %.3f s, handler "
                    "%.3f s\n",
                    round, loads.back(), su, au, sd, ad);
        std::fflush(stdout);
    }

    const double mib = double(bytes) / (1 << 20);
    std::printf("%zu files, %.1f MiB (as written by the upload) in partition %d; medians of %d alternated rounds "
                "(min to max); ratio: the stack's rate over the handler's (goal 0.9 or more)\n",
                fileCount, mib, partition, rounds);
    std::printf("upload (instrument to folder): stack %.3f s (%.3f to %.3f), %.0f MiB/s; handler %.3f s (%.3f to "
                "%.3f), %.0f MiB/s; ratio %.2f (%.2f to %.2f)\n",
                Median(upStack), Spread(upStack, false), Spread(upStack, true), mib / Median(upStack), Median(upAnchor),
                Spread(upAnchor, false), Spread(upAnchor, true), mib / Median(upAnchor), Median(upRatio),
                Spread(upRatio, false), Spread(upRatio, true));
    std::printf("upload, processor time of this process (the simulators not counted): stack %.3f s (%.3f to %.3f); "
                "handler %.3f s (%.3f to %.3f)\n",
                Median(upStackCpu), Spread(upStackCpu, false), Spread(upStackCpu, true), Median(upAnchorCpu),
                Spread(upAnchorCpu, false), Spread(upAnchorCpu, true));
    std::printf("download (folder to instrument): stack %.3f s (%.3f to %.3f), %.0f MiB/s; handler %.3f s (%.3f to "
                "%.3f), %.0f MiB/s; ratio %.2f (%.2f to %.2f)\n",
                Median(downStack), Spread(downStack, false), Spread(downStack, true), mib / Median(downStack),
                Median(downAnchor), Spread(downAnchor, false), Spread(downAnchor, true), mib / Median(downAnchor),
                Median(downRatio), Spread(downRatio, false), Spread(downRatio, true));
    std::printf("download, processor time of this process: stack %.3f s (%.3f to %.3f); handler %.3f s (%.3f to "
                "%.3f)\n",
                Median(downStackCpu), Spread(downStackCpu, false), Spread(downStackCpu, true), Median(downAnchorCpu),
                Spread(downAnchorCpu, false), Spread(downAnchorCpu, true));
    std::printf("load average %.2f to %.2f\n", Spread(loads, false), Spread(loads, true));

    stackSim.Command("unplug");
    PumpUntil(
        loop, [&] { return log.Has("disconnected"); }, 10000);
    manager.reset();
    wxEventLoopBase::SetActive(nullptr);
    return 0;
}
