#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/port/portusb.h"
#include "framework/protocolmanager/portmanagermulti.h"
#include "framework/usb/factory.h"
#include "framework/usb/usbman.h"
#include "managerlog.h"
#include "usbtestsupport.h"

using namespace Kolm;
using Kolm::ProtocolManager::CPortManagerMulti;
using Kolm::ProtocolManager::IProbeDialog;
using Kolm::ProtocolManager::IProbeList;
using Kolm::ProtocolManager::SProbeListItem;
using UsbTest::CDeviceDir;
using UsbTest::CScriptedDevice;
using UsbTest::PumpUntil;
using UsbTest::SDeviceScript;
using OrvanneTest::kWaitMs;

namespace {

// The instrument list as a test sees it: rows, and whether it is open. Its
// modal run returns at once and the list stays open until hidden or closed.
class CListLog : public IProbeList
{
public:
    void ClearDevices() override { rows.clear(); }
    void AddDevice(const SProbeListItem& item) override { rows.push_back(item); }
    void RunModal() override
    {
        shown = true;
        ++showCount;
    }
    void HideList() override { shown = false; }
    bool IsListShown() const override { return shown; }

    // The user's answers.
    void Choose(int32_t slot) { callback->OnDeviceChosen(slot); }
    void Cancel()
    {
        shown = false;
        callback->OnDialogClosed();
    }

    IProbeDialog* callback = nullptr;
    std::vector<SProbeListItem> rows;
    bool shown = false;
    int showCount = 0;
};

// The protocol manager: a quit request ends at once, as with an idle or no
// instrument, and the switch goes on.
class CManagerLog : public ProtocolManagerTest::CManagerLog
{
public:
    void SetStatusText(const wxString&) override {}
    void RequestQuit() override
    {
        ProtocolManagerTest::CManagerLog::RequestQuit();
        if (portManager && !holdQuit)
            portManager->ContinueAfterQuit();
    }
    ProtocolManager::CPortManagerBase* portManager = nullptr;
    bool holdQuit = false; // the goodbye runs until the test continues
};

class PortManagerMultiTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        m_pm.reset();
        m_devices.clear();
    }
    CScriptedDevice& Plug(const std::string& serial, uint16_t productId = 44, bool refuseOpens = false)
    {
        SDeviceScript script;
        script.serial = serial;
        script.productId = productId;
        m_devices.emplace_back(new CScriptedDevice(script));
        m_devices.back()->Endpoint().SetRefuseOpens(refuseOpens);
        EXPECT_EQ(m_devices.back()->Publish(m_dir.Path()), 0);
        return *m_devices.back();
    }
    void Start()
    {
        m_pm.reset(
            new CPortManagerMulti(&m_log, USB::SDeviceFilter::MainWindowFilter(false), [this](IProbeDialog* callback) {
                auto list = std::make_unique<CListLog>();
                list->callback = callback;
                m_list = list.get();
                return list;
            }));
        m_log.portManager = m_pm.get();
    }

    // Devices the USB layer has found, and whether one of them is marked as
    // held by another application.
    int KnownDevices() const
    {
        const USB::CUSBMan* usb = m_pm->GetFactory()->GetManager();
        int n = 0;
        for (int slot = 0; slot < usb->GetSlotCount(); ++slot)
            n += usb->HasDevice(slot);
        return n;
    }
    bool InUseMarked() const
    {
        const USB::CUSBMan* usb = m_pm->GetFactory()->GetManager();
        for (int slot = 0; slot < usb->GetSlotCount(); ++slot) {
            const USB::SUSBDeviceInfo* device = usb->GetDeviceInfo(slot);
            if (device && device->IsInUse())
                return true;
        }
        return false;
    }

    CDeviceDir m_dir;
    CManagerLog m_log;
    std::vector<std::unique_ptr<CScriptedDevice>> m_devices;
    std::unique_ptr<CPortManagerMulti> m_pm;
    CListLog* m_list = nullptr;
};

} // namespace

