// Connecting the main window to a simulated instrument of many files: from
// the moment the instrument's device appears until the window is idle with
// the instrument synchronised and every file in its lists, with the window
// process's CPU time and peak memory. The anchor is the same listing
// through the file-transfer handler alone: the same store served by the
// same simulator program, every partition's state and file list (file
// information and dependencies included) read by a bare handler on the
// same virtual link, with no window, no file manager and no lists. Window
// and anchor alternate, round by round, for each instrument size.
//
// Then a search typed into each page's largest list (Program, Piano, the
// sample library and any other page of more than 1,000 rows) of the largest
// instrument asked for (at least 30,000 files; 100,000 files make a list of
// near 40,000 rows), one key at a time as a user types it, and cleared, once
// a round: each key's time from the moment its search timer is due to the
// list repainted, and the CPU time of all the key caused.
//
// Over every window's whole run, the longest time the window's thread stayed
// away from its event loop: from a return of the main loop's poll to the
// next call, nested loops included.
//
//   xvfb-run -a bench_connect [rounds, default 3] [files ...]   (default: 10000 100000)
//   bench_connect window STORE SEARCH   (one connection in a child; used by the above)
// BENCH_CONNECT_KEYS=N types only the first N keys of each page, and
// BENCH_CONNECT_PAGE=NAME only that page; BENCH_CONNECT_PERF=FIFO writes
// "enable" and "disable" there around each page's first key (or its
// clearing, with BENCH_CONNECT_PERF_CLEARED=1), for a profiler started with
// its control on that FIFO (perf record --control fifo:FIFO --delay=-1 ...).
// BENCH_CONNECT_PERF_PART=restore moves those two words to the restore:
// "enable" as it is asked for, "disable" once the window is idle after its
// end, and no page's key is profiled.
// BENCH_CONNECT_STALLS=MS tells on standard error every stall of at least MS
// ms with its start and end on the monotonic clock. BENCH_CONNECT_RESTORE=0
// leaves out the restore and the whole backup it needs,
// BENCH_CONNECT_JOURNEYS=0 leaves out the search, the journeys and the bank
// replacement (the restore or backup only, after the connection), and
// BENCH_CONNECT_RESTORE=backup runs the backup without the restore. Every
// box the restore shows after its contents box is answered and told on
// standard error; the restore's end is checked against the instrument's
// files before the deletion (each back in its place, nothing else changed).

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include <glib.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "bench/support/childprocess.h"
#include "bench/support/listinglog.h"
#include "bench/support/loopwatch.h"
#include "bench/support/managerrun.h"
#include "bench/support/stats.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/filemanager/view/librarianevents.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "framework/protocol/filetransfer/filetransfer.h"
#include "framework/protocolmanager/manager.h"
#include "framework/widget/dlgmsg.h"
#include "simlink.h"
#include "src/app.h"
#include "src/frmmain.h"
#include "src/notebook.h"
#include "support/simprocess.h"

extern char** environ;

namespace FT = Kolm::Protocol::FileTransfer;
using Clock = std::chrono::steady_clock;
using Kolm::FileManager::View::CLibrarianCtrl;
using Kolm::FileManager::View::EVT_LIBRARIAN_SELECTION;

