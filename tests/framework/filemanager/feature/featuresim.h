#pragma once

// The protocol manager with the program's real features against the
// simulated instrument program, run as a child in a private device
// directory; the test plays the main window and answers the questions.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/protocolmanager/manager.h"
#include "managerharness.h"
#include "simulator/store.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"
#include "usbtestsupport.h"

namespace FeatureSimTest {

// The main window's progress display; keeps every percent shown.
class CProgressRecord : public ManagerTest::CProgressLog
{
public:
    using CProgressLog::CProgressLog;
    bool ShowProgress(const Kolm::WindowApi::SProgressRecord& record) override
    {
        percents.push_back(record.percent);
        return CProgressLog::ShowProgress(record);
    }
    std::vector<double> percents;
};

class CFeatureSim : public ::testing::Test
{
protected:
    static constexpr int kWaitMs = OrvanneTest::kWaitMs;

    void SetUp() override;
    void TearDown() override;

    // The manager with the program's own feature table.
    void Start();
    // Plugs an instrument in (its frames traced into m_trace) and waits until
    // the window is told it is idle.
    void Connect(const std::vector<std::string>& extra = {});
    // Unplugs the running instrument and waits for the window to hear it.
    void Unplug();
    bool WaitFor(const std::string& prefix, int from = 0);
    // Waits until the running feature has ended and the window is idle.
    bool WaitFinished();

    // The frames the instrument received, by message name.
    std::vector<std::string> Received() const;
    std::string Joined() const;

    std::string m_tmp;
    std::string m_store; // the instrument's store folder
    std::string m_trace;
    UsbTest::CDeviceDir m_dir;
    ManagerTest::CWindowLog m_log;
    CProgressRecord m_progress{m_log};
    TestSupport::CScriptedQuestion m_question;
    std::unique_ptr<TestSupport::CSimProcess> m_sim;
    std::unique_ptr<Kolm::ProtocolManager::CManager> m_manager;
    int m_plugs = 0;
};

// Opens a simulator store that no instrument is running on and hands it to
// `edit`, which changes it through the store's own operations. False when the
// store does not open or `edit` answers false.
bool EditStore(const std::string& store, const std::function<bool(Sim::CStore&)>& edit);
// The stored file at "bank.location" of a partition; false when absent.
bool StoredFile(const std::string& store, int partition, const std::string& key, Sim::SStoredFile& file);

} // namespace FeatureSimTest
