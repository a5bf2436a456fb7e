// The restore's contents box on a whole instrument's archive: a made-up
// extraction of 89,557 files in 13 banks of 7 partitions (the shape of a
// 100,000-file instrument's backup), the box built with its details shown
// and its files all listed (the longest turn from the box's first turn
// until the listed tree is painted: the filling turns and the first paint);
// then, each time as the user does it:
// - Expand pressed: the longest turn of the window's thread (from a return
//   of the loop's poll to its next call) until every item is open and the
//   window is idle, and the time that took;
// - the opened tree scrolled from top to bottom in 40 steps, each step
//   painted: the longest turn;
// - Collapse pressed: the longest turn until idle.
// One run per process; alternate processes to compare two builds.
//
//   xvfb-run -a bench_backup_box [folder]
// BENCH_BOX_TURNS=MS tells each turn of at least MS ms, its start on the
// monotonic clock (for a profile's time filter) and its events.
// folder: where the extraction is made (default: a new temporary folder,
// removed at the end); an existing one made by an earlier run is reused.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <glib.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/timer.h>

#include "bench/support/loopwatch.h"
#include "bench/support/stats.h"
#include "framework/filemanager/featuredialog/dlgbackupcontents.h"
#include "framework/filemanager/featuredialog/treectrlbackup.h"

using Kolm::FileManager::Feature::CDlgBackupContents;
using Kolm::FileManager::Feature::CTreeCtrlBackup;

