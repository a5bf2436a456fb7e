// The toolkit, initialised once for a whole test program that needs no
// event loop: a source of each such program.

#include <memory>

#include <gtest/gtest.h>
#include <wx/init.h>

namespace {

class CWxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_init = std::make_unique<wxInitializer>(); }
    void TearDown() override { m_init.reset(); }

private:
    std::unique_ptr<wxInitializer> m_init;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new CWxEnvironment);

} // namespace