namespace {

using BenchStats::Since;
using BenchStats::Spread;
using BenchSupport::PeakKiB;
using BenchSupport::RunToCompletion;
using CLog = BenchSupport::CListingLog;

double ProcessCpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// BENCH_CONNECT_PERF's control FIFO, told a command when it is set.
void TellProfiler(const char* command)
{
    const char* perf = std::getenv("BENCH_CONNECT_PERF");
    if (std::FILE* control = perf ? std::fopen(perf, "w") : nullptr) {
        std::fputs(command, control);
        std::fclose(control);
    }
}

// BENCH_CONNECT_PERF_PART names the part profiled: "restore", or the keys.
bool ProfilingRestore()
{
    const char* part = std::getenv("BENCH_CONNECT_PERF_PART");
    return part && std::string(part) == "restore";
}

double ThreadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// --- the window's thread away from its loop ------------------------------------

struct SStallWatch
{
    double longestMs = 0;
    std::string stage = "connection", where;
    // The longest of each stage, in the order the stages came.
    std::vector<std::pair<std::string, double>> stages;
    // Within a stretch without a return: the event that took longest (from
    // its start to the next event's or the stretch's end), to say what the
    // longest stall was made of.
    Clock::time_point eventAt;
    std::string event, stretchEvent, longestEvent;
    double stretchEventMs = 0, longestEventMs = 0;
    // BENCH_CONNECT_STALLS=MS: every stall of at least MS ms, its start and
    // end on the monotonic clock (a profiler's -k CLOCK_MONOTONIC), to cut a
    // profile to the stalls.
    double logAtMs = -1;
    std::vector<std::string> logged;
    // The window's thread's CPU time and context switches at the turn's
    // start: a told stall says how much of it the thread ran, how often it
    // waited of its own accord (for the display server, a lock) and how often
    // it was put off its core.
    double turnCpu = 0;
    long turnWaits = 0, turnPutOff = 0;
} g_stall;

// The calling thread's CPU seconds and its voluntary and involuntary
// context switches so far.
std::tuple<double, long, long> ThreadRunning()
{
    rusage u;
    getrusage(RUSAGE_THREAD, &u);
    const double cpu =
        double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    return {cpu, u.ru_nvcsw, u.ru_nivcsw};
}

// The event begun last ends here: is it the stretch's longest so far?
void EndEvent(Clock::time_point now)
{
    if (g_stall.event.empty() || g_stall.eventAt < BenchLoopWatch::TurnStart())
        return;
    const double ms = std::chrono::duration<double, std::milli>(now - g_stall.eventAt).count();
    if (ms > g_stall.stretchEventMs) {
        g_stall.stretchEventMs = ms;
        g_stall.stretchEvent = g_stall.event;
    }
}

void NoteEvent(const wxEvent& event)
{
    const Clock::time_point now = Clock::now();
    EndEvent(now);
    const wxObject* object = event.GetEventObject();
    const wxClassInfo* info = object ? object->GetClassInfo() : nullptr;
    const wxEventType type = event.GetEventType();
    static const std::map<wxEventType, const char*> names = {
        {wxEVT_IDLE, "idle"},   {wxEVT_PAINT, "paint"},         {wxEVT_SIZE, "size"},
        {wxEVT_TIMER, "timer"}, {wxEVT_THREAD, "thread"},       {wxEVT_ASYNC_METHOD_CALL, "call-after"},
        {wxEVT_SHOW, "show"},   {wxEVT_UPDATE_UI, "update-ui"}, {wxEVT_NOTEBOOK_PAGE_CHANGED, "page changed"},
    };
    const auto name = names.find(type);
    g_stall.event = std::string(info ? wxString(info->GetClassName()).utf8_str().data() : "no object") + ", " +
        (name != names.end() ? std::string(name->second) : "type " + std::to_string(type));
    g_stall.eventAt = now;
}

// A turn ends: its stage's longest so far, the run's, and told when asked.
void NoteTurn(double ms)
{
    const Clock::time_point back = BenchLoopWatch::TurnStart();
    EndEvent(Clock::now());
    if (g_stall.stages.empty() || g_stall.stages.back().first != g_stall.stage)
        g_stall.stages.emplace_back(g_stall.stage, 0.0);
    g_stall.stages.back().second = std::max(g_stall.stages.back().second, ms);
    if (g_stall.logAtMs >= 0 && ms >= g_stall.logAtMs) {
        const auto seconds = [](Clock::time_point t) {
            return std::chrono::duration<double>(t.time_since_epoch()).count();
        };
        const auto [cpu, waits, putOff] = ThreadRunning();
        char line[200];
        std::snprintf(line, sizeof line, "%.6f %.6f %.0f ms (thread CPU %.0f ms, %ld waits, %ld times put off), ",
                      seconds(back), seconds(Clock::now()), ms, (cpu - g_stall.turnCpu) * 1e3,
                      waits - g_stall.turnWaits, putOff - g_stall.turnPutOff);
        g_stall.logged.push_back(line + g_stall.stage + "; its longest event: " + g_stall.stretchEvent);
    }
    if (ms > g_stall.longestMs) {
        g_stall.longestMs = ms;
        g_stall.where = g_stall.stage;
        g_stall.longestEvent = g_stall.stretchEvent;
        g_stall.longestEventMs = g_stall.stretchEventMs;
    }
    // The next stretch starts with its own longest event.
    g_stall.stretchEvent.clear();
    g_stall.stretchEventMs = 0;
}

void WatchStalls()
{
    if (const char* at = std::getenv("BENCH_CONNECT_STALLS"))
        g_stall.logAtMs = std::atof(at);
    BenchLoopWatch::Start(NoteTurn);
    if (g_stall.logAtMs >= 0)
        BenchLoopWatch::OnBack(
            [] { std::tie(g_stall.turnCpu, g_stall.turnWaits, g_stall.turnPutOff) = ThreadRunning(); });
}

std::string DeviceDir()
{
    return std::string(std::getenv("HOME")) + "/devices";
}

// --- the window, in a child ---------------------------------------------------

// While it lives: every message box (the program's own or the system's) is
// answered with OK without being shown, and its caption and text are kept;
// other modal windows are shown.
class CBoxAnswers : public wxModalDialogHook
{
public:
    CBoxAnswers() { Register(); }
    ~CBoxAnswers() override { Unregister(); }

    int Enter(wxDialog* dialog) override
    {
        const auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        const auto* own = dynamic_cast<Kolm::CDlgMsg*>(dialog);
        if (!box && !own)
            return wxID_NONE;
        const wxString message = box ? box->GetMessage() : own->GetMessage();
        wxString text = dialog->GetTitle() + wxT(": ") + message;
        text.Replace(wxT("\n"), wxT(" / "));
        told.push_back(std::string(text.utf8_str()));
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

    std::vector<std::string> told;
};

class CConnectApp : public CApp
{
public:
    CConnectApp(std::string store, bool search) : m_store(std::move(store)), m_search(search) {}

    int FilterEvent(wxEvent& event) override
    {
        if (BenchLoopWatch::OnWatchedThread())
            NoteEvent(event);
        return CApp::FilterEvent(event);
    }

    bool OnInit() override
    {
        WatchStalls();
        if (!CApp::OnInit() || !GetMainFrame())
            return false;
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        m_timer.Start(10);
        return true;
    }

private:
    // The instrument is synchronised and every file has reached the lists.
    bool Ready()
    {
        CFrmMain* frame = GetMainFrame();
        Kolm::ProtocolManager::CManager* manager = frame->GetManager();
        if (!frame->GetStatusBar()->GetStatusText(3).StartsWith("Connected to ") ||
            !frame->GetStatusBar()->GetStatusText(0).empty() || !manager ||
            manager->GetState() != Kolm::ProtocolManager::CManager::StateIdle)
            return false;
        size_t files = 0, listed = 0;
        for (int p = 0; p < manager->GetPartitionCount(); ++p)
            files += manager->GetPartition(p)->GetFileCount();
        CNotebook* book = frame->GetNotebook();
        for (size_t i = 0; i < book->GetPageCount(); ++i)
            if (auto* page = dynamic_cast<CFrmMain::CPartitionCtrl*>(book->GetPage(i)))
                listed += page->GetList(0)->GetFiles().size();
        return files > 0 && listed > 0;
    }

