#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include <wx/modalhook.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include "framework/application/layout.h"
#include "framework/filemodel/partition.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/manager.h"
#include "guienv.h"
#include "src/app.h"
#include "src/frmmain.h"
#include "src/notebook.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "support/fakelogind.h"
#include "support/privatebus.h"
#include "support/simprocess.h"

using AppTest::App;
using AppTest::Field;
using AppTest::PumpUntil;

namespace {

// The window with the simulated instrument plugged in; each test has a
// store of its own.
class Connect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int n = 0;
        m_store = AppTest::Root() + "/store-connect-" + std::to_string(++n);
        App().CreateMainFrame(SCmdLineOptions());
        App().StartMainFrame();
        m_frame = App().GetMainFrame();
        m_trace = m_store + ".trace";
        ASSERT_TRUE(
            m_sim.Start({"--store", m_store, "--device-dir", AppTest::SocketRoot() + "/devices", "--trace", m_trace}));
    }
    void TearDown() override
    {
        AppTest::CloseMainWindow();
        m_sim.Stop();
        AppTest::Flush();
    }
    bool WaitReady()
    {
        // The status field is also empty between two steps of reading the
        // instrument: the manager's being idle tells that reading is over.
        return PumpUntil([this] { return AppTest::ConnectedAndIdle(m_frame) && Field(m_frame, 0).empty(); },
                         OrvanneTest::kWaitMs);
    }

    // Replaces the instrument by one with a new store and trace of its own
    // and these options.
    void Plug(const std::string& name, const std::vector<std::string>& options, bool waitReady = true)
    {
        m_sim.Stop();
        AppTest::Flush();
        ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }, OrvanneTest::kWaitMs));
        m_trace = m_store + "-" + name + ".trace";
        std::vector<std::string> args = {
            "--store", m_store + "-" + name, "--device-dir", AppTest::SocketRoot() + "/devices", "--trace", m_trace};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_TRUE(m_sim.Start(args));
        if (waitReady) {
            ASSERT_TRUE(WaitReady()) << Field(m_frame, 0) << " | " << Field(m_frame, 3) << " | "
                                     << (m_boxes.messages.empty() ? wxString() : m_boxes.messages.back());
        }
    }
    // A slow link (kB/s), on which the largest file takes several seconds.
    void PlugSlowInstrument(const std::string& name, int rate) { Plug(name, {"--link-rate", std::to_string(rate)}); }
    // Starts the upload of the instrument's largest file into the folder.
    void UploadLargestFile(const std::string& folder)
    {
        Kolm::FileManager::ICommandEx* command = m_frame->GetManager();
        Kolm::FileManager::SFileId largest;
        int size = 0;
        for (int p = 0; p < command->GetPartitionCount(); ++p) {
            for (const auto& entry : command->GetPartition(p)->GetFileMap()) {
                if (entry.second->GetSize() > size) {
                    size = entry.second->GetSize();
                    largest = entry.first;
                }
            }
        }
        ASSERT_GT(size, 200 * 1024) << "the seeded store has no large file";
        wxMkdir(folder);
        ASSERT_EQ(command->UploadAsync({largest}, 0, folder), 0);
    }
    // A slow instrument busy with a long upload: the system is kept awake
    // and the transfer itself runs (the gauge moves).
    void StartLongUpload(const std::string& name, int rate = 16)
    {
        ASSERT_NO_FATAL_FAILURE(PlugSlowInstrument(name, rate));
        EXPECT_FALSE(m_frame->IsKeepingAwake());
        ASSERT_NO_FATAL_FAILURE(UploadLargestFile(AppTest::Root() + "/upload-" + name));
        ASSERT_TRUE(PumpUntil([this] { return m_frame->IsKeepingAwake(); }, OrvanneTest::kWaitMs));
        wxGauge* gauge = Kolm::Layout::Find<wxGauge>(m_frame, "ID_GAUGE");
        ASSERT_TRUE(PumpUntil([&] { return gauge->GetValue() > 0; }, OrvanneTest::kWaitMs));
    }

    std::string m_store;
    std::string m_trace;
    AppTest::CDialogRecorder m_boxes; // every box answered with OK
    CFrmMain* m_frame = nullptr;
    TestSupport::CSimProcess m_sim;
};

} // namespace

