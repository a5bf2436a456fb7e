// The progress gauge and the Cancel button as a user meets them, against the
// simulated instrument on a slow link.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "framework/application/layout.h"
#include "framework/filemanager/filemanager.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "framework/protocol/filetransfer/filetransfer.h"
#include "framework/protocolmanager/manager.h"
#include "guienv.h"
#include "src/app.h"
#include "src/frmmain.h"
#include "src/notebook.h"
#include "support/gtkprobe.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"
#include "support/smalldisk.h"

using AppTest::App;
using AppTest::Field;
using AppTest::PumpPast;
using AppTest::PumpUntil;
using Kolm::FileManager::SFileId;
namespace PM = Kolm::ProtocolManager;

namespace {

// A frame the instrument received, as its trace tells.
struct SFrame
{
    std::string name;
    long size = 0;
};

std::vector<SFrame> Received(const std::string& trace)
{
    std::vector<SFrame> frames;
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string time, dir, p, v, m, name;
        long size = 0;
        words >> time >> dir >> size >> p >> v >> m >> name;
        if (dir == "in" && !name.empty() && name[0] != ':')
            frames.push_back({name, size});
    }
    return frames;
}

// Where the instrument is in a download: files it was asked to create, and
// blocks written into the last of them.
struct SDownloadState
{
    int created = 0;
    int written = 0;
    long blockFrame = 0; // the size of a full write frame
};

SDownloadState DownloadState(const std::vector<SFrame>& frames, size_t from)
{
    SDownloadState state;
    for (size_t i = from; i < frames.size(); ++i) {
        if (frames[i].name == "CReqFileCreate") {
            ++state.created;
            state.written = 0;
        } else if (frames[i].name == "CReqFileWrite") {
            ++state.written;
            state.blockFrame = std::max(state.blockFrame, frames[i].size);
        }
    }
    return state;
}