    void Tick()
    {
        if (m_stage == 0 && GetMainFrame()->IsShown()) {
            m_windowPeak = PeakKiB();
            if (!m_sim.Start({"--store", m_store, "--device-dir", DeviceDir()}))
                Finish("the simulator did not start");
            m_stage = 1;
        } else if (m_stage == 1 && m_sim.WaitPublished(0)) {
            m_start = Clock::now();
            m_cpu = ProcessCpuSeconds();
            m_stage = 2;
        } else if (m_stage == 2 && Ready()) {
            m_stage = 3;
            // Measured once the queue of events has run dry.
            // The program sends idle events only to windows that ask for them.
            GetMainFrame()->SetExtraStyle(GetMainFrame()->GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
            GetMainFrame()->Bind(wxEVT_IDLE, &CConnectApp::OnIdleAfterReady, this);
        } else if (m_stage == 2 && Since(m_start) > 600) {
            Finish("not connected after 600 s");
        }
    }

    void OnIdleAfterReady(wxIdleEvent& event)
    {
        event.Skip();
        if (m_stage != 3)
            return;
        m_stage = 4;
        const double seconds = Since(m_start), cpu = ProcessCpuSeconds() - m_cpu;
        size_t files = 0;
        Kolm::ProtocolManager::CManager* manager = GetMainFrame()->GetManager();
        for (int p = 0; p < manager->GetPartitionCount(); ++p)
            files += manager->GetPartition(p)->GetFileCount();
        std::printf("CONNECTED %.3f %.3f %ld %ld %zu\n", seconds, cpu, PeakKiB(), m_windowPeak, files);
        // The partitions the program listed, for the anchor to list the same.
        std::printf("PARTITIONS");
        for (int p = 0; p < manager->GetPartitionCount(); ++p)
            if (manager->GetPartition(p)->GetFileCount() > 0)
                std::printf(" %d", p);
        std::printf("\n");
        std::fflush(stdout);
        CallAfter([this] {
            if (m_search) {
                const char* journeys = std::getenv("BENCH_CONNECT_JOURNEYS");
                if (!journeys || *journeys != '0') {
                    Search();
                    Journeys();
                    BankJourney();
                }
                const char* restore = std::getenv("BENCH_CONNECT_RESTORE");
                if (!restore || *restore != '0')
                    RestoreJourney();
            }
            Finish(std::string());
        });
    }

    // Types a word into the search field of each page's largest list (the
    // pages of programs, pianos and sample libraries, and any other of more
    // than 1,000 rows), one key at a time, then clears it.
    void Search()
    {
        CNotebook* book = GetMainFrame()->GetNotebook();
        const char* keys = std::getenv("BENCH_CONNECT_KEYS");
        const char* only = std::getenv("BENCH_CONNECT_PAGE");
        const size_t most = keys ? size_t(std::max(1, std::atoi(keys))) : size_t(-1);
        for (size_t i = 0; i < book->GetPageCount(); ++i) {
            auto* p = dynamic_cast<CFrmMain::CPartitionCtrl*>(book->GetPage(i));
            CLibrarianCtrl* largest = nullptr;
            for (int n = 0; p && n < 2; ++n) {
                CLibrarianCtrl* l = p->GetList(n);
                if (l && (!largest || l->GetList()->GetItemCount() > largest->GetList()->GetItemCount()))
                    largest = l;
            }
            const wxString name = book->GetPageText(i);
            const bool named = name == wxT("Program") || name == wxT("Piano") || name.StartsWith(wxT("Samp"));
            if (!largest || largest->GetList()->GetItemCount() == 0 ||
                !(named || largest->GetList()->GetItemCount() > 1000) || (only && name != wxString(only)))
                continue;
            g_stall.stage = "search on the " + std::string(name.utf8_str().data()) + " page";
            book->SetSelection(i);
            wxTheApp->Yield();
            SearchList(largest, name, most);
        }
        g_stall.stage = "end of the run";
        std::fflush(stdout);
    }

    // Runs the loop until the condition holds; false after 120 s.
    bool RunUntil(const std::function<bool()>& done, double seconds = 120)
    {
        wxGUIEventLoop loop;
        wxTimer check;
        const auto start = Clock::now();
        check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (done() || Since(start) > seconds)
                loop.Exit();
        });
        check.Start(5);
        if (!done())
            loop.Run();
        return done();
    }

    // The Program page's partition listed again (a refresh), one of its
    // files moved to a free place of its bank, and the partition listed
    // again after the move: each a stage of its own for the stalls.
    void Journeys()
    {
        Kolm::ProtocolManager::CManager* manager = GetMainFrame()->GetManager();
        CNotebook* book = GetMainFrame()->GetNotebook();
        int partition = -1;
        for (size_t i = 0; i < book->GetPageCount(); ++i)
            if (auto* p = dynamic_cast<CFrmMain::CPartitionCtrl*>(book->GetPage(i)))
                if (book->GetPageText(i) == wxT("Program")) {
                    partition = p->GetPartitionIndex();
                    book->SetSelection(i);
                }
        if (partition < 0)
            return;
        Kolm::FileManager::CPartition* record = manager->GetPartition(partition);
        const auto listed = [&](uint64_t before) {
            return record->GetGeneration() != before &&
                manager->GetState() == Kolm::ProtocolManager::CManager::StateIdle;
        };
        const auto list = [&](const char* stage) {
            g_stall.stage = stage;
            const uint64_t before = record->GetGeneration();
            const auto t = Clock::now();
            if (manager->GetPartitionStateAndFileListAsync(partition) != 0 || !RunUntil([&] { return listed(before); }))
                Finish(std::string(stage) + " did not end");
            std::printf("JOURNEY\t%s\t%.3f\n", stage, Since(t) * 1000);
        };
        list("listing of the Program page");
        Kolm::FileManager::SFileId moved, free;
        bool found = false;
        for (const auto& entry : record->GetFileMap()) {
            for (int location = 0; !found && location < record->GetBankLocationCount(entry.first.bank); ++location)
                if (record->GetFile(Kolm::FileManager::SFileId(partition, entry.first.bank, location), nullptr) != 0) {
                    moved = entry.first;
                    free = Kolm::FileManager::SFileId(partition, entry.first.bank, location);
                    found = true;
                }
            if (found)
                break;
        }
        if (!found)
            Finish("no file of the Program page has a free place to move to");
        g_stall.stage = "move on the Program page";
        const auto t = Clock::now();
        if (manager->MoveAsync({moved}, {free}) != 0 || !RunUntil([&] {
                return record->GetFile(free, nullptr) == 0 &&
                    manager->GetState() == Kolm::ProtocolManager::CManager::StateIdle;
            }))
            Finish("the move did not end");
        std::printf("JOURNEY\tmove on the Program page\t%.3f\n", Since(t) * 1000);
        list("refresh after the move");
        g_stall.stage = "end of the run";
        std::fflush(stdout);
    }

