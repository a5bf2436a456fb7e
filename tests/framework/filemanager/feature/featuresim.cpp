/*
 * Runs the real protocol manager against a simulated instrument in a child process and lets tests
 * wait on what the window log records. Start() builds the manager and has to come before
 * Connect(), which launches the child and waits for the log to report idle. The waits pump events
 * until a condition holds or the time runs out. Store, traces and cache lie in one scratch folder
 * per test, so the store lasts across several plugs.
 */
#include "featuresim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/protocolmanager/featuretable.h"

namespace FeatureSimTest {

using Kolm::ProtocolManager::CManager;

bool EditStore(const std::string& store, const std::function<bool(Sim::CStore&)>& edit)
{
    Sim::CStore s;
    std::string error;
    return s.Open(store, error) && edit(s);
}

bool StoredFile(const std::string& store, int partition, const std::string& key, Sim::SStoredFile& file)
{
    int32_t bank = -1, location = -1;
    // Both numbers must be read: "3.12" is bank 3, location 12, while "3" alone is refused.
    if (std::sscanf(key.c_str(), "%d.%d", &bank, &location) != 2)
        return false;
    return EditStore(store, [&](Sim::CStore& s) {
        const Sim::SStoredPartition* p = s.GetPartition(partition);
        auto it = p ? p->files.find({bank, location}) : decltype(p->files.end())();
        // The missing partition is tested first, because the iterator belongs to no map in that
        // case and must not be compared.
        if (!p || it == p->files.end())
            return false;
        // Copied out, because the store and its map are gone once EditStore() returns.
        file = it->second;
        return true;
    });
}

void CFeatureSim::SetUp()
{
    m_tmp = ManagerTest::MakeScratchFolder("featuresim");
    ASSERT_FALSE(m_tmp.empty());
    m_store = m_tmp + "/store";
}

void CFeatureSim::TearDown()
{
    // The manager goes first, then the instrument, and the folder last, since both keep files in
    // it.
    m_manager.reset();
    m_sim.reset();
    ManagerTest::RemoveFolder(m_tmp);
}

void CFeatureSim::Start()
{
    const int required = CManager::kMainWindowProtocols;
    const int features = CManager::kMainWindowFeatures;
    Kolm::FileManager::SFileManagerOptions options;
    options.cacheFolder = wxString(m_tmp + "/cache");
    m_manager.reset(new CManager(Kolm::USB::SDeviceFilter::MainWindowFilter(false), &required, &features, &m_log,
                                 &m_progress, options, 0, &m_question, CManager::PortManagerMaker(),
                                 Kolm::ProtocolManager::DefaultFeatureMakers()));
    // The constructor takes the log, so the log can learn of the manager just after it is built.
    m_log.manager = m_manager.get();
}

void CFeatureSim::Connect(const std::vector<std::string>& extra)
{
    // Each plug gets its own trace file and serial number: trace0 with FS0, then trace1 with FS1.
    // Received() therefore covers the latest plug.
    m_trace = m_tmp + "/trace" + std::to_string(m_plugs);
    std::vector<std::string> args = {"--device-dir", m_dir.Path(), "--store",
                                     m_store,        "--serial",   "FS" + std::to_string(m_plugs++),
                                     "--trace",      m_trace};
    args.insert(args.end(), extra.begin(), extra.end());
    m_sim.reset(new TestSupport::CSimProcess);
    ASSERT_TRUE(m_sim->Start(args));
    // Searching from here on keeps an idle line of an earlier plug from ending the wait.
    const int from = int(m_log.lines.size());
    ASSERT_TRUE(WaitFor("idle:", from)) << Joined();
}

void CFeatureSim::Unplug()
{
    // Marked before the command is sent, so an older disconnection does not count.
    const int from = int(m_log.lines.size());
    m_sim->Command("unplug");
    ASSERT_TRUE(WaitFor("disconnected", from)) << Joined();
    m_sim->WaitExit(kWaitMs);
    m_sim.reset();
}

bool CFeatureSim::WaitFor(const std::string& prefix, int from)
{
    return UsbTest::PumpUntil([&] { return m_log.Find(prefix, from) >= 0; }, kWaitMs);
}

bool CFeatureSim::WaitFinished()
{
    return UsbTest::PumpUntil(
        [&] {
            // Both are needed: a feature can have ended while the manager is not yet back to idle.
            return !m_manager->GetFeatureHandler()->IsFeatureRunning() && m_manager->GetState() == CManager::StateIdle;
        },
        kWaitMs);
}

std::vector<std::string> CFeatureSim::Received() const
{
    return TestSupport::TraceNames(m_trace);
}

std::string CFeatureSim::Joined() const
{
    std::string all;
    for (const auto& l : m_log.lines)
        all += l + "\n";
    return all;
}

} // namespace FeatureSimTest