TEST_F(Connect, TheInstrumentConnectsWithItsPagesAndGoesWhenUnplugged)
{
    ASSERT_TRUE(WaitReady()) << Field(m_frame, 0) << " | " << Field(m_frame, 3);
    // "Connected to <product> v1.50": the product and its OS version.
    EXPECT_TRUE(Field(m_frame, 3).Contains(" v")) << Field(m_frame, 3);
    CNotebook* pages = m_frame->GetNotebook();
    ASSERT_GT(pages->GetPageCount(), 0u);
    ASSERT_GE(pages->GetSelection(), 0);
    EXPECT_EQ(pages->GetPageText(pages->GetSelection()), "Program");
    wxMenuBar* bar = m_frame->GetMenuBar();
    EXPECT_TRUE(bar->FindItem(XRCID("ID_MENUITEM_BACKUP"))->IsEnabled());

    m_sim.Command("unplug");
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }, OrvanneTest::kWaitMs));
    EXPECT_EQ(Field(m_frame, 3), "Not connected");
    EXPECT_FALSE(bar->FindItem(XRCID("ID_MENUITEM_BACKUP"))->IsEnabled());
    EXPECT_TRUE(bar->FindItem(wxID_EXIT)->IsEnabled());
}

TEST_F(Connect, InfoIsHiddenWhenNoPartitionOfTheProductUsesDependencies)
{
    const struct
    {
        const char* label;
        const char* model;
        bool uses; // some partition uses others or is used by them
    } cases[] = {{"Tolvar", "3", false}, {"Kellan", "43", true}, {"Z2", "9", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each product in a window of its own, as after a start.
        AppTest::CloseMainWindow();
        m_sim.Stop();
        App().CreateMainFrame(SCmdLineOptions());
        App().StartMainFrame();
        m_frame = App().GetMainFrame();
        m_frame->ShowInspector(true);
        ASSERT_NO_FATAL_FAILURE(Plug(c.label, {"--model", c.model}));
        Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
        ASSERT_NE(product, nullptr);
        bool uses = false;
        for (int i = 0; i < m_frame->GetManager()->GetPartitionCount(); ++i) {
            const Kolm::Product::SPartition* p = product->GetPartitionByIndex(static_cast<unsigned>(i));
            uses = uses || p->dependencySpecs.size() > 0 || p->UsedAsDependency;
        }
        ASSERT_EQ(uses, c.uses) << "the simulated product is not the case's";
        EXPECT_EQ(m_frame->IsInspectorShown(), c.uses);
        EXPECT_EQ(Kolm::Layout::Find<wxPanel>(m_frame, "ID_PANEL_INSPECTOR")->IsShown(), c.uses);
    }
}

TEST_F(Connect, ClosingWhileConnectedSaysGoodbyeFirst)
{
    ASSERT_TRUE(WaitReady());
    const size_t before = TestSupport::TraceNames(m_trace).size();
    // What the instrument had received when the window went.
    auto atDestroy = std::make_shared<std::vector<std::string>>();
    auto destroyed = std::make_shared<bool>(false);
    CFrmMain* frame = m_frame;
    const std::string trace = m_trace;
    m_frame->Bind(wxEVT_DESTROY, [frame, trace, atDestroy, destroyed](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == frame) {
            *atDestroy = TestSupport::TraceNames(trace);
            *destroyed = true;
        }
        event.Skip();
    });

    m_frame->Close();
    EXPECT_EQ(Field(m_frame, 0), "Quitting...");
    // The close only started the goodbye: the window stays until it is done.
    EXPECT_TRUE(m_frame->IsShown());
    EXPECT_FALSE(wxPendingDelete.Member(m_frame));
    EXPECT_FALSE(*destroyed);

    ASSERT_TRUE(PumpUntil([&] { return *destroyed; }, OrvanneTest::kWaitMs));
    ASSERT_GE(atDestroy->size(), before);
    const std::vector<std::string> goodbye(atDestroy->begin() + long(before), atDestroy->end());
    const bool said = std::any_of(goodbye.begin(), goodbye.end(), [](const std::string& name) {
        return name.find("CReqInvalidateEnable") != std::string::npos;
    });
    EXPECT_TRUE(said) << "no goodbye among " << goodbye.size() << " requests after the close";
}

TEST_F(Connect, AboutListsTheSupportedProducts)
{
    const wxString about = m_frame->GetAboutText();
    EXPECT_TRUE(about.StartsWith("Orvanne v")) << about;
    EXPECT_TRUE(about.Contains(" [Linux].\n")) << about;
    EXPECT_TRUE(about.Contains("Supported Products (OS Versions):")) << about;
}