class Progress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int n = 0;
        m_root = AppTest::Root() + "/progress-" + std::to_string(++n);
        m_trace = m_root + "/trace";
        wxMkdir(m_root);
        App().CreateMainFrame(SCmdLineOptions());
        m_frame = App().GetMainFrame();
        m_frame->SetQuestion(&m_question);
        App().StartMainFrame();
        m_frame->SetGoodbyeTimeout(3000);
        m_gauge = Kolm::Layout::Find<wxGauge>(m_frame, "ID_GAUGE");
        m_cancel = Kolm::Layout::Find<wxButton>(m_frame, "ID_BUTTON_CANCEL");
    }
    void TearDown() override
    {
        // A hold a failed test left would keep the run from ending.
        if (m_sim.Running())
            m_sim.Command("release");
        AppTest::CloseMainWindow();
        m_sim.Stop();
        AppTest::Flush();
    }
    // (Re)plugs the instrument with its store kept.
    void Plug(const std::vector<std::string>& options)
    {
        m_sim.Stop();
        AppTest::Flush();
        ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }));
        std::vector<std::string> args = AppTest::SimArgs(m_root + "/" + m_storeName);
        args.insert(args.end(), {"--trace", m_trace});
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_TRUE(m_sim.Start(args));
        ASSERT_TRUE(WaitIdle()) << Field(m_frame, 0) << " | " << Field(m_frame, 3);
    }
    // The folder under m_root of the store the next Plug attaches; a new
    // name gives a freshly seeded instrument.
    std::string m_storeName = "store";
    int m_takes = 0;
    bool Idle() const { return AppTest::ConnectedAndIdle(m_frame); }
    bool WaitIdle()
    {
        return PumpUntil([this] { return Idle(); }, 60000);
    }

    // A command the simulator must carry out.
    void Tell(const std::string& command, const std::string& done)
    {
        ASSERT_EQ(m_sim.Command(command), done) << command;
    }
    // The instrument stops taking frames once `bytes` more of file content
    // have crossed, as a link that keeps them would; run() starts the
    // transfer. Returns once the hold has begun.
    template <class Run> void HoldAfter(long bytes, Run run)
    {
        const int holds = TestSupport::TraceHolds(m_trace);
        ASSERT_NO_FATAL_FAILURE(Tell("fault hold-after:" + std::to_string(bytes), "fault set"));
        ASSERT_NO_FATAL_FAILURE(run());
        ASSERT_TRUE(PumpUntil([&] { return TestSupport::TraceHolds(m_trace) > holds; }, 60000))
            << "the instrument never held";
    }

    PM::CManager* Manager() const { return m_frame->GetManager(); }
    int PartitionNamed(const wxString& name) const
    {
        for (int p = 0; p < Manager()->GetPartitionCount(); ++p)
            if (Manager()->GetPartition(p)->GetName() == name)
                return p;
        return -1;
    }
    // The instrument's files of a partition whose names are among these.
    std::vector<SFileId> FilesNamed(int partition, const std::vector<wxString>& names) const
    {
        std::vector<SFileId> ids;
        for (const auto& entry : Manager()->GetPartition(partition)->GetFileMap())
            if (std::find(names.begin(), names.end(), entry.second->GetName()) != names.end())
                ids.push_back(entry.first);
        return ids;
    }
    // A file of the partition and a free place in its bank.
    bool FileAndFreePlace(int partition, SFileId* file, SFileId* free) const
    {
        const Kolm::FileManager::CPartition* record = Manager()->GetPartition(partition);
        for (const auto& entry : record->GetFileMap())
            for (int location = 0; location < record->GetBankLocationCount(entry.first.bank); ++location)
                if (record->GetFile(SFileId(partition, entry.first.bank, location), nullptr) != 0) {
                    *file = entry.first;
                    *free = SFileId(partition, entry.first.bank, location);
                    return true;
                }
        return false;
    }
    // The smallest pianos of the instrument (the largest when asked) go to a
    // folder of the computer and leave the instrument, to be downloaded
    // again: their paths (sorted) and names.
    void TakePianosAway(size_t count, wxArrayString* paths, std::vector<wxString>* names, bool largest = false)
    {
        const int piano = PartitionNamed("Piano");
        ASSERT_GE(piano, 0);
        std::vector<std::pair<int, SFileId>> bySize;
        for (const auto& entry : Manager()->GetPartition(piano)->GetFileMap())
            bySize.push_back({entry.second->GetSize(), entry.first});
        std::sort(bySize.begin(), bySize.end());
        if (largest)
            std::reverse(bySize.begin(), bySize.end());
        ASSERT_GE(bySize.size(), count) << "the seeded store has too few pianos";
        std::vector<SFileId> ids;
        for (size_t i = 0; i < count; ++i) {
            ids.push_back(bySize[i].second);
            Kolm::Protocol::FileTransfer::CFile* file = nullptr;
            ASSERT_EQ(Manager()->GetPartition(piano)->GetFile(ids.back(), &file), 0);
            names->push_back(file->GetName());
        }
        // A folder of its own for each take: what it lists is this take's.
        const wxString folder = m_root + "/pianos-" + std::to_string(++m_takes);
        ASSERT_TRUE(wxMkdir(folder)) << folder;
        ASSERT_EQ(Manager()->UploadAsync(ids, 0, folder), 0);
        ASSERT_TRUE(WaitIdle());
        ASSERT_EQ(Manager()->DeleteAsync(ids), 0);
        ASSERT_TRUE(WaitIdle());
        wxDir::GetAllFiles(folder, paths, wxEmptyString, wxDIR_FILES);
        ASSERT_EQ(paths->size(), count);
        paths->Sort();
        for (size_t i = 0; i < count; ++i)
            m_sizes[(*names)[i]] = bySize[i].first;
    }
    // Four pianos taken away, and the bytes the link carries of the first
    // two: a download of several files to cut off in the second.
    void TakeFourPianosAway(wxArrayString* paths, std::vector<wxString>* names, long* first, long* second)
    {
        ASSERT_NO_FATAL_FAILURE(TakePianosAway(4, paths, names));
        *first = SizeOnTheInstrument((*paths)[0]);
        *second = SizeOnTheInstrument((*paths)[1]);
        ASSERT_GT(*first, 0);
        ASSERT_GT(*second, 1);
    }
    // The bytes of a taken piano's file the link carries: its size on the
    // instrument, without the computer file's own header.
    long SizeOnTheInstrument(const wxString& path) const
    {
        const auto found = m_sizes.find(wxFileName(path).GetName());
        return found == m_sizes.end() ? -1 : found->second;
    }
    // The names the partition's page lists, every bank shown, in the order
    // of the list.
    std::vector<std::string> ListedNames(int partition)
    {
        CNotebook* pages = m_frame->GetNotebook();
        const wxString name = Manager()->GetPartition(partition)->GetName();
        for (size_t i = 0; i < pages->GetPageCount(); ++i)
            if (pages->GetPageText(i) == name)
                pages->SetSelection(i);
        std::vector<std::string> names;
        Kolm::FileManager::View::CPartitionCtrl* page = AppTest::CurrentPage(m_frame);
        EXPECT_TRUE(page && page->GetPartitionIndex() == partition) << name;
        if (!page)
            return names;
        page->SelectBank(-2);
        AppTest::Flush();
        Kolm::FileManager::View::CFileListCtrl* list = page->GetList(page->GetActiveList())->GetList();
        for (long row = 0; row < list->GetItemCount(); ++row)
            if (!list->GetRow(row)->IsEmpty())
                names.push_back(list->GetItemText(row, Kolm::FileManager::View::CItemSorter::ColName).ToStdString());
        return names;
    }
    // Whether the screen shows the gauge's bar as far as its value says.
    bool DrawnAsValued() const
    {
        const double valued = double(m_gauge->GetValue()) / m_gauge->GetRange();
        return std::abs(GtkProbe::DrawnGaugeFraction(m_gauge) - valued) < 0.02;
    }
    ::testing::AssertionResult ShowsItsValue()
    {
        if (PumpUntil([this] { return DrawnAsValued(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "the gauge's value is " << m_gauge->GetValue() << " of " << m_gauge->GetRange() << ", the screen shows "
            << GtkProbe::DrawnGaugeFraction(m_gauge) << " of it filled";
    }
    // Clicks the Cancel button as a user does.
    void ClickCancel()
    {
        wxUIActionSimulator mouse;
        mouse.MouseMove(m_cancel->GetScreenRect().GetPosition() + m_cancel->GetSize() / 2);
        AppTest::Flush();
        mouse.MouseClick();
    }

    std::string m_root;
    std::string m_trace;
    std::map<wxString, long> m_sizes; // of the pianos taken, by name
    TestSupport::CScriptedQuestion m_question;
    AppTest::CDialogRecorder m_dialogs; // every box answered with OK
    CFrmMain* m_frame = nullptr;
    wxGauge* m_gauge = nullptr;
    wxButton* m_cancel = nullptr;
    TestSupport::CSimProcess m_sim;
};

} // namespace

// A Cancel pressed while a file of a multi-file download goes over a slow
// link, whatever the moment, stops the download before its next file and
// ends it as cancelled. The program hands a file's blocks to the link long
// before the instrument has them, so most presses come while it waits for the
// file's end; those presses used to be dropped by the next file's start.
// The instrument stops taking frames at a set byte of the second file, as a
// slow link keeps them, until the press has been taken.
TEST_F(Progress, CancelAtAnyMomentOfAFileStopsAMultiFileDownload)
{
    ASSERT_NO_FATAL_FAILURE(Plug({}));
    const int piano = PartitionNamed("Piano");
    // The smallest pianos are downloaded again.
    wxArrayString paths;
    std::vector<wxString> names;
    long first = 0, second = 0;
    ASSERT_NO_FATAL_FAILURE(TakeFourPianosAway(&paths, &names, &first, &second));

    struct SMoment
    {
        const char* label;
        long taken; // bytes of the second file the instrument has at the press
    };
    const SMoment moments[] = {
        {"just after the file began", 1},
        {"in the file's middle", second / 2},
        {"with every block of the file taken, before its close", second},
    };
    for (const SMoment& moment : moments) {
        SCOPED_TRACE(moment.label);
        ASSERT_TRUE(FilesNamed(piano, names).empty());
        m_dialogs.titles.clear();
        const size_t mark = Received(m_trace).size();
        Kolm::FileManager::CLocalFileCollection files;
        files.AddFiles(paths);
        ASSERT_NO_FATAL_FAILURE(HoldAfter(first + moment.taken, [&] {
            ASSERT_EQ(Manager()->DownloadAutoAsync(Kolm::FileManager::SLocation(piano, -1, -1), files, 0), 0);
        }));
        const SDownloadState state = DownloadState(Received(m_trace), mark);
        ASSERT_EQ(state.created, 2) << "held in another file";
        EXPECT_TRUE(m_cancel->IsEnabled());
        ClickCancel();
        ASSERT_TRUE(PumpUntil([this] { return !m_cancel->IsEnabled(); })) << "the press did not arrive";
        ASSERT_NO_FATAL_FAILURE(Tell("release", "released"));
        ASSERT_TRUE(WaitIdle());

        const SDownloadState end = DownloadState(Received(m_trace), mark);
        // Stopped in the second file or, when its end crossed the press, at the
        // first block of the third; never further.
        EXPECT_LE(end.created, 3);
        EXPECT_LT(FilesNamed(piano, names).size(), 3u);
        // As an unplug's, the text says how many of the files got through
        // (it said "Cancelled" alone).
        EXPECT_EQ(Field(m_frame, 0),
                  wxString::Format("Cancelled. %d of %d files were transferred.", int(FilesNamed(piano, names).size()),
                                   int(names.size())));
        ASSERT_TRUE(PumpPast(200));
        EXPECT_TRUE(m_dialogs.titles.empty()) << m_dialogs.titles[0] << ": " << m_dialogs.messages[0];

        // The next round starts from an instrument without these files.
        const std::vector<SFileId> landed = FilesNamed(piano, names);
        if (!landed.empty()) {
            ASSERT_EQ(Manager()->DeleteAsync(landed), 0);
            ASSERT_TRUE(WaitIdle());
        }
    }
}

// A file the computer cannot write while it comes from the instrument: the
// failure box and the status say which folder and why (they said "Upload
// failed: Unable to write to stream"). The file's temporary place is a link
// to /dev/full, whose every write fails as a full disk does; the file is of a
// partition whose files no other test uploads, so that the file cache cannot
// serve it. Then a folder on a disk too small
// for the files: the upload is refused before it starts, with the folder and
// the space, when such a disk can be mounted here.
TEST_F(Progress, AFullDiskUnderAnUploadIsToldInABoxWithTheFolderAndTheCause)
{
    ASSERT_NO_FATAL_FAILURE(Plug({}));
    std::vector<SFileId> ids;
    uint64_t bytes = 0;
    for (int p = 0; p < Manager()->GetPartitionCount(); ++p) {
        const Kolm::FileManager::CPartition* record = Manager()->GetPartition(p);
        if (record->GetName() == "Piano" || record->GetName() == "Program" ||
            record->GetFlag(Kolm::FileManager::PartFlagHidden))
            continue;
        for (const auto& entry : record->GetFileMap()) {
            ids.push_back(entry.first);
            bytes += uint64_t(entry.second->GetSize());
        }
    }
    ASSERT_FALSE(ids.empty()) << "the instrument has no other partition with files";
    const wxString folder = m_root + "/full";
    ASSERT_TRUE(wxMkdir(folder));
    const wxString temp = folder + wxString::Format("/.entry_%d.temp", ids[0].location);
    ASSERT_EQ(::symlink("/dev/full", temp.utf8_str()), 0);
    m_dialogs.titles.clear();
    m_dialogs.messages.clear();
    ASSERT_EQ(Manager()->UploadAsync({ids[0]}, 0, folder), 0);
    ASSERT_TRUE(PumpUntil([this] { return !m_dialogs.titles.empty(); })) << Field(m_frame, 0);
    ASSERT_TRUE(WaitIdle());
    const wxString told = "Upload failed: Unable to write to stream " + folder + ": No space left on device";
    ASSERT_EQ(m_dialogs.titles.size(), 1u);
    EXPECT_EQ(m_dialogs.titles[0], "Operation Failed");
    EXPECT_EQ(m_dialogs.messages[0], told);
    EXPECT_EQ(Field(m_frame, 0), told);
    // No uploaded file is there (the link may stay).
    wxArrayString left;
    wxDir::GetAllFiles(folder, &left, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    for (const wxString& path : left)
        EXPECT_EQ(path, temp);

    const wxString small = m_root + "/small";
    ASSERT_TRUE(wxMkdir(small));
    OrvanneTest::CSmallDisk disk(small.ToStdString(), bytes / 2);
    if (!disk.Mounted() || bytes < 16384)
        GTEST_SKIP() << "no disk too small for " << bytes << " bytes can be mounted here";
    m_dialogs.titles.clear();
    m_dialogs.messages.clear();
    ASSERT_EQ(Manager()->UploadAsync(ids, 0, small), 0);
    ASSERT_TRUE(PumpUntil([this] { return !m_dialogs.titles.empty(); })) << Field(m_frame, 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_dialogs.titles[0], "Upload Failed");
    EXPECT_TRUE(m_dialogs.messages[0].StartsWith("Unable to upload: " + small + ": not enough free space ("))
        << m_dialogs.messages[0];
    wxArrayString written;
    wxDir::GetAllFiles(small, &written, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    EXPECT_TRUE(written.empty()) << written[0];
}

// On a slow link the run stops only at its next report, seconds after the
// press: the press is told at once, and no time left is shown for a run
// that is being cancelled. The old status and time used to stay until the
// run had ended. Nor does the instrument go on taking blocks after the
// press: the link used to hold seconds of blocks already written, which
// all reached the instrument after the press. The instrument stops taking
// blocks a few in, as a slow link keeps them, until the press has been read.
TEST_F(Progress, CancelOnASlowLinkIsToldAtOnceAndStopsTheBlocks)
{
    ASSERT_NO_FATAL_FAILURE(Plug({}));
    const int piano = PartitionNamed("Piano");
    wxArrayString paths;
    std::vector<wxString> names;
    ASSERT_NO_FATAL_FAILURE(TakePianosAway(1, &paths, &names, true));
    // Small blocks, so that the file takes many.
    ASSERT_NO_FATAL_FAILURE(Plug({"--max-frame", "8192"}));

    // Held at the first block, before the run has seen a rate; a few blocks
    // in; and (0) once the time left is shown, which takes a file going for
    // seconds over a paced link.
    for (const long held : {1L, 4L * 8192, 0L}) {
        SCOPED_TRACE(std::to_string(held) + " bytes in");
        const size_t mark = Received(m_trace).size();
        Kolm::FileManager::CLocalFileCollection files;
        files.AddFiles(paths);
        const auto start = [&] {
            ASSERT_EQ(Manager()->DownloadAutoAsync(Kolm::FileManager::SLocation(piano, -1, -1), files, 0), 0);
        };
        if (held == 0) {
            // Eight seconds for the file: its time left is told after three.
            const double rate = double(wxFileName::GetSize(paths[0]).GetValue()) / 1024.0 / 8.0;
            ASSERT_NO_FATAL_FAILURE(Tell("link-rate " + wxString::Format("%.3f", rate).ToStdString(), "link rate set"));
            ASSERT_NO_FATAL_FAILURE(start());
            ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 1).empty(); }, 60000)) << "no time left told";
            ASSERT_NO_FATAL_FAILURE(HoldAfter(0, [] {}));
            ASSERT_NO_FATAL_FAILURE(Tell("link-rate 0", "link rate set"));
        } else {
            ASSERT_NO_FATAL_FAILURE(HoldAfter(held, start));
        }
        const SDownloadState state = DownloadState(Received(m_trace), mark);
        ASSERT_EQ(state.created, 1);
        ASSERT_GE(state.written, 1);
        ASSERT_TRUE(m_cancel->IsEnabled());
        ClickCancel();
        // The press as the window takes it: the button goes grey. Only GTK's
        // own turns run until then, so the run's queued events, which may
        // already tell its end, wait until the text is read.
        ASSERT_TRUE(GtkProbe::DispatchUntil([this] { return !m_cancel->IsEnabled(); }, 60000))
            << "the press did not arrive";
        // The instrument logs a block once it has taken the whole of it.
        const size_t atPress = Received(m_trace).size();
        // Told with the press itself, not at the run's next report, which
        // the held link keeps away.
        EXPECT_EQ(Field(m_frame, 0), wxString::FromUTF8("Cancelling\u2026"));
        EXPECT_EQ(Field(m_frame, 1), "") << "no time left is told for a cancelled run";

        ASSERT_NO_FATAL_FAILURE(Tell("release", "released"));
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(Field(m_frame, 0).Lower().Contains("cancelled")) << Field(m_frame, 0);
        EXPECT_TRUE(FilesNamed(piano, names).empty());
        // The block on its way at the press and the one the link held may
        // still arrive; no block written after the press.
        const SDownloadState after = DownloadState(Received(m_trace), atPress);
        EXPECT_EQ(after.created, 0);
        EXPECT_LE(after.written, 2) << "blocks taken after the press";
    }
}