TEST(PortManagerMultiText, VersionTextShowsTheBuildOfOddVersionsOnly)
{
    struct SCase
    {
        uint16_t os;
        uint16_t build;
        const char* text;
    } cases[] = {{301, 7, "v3.01 b7"}, {300, 7, "v3.00"}, {210, 3, "v2.10"}, {99, 12, "v0.99 b12"}};
    for (const SCase& c : cases) {
        SDeviceScript script;
        script.osVersion = c.os;
        script.osBuild = c.build;
        CDeviceDir dir;
        CScriptedDevice device(script);
        ASSERT_EQ(device.Publish(dir.Path()), 0);
        CManagerLog log;
        CPortManagerMulti pm(&log, USB::SDeviceFilter::MainWindowFilter(false), {});
        ASSERT_TRUE(PumpUntil([&] { return log.Count("connected") == 1; }, kWaitMs)) << c.os;
        EXPECT_EQ(CPortManagerMulti::VersionText(pm.GetInstrumentInfo()), c.text);
    }
}

TEST_F(PortManagerMultiTest, OneCompatibleInstrumentConnectsWithoutTheListAndComesBackByItself)
{
    Start();
    EXPECT_EQ(m_pm->GetProbeCount(), 10u);
    EXPECT_EQ(m_pm->GetInstrumentInfo().GetSlotIndex(), 255);
    ASSERT_NE(m_pm->GetPort(), nullptr);
    EXPECT_FALSE(m_pm->GetPort()->IsOpen());

    CScriptedDevice& first = Plug("ONE");
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 1; }, kWaitMs));
    EXPECT_EQ(m_list->showCount, 0);
    EXPECT_EQ(m_pm->GetProbeCount(), 1u);
    EXPECT_EQ(m_pm->GetInstrumentInfo().GetSerialNumber(), "ONE");
    EXPECT_TRUE(m_pm->GetPort()->IsOpen());

    // Unplugged, the probes wait again; the same instrument back is
    // connected without asking.
    first.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("disconnected") == 1; }, kWaitMs));
    EXPECT_EQ(m_pm->GetProbeCount(), 10u);
    Plug("ONE");
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 2; }, kWaitMs));
    EXPECT_EQ(m_list->showCount, 0);
    EXPECT_EQ(m_pm->GetInstrumentInfo().GetSerialNumber(), "ONE");
    EXPECT_EQ(m_log.Count("disconnected"), 1);
}

TEST_F(PortManagerMultiTest, TheRememberedInstrumentComesBackWhileAnotherOneWaitsInTheList)
{
    Start();
    CScriptedDevice& first = Plug("ONE");
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 1; }, kWaitMs));
    // Arrives while only the connected probe is left: probed once that one goes.
    Plug("TWO");
    ASSERT_TRUE(PumpUntil([&] { return KnownDevices() == 2; }, kWaitMs));
    UsbTest::HandleQueued();

    first.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("disconnected") == 1; }, kWaitMs));
    // The other compatible instrument is identified and listed, not connected.
    ASSERT_TRUE(PumpUntil([&] { return m_list->rows.size() == 1 && m_list->rows[0].compatible; }, kWaitMs))
        << m_list->rows.size();
    // A decision started by that report would have been taken before a timer
    // as long started now.
    ASSERT_TRUE(UsbTest::PumpPast(CPortManagerMulti::kDecideDelayMs));
    EXPECT_EQ(m_log.Count("connected"), 1);
    EXPECT_EQ(m_list->showCount, 0);

    Plug("ONE");
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 2; }, kWaitMs));
    EXPECT_EQ(m_pm->GetInstrumentInfo().GetSerialNumber(), "ONE");
    EXPECT_EQ(m_list->showCount, 0);
}

