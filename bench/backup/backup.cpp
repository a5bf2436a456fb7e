// Time of a whole backup of a simulated instrument whose sample partition
// holds a few hundred megabytes (unlimited link rate), through the protocol
// manager, file manager, port and USB manager to the simulator in its own
// process, against the raw upload of the same files into a folder plus a
// stored zip of that folder: alternated rounds, each with no added load and
// with 12 busy processes beside it.
//
//   bench_backup [megabytes in the sample partition, default 256] [rounds, default 3]
//
// Both sides time the same work: reading the files and writing one stored
// archive; neither side's removal of its temporary copy of the files is in
// its time, each is printed apart.
// - The backup runs from the call that starts it until the event loop, with
//   "Backup completed successfully." set, runs again: the moment the window
//   can draw that text. Its temporary copy is then removed by a worker; the
//   wait for that removal is printed apart ("copy removed ... later").
// - The anchor is the raw upload of the same files into a folder (from its
//   call until the manager is idle again) and `zip -0 -r` of that folder;
//   `rm -rf` of the folder, its own temporary copy, is printed apart.
// Neither side's archive removal is timed.

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dir.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/init.h>

#include "bench/support/managerrun.h"
#include "bench/support/stats.h"
#include "framework/filemanager/feature/backup.h"
#include "framework/filemanager/feature/backupsetup.h"
#include "framework/filemodel/partition.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/featurehandler.h"
#include "framework/protocolmanager/manager.h"
#include "managerharness.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"
#include "usbtestsupport.h"

using Kolm::FileManager::FileIdList;
using Kolm::FileManager::Feature::CBackup;
using Kolm::ProtocolManager::CManager;
using Kolm::ProtocolManager::FeatureBackup;
using BenchSupport::CLoad;
using BenchSupport::PumpUntil;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWaitMs = 30 * 60 * 1000;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

uint64_t FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Bytes and number of the files below a folder.
std::pair<uint64_t, size_t> FolderSize(const std::string& folder)
{
    wxArrayString files;
    wxDir::GetAllFiles(wxString(folder), &files);
    uint64_t bytes = 0;
    for (const wxString& f : files)
        bytes += FileSize(f.ToStdString());
    return {bytes, files.size()};
}

constexpr int kLoadProcesses = 12;

// The window log that notes when the backup's success text is set, to tell
// the time to the text apart from the time to the next event-loop turn.
class CTimedLog : public ManagerTest::CWindowLog
{
public:
    void SetStatusText(const wxString& text, int field) override
    {
        if (field == 0 && text == wxT("Backup completed successfully."))
            completedAt = Clock::now();
        CWindowLog::SetStatusText(text, field);
    }
    Clock::time_point completedAt;
};

int Fail(const std::string& what, const ManagerTest::CWindowLog& log)
{
    return BenchSupport::Fail("bench_backup", what, log.lines);
}

} // namespace