TEST_F(Connect, ASlowUploadMovesTheGaugeShowsTheTimeLeftAndCancels)
{
    ASSERT_NO_FATAL_FAILURE(PlugSlowInstrument("slow", 32));
    const std::string folder = AppTest::Root() + "/upload-slow";
    ASSERT_NO_FATAL_FAILURE(UploadLargestFile(folder));

    wxGauge* gauge = Kolm::Layout::Find<wxGauge>(m_frame, "ID_GAUGE");
    wxButton* cancel = Kolm::Layout::Find<wxButton>(m_frame, "ID_BUTTON_CANCEL");
    ASSERT_TRUE(PumpUntil([&] { return gauge->GetValue() > 0 && !Field(m_frame, 1).empty(); }, OrvanneTest::kWaitMs))
        << "gauge " << gauge->GetValue() << ", time '" << Field(m_frame, 1) << "'";
    const wxString timeLeft = Field(m_frame, 1);
    EXPECT_TRUE(timeLeft.StartsWith("About ") || timeLeft == "Less than one minute") << timeLeft;
    EXPECT_TRUE(cancel->IsEnabled());

    wxCommandEvent click(wxEVT_BUTTON, cancel->GetId());
    click.SetEventObject(cancel);
    cancel->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(PumpUntil([this] { return m_frame->GetMenuBar()->FindItem(XRCID("ID_MENUITEM_BACKUP"))->IsEnabled(); },
                          OrvanneTest::kWaitMs));
    EXPECT_TRUE(Field(m_frame, 0).Lower().Contains("cancelled")) << Field(m_frame, 0);
    EXPECT_FALSE(Field(m_frame, 0).Contains("successfully")) << Field(m_frame, 0);
    wxArrayString left;
    wxDir::GetAllFiles(folder, &left, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    EXPECT_TRUE(left.empty()) << left[0];
}

TEST_F(Connect, HiddenPartitionsGetPagesThatAreHidden)
{
    ASSERT_TRUE(WaitReady());
    CNotebook* pages = m_frame->GetNotebook();
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    ASSERT_NE(product, nullptr);
    size_t hidden = 0;
    size_t shown = 0;
    auto check = [&](wxWindow* window) {
        auto* page = dynamic_cast<Kolm::FileManager::View::CPartitionCtrl*>(window);
        ASSERT_NE(page, nullptr);
        const bool isHidden = pages->IsHiddenPage(page);
        EXPECT_EQ(isHidden, product->GetPartitionByIndex(static_cast<unsigned>(page->GetPartitionIndex()))->Hidden)
            << page->GetPartitionIndex();
        (isHidden ? hidden : shown) += 1;
    };
    for (size_t i = 0; i < pages->GetPageCount(); ++i)
        check(pages->GetPage(i));
    for (const auto& page : pages->GetHiddenPages())
        check(page.first);
    EXPECT_GT(shown, 0u);
    EXPECT_GT(hidden, 0u) << "the simulated product has hidden partitions";
}

namespace {

// The status bar's first field as each box shows; the box itself is
// answered by the hooks registered before this one.
class CStatusAtBoxes : public wxModalDialogHook
{
public:
    explicit CStatusAtBoxes(CFrmMain* frame) : m_frame(frame) { Register(); }
    ~CStatusAtBoxes() override { Unregister(); }
    int Enter(wxDialog*) override
    {
        texts.push_back(Field(m_frame, 0));
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

    std::vector<wxString> texts;

private:
    CFrmMain* m_frame;
};

} // namespace

TEST_F(Connect, BusyCloseIsRefusedTwiceThenQuitsAndUnplugReleasesKeepAwake)
{
    ASSERT_NO_FATAL_FAILURE(StartLongUpload("busy"));

    const std::shared_ptr<bool> destroyed = AppTest::NoteDestroyed(m_frame);
    CStatusAtBoxes behind(m_frame);
    m_frame->Close();
    EXPECT_EQ(Field(m_frame, 0), "Quit cancelled.");
    m_frame->Close();
    EXPECT_EQ(Field(m_frame, 0), "Quit cancelled.");
    AppTest::Flush();
    EXPECT_FALSE(*destroyed);
    // The link explained each refusal; behind its box the status never
    // told of a quit.
    ASSERT_TRUE(PumpUntil([this] { return m_boxes.titles.size() >= 2; }, OrvanneTest::kWaitMs));
    EXPECT_EQ(m_boxes.titles[0], "Operation In Progress");
    ASSERT_EQ(behind.texts.size(), 2u);
    for (const wxString& text : behind.texts)
        EXPECT_NE(text, "Quitting...");

    // Unplugged mid-operation: the system may sleep again, the progress
    // ends and closing is no longer refused.
    m_sim.Command("unplug");
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }, OrvanneTest::kWaitMs));
    EXPECT_FALSE(m_frame->IsKeepingAwake());
    EXPECT_FALSE(Kolm::Layout::Find<wxButton>(m_frame, "ID_BUTTON_CANCEL")->IsEnabled());
    EXPECT_EQ(Kolm::Layout::Find<wxGauge>(m_frame, "ID_GAUGE")->GetValue(), 0);
    EXPECT_FALSE(*destroyed);
}