TEST_F(PortManagerMultiTest, TwoInstrumentsAreListedAndTheChosenOneConnects)
{
    Start();
    Plug("AAA");
    Plug("BBB");
    ASSERT_TRUE(PumpUntil([&] { return m_list->shown; }, kWaitMs));
    ASSERT_EQ(m_list->rows.size(), 2u);
    for (const SProbeListItem& row : m_list->rows) {
        EXPECT_EQ(row.text, "Vesk Test (v2.10)");
        EXPECT_TRUE(row.compatible);
        EXPECT_FALSE(row.selected);
    }
    EXPECT_EQ(m_log.Count("connected"), 0);

    const int32_t chosen = m_list->rows[1].slot;
    m_list->Choose(chosen);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 1; }, kWaitMs));
    EXPECT_EQ(m_log.Count("quit"), 1);
    EXPECT_FALSE(m_list->shown);
    EXPECT_EQ(static_cast<int8_t>(m_pm->GetInstrumentInfo().GetSlotIndex()), chosen);

    // Choosing the connected instrument again changes nothing.
    m_pm->SelectDevice();
    EXPECT_TRUE(m_list->shown);
    ASSERT_TRUE(PumpUntil([&] { return m_list->rows.size() == 2; }, kWaitMs));
    int selected = 0;
    for (const SProbeListItem& row : m_list->rows)
        selected += row.selected;
    EXPECT_EQ(selected, 1);
    m_list->Choose(chosen);
    ASSERT_TRUE(UsbTest::PumpPast(CPortManagerMulti::kDecideDelayMs));
    EXPECT_EQ(m_log.Count("quit"), 1);
    EXPECT_EQ(m_log.Count("connected"), 1);
    EXPECT_EQ(m_log.Count("disconnected"), 0);
}

TEST_F(PortManagerMultiTest, RefusedAndForeignDevicesAreListedWithTheirReasons)
{
    Start();
    Plug("HELD", 44, true);
    Plug("ALIEN", 9999);
    ASSERT_TRUE(PumpUntil([&] { return m_list->shown && m_list->rows.size() == 2; }, kWaitMs));
    std::vector<wxString> texts;
    for (const SProbeListItem& row : m_list->rows) {
        EXPECT_FALSE(row.compatible);
        texts.push_back(row.text);
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts[0], "Error: Device opened by another application");
    EXPECT_EQ(texts[1], "Vesk Test (v2.10) Incompatible:  Product does not match.");
    EXPECT_EQ(m_log.Count("connected"), 0);

    // Cancel with nothing connected stops probing altogether.
    m_list->Cancel();
    EXPECT_EQ(m_pm->GetProbeCount(), 0u);
    Plug("LATE");
    ASSERT_TRUE(PumpUntil([&] { return KnownDevices() == 3; }, kWaitMs));
    ASSERT_TRUE(UsbTest::PumpPast(CPortManagerMulti::kDecideDelayMs));
    EXPECT_EQ(m_log.Count("connected"), 0);
}

TEST_F(PortManagerMultiTest, RefusedDeviceIsStillListedAfterTheOtherConnected)
{
    Start();
    Plug("ONE");
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 1; }, kWaitMs));
    // Held elsewhere, it arrives while only the connected probe is left.
    Plug("HELD", 44, true);
    ASSERT_TRUE(PumpUntil([&] { return KnownDevices() == 2; }, kWaitMs));
    UsbTest::HandleQueued();

    m_pm->SelectDevice();
    const auto refusedRow = [&]() -> const SProbeListItem* {
        for (const SProbeListItem& row : m_list->rows) {
            if (row.text == "Error: Device opened by another application")
                return &row;
        }
        return nullptr;
    };
    ASSERT_TRUE(
        PumpUntil([&] { return m_list->shown && refusedRow() != nullptr && m_list->rows.size() == 2; }, kWaitMs))
        << m_list->rows.size();
    EXPECT_FALSE(refusedRow()->compatible);
    EXPECT_FALSE(refusedRow()->selected);
    // Probes reporting again while the list is open keep one row per device:
    // the refused port's retry, and the report it brings, come before this.
    ASSERT_TRUE(UsbTest::PumpPast(Port::CPortUSB::RetryDelayMs));
    EXPECT_EQ(m_list->rows.size(), 2u);
    ASSERT_NE(refusedRow(), nullptr);
    EXPECT_EQ(m_log.Count("connected"), 1);
}

