#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/application/appexit.h"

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