// After every kind of ending the screen shows the gauge where the
// operation's reports left it, and a new operation's bar starts from its own
// reports. A status text written during an operation used to paint the
// window before GTK had laid out the gauge's new value, and the bar stayed
// drawn at an earlier value until the next operation.
TEST_F(Progress, TheDrawnGaugeFollowsEveryOperationToItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(Plug({}));
    EXPECT_EQ(m_gauge->GetValue(), m_gauge->GetRange());
    EXPECT_TRUE(ShowsItsValue()) << "after the synchronisation";

    wxArrayString paths;
    std::vector<wxString> names;
    ASSERT_NO_FATAL_FAILURE(TakePianosAway(2, &paths, &names));
    const int piano = PartitionNamed("Piano");

    // A download whose files the instrument fails to close, held after its
    // first block while the bar is read.
    ASSERT_NO_FATAL_FAILURE(Plug({"--fault", "fail:CReqFileClose"}));
    ASSERT_EQ(m_gauge->GetValue(), m_gauge->GetRange());
    m_dialogs.titles.clear();
    Kolm::FileManager::CLocalFileCollection files;
    files.AddFiles(paths);
    ASSERT_NO_FATAL_FAILURE(HoldAfter(
        1, [&] { ASSERT_EQ(Manager()->DownloadAutoAsync(Kolm::FileManager::SLocation(piano, -1, -1), files, 0), 0); }));
    EXPECT_TRUE(PumpUntil([this] { return m_gauge->GetValue() < m_gauge->GetRange() && DrawnAsValued(); }))
        << "the download's bar starts from its own reports: " << m_gauge->GetValue() << ", drawn "
        << GtkProbe::DrawnGaugeFraction(m_gauge);
    ASSERT_NO_FATAL_FAILURE(Tell("release", "released"));
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(PumpUntil([this] { return !m_dialogs.titles.empty(); })) << "the failure is told";
    EXPECT_TRUE(ShowsItsValue()) << "after a failed download";
    const int failedAt = m_gauge->GetValue();

    // A move, from the bar the failed download left, reports its end.
    const int program = PartitionNamed("Program");
    ASSERT_GE(program, 0);
    SFileId moved, free;
    ASSERT_TRUE(FileAndFreePlace(program, &moved, &free));
    ASSERT_EQ(Manager()->MoveAsync({moved}, {free}), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Manager()->GetPartition(program)->GetFile(free, nullptr), 0) << "the file moved";
    EXPECT_EQ(m_gauge->GetValue(), m_gauge->GetRange()) << "after a move; the failed download left " << failedAt;
    EXPECT_TRUE(ShowsItsValue()) << "after a move";

    // A rename reports its end.
    ASSERT_NO_FATAL_FAILURE(Plug({}));
    ASSERT_FALSE(Manager()->GetPartition(program)->GetFileMap().empty());
    const SFileId renamed = Manager()->GetPartition(program)->GetFileMap().begin()->first;
    wxArrayString newName;
    newName.Add("Gauge Check");
    ASSERT_EQ(Manager()->SetFilePropsAsync(1, {renamed}, newName, {}), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_gauge->GetValue(), m_gauge->GetRange());
    EXPECT_TRUE(ShowsItsValue()) << "after a rename; the failed download left " << failedAt;

    // The instrument goes: nothing is in progress any more.
    m_sim.Stop();
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }));
    EXPECT_EQ(m_gauge->GetValue(), 0);
    EXPECT_TRUE(ShowsItsValue()) << "after an unplug";
}

