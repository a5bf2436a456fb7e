#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/application/appexit.h"
#include "framework/application/assertlog.h"

#include <wx/debug.h>

namespace {

std::string g_log;

class CHook : public Kolm::CAppExit
{
public:
    explicit CHook(char tag) : m_tag(tag) {}
    void OnAppExit() override { g_log += m_tag; }

private:
    char m_tag;
};

} // namespace

TEST(AppExit, HooksRunOnceInRegistrationOrder)
{
    g_log.clear();
    CHook b('b'), a('a'), c('c');
    EXPECT_EQ(Kolm::CAppExit::GetCount(), 3);
    Kolm::CAppExit::RunAll();
    EXPECT_EQ(g_log, "bac");
    EXPECT_EQ(Kolm::CAppExit::GetCount(), 0);
    Kolm::CAppExit::RunAll(); // the list was emptied
    EXPECT_EQ(g_log, "bac");
}

TEST(AppExit, DestroyedHookIsNotCalled)
{
    g_log.clear();
    CHook keep('k');
    {
        auto gone = std::make_unique<CHook>('g');
    }
    Kolm::CAppExit::RunAll();
    EXPECT_EQ(g_log, "k");
}

// A toolkit assertion (a full disk inside the zip stream, say) is a line on
// standard error, never a dialog in front of the user.
TEST(AssertionLog, ToolkitAssertionsBecomeALineOnStandardError)
{
    const wxAssertHandler_t previous = wxSetAssertHandler(nullptr);
    Kolm::InstallAssertionLog();
    testing::internal::CaptureStderr();
    wxFAIL_MSG("the disk is full");
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("Toolkit assertion failed: ", 0), 0u) << out;
    EXPECT_NE(out.find("appexit_test.cpp:"), std::string::npos) << out;
    EXPECT_NE(out.find(": the disk is full\n"), std::string::npos) << out;
    wxSetAssertHandler(previous);
}