namespace {

using Clock = BenchLoopWatch::Clock;

double MsSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// --- the window's thread away from its loop ------------------------------------

struct STurnWatch
{
    double longestMs = 0;
    // BENCH_BOX_TURNS=MS: every turn of at least MS ms is told on standard
    // error with the events it handled, to say what a long turn was made of.
    double tellAtMs = -1;
    std::string events;
} g_turns;

void NoteEvent(const wxEvent& event)
{
    if (g_turns.tellAtMs < 0 || !BenchLoopWatch::OnWatchedThread())
        return;
    const wxObject* object = event.GetEventObject();
    const wxClassInfo* info = object ? object->GetClassInfo() : nullptr;
    char line[120];
    std::snprintf(line, sizeof line, " %s/%d@%.1f", info ? wxString(info->GetClassName()).utf8_str().data() : "-",
                  int(event.GetEventType()), MsSince(BenchLoopWatch::TurnStart()));
    if (g_turns.events.size() < 2000)
        g_turns.events += line;
}

void NoteTurn(double ms)
{
    g_turns.longestMs = std::max(g_turns.longestMs, ms);
    if (g_turns.tellAtMs >= 0 && ms >= g_turns.tellAtMs)
        std::fprintf(stderr, "turn of %.1f ms at %.6f, events (type@ms):%s\n", ms,
                     std::chrono::duration<double>(BenchLoopWatch::TurnStart().time_since_epoch()).count(),
                     g_turns.events.c_str());
    g_turns.events.clear();
}

// --- the extraction -------------------------------------------------------------

struct SBank
{
    const char* partition;
    const char* bank;
    int files;
};

constexpr SBank Banks[] = {
    {"Program", "Bank 1", 9434}, {"Program", "Bank 2", 9434}, {"Program", "Bank 3", 9434}, {"Program", "Bank 4", 9434},
    {"Piano", "Piano", 11321},   {"Sample", "S1", 8000},      {"Sample", "S2", 8000},      {"Sound", "U1", 7000},
    {"Sound", "U2", 7000},       {"Flash", "F1", 5000},       {"Flash", "F2", 4000},       {"Pedal", "Pedal", 1000},
    {"Live", "Live", 500},
};

bool MakeExtraction(const wxString& folder)
{
    for (const SBank& bank : Banks) {
        const wxString dir = folder + wxT("/") + bank.partition + wxT("/") + bank.bank;
        if (!wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
            return false;
        for (int i = 0; i < bank.files; ++i) {
            const wxString path = dir + wxString::Format(wxT("/File %05d.ext"), i);
            if (wxFileName::FileExists(path))
                continue;
            wxFFile file(path, wxT("wb"));
            if (!file.IsOpened() || !file.Write("x", 1))
                return false;
        }
    }
    return true;
}

// Items below the root once every file is in: files, banks not named like
// their partition, and partitions.
size_t ExpectedItems()
{
    size_t items = 0;
    wxString last;
    for (const SBank& bank : Banks) {
        items += bank.files + (wxString(bank.partition) != bank.bank ? 1 : 0);
        if (last != bank.partition)
            ++items;
        last = bank.partition;
    }
    return items;
}

// Every partition and bank with a button is open (files have none).
bool AllOpen(const wxTreeCtrl& tree)
{
    wxTreeItemIdValue outer;
    const wxTreeItemId root = tree.GetRootItem();
    for (wxTreeItemId p = tree.GetFirstChild(root, outer); p.IsOk(); p = tree.GetNextChild(root, outer)) {
        if (!tree.IsExpanded(p))
            return false;
        wxTreeItemIdValue inner;
        for (wxTreeItemId b = tree.GetFirstChild(p, inner); b.IsOk(); b = tree.GetNextChild(p, inner))
            if (tree.ItemHasChildren(b) && !tree.IsExpanded(b))
                return false;
    }
    return true;
}

void Press(CDlgBackupContents& dialog, int id)
{
    wxWindow* button = dialog.FindWindow(id);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

class CBoxApp : public wxApp
{
public:
    bool OnInit() override
    {
        BenchLoopWatch::Start(NoteTurn);
        if (const char* at = std::getenv("BENCH_BOX_TURNS"))
            g_turns.tellAtMs = std::atof(at);
        m_folder = argc > 1 ? argv[1] : wxString();
        m_made = m_folder.empty();
        if (m_made) {
            m_folder = wxFileName::CreateTempFileName(wxT("backupbox"));
            wxRemoveFile(m_folder);
        }
        std::printf("load before: %.2f\n", BenchStats::LoadAverage());
        if (!MakeExtraction(m_folder)) {
            std::fprintf(stderr, "cannot make the extraction in %s\n", m_folder.utf8_str().data());
            return false;
        }
        m_dialog = new CDlgBackupContents(wxT("Backup.tb"), m_folder, nullptr);
        m_dialog->Show();
        Press(*m_dialog, CDlgBackupContents::IdDetails);
        m_since = Clock::now();
        // Each step is looked at from a timer, between the loop's turns, so
        // that what a step sets off runs in the loop's own turns.
        m_tick.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        m_tick.Start(5);
        return true;
    }

    int FilterEvent(wxEvent& event) override
    {
        NoteEvent(event);
        return wxApp::FilterEvent(event);
    }

    int OnExit() override
    {
        if (m_made)
            wxFileName::Rmdir(m_folder, wxPATH_RMDIR_RECURSIVE);
        std::printf("load after: %.2f\n", BenchStats::LoadAverage());
        return m_result;
    }

private:
    enum class EStep { Filling, Settling, Expanding, Opened, Scrolling, Scrolled, Collapsing, Collapsed };

    void Fail(const char* what)
    {
        std::fprintf(stderr, "%s\n", what);
        m_result = 1;
        Finish();
    }

    void Finish()
    {
        m_tick.Stop();
        m_dialog->Destroy();
        ExitMainLoop();
    }

    // Starts a step: its turns are timed from here.
    void Begin(EStep step)
    {
        m_step = step;
        m_since = Clock::now();
        g_turns.longestMs = 0;
    }

    void PressSoon(int id)
    {
        m_pressed = false;
        m_dialog->CallAfter([this, id] {
            Press(*m_dialog, id);
            m_pressed = true;
        });
    }

    void Tick()
    {
        CTreeCtrlBackup& tree = *m_dialog->GetTree();
        if (MsSince(m_since) > 120000)
            return Fail("a step took more than 2 minutes");
        switch (m_step) {
        case EStep::Filling:
            if (tree.GetChildrenCount(tree.GetRootItem()) != ExpectedItems())
                return;
            std::printf("items: %zu, listed after %.1f ms\n", ExpectedItems(), MsSince(m_since));
            // The listed tree painted before Expand, so that its paint is not
            // counted as Expand's.
            m_painted = false;
            tree.Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
                m_painted = true;
                event.Skip();
            });
            tree.Refresh();
            m_step = EStep::Settling;
            return;
        case EStep::Settling:
            if (!m_painted)
                return;
            std::printf("listing: longest turn %.1f ms, its first paint included\n", g_turns.longestMs);
            Begin(EStep::Expanding);
            PressSoon(CDlgBackupContents::IdExpand);
            return;
        case EStep::Expanding:
            if (!m_pressed || !AllOpen(tree))
                return;
            m_openMs = MsSince(m_since);
            // One tick more: the turns that lay out and paint the opened tree.
            m_step = EStep::Opened;
            return;
        case EStep::Opened:
            std::printf("expand: longest turn %.1f ms, all open after %.1f ms\n", g_turns.longestMs, m_openMs);
            tree.GetVirtualSize(&m_width, &m_height);
            Begin(EStep::Scrolling);
            m_scrolls = 0;
            return;
        case EStep::Scrolling: {
            int unitX = 0;
            int unitY = 0;
            tree.GetScrollPixelsPerUnit(&unitX, &unitY);
            ++m_scrolls;
            tree.Scroll(-1, int(long(m_height) / std::max(unitY, 1) * m_scrolls / ScrollSteps));
            tree.Refresh();
            if (m_scrolls == ScrollSteps)
                m_step = EStep::Scrolled;
            return;
        }
        case EStep::Scrolled:
            std::printf("scroll: longest turn %.1f ms over %d steps through %d px, %.1f ms in all\n", g_turns.longestMs,
                        ScrollSteps, m_height, MsSince(m_since));
            Begin(EStep::Collapsing);
            PressSoon(CDlgBackupContents::IdExpand);
            return;
        case EStep::Collapsing:
            if (m_pressed)
                m_step = EStep::Collapsed;
            return;
        case EStep::Collapsed:
            std::printf("collapse: longest turn %.1f ms\n", g_turns.longestMs);
            m_result = 0;
            Finish();
            return;
        }
    }

    static constexpr int ScrollSteps = 40;
    wxString m_folder;
    bool m_made = false;
    CDlgBackupContents* m_dialog = nullptr;
    wxTimer m_tick;
    EStep m_step = EStep::Filling;
    Clock::time_point m_since;
    bool m_pressed = false;
    bool m_painted = false;
    double m_openMs = 0;
    int m_width = 0;
    int m_height = 0;
    int m_scrolls = 0;
    int m_result = 1;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(CBoxApp);

int main(int argc, char** argv)
{
    return wxEntry(argc, argv);
}
