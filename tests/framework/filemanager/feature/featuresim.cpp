#include "featuresim.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "framework/protocolmanager/featuretable.h"

namespace FeatureSimTest {

using Kolm::ProtocolManager::CManager;

namespace {

const char kFileMagic[] = "OSIMFILE";

bool ReadStored(const std::string& path, std::string& meta, std::string& payload)
{
    std::ifstream in(path, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (raw.size() < 12 || raw.compare(0, 8, kFileMagic) != 0)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data()) + 8;
    const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | size_t(p[3]);
    if (12 + length > raw.size())
        return false;
    meta = raw.substr(12, length);
    payload = raw.substr(12 + length);
    return true;
}

} // namespace

bool EditStoredMeta(const std::string& path, const std::string& key, const std::string& value)
{
    std::string meta, payload;
    if (!ReadStored(path, meta, payload))
        return false;
    std::istringstream lines(meta);
    std::string line, edited;
    bool found = false;
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size() + 1, key + "=") == 0) {
            line = key + "=" + value;
            found = true;
        }
        edited += line + "\n";
    }
    if (!found)
        return false;
    std::string raw(kFileMagic, 8);
    for (int i = 3; i >= 0; --i)
        raw += char(edited.size() >> (8 * i));
    raw += edited + payload;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << raw;
    return bool(out);
}

std::string StoredMeta(const std::string& path, const std::string& key)
{
    std::string meta, payload;
    if (!ReadStored(path, meta, payload))
        return std::string();
    std::istringstream lines(meta);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    return std::string();
}

void CFeatureSim::SetUp()
{
    m_tmp = ManagerTest::MakeScratchFolder("featuresim");
    ASSERT_FALSE(m_tmp.empty());
    m_store = m_tmp + "/store";
}

void CFeatureSim::TearDown()
{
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
    m_log.manager = m_manager.get();
}

void CFeatureSim::Connect(const std::vector<std::string>& extra)
{
    m_trace = m_tmp + "/trace" + std::to_string(m_plugs);
    std::vector<std::string> args = {"--device-dir", m_dir.Path(), "--store",
                                     m_store,        "--serial",   "FS" + std::to_string(m_plugs++),
                                     "--trace",      m_trace};
    args.insert(args.end(), extra.begin(), extra.end());
    m_sim.reset(new TestSupport::CSimProcess);
    ASSERT_TRUE(m_sim->Start(args));
    const int from = int(m_log.lines.size());
    ASSERT_TRUE(WaitFor("idle:", from)) << Joined();
}

void CFeatureSim::Unplug()
{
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
