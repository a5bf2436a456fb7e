/*
 * Runs the single-device port manager against scripted USB devices published in a private device
 * folder. A test starts the manager with a filter, plugs or unplugs devices, and pumps events
 * until the owner's log or the manager's state shows the expected outcome. Checks that something
 * did not happen first pump past the time-out or retry that could still have caused it. The cases
 * cover connecting with and without a protocol table, unplugging midway, and devices that are too
 * old, of the wrong kind or held elsewhere.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/port/portusb.h"
#include "framework/protocolmanager/portmanager.h"
#include "framework/usb/factory.h"
#include "framework/usb/usbman.h"
#include "managerlog.h"
#include "usbtestsupport.h"

using namespace Kolm;
using Kolm::ProtocolManager::CPortManager;
using ProtocolManagerTest::CManagerLog;
using UsbTest::CDeviceDir;
using UsbTest::CScriptedDevice;
using UsbTest::PumpUntil;
using UsbTest::SDeviceScript;
using OrvanneTest::kWaitMs;

namespace {

class PortManagerTest : public ::testing::Test
{
protected:
    // The port manager goes first, so that it never outlives the plugged devices whose ports it
    // may hold open.
    void TearDown() override
    {
        m_pm.reset();
        m_devices.clear();
    }
    // The returned reference stays valid over later calls, because the vector holds pointers and
    // only those move when it grows.
    CScriptedDevice& Plug(const SDeviceScript& script)
    {
        m_devices.emplace_back(new CScriptedDevice(script));
        // EXPECT rather than ASSERT, as ASSERT returns without a value and cannot be used in a
        // function that has to return a reference.
        EXPECT_EQ(m_devices.back()->Publish(m_dir.Path()), 0);
        return *m_devices.back();
    }
    void Start(const USB::SDeviceFilter& filter) { m_pm.reset(new CPortManager(&m_log, filter)); }

    CDeviceDir m_dir;
    CManagerLog m_log;
    std::vector<std::unique_ptr<CScriptedDevice>> m_devices;
    std::unique_ptr<CPortManager> m_pm;
};

} // namespace

TEST_F(PortManagerTest, ConnectsWithProtocolTableAndDisconnects)
{
    Start(USB::SDeviceFilter::MainWindowFilter(false));
    // Slot 255 means no identified instrument; the record must return to it after the unplug.
    EXPECT_EQ(m_pm->GetInstrumentInfo().GetSlotIndex(), 255);
    EXPECT_FALSE(m_pm->GetInstrumentInfo().HasProtocol(7));

    SDeviceScript script;
    CScriptedDevice& dev = Plug(script);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 1; }, kWaitMs));
    const USB::SInstrumentInfo& info = m_pm->GetInstrumentInfo();
    EXPECT_EQ(info.GetProductId(), 44);
    EXPECT_EQ(info.GetSlotIndex(), 0);
    EXPECT_TRUE(info.HasProtocol(12));
    EXPECT_EQ(info.GetProtocolVersion(12), 7);
    EXPECT_TRUE(info.HasProtocol(6));
    EXPECT_EQ(info.GetProtocolVersion(6), 1);
    // Asking the version of a protocol that the instrument lacks gives 0, so HasProtocol is the
    // call that tells absence.
    EXPECT_FALSE(info.HasProtocol(13));
    EXPECT_EQ(info.GetProtocolVersion(13), 0);
    EXPECT_FALSE(m_pm->IsIdentifying());

    dev.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("disconnected") == 1; }, kWaitMs));
    EXPECT_EQ(m_pm->GetInstrumentInfo().GetSlotIndex(), 255);
    EXPECT_FALSE(m_pm->GetInstrumentInfo().HasProtocol(12));
}

TEST_F(PortManagerTest, UnansweredProtocolQueryStillConnectsWithoutProtocols)
{
    Start(USB::SDeviceFilter::MainWindowFilter(false));
    // Shortened so that the query runs out well before the wait for the connection does.
    m_pm->SetProtocolListTimeout(200);
    SDeviceScript script;
    script.answerProtocols = false;
    Plug(script);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 1; }, kWaitMs));
    // The record must hold no protocols at all, though the instrument itself is known by its
    // product id.
    for (int id = 0; id < 16; ++id)
        EXPECT_FALSE(m_pm->GetInstrumentInfo().HasProtocol(id)) << id;
    EXPECT_EQ(m_pm->GetInstrumentInfo().GetProductId(), 44);
}

TEST_F(PortManagerTest, UnplugDuringIdentificationAnnouncesNothing)
{
    Start(USB::SDeviceFilter::MainWindowFilter(false));
    // Silence, yet the unplug must be noticed first (a rescan a quarter of a
    // second after the device folder changed), however busy the machine.
    const int listTimeoutMs = 3000;
    m_pm->SetProtocolListTimeout(listTimeoutMs);
    SDeviceScript script;
    script.answerProtocols = false;
    CScriptedDevice& dev = Plug(script);
    // The unplug has to fall between the query and its answer; done earlier, it would not touch
    // identification at all.
    ASSERT_TRUE(PumpUntil([&] { return m_pm->IsIdentifying(); }, kWaitMs));
    dev.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("disconnected") == 1; }, kWaitMs));
    // The unanswered query's time-out, had it stayed armed, would have run
    // out before a timer as long started now.
    ASSERT_TRUE(UsbTest::PumpPast(listTimeoutMs));
    EXPECT_EQ(m_log.Count("connected"), 0);
}

TEST_F(PortManagerTest, TooOldDriverShowsBothBoxesAndIsNotIdentified)
{
    SDeviceScript script;
    script.driverId = "MORVAUSB 2.01";
    // Under the main window's filter such a device is never opened.
    {
        Start(USB::SDeviceFilter::MainWindowFilter(true));
        CScriptedDevice& dev = Plug(script);
        ASSERT_TRUE(PumpUntil([&] { return m_pm->GetFactory()->GetManager()->HasDevice(0); }, kWaitMs));
        // The arrival was queued as the device was found; a retry of the
        // port would run out before this.
        ASSERT_TRUE(UsbTest::PumpPast(Port::CPortUSB::RetryDelayMs));
        EXPECT_TRUE(m_log.calls.empty());
        dev.Unplug();
        // Start builds the new manager before the old one is destroyed, so without this both would
        // briefly watch the same folder and write to the same log.
        m_pm.reset();
    }
    script.serial = "OLD2";
    // A filter that takes any device lets the old driver through to the port, which is what brings
    // up the boxes.
    Start(USB::SDeviceFilter(USB::SDeviceFilter::Any, USB::SDeviceFilter::Any));
    Plug(script);
    ASSERT_TRUE(PumpUntil([&] { return m_log.calls.size() >= 2; }, kWaitMs));
    ASSERT_TRUE(UsbTest::PumpPast(Port::CPortUSB::RetryDelayMs));
    // The whole log is compared, which fixes the order of the two boxes and rules out a
    // "connected" line as well.
    EXPECT_EQ(m_log.calls,
              (std::vector<std::string>{"box:USB Driver Not Supported", "box:Instrument OS Not Supported"}));
    EXPECT_TRUE(m_pm->GetPort()->IsOpen()); // the port keeps the device
    EXPECT_EQ(m_pm->GetInstrumentInfo().GetSlotIndex(), 255);
}

TEST_F(PortManagerTest, TraceInterfaceIsGivenUpSilently)
{
    Start(USB::SDeviceFilter(USB::SDeviceFilter::Any, USB::SDeviceFilter::Any));
    SDeviceScript script;
    script.cls = Platform::USB::ClassGenericTrace;
    script.interfaceType = 1;
    Plug(script);
    ASSERT_TRUE(PumpUntil([&] { return m_pm->GetFactory()->GetManager()->HasDevice(0); }, kWaitMs));
    // The in-use mark shows that the port has dealt with the device; pumping past the retry delay
    // afterwards gives a second attempt time to show itself. The device record can be null, hence
    // the check before its use.
    ASSERT_TRUE(PumpUntil(
        [&] {
            const USB::SUSBDeviceInfo* d = m_pm->GetFactory()->GetManager()->GetDeviceInfo(0);
            return d && d->IsInUse();
        },
        kWaitMs));
    ASSERT_TRUE(UsbTest::PumpPast(Port::CPortUSB::RetryDelayMs));
    EXPECT_FALSE(m_pm->GetPort()->IsOpen());
    EXPECT_EQ(m_log.Count("connected"), 0);
    // Searching backwards from position 0 can only match at the start, so this tests for the
    // prefix "box:" whatever the caption.
    for (auto& c : m_log.calls)
        EXPECT_EQ(c.rfind("box:", 0), std::string::npos) << c;
}

TEST_F(PortManagerTest, DeviceHeldElsewhereGivesTheAccessDeniedBox)
{
    SDeviceScript script;
    // Built by hand because Plug publishes at once, and the refusal must be set before the manager
    // can see the device.
    CScriptedDevice dev(script);
    dev.Endpoint().SetRefuseOpens(true);
    ASSERT_EQ(dev.Publish(m_dir.Path()), 0);
    Start(USB::SDeviceFilter::MainWindowFilter(false));
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("box:Unable To Contact Instrument") == 1; }, kWaitMs));
    EXPECT_EQ(m_log.Count("connected"), 0);
    // The refusal reaches the user as the box alone; the same news must not also appear as this
    // status text.
    EXPECT_EQ(m_log.Count("status:USB error: Device already opened by another application"), 0);
}