// The engine writes status texts between its reports, and the status bar
// paints the window as soon as its text changes: before GTK has laid out the
// gauge's new value. The bar still ends drawn at the report.
TEST_F(Progress, AStatusTextRightAfterAReportLeavesTheBarDrawnAtTheReport)
{
    ASSERT_TRUE(PumpUntil([this] { return m_gauge->IsShownOnScreen() && DrawnAsValued(); }));
    for (const double percent : {30.0, 75.0, 100.0, 10.0}) {
        SCOPED_TRACE(percent);
        Kolm::WindowApi::SProgressRecord report;
        report.percent = percent;
        m_frame->ShowProgress(report);
        m_frame->SetStatusText(wxString::Format("Step %g", percent));
        EXPECT_EQ(m_gauge->GetValue(), int(percent * 10));
        EXPECT_TRUE(ShowsItsValue());
    }
}

// A status text is often followed by work in the same turn (a backup's
// planning, its archive): the text shows on the screen before the turn
// ends, drawn as the bar's own later paint draws it.
TEST_F(Progress, AStatusTextShowsAtOnceAsTheBarLaterDrawsIt)
{
    wxStatusBar* bar = m_frame->GetStatusBar();
    // Held by the handler too: the bar paints again as the window closes.
    const auto paints = std::make_shared<int>(0);
    bar->Bind(wxEVT_PAINT, [paints](wxPaintEvent& event) {
        ++*paints;
        event.Skip();
    });
    // The screen's pixels of the bar once all of it is painted afresh.
    const auto repainted = [&] {
        const int before = *paints;
        bar->Refresh();
        EXPECT_TRUE(PumpUntil([&] { return *paints > before; }));
        AppTest::Flush();
        return GtkProbe::ScreenPixels(bar);
    };
    const auto same = [](const wxImage& a, const wxImage& b) {
        return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
            std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
    };
    ASSERT_TRUE(PumpUntil([&] { return bar->IsShownOnScreen(); }));
    const std::pair<int, const char*> texts[] = {
        {0, "Building file list..."}, {1, "About 2 minutes left"}, {0, "Backing up..."}, {1, ""}, {0, ""}};
    for (const auto& [field, text] : texts) {
        SCOPED_TRACE(std::to_string(field) + ": " + text);
        const wxImage before = repainted();
        m_frame->SetStatusText(text, field);
        // No turn of the loop in between.
        const wxImage atOnce = GtkProbe::ScreenPixels(bar);
        EXPECT_FALSE(same(before, atOnce)) << "the new text is not on the screen yet";
        EXPECT_TRUE(same(atOnce, repainted())) << "drawn otherwise than the bar's own paint draws it";
    }
}