// The link's disconnect report may come without an idle report (the
// instrument went during an operation); it alone must end what the
// operation started. The report is given here while the upload still runs,
// so that no idle report can do it instead.
TEST_F(Connect, TheSleepLockIsHeldWhileTheInstrumentWorksAndGivenBackOnDisconnect)
{
    if (!OrvanneTest::CPrivateBus::Available())
        GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
    // Before the window first asks for the lock, which is when it looks for
    // the bus.
    OrvanneTest::CPrivateBus bus;
    ASSERT_TRUE(bus.Start());
    OrvanneTest::CSystemBusAddress pointAt(bus.GetAddress());
    OrvanneTest::CFakeLogind logind(bus.GetAddress());
    ASSERT_TRUE(logind.Start());
    auto anyLocked = [&] {
        for (size_t i = 0; i < logind.CallCount(); ++i)
            if (logind.IsLocked(i))
                return true;
        return false;
    };

    ASSERT_NO_FATAL_FAILURE(StartLongUpload("awake", 4));
    ASSERT_TRUE(PumpUntil(anyLocked, OrvanneTest::kWaitMs)) << logind.CallCount() << " lock requests";
    EXPECT_EQ(logind.Call(logind.CallCount() - 1).who, "Orvanne");

    m_frame->OnDisconnected();
    EXPECT_FALSE(m_frame->IsKeepingAwake());
    // GDBus may keep its copy of the lock a moment longer.
    EXPECT_TRUE(PumpUntil([&] { return !anyLocked(); }, OrvanneTest::kWaitMs));
    m_sim.Command("unplug");
    ASSERT_TRUE(PumpUntil([this] { return Field(m_frame, 3) == "Not connected"; }, OrvanneTest::kWaitMs))
        << Field(m_frame, 3);
    AppTest::CloseMainWindow();
}

TEST_F(Connect, CloseRefusalsCountFromZeroAfterADisconnect)
{
    ASSERT_NO_FATAL_FAILURE(StartLongUpload("refusals", 4));
    const std::shared_ptr<bool> destroyed = AppTest::NoteDestroyed(m_frame);
    m_frame->Close();
    m_frame->Close();
    ASSERT_EQ(Field(m_frame, 0), "Quit cancelled.");

    m_frame->OnDisconnected();
    for (int refusal = 1; refusal <= 2; ++refusal) {
        m_frame->Close();
        EXPECT_EQ(Field(m_frame, 0), "Quit cancelled.") << refusal;
        EXPECT_TRUE(m_frame->IsShown()) << refusal;
        EXPECT_FALSE(wxPendingDelete.Member(m_frame)) << refusal;
    }
    m_frame->Close();
    EXPECT_TRUE(PumpUntil([&] { return *destroyed; }, OrvanneTest::kWaitMs));
}

TEST_F(Connect, ThirdCloseWhileBusyQuitsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartLongUpload("third"));

    const std::shared_ptr<bool> destroyed = AppTest::NoteDestroyed(m_frame);
    m_frame->Close();
    m_frame->Close();
    ASSERT_EQ(Field(m_frame, 0), "Quit cancelled.");
    m_frame->Close();
    ASSERT_TRUE(PumpUntil([&] { return *destroyed; }, OrvanneTest::kWaitMs))
        << "the third close goes without the goodbye";
}

TEST_F(Connect, AGoodbyeThatNeverEndsIsBounded)
{
    ASSERT_TRUE(WaitReady());
    // The instrument stops answering the goodbye's last request.
    m_sim.Command("fault silence:CReqInvalidateEnable");
    // Long enough that the second close below finds the goodbye still running
    // on a slow machine.
    const int timeoutMs = 8000;
    m_frame->SetGoodbyeTimeout(timeoutMs);
    const std::shared_ptr<bool> destroyed = AppTest::NoteDestroyed(m_frame);
    const auto start = std::chrono::steady_clock::now();
    m_frame->Close();
    EXPECT_EQ(Field(m_frame, 0), "Quitting...");
    // A second close while the goodbye runs waits for it.
    m_frame->Close();
    AppTest::Flush();
    const bool gone = *destroyed;
    const bool within = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs);
    // Past the time-out the goodbye has rightly ended: only a machine that
    // stalled for seconds gets there.
    if (within) {
        EXPECT_FALSE(gone);
    }
    ASSERT_TRUE(PumpUntil([&] { return *destroyed; }, OrvanneTest::kWaitMs));
}

TEST_F(Connect, AnotherProductPluggedInAfterTheFirstConnects)
{
    ASSERT_TRUE(WaitReady());
    ASSERT_NE(Kolm::Product::GetCurrentModelId(), 9) << "the first swap must change the product";
    // Each instrument goes before the next comes, as when a user swaps them.
    for (const char* model : {"9", "43", "3"}) {
        SCOPED_TRACE(model);
        ASSERT_NO_FATAL_FAILURE(Plug(std::string("model-") + model, {"--model", model}));
        EXPECT_EQ(Kolm::Product::GetCurrentModelId(), std::stoi(model));
    }
}
