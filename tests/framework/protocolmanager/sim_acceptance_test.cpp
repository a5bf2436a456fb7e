// The port manager against the simulated instrument program, each run in a
// private device directory: plugging in is starting the program, unplugging
// is ending (or killing) it.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "framework/port/portusb.h"
#include "framework/protocolmanager/portmanager.h"
#include "framework/usb/factory.h"
#include "framework/usb/streamduplex.h"
#include "framework/usb/usbman.h"
#include "platform/usb/driver.h"
#include "managerlog.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"
#include "usbtestsupport.h"

using namespace Kolm;
using Kolm::ProtocolManager::CPortManager;
using ProtocolManagerTest::CManagerLog;
using UsbTest::CDeviceDir;
using UsbTest::PumpUntil;
using UsbTest::ThreadCount;

namespace {

// One simulator process with a store of its own.
class CSimulator : public TestSupport::CSimProcess
{
public:
    CSimulator(const std::string& deviceDir, const std::string& serial, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"--device-dir", deviceDir, "--store", m_store.Path() + "/store",
                                         "--serial",     serial};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_TRUE(Start(args));
    }
    // The process goes before its store.
    ~CSimulator() { Stop(SIGKILL); }

private:
    TestSupport::CTempFolder m_store{"orvanne-simstore"};
};

bool SimulatorBuilt()
{
    return access(TestSupport::CSimProcess::Path().c_str(), X_OK) == 0;
}

class SimulatorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SimulatorBuilt()) << TestSupport::CSimProcess::Path(); }
    void TearDown() override
    {
        m_pm.reset();
        m_sims.clear();
    }
    void Start(const USB::SDeviceFilter& filter = USB::SDeviceFilter::MainWindowFilter(false))
    {
        m_pm.reset(new CPortManager(&m_log, filter));
    }
    CSimulator& Sim(const std::string& serial, const std::vector<std::string>& extra = {})
    {
        m_sims.emplace_back(new CSimulator(m_dir.Path(), serial, extra));
        return *m_sims.back();
    }
    USB::CUSBMan* Manager() { return m_pm->GetFactory()->GetManager(); }

    CDeviceDir m_dir;
    CManagerLog m_log;
    std::unique_ptr<CPortManager> m_pm;
    std::vector<std::unique_ptr<CSimulator>> m_sims;
};

using Clock = std::chrono::steady_clock;
long MsSince(Clock::time_point t)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Latencies are reported, not asserted: a loaded machine must not fail the
// run; the waits above them are the bound.
void Report(const char* what, long ms)
{
    ::testing::Test::RecordProperty(what, int(ms));
    std::printf("[ latency  ] %s: %ld ms\n", what, ms);
}

} // namespace

TEST_F(SimulatorTest, ConnectsWithinASecondAndNoticesTheEnd)
{
    Start();
    auto t0 = Clock::now();
    CSimulator& sim = Sim("ACC1");
    // The program has started once its device appears (a new store is seeded
    // first).
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::vector<std::string> paths;
            Platform::USB::EnumerateDeviceInterfaces(Platform::USB::InterfaceClassGuid[0], paths, m_dir.Path());
            return !paths.empty();
        },
        OrvanneTest::kWaitMs));
    t0 = Clock::now();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 1; }, OrvanneTest::kWaitMs));
    Report("connect_after_publish_ms", MsSince(t0));
    const USB::SInstrumentInfo& info = m_pm->GetInstrumentInfo();
    EXPECT_EQ(info.GetProductId(), 43);
    EXPECT_EQ(info.GetSerialNumber(), "ACC1");
    EXPECT_EQ(info.GetInterfaceType(), 0);
    EXPECT_TRUE(info.HasProtocol(7));
    EXPECT_TRUE(info.HasProtocol(12));
    EXPECT_EQ(info.GetProtocolVersion(12), 10);
    EXPECT_TRUE(info.HasProtocol(6));
    EXPECT_GT(m_pm->GetPort()->GetMaxFrameSize(), 0u);

    t0 = Clock::now();
    sim.Stop(SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("disconnected") == 1; }, OrvanneTest::kWaitMs));
    Report("disconnect_after_end_ms", MsSince(t0));
    EXPECT_FALSE(m_pm->GetInstrumentInfo().HasProtocol(12));
}

TEST_F(SimulatorTest, KilledInTheMiddleOfTrafficEndsCleanly)
{
    const int threadsBefore = ThreadCount();
    Start();
    CSimulator& sim = Sim("KILL1", {"--link-rate", "64"});
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 1; }, OrvanneTest::kWaitMs));
    USB::CStreamDuplex* stream = m_pm->GetPort()->GetStream();
    const int slot = stream->GetSlot();
    // Keep queries going out while the instrument dies.
    auto query = UsbTest::MakeFrame(7, 0, 2, {});
    for (int i = 0; i < 20; ++i) {
        try {
            stream->WriteAsync(query.data(), uint32_t(query.size()), 0);
        } catch (const USB::XUSBException&) {}
    }
    auto t0 = Clock::now();
    sim.Stop(SIGKILL);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("disconnected") == 1; }, OrvanneTest::kWaitMs));
    Report("disconnect_after_kill_ms", MsSince(t0));
    EXPECT_FALSE(Manager()->IsPortOpen(slot));
    // The broken link ends the connection at once; the dead device is not
    // found again, however late the next scans come.
    ASSERT_TRUE(UsbTest::PumpPast(1000));
    EXPECT_FALSE(Manager()->HasDevice(slot));
    m_pm.reset();
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST_F(SimulatorTest, TwoInstrumentsTakeTwoSlots)
{
    Start();
    Sim("TWO1");
    Sim("TWO2");
    ASSERT_TRUE(PumpUntil([&] { return Manager()->HasDevice(0) && Manager()->HasDevice(1); }, OrvanneTest::kWaitMs));
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 1; }, OrvanneTest::kWaitMs));
    EXPECT_NE(Manager()->GetDeviceInfo(0)->GetSerialNumber(), Manager()->GetDeviceInfo(1)->GetSerialNumber());
    EXPECT_EQ(Manager()->GetDeviceCount(), 2u);
}