// On a slow link the link itself holds many blocks that the instrument has
// not read yet. The file's percentage and the time left follow what the
// instrument took: the percentage never runs ahead of the blocks it has, and
// a job of minutes is told in minutes.
TEST_F(Progress, OnASlowLinkProgressFollowsWhatTheInstrumentTook)
{
    ASSERT_NO_FATAL_FAILURE(Plug({}));
    wxArrayString paths;
    std::vector<wxString> names;
    ASSERT_NO_FATAL_FAILURE(TakePianosAway(2, &paths, &names));
    const int piano = PartitionNamed("Piano");
    double total = 0;
    for (const wxString& path : paths)
        total += double(wxFileName::GetSize(path).GetValue());
    // A link that takes the two files in about two and a half minutes, in
    // small blocks, so that the link holds many of them. It slows down once
    // the instrument is listed: the listing needs no rate.
    const double rate = total / 1024.0 / 150.0;
    ASSERT_NO_FATAL_FAILURE(Plug({"--max-frame", "8192"}));
    ASSERT_NO_FATAL_FAILURE(Tell("link-rate " + wxString::Format("%.3f", rate).ToStdString(), "link rate set"));
    const size_t mark = Received(m_trace).size();
    Kolm::FileManager::CLocalFileCollection files;
    files.AddFiles(paths);
    ASSERT_EQ(Manager()->DownloadAutoAsync(Kolm::FileManager::SLocation(piano, -1, -1), files, 0), 0);

    const long firstSize = long(wxFileName::GetSize(paths[0]).GetValue());
    std::vector<wxString> texts;
    int shownMost = 0;
    int ahead = 0; // the most the shown percentage ran ahead of the instrument
    wxString aheadWhen;
    SDownloadState state;
    // Samples until the first file's shown percentage has moved a few times
    // and the time left has been told for a while.
    ASSERT_TRUE(PumpUntil(
        [&] {
            state = DownloadState(Received(m_trace), mark);
            for (const SFileId& id : FilesNamed(piano, names)) {
                Kolm::Protocol::FileTransfer::CFile* file = nullptr;
                if (Manager()->GetPartition(piano)->GetFile(id, &file) != 0 || file->GetTransferState() != 2 ||
                    state.created != 1 || state.blockFrame <= 0)
                    continue;
                // The instrument has the blocks its trace shows, and may be
                // reading one more.
                const double had = std::min(1.0, double(state.written + 1) * state.blockFrame / firstSize);
                if (file->GetTransferProgress() - int(had * 100.0) > ahead) {
                    ahead = file->GetTransferProgress() - int(had * 100.0);
                    aheadWhen =
                        wxString::Format("%d%% shown with %d blocks of %ld bytes taken of %ld",
                                         file->GetTransferProgress(), state.written, state.blockFrame, firstSize);
                }
                shownMost = std::max(shownMost, file->GetTransferProgress());
            }
            const wxString text = Field(m_frame, 1);
            if (!text.empty() && (texts.empty() || texts.back() != text))
                texts.push_back(text);
            return !texts.empty() && shownMost >= 5;
        },
        120000))
        << state.written << " blocks, shown " << shownMost << "%, " << texts.size() << " time texts";
    EXPECT_LE(ahead, 1) << aheadWhen;
    for (const wxString& text : texts)
        EXPECT_TRUE(text.StartsWith("About ")) << text << ", with more than two minutes of the job left";

    // Unplugging ends it at once, however much the link still holds.
    m_sim.Stop();
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }));
}

