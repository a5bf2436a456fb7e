#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/xrc/xmlres.h>

#include "guienv.h"
#include "src/app.h"
#include "src/frmmain.h"
#include "src/notebook.h"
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
