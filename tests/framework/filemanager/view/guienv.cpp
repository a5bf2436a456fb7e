#include "guienv.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

namespace {

// One GUI application and one active event loop for the whole program.
class CGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A failed toolkit assertion fails the test instead of waiting in a
        // dialog nobody answers.
        wxSetAssertHandler(
            [](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
                ADD_FAILURE() << "toolkit assertion " << cond << " " << msg << " in " << func << " at " << file << ":"
                              << line;
            });
        wxApp::SetInstance(new wxApp);
        static int argc = 1;
        static char name[] = "test_filemanager_view_gui";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv));
        ASSERT_TRUE(wxTheApp->CallOnInit());
        m_loop = std::make_unique<wxGUIEventLoop>();
        wxEventLoopBase::SetActive(m_loop.get());
    }
    void TearDown() override
    {
        wxEventLoopBase::SetActive(nullptr);
        m_loop.reset();
        wxEntryCleanup();
    }

private:
    std::unique_ptr<wxGUIEventLoop> m_loop;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new CGuiEnvironment);

} // namespace

namespace OrvanneTest {

bool GuiPumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        wxTheApp->ProcessPendingEvents();
        while (wxEventLoopBase::GetActive()->Pending())
            wxEventLoopBase::GetActive()->Dispatch();
        wxTheApp->ProcessPendingEvents();
        // Idle time also deletes destroyed windows, so a closed harness frame
        // leaves the screen before the next test's frame takes its place.
        wxTheApp->ProcessIdle();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        wxEventLoopBase::GetActive()->DispatchTimeout(5);
    }
}

void GuiPumpFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    GuiPumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000);
}

} // namespace OrvanneTest