// The instrument is unplugged in the middle of a run of file transfers, to
// the computer and to the instrument: the status bar says once that it went
// away and how many of the files were done, no box repeats it, and the time
// left is gone. Before, field 0 went blank and field 1 kept its estimate.
// The instrument unplugs itself halfway through the fourth file, on a link
// paced until the run's time left is told.
TEST_F(Progress, AnUnplugInTheMiddleOfTransfersSaysHowManyFilesWereDone)
{
    constexpr int kFiles = 6; // the pianos of the seeded store
    constexpr int kWhole = 3; // the files through before the cut
    ASSERT_NO_FATAL_FAILURE(Plug({}));
    const int piano = PartitionNamed("Piano");
    ASSERT_GE(piano, 0);

    // The files go largest first: the program measures a rate, and tells
    // the time left, once a file has gone for three seconds; the link takes
    // the first in about four. Then the smallest, and the instrument goes
    // halfway through the fourth. The order the sizes are given in; the
    // instrument plugged to go there.
    const auto largestFirst = [](std::vector<long> sizes) {
        std::vector<size_t> order(sizes.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] < sizes[b]; });
        std::rotate(order.begin(), order.end() - 1, order.end());
        return order;
    };
    const auto plugCutInTheFourthFile = [&](const std::vector<long>& sizes) {
        long cut = sizes[kWhole] / 2;
        for (int i = 0; i < kWhole; ++i)
            cut += sizes[size_t(i)];
        ASSERT_NO_FATAL_FAILURE(Plug({"--fault", "unplug-after:" + std::to_string(cut)}));
        // Paced once listed: the listing needs no rate.
        const double rate = double(sizes[0]) / 1024.0 / 4.0;
        ASSERT_NO_FATAL_FAILURE(Tell("link-rate " + wxString::Format("%.3f", rate).ToStdString(), "link rate set"));
    };
    // Once the instrument has gone: the counts of files the status bar says
    // were transferred, one, or two ("2 or 3 of 6") when it went as a file's
    // close awaited its answer. With timeTold, the time left must have been
    // shown while the files went.
    const auto readCut = [&](std::vector<int>* transferred, bool timeTold) {
        bool timeShown = false;
        const auto gone = [this] { return !Field(m_frame, 3).StartsWith("Connected"); };
        if (timeTold) {
            ASSERT_TRUE(PumpUntil([&] { return (timeShown = !Field(m_frame, 1).empty()) || gone(); }, 60000));
            ASSERT_TRUE(timeShown) << "no time left was told before the instrument went";
            // Told: the rest of the run needs no pace.
            m_sim.Command("link-rate 0");
        }
        ASSERT_TRUE(PumpUntil(gone, 60000));
        ASSERT_TRUE(PumpPast(500));
        const wxString told = Field(m_frame, 0);
        std::cout << "[   TOLD   ] " << told << std::endl;
        EXPECT_TRUE(Field(m_frame, 1).empty()) << Field(m_frame, 1);
        EXPECT_TRUE(m_dialogs.titles.empty()) << m_dialogs.titles[0] << ": " << m_dialogs.messages[0];
        int first = -1, second = -1, total = -1;
        const std::string text = told.ToStdString();
        if (std::sscanf(text.c_str(), "Instrument disconnected. %d of %d files were transferred.", &first, &total) ==
            2) {
            *transferred = {first};
        } else {
            ASSERT_EQ(std::sscanf(text.c_str(), "Instrument disconnected. %d or %d of %d files were transferred.",
                                  &first, &second, &total),
                      3)
                << told;
            EXPECT_EQ(second, first + 1) << told;
            *transferred = {first, second};
        }
        EXPECT_EQ(total, kFiles);
        EXPECT_LT(transferred->back(), kFiles);
    };

    {
        SCOPED_TRACE("upload to disk");
        std::vector<SFileId> all, ids;
        std::vector<long> sizes, ordered;
        for (const auto& entry : Manager()->GetPartition(piano)->GetFileMap()) {
            all.push_back(entry.first);
            sizes.push_back(long(entry.second->GetSize()));
        }
        ASSERT_EQ(all.size(), size_t(kFiles));
        for (const size_t i : largestFirst(sizes)) {
            ids.push_back(all[i]);
            ordered.push_back(sizes[i]);
        }
        sizes = ordered;
        ASSERT_NO_FATAL_FAILURE(plugCutInTheFourthFile(sizes));
        // The files come over the link, not from copies an earlier test
        // left in the file cache.
        PM::CManager::SCacheRecord cache;
        Manager()->GetCacheSettings(cache);
        PM::CManager::SCacheRecord noCache = cache;
        noCache.enabled = false;
        ASSERT_TRUE(Manager()->SetCacheSettings(noCache));
        m_dialogs.titles.clear();
        const wxString uploads = m_root + "/uploads";
        wxMkdir(uploads);
        ASSERT_EQ(Manager()->UploadAsync(ids, 0, uploads), 0);
        std::vector<int> transferred;
        ASSERT_NO_FATAL_FAILURE(readCut(&transferred, true));
        // What comes to the computer is known to the file.
        wxArrayString got;
        wxDir::GetAllFiles(uploads, &got, wxEmptyString, wxDIR_FILES);
        EXPECT_EQ(transferred, std::vector<int>{int(got.size())});
        EXPECT_EQ(transferred, std::vector<int>{kWhole});
        ASSERT_NO_FATAL_FAILURE(Plug({}));
        EXPECT_TRUE(Manager()->SetCacheSettings(cache));
    }
    // To the instrument: unplugged a few files in, or exactly as the first
    // file's close has been handled, before its answer leaves.
    for (const bool atTheClose : {false, true}) {
        SCOPED_TRACE(atTheClose ? "download, cut at the close" : "download");
        m_storeName = atTheClose ? "store-cut-at-the-close" : "store";
        ASSERT_NO_FATAL_FAILURE(Plug({}));
        wxArrayString paths;
        std::vector<wxString> names;
        ASSERT_NO_FATAL_FAILURE(TakePianosAway(kFiles, &paths, &names));
        std::vector<long> sizes, ordered;
        for (const wxString& path : paths)
            sizes.push_back(long(wxFileName::GetSize(path).GetValue()));
        wxArrayString inOrder;
        for (const size_t i : largestFirst(sizes)) {
            inOrder.Add(paths[i]);
            ordered.push_back(sizes[i]);
        }
        sizes = ordered;
        if (atTheClose) {
            ASSERT_NO_FATAL_FAILURE(Plug({"--fault", "unplug-on:CReqFileClose"}));
        } else {
            ASSERT_NO_FATAL_FAILURE(plugCutInTheFourthFile(sizes));
        }
        m_dialogs.titles.clear();
        Kolm::FileManager::CLocalFileCollection files;
        files.AddFiles(inOrder);
        ASSERT_EQ(Manager()->DownloadAutoAsync(Kolm::FileManager::SLocation(piano, -1, -1), files, 0), 0);
        std::vector<int> transferred;
        ASSERT_NO_FATAL_FAILURE(readCut(&transferred, !atTheClose));
        // The files whole on the instrument are as many as it says.
        ASSERT_NO_FATAL_FAILURE(Plug({}));
        const int whole = int(FilesNamed(piano, names).size());
        EXPECT_NE(std::find(transferred.begin(), transferred.end(), whole), transferred.end()) << whole;
        if (atTheClose) {
            EXPECT_EQ(transferred, (std::vector<int>{0, 1}));
            EXPECT_EQ(whole, 1);
        } else {
            EXPECT_EQ(transferred, std::vector<int>{kWhole});
        }
    }
}

