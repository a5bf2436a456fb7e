// The progress gauge and the Cancel button as a user meets them, against the
// simulated instrument on a slow link.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "framework/application/layout.h"
#include "framework/filemanager/localfilecollection.h"
#include "framework/filemanager/partition.h"
#include "framework/protocolmanager/manager.h"
#include "guienv.h"
#include "src/app.h"
#include "src/frmmain.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"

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
        std::vector<std::string> args = {
            "--store", m_root + "/store", "--device-dir", AppTest::Root() + "/devices", "--trace", m_trace};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_TRUE(m_sim.Start(args));
        ASSERT_TRUE(WaitIdle()) << Field(m_frame, 0) << " | " << Field(m_frame, 3);
    }
    bool Idle() const
    {
        return Field(m_frame, 3).StartsWith("Connected to ") && m_frame->GetManager() &&
            m_frame->GetManager()->GetState() == PM::CManager::StateIdle &&
            m_frame->GetMenuBar()->FindItem(XRCID("ID_MENUITEM_BACKUP"))->IsEnabled();
    }
    bool WaitIdle()
    {
        return PumpUntil([this] { return Idle(); }, 60000);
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
TEST_F(Progress, CancelAtAnyMomentOfAFileStopsAMultiFileDownload)
{
    ASSERT_NO_FATAL_FAILURE(Plug({}));
    const int piano = PartitionNamed("Piano");
    ASSERT_GE(piano, 0);
    // The smallest pianos go to the computer and leave the instrument, to be
    // downloaded again over a slow link.
    std::vector<std::pair<int, SFileId>> bySize;
    for (const auto& entry : Manager()->GetPartition(piano)->GetFileMap())
        bySize.push_back({entry.second->GetSize(), entry.first});
    std::sort(bySize.begin(), bySize.end());
    ASSERT_GE(bySize.size(), 4u) << "the seeded store has too few pianos";
    std::vector<SFileId> ids;
    std::vector<wxString> names;
    for (size_t i = 0; i < 4; ++i) {
        ids.push_back(bySize[i].second);
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        ASSERT_EQ(Manager()->GetPartition(piano)->GetFile(ids.back(), &file), 0);
        names.push_back(file->GetName());
    }
    const wxString folder = m_root + "/pianos";
    wxMkdir(folder);
    ASSERT_EQ(Manager()->UploadAsync(ids, 0, folder), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Manager()->DeleteAsync(ids), 0);
    ASSERT_TRUE(WaitIdle());
    wxArrayString paths;
    wxDir::GetAllFiles(folder, &paths, wxEmptyString, wxDIR_FILES);
    ASSERT_EQ(paths.size(), 4u);
    paths.Sort();

    // About a second a block: a file takes several.
    ASSERT_NO_FATAL_FAILURE(Plug({"--link-rate", "48"}));
    struct SMoment
    {
        const char* label;
        // Blocks of the second file the instrument has when Cancel is pressed,
        // given the blocks a file has.
        int (*written)(int blocks);
    };
    const SMoment moments[] = {
        {"just after the file began", [](int) { return 0; }},
        {"in the file's middle", [](int blocks) { return blocks / 2; }},
        {"just before the file's end", [](int blocks) { return blocks - 1; }},
    };
    for (const SMoment& moment : moments) {
        SCOPED_TRACE(moment.label);
        ASSERT_TRUE(FilesNamed(piano, names).empty());
        m_dialogs.titles.clear();
        const size_t mark = Received(m_trace).size();
        Kolm::FileManager::CLocalFileCollection files;
        files.AddFiles(paths);
        ASSERT_EQ(Manager()->DownloadAutoAsync(Kolm::FileManager::SLocation(piano, -1, -1), files, 0), 0);

        // The second file: its blocks, as the first file's frames tell.
        const long fileSize = long(wxFileName::GetSize(paths[1]).GetValue());
        ASSERT_GT(fileSize, 0);
        SDownloadState state;
        ASSERT_TRUE(PumpUntil(
            [&] {
                state = DownloadState(Received(m_trace), mark);
                if (state.created < 2 || state.blockFrame <= 0)
                    return false;
                const int blocks = int((fileSize + state.blockFrame - 1) / state.blockFrame);
                return state.written >= moment.written(std::max(blocks, 2));
            },
            60000))
            << state.created << " files, " << state.written << " blocks";
        EXPECT_TRUE(m_cancel->IsEnabled());
        ClickCancel();
        ASSERT_TRUE(PumpUntil([this] { return !m_cancel->IsEnabled(); })) << "the press did not arrive";
        ASSERT_TRUE(WaitIdle());

        const SDownloadState end = DownloadState(Received(m_trace), mark);
        // Stopped in the second file or, when its end crossed the press, at the
        // first block of the third; never further.
        EXPECT_LE(end.created, 3);
        EXPECT_LT(FilesNamed(piano, names).size(), 3u);
        EXPECT_TRUE(Field(m_frame, 0).Lower().Contains("cancelled")) << Field(m_frame, 0);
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
