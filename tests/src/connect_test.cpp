#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/xrc/xmlres.h>

#include "framework/application/layout.h"
#include "framework/filemanager/partition.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/manager.h"
#include "guienv.h"
#include "src/app.h"
#include "src/frmmain.h"
#include "src/notebook.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "support/simprocess.h"

using AppTest::App;

namespace {

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        AppTest::Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Closes every box the window opens and keeps its caption.
class CBoxes : public wxModalDialogHook
{
public:
    CBoxes() { Register(); }
    ~CBoxes() override { Unregister(); }
    int Enter(wxDialog* dialog) override
    {
        captions.push_back(dialog->GetTitle());
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
    std::vector<wxString> captions;
};

wxString Field(CFrmMain* frame, int field)
{
    return frame->GetStatusBar()->GetStatusText(field);
}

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
        m_frame->SetGoodbyeTimeout(3000);
        ASSERT_TRUE(m_sim.Start({"--store", m_store, "--device-dir", AppTest::Root() + "/devices"}));
    }
    void TearDown() override
    {
        if (App().GetMainFrame()) {
            App().GetMainFrame()->Close();
            PumpUntil([] { return App().GetMainFrame() == nullptr; }, 5000);
        }
        m_sim.Stop();
        AppTest::Flush();
    }
    bool WaitReady()
    {
        return PumpUntil([this] { return Field(m_frame, 3).StartsWith("Connected to ") && Field(m_frame, 0).empty(); },
                         15000);
    }

    std::string m_store;
    CBoxes m_boxes;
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
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }, 10000));
    EXPECT_FALSE(bar->FindItem(XRCID("ID_MENUITEM_BACKUP"))->IsEnabled());
    EXPECT_TRUE(bar->FindItem(wxID_EXIT)->IsEnabled());
}

TEST_F(Connect, ClosingWhileConnectedSaysGoodbyeFirst)
{
    ASSERT_TRUE(WaitReady());
    bool destroyed = false;
    m_frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == m_frame)
            destroyed = true;
        e.Skip();
    });
    m_frame->Close();
    EXPECT_EQ(Field(m_frame, 0), "Quitting...");
    // The window waits for the instrument's goodbye, which comes well before
    // the bound.
    ASSERT_TRUE(PumpUntil([&] { return destroyed; }, 2500));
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
    // A new store at a slow link: the largest file takes several seconds.
    m_sim.Stop();
    AppTest::Flush();
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }, 10000));
    ASSERT_TRUE(
        m_sim.Start({"--store", m_store + "-slow", "--device-dir", AppTest::Root() + "/devices", "--link-rate", "32"}));
    ASSERT_TRUE(WaitReady());

    Kolm::FileManager::ICommandEx* command = m_frame->GetManager();
    Kolm::FileManager::SFileId largest;
    int size = 0;
    for (int p = 0; p < command->GetPartitionCount(); ++p) {
        const Kolm::FileManager::CPartition* record = command->GetPartition(p);
        for (const auto& entry : record->GetFileMap()) {
            if (entry.second->GetSize() > size) {
                size = entry.second->GetSize();
                largest = entry.first;
            }
        }
    }
    ASSERT_GT(size, 200 * 1024) << "the seeded store has no large file";
    const std::string folder = AppTest::Root() + "/upload-slow";
    wxMkdir(folder);
    ASSERT_EQ(command->UploadAsync({largest}, 0, folder), 0);

    wxGauge* gauge = Kolm::Layout::Find<wxGauge>(m_frame, "ID_GAUGE");
    wxButton* cancel = Kolm::Layout::Find<wxButton>(m_frame, "ID_BUTTON_CANCEL");
    ASSERT_TRUE(PumpUntil([&] { return gauge->GetValue() > 0 && !Field(m_frame, 1).empty(); }, 20000))
        << "gauge " << gauge->GetValue() << ", time '" << Field(m_frame, 1) << "'";
    const wxString timeLeft = Field(m_frame, 1);
    EXPECT_TRUE(timeLeft.StartsWith("About ") || timeLeft == "Less than one minute") << timeLeft;
    EXPECT_TRUE(cancel->IsEnabled());

    wxCommandEvent click(wxEVT_BUTTON, cancel->GetId());
    click.SetEventObject(cancel);
    cancel->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(
        PumpUntil([this] { return m_frame->GetMenuBar()->FindItem(XRCID("ID_MENUITEM_BACKUP"))->IsEnabled(); }, 20000));
    EXPECT_TRUE(Field(m_frame, 0).Lower().Contains("cancelled")) << Field(m_frame, 0);
    EXPECT_FALSE(Field(m_frame, 0).Contains("successfully")) << Field(m_frame, 0);
    wxArrayString left;
    wxDir::GetAllFiles(folder, &left, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    EXPECT_TRUE(left.empty()) << left[0];
}

namespace {

// Starts an upload of the largest file into a folder of its own, on an
// instrument behind a slow link, so that it runs for several seconds.
Kolm::FileManager::SFileId LargestFile(Kolm::FileManager::ICommandEx* command, int* size)
{
    Kolm::FileManager::SFileId largest;
    *size = 0;
    for (int p = 0; p < command->GetPartitionCount(); ++p) {
        for (const auto& entry : command->GetPartition(p)->GetFileMap()) {
            if (entry.second->GetSize() > *size) {
                *size = entry.second->GetSize();
                largest = entry.first;
            }
        }
    }
    return largest;
}

} // namespace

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