// A download of several files meets a link that stops taking frames in the
// middle of the second file: the transfer fails, the writes of the
// partition's re-reading time out on the link, and the user is told to plug
// the instrument in again. The page then lists what the instrument holds:
// the first file, which it acknowledged, and not the second, cut off, nor
// the two never sent. It used to show all four until the next listing. The
// instrument keeps still until it is unplugged; a new connection to its
// store tells what it holds.
TEST_F(Progress, AFailedReReadAfterALinkFailureListsWhatTheInstrumentHolds)
{
    ASSERT_NO_FATAL_FAILURE(Plug({}));
    const int piano = PartitionNamed("Piano");
    ASSERT_GE(piano, 0);
    wxArrayString paths;
    std::vector<wxString> names;
    long first = 0, second = 0;
    ASSERT_NO_FATAL_FAILURE(TakeFourPianosAway(&paths, &names, &first, &second));
    ASSERT_FALSE(ListedNames(piano).empty());

    m_dialogs.titles.clear();
    m_dialogs.messages.clear();
    const size_t mark = Received(m_trace).size();
    Kolm::FileManager::CLocalFileCollection files;
    files.AddFiles(paths);
    ASSERT_NO_FATAL_FAILURE(HoldAfter(first + second / 2, [&] {
        ASSERT_EQ(Manager()->DownloadAutoAsync(Kolm::FileManager::SLocation(piano, -1, -1), files, 0), 0);
    }));
    ASSERT_EQ(DownloadState(Received(m_trace), mark).created, 2) << "held in another file";
    // The blocks that wait in the link keep the download's reply timer
    // running; it is cut short, as nothing healthy comes any more.
    Kolm::Protocol::FileTransfer::CFileTransfer& link = Manager()->GetFileManager()->GetTransferHandler();
    link.SetReplyTimeoutForTest(1000);
    if (link.IsTimeoutRunning())
        link.StartTimeout(1000);
    const auto pleaded = [this] {
        return std::any_of(m_dialogs.messages.begin(), m_dialogs.messages.end(), [](const wxString& text) {
            return text.Contains("Please re-connect the USB-cable and try again.");
        });
    };
    ASSERT_TRUE(PumpUntil(pleaded, 120000)) << Field(m_frame, 0);
    ASSERT_TRUE(PumpUntil([this] { return Manager()->GetState() == PM::CManager::StateIdle; }, 60000));
    // A link failure, not an unplug: the window still lists the instrument.
    ASSERT_TRUE(Field(m_frame, 3).StartsWith("Connected")) << Field(m_frame, 3);
    std::vector<std::string> shown = ListedNames(piano);

    ASSERT_NO_FATAL_FAILURE(Plug({}));
    std::vector<std::string> held = ListedNames(piano);
    ASSERT_EQ(FilesNamed(piano, names).size(), 1u) << "the first file did not land whole";
    std::sort(shown.begin(), shown.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(shown, held);
}

namespace {

// "Reading file list… 4,100 of 20,000": the two counts, or false.
bool ListingCounts(const wxString& text, long* read, long* count)
{
    const wxString prefix = wxString::FromUTF8("Reading file list\xE2\x80\xA6 ");
    wxString rest;
    if (!text.StartsWith(prefix, &rest))
        return false;
    wxString first = rest.BeforeFirst(' '), second = rest.AfterLast(' ');
    first.Replace(",", "");
    second.Replace(",", "");
    return rest.Contains(" of ") && first.ToLong(read) && second.ToLong(count);
}

} // namespace

// An instrument of many files lists them for seconds. The status bar counts
// the files read out of all of them, the gauge moves with the count, and a
// page whose partition has been read shows its files and can be browsed and
// searched while the others are still being read. The window used to show
// empty, greyed pages and a gauge at one step of the batch until the end.
TEST_F(Progress, ALargeInstrumentShowsItsListingAsItGoes)
{
    const int files = 20000;
    std::vector<std::string> args = AppTest::SimArgs(m_root + "/large");
    args.insert(args.end(), {"--files", std::to_string(files)});
    ASSERT_TRUE(m_sim.Start(args));

    std::vector<long> counts, totals;
    std::vector<int> gauge;
    bool browsedEarly = false;
    // The window's own event loop runs, as the program's does: the listing
    // goes at its pace, not at the pace of a test that pumps and sleeps.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    auto sample = [&] {
        long read = 0, count = 0;
        if (ListingCounts(Field(m_frame, 0), &read, &count) && (counts.empty() || read != counts.back())) {
            counts.push_back(read);
            totals.push_back(count);
            gauge.push_back(m_gauge->GetValue());
        }
        // The listing still runs, and some partition is not read yet.
        const Kolm::FileManager::SListingProgress listing = Manager()->GetListingProgress();
        const int partitions = Manager()->GetPartitionCount();
        const bool allListed = listing.listed == (partitions >= 32 ? ~0u : (1u << partitions) - 1);
        if (listing.running && !allListed) {
            CNotebook* pages = m_frame->GetNotebook();
            for (size_t i = 0; i < pages->GetPageCount(); ++i) {
                auto* page = dynamic_cast<Kolm::FileManager::View::CPartitionCtrl*>(pages->GetPage(i));
                Kolm::FileManager::View::CLibrarianCtrl* panel = page ? page->GetList(0) : nullptr;
                if (panel && panel->GetList()->GetItemCount() > 0 && panel->GetList()->IsEnabled() &&
                    panel->GetSearchField()->IsEnabled())
                    browsedEarly = true;
            }
        }
    };
    wxGUIEventLoop loop;
    wxTimer sampler;
    sampler.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        sample();
        if (Idle() || std::chrono::steady_clock::now() > deadline)
            loop.ScheduleExit();
    });
    sampler.Start(50);
    loop.Run();
    sampler.Stop();
    ASSERT_TRUE(Idle()) << Field(m_frame, 0) << " | " << Field(m_frame, 3);

    // The partitions the window lists: those that have pages.
    long listed = 0;
    for (int p = 0; p < Manager()->GetPartitionCount(); ++p)
        if (Manager()->GetPartition(p)->IsRegistered())
            listed += long(Manager()->GetPartition(p)->GetFileCount());
    EXPECT_GT(listed, files / 2);
    EXPECT_LE(listed, files);
    // Sampled several times on the way, always forward, out of every file
    // of the instrument from the first count on.
    ASSERT_GE(counts.size(), 3u) << "counts seen: " << counts.size();
    for (size_t i = 0; i < totals.size(); ++i)
        EXPECT_EQ(totals[i], listed) << "count " << i << " of " << totals.size();
    for (size_t i = 1; i < counts.size(); ++i) {
        EXPECT_GT(counts[i], counts[i - 1]) << i;
        EXPECT_GE(gauge[i], gauge[i - 1]) << i;
    }
    EXPECT_LT(counts.front(), listed / 2);
    EXPECT_GT(gauge.back(), gauge.front());
    EXPECT_TRUE(browsedEarly) << "no page showed its files, open for browsing, before the last partition was read";
    // Once read, the count leaves the status bar.
    EXPECT_TRUE(Field(m_frame, 0).empty()) << Field(m_frame, 0);
}