int main(int argc, char** argv)
{
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (megabytes < 1 || megabytes > 4096 || rounds < 1) {
        std::fprintf(stderr, "usage: bench_backup [megabytes 1..4096] [rounds]\n");
        return 2;
    }
    const BenchSupport::CTempFolder folder(std::string(ORVANNE_BINARY_DIR) + "/bench-backup-XXXXXX");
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
    CTimedLog log;
    ManagerTest::CProgressLog progress(log);
    TestSupport::CScriptedQuestion question;

    // The real backup feature; the partitions it backs up are the ones the
    // raw upload takes as well.
    std::set<int> backedUp;
    Kolm::ProtocolManager::FeatureMakerTable table;
    table.push_back({FeatureBackup, [&backedUp](const Kolm::ProtocolManager::SFeatureArgs& a) {
                         for (const auto& p : a.backupSetup->partitions)
                             backedUp.insert(p.index);
                         return static_cast<Kolm::FileManager::Feature::CFeatureBase*>(
                             new CBackup(a.command, a.owner, *a.backupSetup, a.question, a.dialogs));
                     }});
    const int required = CManager::kMainWindowProtocols;
    const int features = CManager::kMainWindowFeatures;
    Kolm::FileManager::SFileManagerOptions options;
    options.cacheFolder = wxString(tmp + "/cache");
    auto manager =
        std::make_unique<CManager>(Kolm::USB::SDeviceFilter::MainWindowFilter(false), &required, &features, &log,
                                   &progress, options, 0, &question, CManager::PortManagerMaker(), table);
    log.manager = manager.get();

    // Seeding the store is not timed: the instrument is connected and idle
    // before the clock starts.
    TestSupport::CSimProcess sim;
    if (!sim.Start({"--device-dir", deviceDir.Path(), "--store", tmp + "/store", "--link-rate", "0", "--fill-mb",
                    std::to_string(megabytes)}))
        return Fail("the simulator did not start", log);
    auto feature = [&] { return manager->GetFeatureHandler()->GetFeature(FeatureBackup); };
    if (!PumpUntil(
            loop, [&] { return log.Has("idle:") && feature() != nullptr; }, kWaitMs))
        return Fail("the instrument did not connect", log);

    // The same files, uploaded raw into a folder laid out as the archive.
    FileIdList ids;
    const auto collect = [&] {
        ids.clear();
        for (int index : backedUp)
            if (Kolm::FileManager::CPartition* record = manager->GetPartition(index))
                for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
                    ids.push_back(it->first);
    };

    struct SFigures
    {
        std::vector<double> backup, toText, copyRemoval, upload, zip, removal, ratio, loads;
        uint64_t archiveBytes = 0, uploadedBytes = 0;
    } figures[2];
    int run = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int loaded = 0; loaded < 2; ++loaded) {
            SFigures& f = figures[loaded];
            CLoad load(loaded ? kLoadProcesses : 0);
            double backupSeconds = 0, toTextSeconds = 0, copyRemovalSeconds = 0, uploadSeconds = 0, zipSeconds = 0,
                   removalSeconds = 0;
            const std::string archive = tmp + "/bench" + std::to_string(run) + "." +
                Kolm::Product::GetCurrentProduct()->GetBackupExtension().ToStdString();
            const std::string raw = tmp + "/raw" + std::to_string(run);
            const std::string zip = raw + ".zip";
            ++run;
            // The backup and its anchor swap places every round.
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (round % 2 == 0)) {
                    question.files.push_back({wxString(archive)});
                    const int from = int(log.lines.size());
                    const Clock::time_point start = Clock::now();
                    if (manager->Backup() != 0)
                        return Fail("the backup did not start", log);
                    if (!PumpUntil(
                            loop,
                            [&] {
                                return log.Find("status0:Backup completed successfully.", from) >= 0 ||
                                    log.Find("status0:Backup not", from) >= 0 || log.Find("status0:Unable", from) >= 0;
                            },
                            kWaitMs) ||
                        log.Find("status0:Backup completed successfully.", from) < 0)
                        return Fail("the backup did not complete", log);
                    backupSeconds = Seconds(start);
                    toTextSeconds = std::chrono::duration<double>(log.completedAt - start).count();
                    // Not timed: the worker's removal of the copy, waited for
                    // so that it does not run into the next side.
                    const Clock::time_point told = Clock::now();
                    Kolm::FileSystem::WaitForBackgroundRemovals();
                    copyRemovalSeconds = Seconds(told);
                    if (!PumpUntil(
                            loop, [&] { return manager->GetState() == CManager::StateIdle; }, kWaitMs))
                        return Fail("the manager stayed busy after the backup", log);
                    f.archiveBytes = FileSize(archive);
                    std::remove(archive.c_str());
                } else {
                    collect();
                    if (!wxFileName::Mkdir(wxString(raw), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
                        return Fail("cannot create " + raw, log);
                    const int from = int(log.lines.size());
                    Clock::time_point start = Clock::now();
                    if (manager->UploadAsync(ids, 1, wxString(raw)) != 0)
                        return Fail("the raw upload did not start", log);
                    if (!PumpUntil(
                            loop,
                            [&] { return log.Find("idle:", from) >= 0 && manager->GetState() == CManager::StateIdle; },
                            kWaitMs))
                        return Fail("the raw upload did not end", log);
                    uploadSeconds = Seconds(start);
                    const auto uploaded = FolderSize(raw);
                    if (uploaded.second != ids.size())
                        return Fail("the raw upload wrote " + std::to_string(uploaded.second) + " of " +
                                        std::to_string(ids.size()) + " files",
                                    log);
                    f.uploadedBytes = uploaded.first;
                    start = Clock::now();
                    if (std::system(("cd '" + raw + "' && zip -0 -r -q '" + zip + "' .").c_str()) != 0)
                        return Fail("zip -0 failed", log);
                    zipSeconds = Seconds(start);
                    start = Clock::now();
                    if (std::system(("rm -rf '" + raw + "'").c_str()) != 0)
                        return Fail("rm -rf failed", log);
                    removalSeconds = Seconds(start);
                    std::remove(zip.c_str());
                }
            }
            f.backup.push_back(backupSeconds);
            f.upload.push_back(uploadSeconds);
            f.toText.push_back(toTextSeconds);
            f.copyRemoval.push_back(copyRemovalSeconds);
            f.zip.push_back(zipSeconds);
            f.removal.push_back(removalSeconds);
            f.ratio.push_back((uploadSeconds + zipSeconds) / backupSeconds);
            f.loads.push_back(BenchStats::LoadAverage());
            std::printf(
                "  round %d, %s (load %.2f): backup %.2f s (text set at %.2f s; copy removed %.2f s later); raw "
                "upload %.2f s + zip -0 %.2f s (rm -rf %.2f s apart); backup at %.2f of their rate\n",
                round + 1, loaded ? "with 12 busy processes" : "no added load", f.loads.back(), backupSeconds,
                toTextSeconds, copyRemovalSeconds, uploadSeconds, zipSeconds, removalSeconds, f.ratio.back());
            std::fflush(stdout);
        }
    }

    const double mb = 1024.0 * 1024.0;
    std::printf("store: %d MiB of long samples added to one partition; %zu files in %zu backed-up partitions, "
                "%.1f MiB uploaded, archive %.1f MiB\n",
                megabytes, ids.size(), backedUp.size(), double(figures[0].uploadedBytes) / mb,
                double(figures[0].archiveBytes) / mb);
    std::printf("backup: from the call until the event loop runs with \"Backup completed successfully.\" set, its "
                "temporary copy then removed by a worker, not timed; anchor: the raw upload of the same files into a "
                "folder (from the call until the manager is idle) plus zip -0 -r of that folder, its rm -rf not "
                "timed; medians of %d "
                "alternated rounds (min to max); goal: the backup at 0.9 of the anchor's rate or better\n",
                rounds);
    for (int loaded = 0; loaded < 2; ++loaded) {
        const SFigures& f = figures[loaded];
        std::printf(
            "%s: backup %.2f s (%.2f to %.2f), text set at %.2f s (%.2f to %.2f), copy removed %.2f s "
            "(%.2f to %.2f) later; raw upload %.2f s (%.2f to %.2f) + zip %.2f s (%.2f to %.2f), rm -rf "
            "%.2f s (%.2f to %.2f) apart; backup at %.2f of the anchor's rate (%.2f to %.2f); load %.2f to "
            "%.2f\n",
            loaded ? "with 12 busy processes" : "no added load", BenchStats::Median(f.backup),
            BenchStats::Spread(f.backup, false), BenchStats::Spread(f.backup, true), BenchStats::Median(f.toText),
            BenchStats::Spread(f.toText, false), BenchStats::Spread(f.toText, true), BenchStats::Median(f.copyRemoval),
            BenchStats::Spread(f.copyRemoval, false), BenchStats::Spread(f.copyRemoval, true),
            BenchStats::Median(f.upload), BenchStats::Spread(f.upload, false), BenchStats::Spread(f.upload, true),
            BenchStats::Median(f.zip), BenchStats::Spread(f.zip, false), BenchStats::Spread(f.zip, true),
            BenchStats::Median(f.removal), BenchStats::Spread(f.removal, false), BenchStats::Spread(f.removal, true),
            BenchStats::Median(f.ratio), BenchStats::Spread(f.ratio, false), BenchStats::Spread(f.ratio, true),
            BenchStats::Spread(f.loads, false), BenchStats::Spread(f.loads, true));
    }

    sim.Command("unplug");
    PumpUntil(
        loop, [&] { return log.Has("disconnected"); }, 10000);
    manager.reset();
    wxEventLoopBase::SetActive(nullptr);
    return 0;
}