    // The Program page's partition record and its page made current; -1
    // when there is none.
    int ProgramPartition()
    {
        CNotebook* book = GetMainFrame()->GetNotebook();
        for (size_t i = 0; i < book->GetPageCount(); ++i)
            if (auto* p = dynamic_cast<CFrmMain::CPartitionCtrl*>(book->GetPage(i)))
                if (book->GetPageText(i) == wxT("Program")) {
                    book->SetSelection(i);
                    return p->GetPartitionIndex();
                }
        return -1;
    }

    bool Idle()
    {
        Kolm::ProtocolManager::CManager* manager = GetMainFrame()->GetManager();
        return manager->GetState() == Kolm::ProtocolManager::CManager::StateIdle &&
            !manager->GetFeatureHandler()->IsFeatureRunning();
    }

    // Runs the loop until the window has nothing left to do.
    void Settle()
    {
        bool idle = false;
        const auto seen = [&](wxIdleEvent& event) {
            event.Skip();
            idle = true;
        };
        GetMainFrame()->Bind(wxEVT_IDLE, seen);
        RunUntil([&] { return idle; });
        GetMainFrame()->Unbind(wxEVT_IDLE, seen);
    }

    wxString StatusText() { return GetMainFrame()->GetStatusBar()->GetStatusText(0); }

