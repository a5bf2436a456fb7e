// A second program for the test of a restore whose program is killed, run
// with the test's home and device folder:
//   restore ARCHIVE  connects to the simulated instrument, restores the
//                    archive with the program's own backup feature, prints
//                    "RESTORING" once the instrument is being changed and goes
//                    on until killed (or prints "ENDED <status>" when the
//                    restore ends first);
//   start            does what the program's start does with the leftovers of
//                    earlier runs, and prints "CUT <text>" for each restore it
//                    reports, then "STARTED".
#include <chrono>
#include <cstdio>
#include <string>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "framework/filemanager/feature/backupcontentsrequest.h"
#include "framework/filemanager/feature/ifeaturedialogs.h"
#include "framework/filemanager/feature/restoretexts.h"
#include "framework/filesystem/runjournal.h"
#include "framework/protocolmanager/featurehandler.h"
#include "framework/protocolmanager/manager.h"
#include "managerharness.h"
#include "support/scriptedquestion.h"
#include "support/wait.h"

namespace {

using Kolm::ProtocolManager::CManager;

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The contents window, as a user who takes everything.
class CAcceptingDialogs : public Kolm::FileManager::Feature::IFeatureDialogs
{
public:
    bool ShowBackupContents(Kolm::FileManager::Feature::SBackupContentsRequest&) override { return true; }
};

bool PumpUntil(wxEventLoop& loop, const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        loop.DispatchTimeout(5);
    }
}

int Restore(const wxString& archive)
{
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    ManagerTest::CWindowLog log;
    ManagerTest::CProgressLog progress(log);
    TestSupport::CScriptedQuestion question;
    CAcceptingDialogs dialogs;
    const int required = CManager::kMainWindowProtocols;
    const int features = CManager::kMainWindowFeatures;
    Kolm::FileManager::SFileManagerOptions options;
    CManager manager(Kolm::USB::SDeviceFilter::MainWindowFilter(false), &required, &features, &log, &progress, options,
                     0, &question);
    manager.SetFeatureDialogs(&dialogs);
    log.manager = &manager;
    if (!PumpUntil(
            loop, [&] { return log.Has("idle:"); }, OrvanneTest::kWaitMs)) {
        Say("ENDED not connected");
        return 2;
    }
    const size_t from = log.lines.size();
    if (manager.GetFeatureHandler()->Restore(archive) != 0) {
        Say("ENDED refused");
        return 2;
    }
    bool said = false;
    std::string ended;
    PumpUntil(
        loop,
        [&] {
            for (size_t i = from; i < log.lines.size(); ++i) {
                const std::string& line = log.lines[i];
                if (!said && line.rfind("status0:Restoring ", 0) == 0) {
                    Say("RESTORING");
                    said = true;
                }
                if (line.rfind("status0:Restore completed", 0) == 0 || line.rfind("status0:Restore not", 0) == 0)
                    ended = line;
            }
            return !ended.empty();
        },
        10 * OrvanneTest::kWaitMs);
    Say("ENDED " + ended);
    return 0;
}

int Start()
{
    std::vector<Kolm::FileSystem::CRunJournal::SInterruptedRestore> restores;
    Kolm::FileSystem::CRunJournal::RemoveLeftovers(&restores);
    for (const auto& cut : restores)
        Say("CUT " + Kolm::FileManager::Feature::InterruptedRestoreText(cut.archive, cut.left).utf8_string());
    Say("STARTED");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer init;
    if (!init.IsOk())
        return 2;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "restore" && argc > 2)
        return Restore(wxString::FromUTF8(argv[2]));
    if (mode == "start")
        return Start();
    std::fprintf(stderr, "usage: restore_probe restore ARCHIVE | start\n");
    return 2;
}