TEST_F(Connect, BusyCloseIsRefusedTwiceThenQuitsAndUnplugReleasesKeepAwake)
{
    m_sim.Stop();
    AppTest::Flush();
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }, 10000));
    ASSERT_TRUE(
        m_sim.Start({"--store", m_store + "-busy", "--device-dir", AppTest::Root() + "/devices", "--link-rate", "16"}));
    ASSERT_TRUE(WaitReady());
    EXPECT_FALSE(m_frame->IsKeepingAwake());

    int size = 0;
    const Kolm::FileManager::SFileId largest = LargestFile(m_frame->GetManager(), &size);
    ASSERT_GT(size, 200 * 1024);
    const std::string folder = AppTest::Root() + "/upload-busy";
    wxMkdir(folder);
    ASSERT_EQ(m_frame->GetManager()->UploadAsync({largest}, 0, folder), 0);
    ASSERT_TRUE(PumpUntil([this] { return m_frame->IsKeepingAwake(); }, 10000));
    // The transfer itself runs (the gauge moves) before the window is closed.
    wxGauge* gauge = Kolm::Layout::Find<wxGauge>(m_frame, "ID_GAUGE");
    ASSERT_TRUE(PumpUntil([&] { return gauge->GetValue() > 0; }, 20000));

    bool destroyed = false;
    m_frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == m_frame)
            destroyed = true;
        e.Skip();
    });
    m_frame->Close();
    EXPECT_EQ(Field(m_frame, 0), "Quit cancelled.");
    m_frame->Close();
    EXPECT_EQ(Field(m_frame, 0), "Quit cancelled.");
    AppTest::Flush();
    EXPECT_FALSE(destroyed);
    // The link explained each refusal.
    ASSERT_TRUE(PumpUntil([this] { return m_boxes.captions.size() >= 2; }, 3000));
    EXPECT_EQ(m_boxes.captions[0], "Operation In Progress");

    // Unplugged mid-operation: the system may sleep again, the progress
    // ends and closing is no longer refused.
    m_sim.Command("unplug");
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }, 10000));
    EXPECT_FALSE(m_frame->IsKeepingAwake());
    EXPECT_FALSE(Kolm::Layout::Find<wxButton>(m_frame, "ID_BUTTON_CANCEL")->IsEnabled());
    EXPECT_EQ(Kolm::Layout::Find<wxGauge>(m_frame, "ID_GAUGE")->GetValue(), 0);
    EXPECT_FALSE(destroyed);
}

TEST_F(Connect, ThirdCloseWhileBusyQuitsAtOnce)
{
    m_sim.Stop();
    AppTest::Flush();
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }, 10000));
    ASSERT_TRUE(m_sim.Start(
        {"--store", m_store + "-third", "--device-dir", AppTest::Root() + "/devices", "--link-rate", "16"}));
    ASSERT_TRUE(WaitReady());
    int size = 0;
    const Kolm::FileManager::SFileId largest = LargestFile(m_frame->GetManager(), &size);
    const std::string folder = AppTest::Root() + "/upload-third";
    wxMkdir(folder);
    ASSERT_EQ(m_frame->GetManager()->UploadAsync({largest}, 0, folder), 0);
    ASSERT_TRUE(PumpUntil([this] { return m_frame->IsKeepingAwake(); }, 10000));
    // The transfer itself runs (the gauge moves) before the window is closed.
    wxGauge* gauge = Kolm::Layout::Find<wxGauge>(m_frame, "ID_GAUGE");
    ASSERT_TRUE(PumpUntil([&] { return gauge->GetValue() > 0; }, 20000));

    bool destroyed = false;
    m_frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == m_frame)
            destroyed = true;
        e.Skip();
    });
    m_frame->Close();
    m_frame->Close();
    ASSERT_EQ(Field(m_frame, 0), "Quit cancelled.");
    m_frame->Close();
    ASSERT_TRUE(PumpUntil([&] { return destroyed; }, 2000)) << "the third close goes without the goodbye";
}

TEST_F(Connect, AGoodbyeThatNeverEndsIsBounded)
{
    ASSERT_TRUE(WaitReady());
    // The instrument stops answering the goodbye's last request.
    m_sim.Command("fault silence:CReqInvalidateEnable");
    // Long enough that the second close below finds the goodbye still running,
    // even in a slow (sanitizer) build.
    m_frame->SetGoodbyeTimeout(3000);
    bool destroyed = false;
    m_frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == m_frame)
            destroyed = true;
        e.Skip();
    });
    m_frame->Close();
    EXPECT_EQ(Field(m_frame, 0), "Quitting...");
    // A second close while the goodbye runs waits for it.
    m_frame->Close();
    AppTest::Flush();
    EXPECT_FALSE(destroyed);
    ASSERT_TRUE(PumpUntil([&] { return destroyed; }, 10000));
}