    // A backup of the whole instrument, then a restore of it after the files
    // of the Program page's first bank were deleted: the restore downloads
    // them again, and its end lists the partitions again and refreshes the
    // pages. Two stages: up to the backup's contents box, which is accepted
    // as a user would, and from there to the success told with the window
    // idle.
    void RestoreJourney()
    {
        Kolm::ProtocolManager::CManager* manager = GetMainFrame()->GetManager();
        const int partition = ProgramPartition();
        const Kolm::FileManager::CPartition* record = partition < 0 ? nullptr : manager->GetPartition(partition);
        const Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
        if (!record || !product)
            return Finish("no Program page for the restore");
        g_stall.stage = "backup before the restore";
        const wxString archive =
            wxString::FromUTF8(std::getenv("HOME")) + wxT("/journey.") + product->GetBackupExtension();
        const auto started = Clock::now();
        if (manager->GetFeatureHandler()->Backup(archive, 0) != 0 ||
            !RunUntil([&] { return StatusText() == wxT("Backup completed successfully.") || Idle(); }, 1200) ||
            StatusText() != wxT("Backup completed successfully.")) {
            // Without an archive there is nothing to restore; the journeys
            // after this one still run.
            std::printf("JOURNEY\trestore not measured, the backup before it ended with \"%s\"\t0\n",
                        StatusText().utf8_str().data());
            g_stall.stage = "end of the run";
            return;
        }
        const double backupMs = Since(started) * 1000;
        size_t files = 0;
        for (int p = 0; p < manager->GetPartitionCount(); ++p)
            files += manager->GetPartition(p)->GetFileCount();
        std::printf("JOURNEY\twhole backup of %zu files, until its success is told\t%.3f\n", files, backupMs);
        std::fflush(stdout);
        if (!RunUntil([&] { return Idle(); }, 1200))
            return Finish("the window did not settle after the backup");
        const char* restore = std::getenv("BENCH_CONNECT_RESTORE");
        if (restore && std::string(restore) == "backup") {
            g_stall.stage = "end of the run";
            return;
        }
        const FilePlaces before = Places();
        Kolm::FileManager::FileIdList gone;
        for (const auto& entry : record->GetFileMap())
            if (entry.first.bank == record->GetFileMap().begin()->first.bank)
                gone.push_back(entry.first);
        g_stall.stage = "deletion before the restore";
        if (manager->DeleteAsync(gone) != 0 || !RunUntil([&] { return Idle(); }, 600))
            return Finish("the deletion before the restore did not end");
        g_stall.stage = "restore up to its contents box";
        // The contents box is accepted as a user would; every message box
        // after it is answered at once and told.
        bool asked = false;
        wxTimer accept;
        accept.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<wxDialog*>(w); dialog && dialog->IsModal() && !asked) {
                    asked = true;
                    g_stall.stage = "restore from its contents box to its end";
                    dialog->EndModal(wxID_OK);
                }
        });
        accept.Start(20);
        CBoxAnswers boxes;
        const bool profiled = ProfilingRestore();
        if (profiled)
            TellProfiler("enable\n");
        const auto t = Clock::now();
        const bool ended =
            manager->GetFeatureHandler()->Restore(archive) == 0 && RunUntil([&] { return asked && Idle(); }, 1200);
        accept.Stop();
        // The window's own work after the end, up to the loop idle.
        if (ended)
            Settle();
        const double ms = Since(t) * 1000;
        if (profiled)
            TellProfiler("disable\n");
        for (const std::string& box : boxes.told)
            std::fprintf(stderr, "box during the restore: %s\n", box.c_str());
        if (!ended)
            return Finish("the restore did not end within 1200 s: " + std::string(StatusText().utf8_str()));
        if (StatusText() != wxT("Restore completed successfully."))
            return Finish("the restore ended with: " + std::string(StatusText().utf8_str()));
        const std::string differs = Differences(before, Places());
        if (!differs.empty())
            return Finish("the restore did not bring the instrument back: " + differs);
        std::fprintf(stderr, "restore: all %zu files of the instrument back in their places\n", before.size());
        std::printf("JOURNEY\trestore of %zu deleted files into the %zu-file Program page\t%.3f\n", gone.size(),
                    record->GetFileCount(), ms);
        g_stall.stage = "end of the run";
        std::fflush(stdout);
    }

    // Every file of the instrument as the lists have it: name and size by
    // partition, bank and location.
    using FilePlaces = std::map<std::tuple<int, int, int>, std::pair<wxString, int>>;
    FilePlaces Places()
    {
        Kolm::ProtocolManager::CManager* manager = GetMainFrame()->GetManager();
        FilePlaces places;
        for (int p = 0; p < manager->GetPartitionCount(); ++p)
            for (const auto& [id, file] : manager->GetPartition(p)->GetFileMap())
                places[{p, id.bank, id.location}] =
                    file ? std::make_pair(file->GetName(), int(file->GetSize())) : std::make_pair(wxString(), -1);
        return places;
    }

    // What differs between two states of the instrument, said of the first
    // few places; empty when nothing does.
    static std::string Differences(const FilePlaces& before, const FilePlaces& after)
    {
        std::string said;
        size_t count = 0;
        const auto tell = [&](const FilePlaces::key_type& at, const std::string& what) {
            if (count++ < 5)
                said += (said.empty() ? "" : "; ") + std::to_string(std::get<0>(at)) + "/" +
                    std::to_string(std::get<1>(at)) + "/" + std::to_string(std::get<2>(at)) + " " + what;
        };
        const auto text = [](const FilePlaces::mapped_type& file) {
            return "\"" + std::string(file.first.utf8_str()) + "\" (" + std::to_string(file.second) + " bytes)";
        };
        for (const auto& [at, file] : before) {
            const auto now = after.find(at);
            if (now == after.end())
                tell(at, "lost " + text(file));
            else if (now->second != file)
                tell(at, "holds " + text(now->second) + " instead of " + text(file));
        }
        for (const auto& [at, file] : after)
            if (before.find(at) == before.end())
                tell(at, "gained " + text(file));
        return count == 0 ? std::string() : std::to_string(count) + " places differ: " + said;
    }

    // The Program page's first bank fetched into a folder, then its whole
    // contents replaced by that folder's files, as the bank download does in
    // its replace mode: every file of the bank deleted and downloaded again.
    void BankJourney()
    {
        Kolm::ProtocolManager::CManager* manager = GetMainFrame()->GetManager();
        const int partition = ProgramPartition();
        const Kolm::FileManager::CPartition* record = partition < 0 ? nullptr : manager->GetPartition(partition);
        if (!record || record->GetFileMap().empty())
            return Finish("no Program page for the bank replacement");
        const int bank = record->GetFileMap().begin()->first.bank;
        const wxString folder = wxString::FromUTF8(std::getenv("HOME")) + wxT("/journey-bank");
        wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL);
        g_stall.stage = "bank fetched before its replacement";
        // A box shown on the way is what went wrong: closed, and told.
        std::string box;
        wxTimer boxes;
        boxes.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<wxMessageDialog*>(w); dialog && dialog->IsModal()) {
                    box = dialog->GetMessage().utf8_str().data();
                    dialog->EndModal(wxID_OK);
                }
        });
        boxes.Start(50);
        if (manager->UploadBank(partition, bank, folder, 0) != 0 || !RunUntil([&] { return Idle(); }, 600) ||
            !box.empty())
            return Finish("the bank was not fetched: " + box + " / " + std::string(StatusText().utf8_str()));
        wxArrayString paths;
        wxDir::GetAllFiles(folder, &paths);
        Kolm::FileManager::CLocalFileCollection files;
        files.AddFiles(paths);
        // The folder's walk is the bench's own work, not the window's: its
        // turn ends before the replacement's stage begins.
        Settle();
        g_stall.stage = "bank replacement";
        const auto t = Clock::now();
        if (manager->DownloadBankAsync(files, partition, bank) != 0 || !RunUntil([&] { return Idle(); }, 600) ||
            !box.empty())
            return Finish("the bank replacement did not end: " + box + " / " + std::string(StatusText().utf8_str()));
        Settle();
        std::printf("JOURNEY\tbank of %zu files replaced on the %zu-file Program page\t%.3f\n", files.GetCount(),
                    record->GetFileCount(), Since(t) * 1000);
        g_stall.stage = "end of the run";
        std::fflush(stdout);
    }

    void SearchList(CLibrarianCtrl* list, const wxString& page, size_t most)
    {
        const long rows = list->GetList()->GetItemCount();
        // A word of the list's own names: the first name's first six letters.
        wxString word;
        for (const auto& entry : list->GetFiles())
            for (wxChar c : entry.second->GetName())
                if (word.size() < 6 && wxIsalpha(c))
                    word += c;
        std::vector<wxString> texts;
        for (size_t n = 1; n <= word.size() && texts.size() < most; ++n)
            texts.push_back(word.Left(n));
        texts.push_back(wxString()); // cleared
        const char* cleared = std::getenv("BENCH_CONNECT_PERF_CLEARED");
        const wxString* profiled = ProfilingRestore() ? nullptr
            : cleared && *cleared == '1'              ? &texts.back()
                                                      : &texts.front();
        for (const wxString& text : texts) {
            double ms = 0, cpuMs = 0;
            if (&text == profiled)
                TellProfiler("enable\n");
            TypeKey(list, text, ms, cpuMs);
            if (&text == profiled)
                TellProfiler("disable\n");
            std::printf("KEY\t%s\t%s\t%ld\t%d\t%.3f\t%.3f\n", page.utf8_str().data(),
                        text.empty() ? "(cleared)" : text.utf8_str().data(), rows, list->GetShownFileCount(), ms,
                        cpuMs);
            std::fflush(stdout);
        }
    }

    // One key as a user types it: the field's text changes, which starts the
    // search timer, and the loop runs on while the user pauses. The key's
    // time runs from the moment the timer is due to the list repainted; its
    // CPU time is all the thread did from the key on, whatever ran before
    // the timer included.
    void TypeKey(CLibrarianCtrl* list, const wxString& text, double& ms, double& cpuMs)
    {
        wxGUIEventLoop loop;
        bool searched = false;
        const auto done = [&](wxCommandEvent& event) {
            event.Skip();
            searched = true;
            if (loop.IsRunning())
                loop.Exit();
        };
        list->Bind(EVT_LIBRARIAN_SELECTION, done);
        wxTimer deadline;
        deadline.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
        deadline.StartOnce(60000);
        const auto t = Clock::now();
        const double cpu = ThreadCpuSeconds();
        list->GetSearchField()->SetValue(text);
        if (!searched)
            loop.Run();
        list->GetList()->Update();
        ms = Since(t) * 1000 - CLibrarianCtrl::kSearchDelayMs;
        cpuMs = (ThreadCpuSeconds() - cpu) * 1000;
        list->Unbind(EVT_LIBRARIAN_SELECTION, done);
        if (!searched)
            Finish("the search timer did not run within 60 s");
    }

    void Finish(const std::string& failure)
    {
        if (!failure.empty())
            std::printf("FAILED %s\n", failure.c_str());
        for (const std::string& stall : g_stall.logged)
            std::fprintf(stderr, "stall %s\n", stall.c_str());
        for (const auto& stage : g_stall.stages)
            std::printf("STAGE %.3f %s\n", stage.second, stage.first.c_str());
        std::printf("STALL %.3f %s; its longest event: %s, %.0f ms\n", g_stall.longestMs, g_stall.where.c_str(),
                    g_stall.longestEvent.empty() ? "none seen" : g_stall.longestEvent.c_str(), g_stall.longestEventMs);
        std::fflush(stdout);
        m_timer.Stop();
        m_sim.Stop();
        _exit(failure.empty() ? 0 : 1);
    }

    std::string m_store;
    bool m_search;
    TestSupport::CSimProcess m_sim;
    wxTimer m_timer;
    int m_stage = 0;
    Clock::time_point m_start;
    double m_cpu = 0;
    long m_windowPeak = 0;
};