TEST_F(SimulatorTest, DeviceHeldByAnotherProgramIsRefusedAsInUse)
{
    Sim("HELD1");
    // Another program opens the device first and keeps it.
    Platform::USB::HDevice other = Platform::USB::InvalidDevice;
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::vector<std::string> paths;
            Platform::USB::EnumerateDeviceInterfaces(Platform::USB::InterfaceClassGuid[0], paths, m_dir.Path());
            return !paths.empty() && Platform::USB::OpenDevice(paths[0], Platform::USB::OpenReadWrite, other) == 0;
        },
        OrvanneTest::kWaitMs));
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("box:Unable To Contact Instrument") == 1; }, OrvanneTest::kWaitMs));
    EXPECT_EQ(m_log.Count("connected"), 0);
    Platform::USB::CloseDevice(other);
}

TEST_F(SimulatorTest, InUseFaultRunsTheRetryAndAccessDenied)
{
    Start();
    Sim("INUSE1", {"--fault", "in-use"});
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("box:Unable To Contact Instrument") == 1; }, OrvanneTest::kWaitMs));
    EXPECT_EQ(m_log.Count("connected"), 0);
}

TEST_F(SimulatorTest, OldDriverGivesTheDriverTooOldPath)
{
    Start(USB::SDeviceFilter(USB::SDeviceFilter::Any, USB::SDeviceFilter::Any));
    Sim("OLD1", {"--fault", "old-driver"});
    ASSERT_TRUE(PumpUntil([&] { return m_log.calls.size() >= 2; }, OrvanneTest::kWaitMs));
    EXPECT_EQ(m_log.calls,
              (std::vector<std::string>{"box:USB Driver Not Supported", "box:Instrument OS Not Supported"}));
    EXPECT_TRUE(Manager()->GetDeviceInfo(0)->IsDriverTooOld());
}

TEST_F(SimulatorTest, PartialIdentificationIsNotAnnounced)
{
    Start();
    Sim("PART1", {"--fault", "partial-id"});
    ASSERT_TRUE(PumpUntil([&] { return Manager()->HasDevice(0); }, OrvanneTest::kWaitMs));
    // The arrival was queued as the device was found; a retry of the port
    // would run out before this.
    ASSERT_TRUE(UsbTest::PumpPast(Port::CPortUSB::RetryDelayMs));
    EXPECT_FALSE(m_pm->GetPort()->IsOpen());
    EXPECT_TRUE(m_log.calls.empty());
}

TEST_F(SimulatorTest, BadCrcReachesThePortAsMessageCrcError)
{
    Start();
    // The spoiled reply is waited for, then the list's time-out runs out:
    // long enough that the reply comes first however busy the machine.
    m_pm->SetProtocolListTimeout(3000);
    Sim("CRC1", {"--fault", "bad-crc:Ctrl.CQryProtocol"});
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 1; }, OrvanneTest::kWaitMs));
    EXPECT_EQ(m_log.Count("status:USB error: Message CRC error"), 1);
    EXPECT_FALSE(m_pm->GetInstrumentInfo().HasProtocol(12)); // the list never arrived
}

TEST_F(SimulatorTest, TraceAndMonitorInterfacesAreGivenUpSilently)
{
    // Under a filter that takes any interface type the port opens such an
    // interface, then resets it: no box, no status text, no connection. The
    // main interface of the simulated instrument reports the type it is given.
    for (const char* type : {"1", "2"}) {
        Start(USB::SDeviceFilter(USB::SDeviceFilter::Any, USB::SDeviceFilter::Any));
        Sim(std::string("ITYPE") + type, {"--interface-type", type});
        ASSERT_TRUE(PumpUntil(
            [&] {
                const USB::SUSBDeviceInfo* d = Manager()->GetDeviceInfo(0);
                return d && d->GetInterfaceType() == std::atoi(type) && d->IsInUse();
            },
            OrvanneTest::kWaitMs))
            << "type " << type;
        ASSERT_TRUE(UsbTest::PumpPast(Port::CPortUSB::RetryDelayMs));
        EXPECT_FALSE(m_pm->GetPort()->IsOpen()) << "type " << type;
        // The port's close after the reset is all the manager hears of it.
        for (const std::string& call : m_log.calls)
            EXPECT_EQ("disconnected", call) << "type " << type;
        EXPECT_EQ(m_log.Count("connected"), 0) << "type " << type;
        TearDown();
        m_log.calls.clear();
    }
}