TEST_F(PortManagerMultiTest, ASlowInstrumentIsWaitedForAndConnectsWithoutTheList)
{
    Start();
    // The instrument is slow to answer; a device held elsewhere reports at
    // once. Deciding on that report alone would list the one instrument.
    CScriptedDevice& slow = Plug("SLOW");
    slow.hold = true;
    // The refusal must come while the instrument's probe is waiting for its
    // answer, not before a loaded machine has even opened it.
    ASSERT_TRUE(PumpUntil([&] { return slow.Opens() > 0; }, kWaitMs));
    UsbTest::HandleQueued(); // the probe hears of the open and asks
    Plug("HELD", 44, true);
    // The refusal is marked; the port's retry ends in the refusal's report,
    // which starts the wait before a decision; that wait runs out.
    ASSERT_TRUE(PumpUntil([&] { return InUseMarked(); }, kWaitMs));
    ASSERT_TRUE(UsbTest::PumpPast(Port::CPortUSB::RetryDelayMs));
    ASSERT_TRUE(UsbTest::PumpPast(CPortManagerMulti::kDecideDelayMs));
    EXPECT_EQ(m_list->showCount, 0);
    EXPECT_EQ(m_log.Count("connected"), 0);

    slow.hold = false;
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 1; }, kWaitMs));
    EXPECT_EQ(m_list->showCount, 0);
    EXPECT_EQ(m_pm->GetInstrumentInfo().GetSerialNumber(), "SLOW");
}

TEST_F(PortManagerMultiTest, LateReportsDoNotReopenTheListAndTheLastChoiceWins)
{
    Start();
    m_log.holdQuit = true;
    Plug("AAA");
    Plug("BBB");
    ASSERT_TRUE(PumpUntil([&] { return m_list->shown && m_list->rows.size() == 2; }, kWaitMs));
    const int32_t first = m_list->rows[0].slot;
    const int32_t second = m_list->rows[1].slot;
    m_list->Choose(first);
    m_list->HideList();

    // A third instrument reports while the goodbye of the choice runs.
    Plug("CCC");
    ASSERT_TRUE(PumpUntil([&] { return m_list->rows.size() == 3; }, kWaitMs));
    ASSERT_TRUE(UsbTest::PumpPast(CPortManagerMulti::kDecideDelayMs));
    EXPECT_EQ(m_list->showCount, 1);
    EXPECT_FALSE(m_list->shown);

    // The user opens the list again and picks the new one before the first
    // goodbye ended: it is the one connected.
    m_pm->SelectDevice();
    ASSERT_TRUE(PumpUntil([&] { return m_list->rows.size() == 3; }, kWaitMs));
    int32_t late = -1;
    for (const SProbeListItem& row : m_list->rows) {
        if (row.slot != first && row.slot != second)
            late = row.slot;
    }
    ASSERT_NE(late, -1);
    m_list->Choose(late);
    m_list->HideList();
    EXPECT_EQ(m_log.Count("quit"), 2);
    EXPECT_EQ(m_log.Count("connected"), 0);

    m_pm->ContinueAfterQuit();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("connected") == 1; }, kWaitMs));
    EXPECT_EQ(m_pm->GetInstrumentInfo().GetSerialNumber(), "CCC");
    ASSERT_TRUE(UsbTest::PumpPast(CPortManagerMulti::kDecideDelayMs));
    EXPECT_EQ(m_list->showCount, 2);
    EXPECT_FALSE(m_list->shown);
    EXPECT_EQ(m_log.Count("connected"), 1);
}