// --- the parent -----------------------------------------------------------------

struct SWindowRun
{
    bool ok = false;
    double seconds = 0, cpu = 0;
    long peakKiB = 0, windowPeakKiB = 0;
    size_t files = 0;
    std::vector<std::string> keys;
    std::vector<int> partitions;
    double stallMs = 0;
    std::string stallWhere;
    std::vector<std::string> stages;   // each stage's longest stall, then its name
    std::vector<std::string> journeys; // each journey's name, a tab, its time in ms
};

SWindowRun RunWindow(const char* self, const std::string& store, bool search)
{
    SWindowRun run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string searchArg = search ? "1" : "0";
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("window"), const_cast<char*>(store.c_str()),
                    const_cast<char*>(searchArg.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0)
        return run;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.rfind("CONNECTED ", 0) == 0)
            run.ok = std::sscanf(line.c_str() + 10, "%lf %lf %ld %ld %zu", &run.seconds, &run.cpu, &run.peakKiB,
                                 &run.windowPeakKiB, &run.files) == 5;
        else if (line.rfind("PARTITIONS", 0) == 0) {
            for (const char* p = line.c_str() + 10; *p;) {
                char* end = nullptr;
                const long value = std::strtol(p, &end, 10);
                if (end == p)
                    break;
                run.partitions.push_back(int(value));
                p = end;
            }
        } else if (line.rfind("KEY\t", 0) == 0)
            run.keys.push_back(line.substr(4));
        else if (line.rfind("STAGE ", 0) == 0)
            run.stages.push_back(line.substr(6));
        else if (line.rfind("JOURNEY\t", 0) == 0)
            run.journeys.push_back(line.substr(8));
        else if (line.rfind("STALL ", 0) == 0) {
            char* end = nullptr;
            run.stallMs = std::strtod(line.c_str() + 6, &end);
            run.stallWhere = *end == ' ' ? std::string(end + 1) : std::string();
        } else if (line.rfind("FAILED", 0) == 0)
            std::fprintf(stderr, "window: %s\n", line.c_str());
        line.clear();
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.ok = run.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The anchor: the same store and simulator program, listed by the handler
// alone, from the device's appearance to the last file list. The program
// does not list every partition (some are hidden, some hold no files it
// shows): the anchor lists the partitions whose files the window listed.
double HandlerListing(const std::string& store, const std::vector<int>& listed, size_t& files)
{
    TestSupport::CSimProcess sim;
    if (!sim.Start({"--store", store, "--device-dir", DeviceDir()}) || !sim.WaitPublished(60000))
        return -1;
    const auto t = Clock::now();
    std::string path;
    for (int i = 0; i < 2000 && path.empty(); ++i) {
        if (DIR* d = opendir(DeviceDir().c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    path = DeviceDir() + "/" + e->d_name;
            closedir(d);
        }
    }
    ProtocolTest::CSimLink link(path, 0xC000);
    if (!link.IsOk())
        return -1;
    CLog log;
    FT::CFileTransfer ft(&link, &log);
    if (!RunToCompletion(link, log, [&] { return ft.GetPartitionListAsync(); }))
        return -1;
    for (int p = 0; p < ft.GetPartitionCount(); ++p)
        if (std::find(listed.begin(), listed.end(), p) == listed.end())
            continue;
        else if (!RunToCompletion(link, log, [&] { return ft.BeginAsync(uint32_t(p)); }) ||
                 !RunToCompletion(link, log, [&] { return ft.GetPartStateAndFileListAsync(p); }) ||
                 !RunToCompletion(link, log, [&] { return ft.EndAsync(p); }))
            return -1;
    const double seconds = Since(t);
    files = log.files;
    sim.Stop();
    return seconds;
}

// A store of `files` files, made once by the simulator program itself.
bool Seed(const std::string& store, int files, double& seconds)
{
    TestSupport::CSimProcess sim;
    const auto t = Clock::now();
    if (!sim.Start({"--store", store, "--device-dir", DeviceDir(), "--files", std::to_string(files)}) ||
        !sim.WaitPublished(1800 * 1000))
        return false;
    seconds = Since(t);
    return sim.Stop() != -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && std::string(argv[1]) == "window") {
        wxApp::SetInstance(new CConnectApp(argv[2], std::string(argv[3]) == "1"));
        int one = 1;
        char* args[] = {argv[0], nullptr};
        return wxEntry(one, args);
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_connect: needs a display (xvfb-run -a bench_connect)\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {10000, 100000};

    char tmpl[] = "/tmp/orvanne-bench-connect-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string home = tmpl;
    BenchSupport::UsePrivateHome(home);
    setenv("ORVANNE_DEVICE_DIR", DeviceDir().c_str(), 1);
    mkdir(DeviceDir().c_str(), 0700);
    wxInitializer init;

    struct SSize
    {
        int files;
        std::string store;
        double seed = 0;
        std::vector<double> window, cpu, anchor, ratio, loads;
        std::vector<int> partitions;
        long peak = 0, windowPeak = 0;
        size_t listed = 0, anchorFiles = 0;
    };
    std::vector<SSize> sizes;
    for (int n : counts) {
        SSize s;
        s.files = n;
        s.store = home + "/store-" + std::to_string(n);
        if (!Seed(s.store, n, s.seed)) {
            std::fprintf(stderr, "cannot seed %d files\n", n);
            return 1;
        }
        sizes.push_back(s);
    }
    // The search runs on the largest instrument asked for, when it is one of
    // at least 30,000 files (100,000 files: a list of near 40,000 rows).
    int searchFiles = 30000;
    std::string searchStore = home + "/store-search";
    double searchSeed = 0;
    for (const SSize& s : sizes)
        if (s.files >= searchFiles) {
            searchFiles = s.files;
            searchStore = s.store;
            searchSeed = s.seed;
        }
    if (searchStore == home + "/store-search" && !Seed(searchStore, searchFiles, searchSeed)) {
        std::fprintf(stderr, "cannot seed %d files\n", searchFiles);
        return 1;
    }
    // Each round's search, key by key.
    struct SKey
    {
        std::string page, text;
        long rows = 0;
        int shown = 0;
        std::vector<double> wall, cpu;
    };
    std::vector<SKey> keys;
    std::vector<double> searchLoads;
    // The longest time any window's thread stayed away from its loop.
    double stallMs = 0;
    std::string stallWhere;
    const auto noteStall = [&](const SWindowRun& w, const std::string& run) {
        if (w.stallMs > stallMs) {
            stallMs = w.stallMs;
            stallWhere = run + ", " + w.stallWhere;
        }
    };
    bool ok = true;
    for (int r = 0; ok && r < rounds; ++r) {
        for (SSize& s : sizes) {
            SWindowRun w;
            double anchor = -1;
            // Window and anchor swap places every round.
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (r % 2 == 0)) {
                    w = RunWindow("/proc/self/exe", s.store, false);
                    if (s.partitions.empty())
                        s.partitions = w.partitions;
                } else {
                    anchor = HandlerListing(s.store, s.partitions, s.anchorFiles);
                }
            }
            if (!w.ok || anchor <= 0) {
                std::fprintf(stderr, "round %d, %d files: window %s, anchor %.2f\n", r + 1, s.files,
                             w.ok ? "ok" : "failed", anchor);
                ok = false;
                break;
            }
            s.window.push_back(w.seconds);
            s.cpu.push_back(w.cpu);
            s.anchor.push_back(anchor);
            s.ratio.push_back(w.seconds / anchor);
            s.loads.push_back(BenchStats::LoadAverage());
            s.peak = std::max(s.peak, w.peakKiB);
            s.windowPeak = std::max(s.windowPeak, w.windowPeakKiB);
            s.listed = w.files;
            noteStall(w, std::to_string(s.files) + "-file connection");
            std::printf("  round %d, %6d files (load %.2f): window %.2f s (CPU %.2f s, peak %ld MiB), handler alone "
                        "%.2f s, ratio %.2f\n",
                        r + 1, s.files, s.loads.back(), w.seconds, w.cpu, w.peakKiB / 1024, anchor, w.seconds / anchor);
            std::fflush(stdout);
        }
        if (!ok)
            break;
        // The search is typed once a round: how a list's records lie in
        // memory differs from one connection to the next, and so does its
        // time.
        const SWindowRun w = RunWindow("/proc/self/exe", searchStore, true);
        ok = w.ok;
        if (!ok) {
            std::fprintf(stderr, "round %d: the search failed\n", r + 1);
            break;
        }
        noteStall(w, std::to_string(searchFiles) + "-file search run");
        size_t n = 0; // the keys read from this round's lines
        std::string firstKeys;
        for (size_t i = 0; i < w.keys.size(); ++i) {
            // Page, text, rows, shown, time and CPU, separated by tabs.
            std::vector<std::string> fields;
            for (size_t at = 0;;) {
                const size_t tab = w.keys[i].find('\t', at);
                fields.push_back(w.keys[i].substr(at, tab == std::string::npos ? std::string::npos : tab - at));
                if (tab == std::string::npos)
                    break;
                at = tab + 1;
            }
            if (fields.size() != 6)
                continue;
            SKey key;
            key.page = fields[0];
            key.text = fields[1];
            key.rows = std::atol(fields[2].c_str());
            key.shown = std::atoi(fields[3].c_str());
            if (keys.size() <= n)
                keys.push_back(key);
            keys[n].wall.push_back(std::atof(fields[4].c_str()));
            keys[n].cpu.push_back(std::atof(fields[5].c_str()));
            if (n == 0 || keys[n - 1].page != key.page)
                firstKeys += ", " + key.page + " " + std::to_string(int(keys[n].wall.back() + 0.5)) + " ms";
            ++n;
        }
        searchLoads.push_back(BenchStats::LoadAverage());
        std::printf("  round %d, search (load %.2f): first key%s; longest GUI-thread stall %.0f ms (%s)\n", r + 1,
                    searchLoads.back(), firstKeys.empty() ? ": none" : firstKeys.c_str() + 1, w.stallMs,
                    w.stallWhere.c_str());
        for (const std::string& stage : w.stages) {
            const size_t space = stage.find(' ');
            std::printf("    longest stall of the %s: %.0f ms\n", stage.substr(space + 1).c_str(),
                        std::atof(stage.c_str()));
        }
        for (const std::string& journey : w.journeys) {
            const size_t tab = journey.rfind('\t');
            std::printf("    journey, %s: %.0f ms\n", journey.substr(0, tab).c_str(),
                        std::atof(journey.c_str() + tab + 1));
        }
        std::fflush(stdout);
    }
    const std::string cleanup = "rm -rf '" + home + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "bench_connect: could not remove %s\n", home.c_str());
    if (!ok)
        return 1;

    std::printf("window: from the instrument's device appearing to the window idle with every file listed (the "
                "program's whole connection: identification, synchronisation, file manager, pages and lists); anchor: "
                "the same store and simulator program listed by the file-transfer handler alone (partition list, "
                "each partition's state, file information and dependencies); medians of %d alternated rounds (min to "
                "max)\n",
                rounds);
    for (const SSize& s : sizes)
        std::printf("%6d files (%zu listed, %zu by the anchor; store seeded in %.1f s): window %.2f s (%.2f to %.2f), "
                    "CPU %.2f s, peak %ld MiB (%ld MiB before the instrument came); handler alone %.2f s (%.2f to "
                    "%.2f); ratio %.2f (%.2f to %.2f); load %.2f to %.2f\n",
                    s.files, s.listed, s.anchorFiles, s.seed, BenchStats::Median(s.window), Spread(s.window, false),
                    Spread(s.window, true), BenchStats::Median(s.cpu), s.peak / 1024, s.windowPeak / 1024,
                    BenchStats::Median(s.anchor), Spread(s.anchor, false), Spread(s.anchor, true),
                    BenchStats::Median(s.ratio), Spread(s.ratio, false), Spread(s.ratio, true), Spread(s.loads, false),
                    Spread(s.loads, true));
    for (size_t i = 1; i < sizes.size(); ++i)
        std::printf("%d against %d files (%.0fx the files): window %.2fx the time, %.2fx the CPU; handler alone "
                    "%.2fx the time (goal: at most 11x for 10x the files)\n",
                    sizes[i].files, sizes[0].files, double(sizes[i].files) / sizes[0].files,
                    BenchStats::Median(sizes[i].window) / BenchStats::Median(sizes[0].window),
                    BenchStats::Median(sizes[i].cpu) / BenchStats::Median(sizes[0].cpu),
                    BenchStats::Median(sizes[i].anchor) / BenchStats::Median(sizes[0].anchor));
    if (!keys.empty()) {
        std::printf("search typed into each page's largest list of a %d-file instrument (Program, Piano, the sample "
                    "library and any page of more than 1,000 rows), one key at a time, then cleared, once "
                    "a round; each key: from the moment its search timer is due (%d ms after the key) to the list "
                    "repainted (filtering, the list's rows rebuilt and sorted, the repaint), and the CPU time of all "
                    "the key caused, what ran before the timer included; medians of %zu rounds (min to max), load %.2f "
                    "to %.2f (goal: at most 30 ms a key on every page)\n",
                    searchFiles, CLibrarianCtrl::kSearchDelayMs, keys[0].wall.size(), Spread(searchLoads, false),
                    Spread(searchLoads, true));
        for (const SKey& k : keys)
            std::printf("  %s page, \"%s\": %ld rows before, %d shown, %.1f ms (%.1f to %.1f), CPU %.1f ms\n",
                        k.page.c_str(), k.text.c_str(), k.rows, k.shown, BenchStats::Median(k.wall),
                        Spread(k.wall, false), Spread(k.wall, true), BenchStats::Median(k.cpu));
    }
    std::printf("the window's thread away from its event loop (from a return of the main loop's poll to its next "
                "call, nested loops included) over every window of every round; the longest during %s (goal: at most "
                "100 ms)\n",
                stallWhere.empty() ? "no window" : stallWhere.c_str());
    std::printf("longest GUI-thread stall: %.0f ms\n", stallMs);
    return 0;
}
