#include "support/guiapp.h"

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "framework/application/appexit.h"
#include "support/privatedisplay.h"
#include "support/timermark.h"

namespace {

class CTestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
    // As the application does: the engine's exit hooks run before the
    // toolkit shuts down (among them the wait for worker threads).
    int OnExit() override
    {
        Kolm::CAppExit::RunAll();
        return wxApp::OnExit();
    }
};

class CGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // No accessibility bus: its client keeps memory to the end, and the
        // tests do not need it.
        setenv("NO_AT_BRIDGE", "1", 0);
        m_display = OrvanneTest::StartPrivateDisplay();
        wxApp::SetInstance(new CTestApp);
        static int argc = 1;
        static char name[] = "orvanne-test";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv)) << "the private display refused the toolkit";
        ASSERT_TRUE(wxTheApp->CallOnInit());
    }
    void TearDown() override
    {
        if (wxTheApp) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
        OrvanneTest::StopPrivateDisplay(m_display);
    }

private:
    pid_t m_display = -1;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new CGuiEnvironment);

} // namespace

namespace OrvanneTest {

bool GuiPumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        wxMilliSleep(2);
    }
}

bool GuiPumpPast(int ms)
{
    GuiPumpUntil([] { return true; }, 0);
    const CTimerMark mark(ms);
    return GuiPumpUntil([&] { return mark.Fired(); }, ms + kWaitMs);
}

bool GuiWaitPainted(wxWindow& window)
{
    bool painted = false;
    const auto note = [&painted](wxPaintEvent& event) {
        painted = true;
        event.Skip();
    };
    window.Bind(wxEVT_PAINT, note);
    // A window painted before it was watched is painted again.
    window.Refresh();
    const bool shown = GuiPumpUntil([&] { return painted; }, kWaitMs);
    window.Unbind(wxEVT_PAINT, note);
    return shown;
}

void ClickButton(wxDialog& dialog, int id)
{
    wxWindow* button = dialog.FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

} // namespace OrvanneTest

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANNE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ORVANNE_TEST_ASAN)
// What GTK's libraries keep for the life of the process (font lists, the
// accessibility bus, the content-type table GIO builds once when GTK's file
// chooser loads its icons) is no leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:g_content_type_guess\n"
           "leak:pango_font_map_list_families\n"
           "leak:atk_bridge_adaptor_init\n"
           "leak:libdbus-1.so\n";
}
#endif
