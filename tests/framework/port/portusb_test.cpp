#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>

#include "framework/port/portusb.h"
#include "framework/port/portusbevent.h"
#include "framework/usb/factory.h"
#include "framework/usb/streamduplex.h"
#include "framework/usb/usbdeviceinfo.h"
#include "framework/usb/usbevent.h"
#include "framework/usb/usbman.h"
#include "shared/crc/bitstream.h"
#include "shared/port/protocolbase.h"
#include "support/eventrecorder.h"
#include "usbtestsupport.h"

using namespace Kolm;
using Kolm::Port::CPortUSB;
using Kolm::Port::CPortUSBEvent;
using Kolm::Port::CPortUSBEventEx;
using UsbTest::CDeviceDir;
using UsbTest::CScriptedDevice;
using UsbTest::PumpUntil;
using UsbTest::SDeviceScript;
using OrvanneTest::kWaitMs;

namespace {

// The port's owner: keeps every port event and the device events that pass
// the port.
class COwner : public TestSupport::CEventRecorder
{
public:
    COwner()
        : CEventRecorder({Port::EVT_PORT_USB_OPENED, Port::EVT_PORT_USB_CLOSED, Port::EVT_PORT_USB_ERROR,
                          Port::EVT_PORT_USB_ACCESS_DENIED, USB::EVT_USB_DEVICE_ARRIVED, USB::EVT_USB_DEVICE_REMOVED,
                          USB::EVT_USB_DEVICE_IN_USE, USB::EVT_USB_DEVICE_ERROR})
    {}
};

class CTestProtocol : public Pryd::Port::CProtocolBase
{
public:
    CTestProtocol(Pryd::Port::CPortBase* port, int id) : CProtocolBase(port, 3), m_id(id) {}
    int Dispatch(Pryd::CBitStreamI& in, const Pryd::Port::SMsgHeader& header) override
    {
        headers.push_back(header);
        bodies.emplace_back(in.GetBuffer() + in.GetPos() / 8, in.GetBuffer() + in.GetPos() / 8 + header.bodySize);
        if (onDispatch)
            onDispatch(header);
        return 0;
    }
    int GetId() const override { return m_id; }
    void OnOpen() override { ++opens; }
    void OnClose() override { ++closes; }
    void OnError(const Pryd::Port::SPortResult& r) override { errors.push_back(r.code); }
    void OnSent(int sequence) override { sent.push_back(sequence); }
    bool WantsSentNotice() const override { return wantsSent; }

    // Sends a ready-made frame through the port.
    int SendFrame(const std::vector<uint8_t>& frame)
    {
        std::vector<uint8_t> buffer(frame);
        Pryd::CBitStreamO out(buffer.data(), int(buffer.size() * 8));
        out.SetPos(int(buffer.size() * 8));
        return Send(out);
    }

    std::vector<Pryd::Port::SMsgHeader> headers;
    std::vector<std::vector<uint8_t>> bodies;
    std::vector<uint32_t> errors;
    std::vector<int> sent;
    bool wantsSent = true;
    std::function<void(const Pryd::Port::SMsgHeader&)> onDispatch;
    int opens = 0;
    int closes = 0;

private:
    int m_id;
};

class PortTest : public ::testing::Test
{
protected:
    void SetUp() override { m_factory.reset(new USB::CFactory(&m_owner, -1)); }
    void TearDown() override
    {
        m_port.reset();
        m_factory.reset();
    }
    CScriptedDevice& Plug(const std::string& serial, bool publish = true, bool echo = false)
    {
        SDeviceScript script;
        script.serial = serial;
        script.echo = echo;
        m_devices.emplace_back(new CScriptedDevice(script));
        if (publish) {
            EXPECT_EQ(m_devices.back()->Publish(m_dir.Path()), 0);
        }
        return *m_devices.back();
    }
    void MakePort() { m_port.reset(new CPortUSB(m_factory.get(), USB::SDeviceFilter(44, 0), &m_owner)); }
    // A port open on a device that sends every frame back.
    bool OpenEchoingDevice()
    {
        Plug("E1", true, true);
        MakePort();
        return WaitOpened(1);
    }
    bool WaitOpened(int n)
    {
        return PumpUntil([&] { return m_owner.Count(Port::EVT_PORT_USB_OPENED) >= n; }, kWaitMs);
    }

    CDeviceDir m_dir;
    COwner m_owner;
    std::vector<std::unique_ptr<CScriptedDevice>> m_devices;
    std::unique_ptr<USB::CFactory> m_factory;
    std::unique_ptr<CPortUSB> m_port;
};

} // namespace

TEST(PortCodes, UsbCodesMapBothWays)
{
    struct Row
    {
        int32_t usb;
        uint32_t port;
    };
    const Row rows[] = {{0, 0},   {1, 13},  {7, 19},  {19, 31}, {23, 35}, {24, 36},
                        {25, 36}, {26, 38}, {32, 44}, {33, 45}, {34, 45}, {-1, 45}};
    for (const Row& r : rows)
        EXPECT_EQ(CPortUSB::PortCodeOf(r.usb), r.port) << r.usb;

    CPortUSB placeholder(nullptr, nullptr);
    auto text = [&](uint32_t code) {
        Pryd::Port::SPortResult r;
        r.code = code;
        return placeholder.ErrorText(r);
    };
    EXPECT_EQ(text(0), "Success");
    EXPECT_EQ(text(2), "Message CRC error");
    EXPECT_EQ(text(14), "Device already opened by another application");
    EXPECT_TRUE(text(19).StartsWith("Bulk pipe read failed: "));
    for (uint32_t code = 32; code <= 45; ++code)
        EXPECT_EQ(text(code), "Unknown result") << code;
    EXPECT_FALSE(placeholder.IsOpen());
    EXPECT_EQ(placeholder.GetDeviceInfo()->GetSlotIndex(), USB::SUSBDeviceInfo::NoSlot);
    EXPECT_EQ(placeholder.GetDeviceInfo()->GetProductId(), 0);
}

TEST_F(PortTest, FramesBothWaysAndTheDeviceLifeReachProtocolsAndOwner)
{
    MakePort();
    CTestProtocol early(m_port.get(), 12);
    m_port->Register(&early);
    EXPECT_EQ(early.opens, 0);
    CScriptedDevice& dev = Plug("P1");
    ASSERT_TRUE(WaitOpened(1));
    EXPECT_EQ(early.opens, 1);
    EXPECT_EQ(m_owner.Last<CPortUSBEvent>(Port::EVT_PORT_USB_OPENED)->GetMessage(), "Vesk Test");
    EXPECT_EQ(m_port->GetMaxFrameSize(), 0x8000u);

    CTestProtocol late(m_port.get(), 6);
    m_port->Register(&late);
    EXPECT_EQ(late.opens, 1); // told at once on an open port

    // A received frame is dispatched by protocol id with its header.
    auto in = UsbTest::MakeFrame(12, 9, 33, {0xAA, 0xBB});
    dev.Endpoint().SendBulk(in.data(), in.size());
    ASSERT_TRUE(PumpUntil([&] { return early.headers.size() == 1; }, kWaitMs));
    EXPECT_EQ(early.headers[0].version, 9u);
    EXPECT_EQ(early.headers[0].message, 33u);
    EXPECT_EQ(early.bodies[0], (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_TRUE(late.headers.empty());

    // A sent frame reaches the device; the completion goes to its sender only.
    auto out = UsbTest::MakeFrame(12, 3, 4, {1, 2, 3});
    int seq = early.SendFrame(out);
    ASSERT_GE(seq, 0);
    ASSERT_TRUE(PumpUntil([&] { return early.sent.size() == 1; }, kWaitMs));
    EXPECT_EQ(early.sent[0], seq);
    EXPECT_TRUE(late.sent.empty());
    ASSERT_TRUE(PumpUntil([&] { return dev.FrameCount() == 1; }, kWaitMs));
    EXPECT_EQ(dev.Frames()[0], out);

    // A completion whose sender unregistered meanwhile is dropped: the
    // completion of a frame sent after it, which comes in order, shows it
    // would have been delivered by then.
    late.SendFrame(UsbTest::MakeFrame(6, 3, 1, {}));
    m_port->Unregister(&late);
    ASSERT_GE(early.SendFrame(UsbTest::MakeFrame(12, 3, 5, {})), 0);
    ASSERT_TRUE(PumpUntil([&] { return early.sent.size() == 2; }, kWaitMs));
    EXPECT_TRUE(PumpUntil([&] { return dev.FrameCount() == 3; }, kWaitMs));
    EXPECT_TRUE(late.sent.empty());

    // A sender that does not ask for notices gets none, though its frame goes.
    // Completions come in order, so the notice of the frame after it shows
    // that none came for it.
    early.wantsSent = false;
    ASSERT_GE(early.SendFrame(UsbTest::MakeFrame(12, 3, 6, {})), 0);
    early.wantsSent = true;
    const int asked = early.SendFrame(UsbTest::MakeFrame(12, 3, 7, {}));
    ASSERT_GE(asked, 0);
    ASSERT_TRUE(PumpUntil([&] { return !early.sent.empty() && early.sent.back() == asked; }, kWaitMs));
    EXPECT_EQ(early.sent.size(), 3u);
    EXPECT_TRUE(PumpUntil([&] { return dev.FrameCount() == 5; }, kWaitMs));

    // A bad CRC is told to every protocol and reported with the frame-layer text.
    auto bad = UsbTest::MakeFrame(12, 9, 1, {5});
    bad.back() ^= 0x01;
    dev.Endpoint().SendBulk(bad.data(), bad.size());
    ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(Port::EVT_PORT_USB_ERROR) == 1; }, kWaitMs));
    EXPECT_EQ(m_owner.Last<CPortUSBEvent>(Port::EVT_PORT_USB_ERROR)->GetMessage(), "Message CRC error");
    EXPECT_EQ(early.errors, std::vector<uint32_t>{2});
    EXPECT_EQ(early.headers.size(), 1u);

    // Unplugging closes the port for the protocols and the owner.
    dev.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(Port::EVT_PORT_USB_CLOSED) == 1; }, kWaitMs));
    EXPECT_EQ(early.closes, 1);
    EXPECT_FALSE(m_port->IsOpen());
    m_port->Unregister(&early);
}

// A link that breaks says the device is gone: the port closes as for an
// unplug, and the protocols hear no failure to recover from. A device that is
// still there is found again as newly arrived and the port opens once more.
TEST_F(PortTest, BrokenLinkClosesThePortAsAnUnplugAndTheDeviceIsFoundAgain)
{
    MakePort();
    CTestProtocol proto(m_port.get(), 12);
    m_port->Register(&proto);
    CScriptedDevice& dev = Plug("P2");
    ASSERT_TRUE(WaitOpened(1));
    dev.Endpoint().Disconnect();
    ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(Port::EVT_PORT_USB_CLOSED) == 1; }, kWaitMs));
    EXPECT_EQ(proto.closes, 1);
    EXPECT_TRUE(proto.errors.empty());
    EXPECT_EQ(m_owner.Count(Port::EVT_PORT_USB_ERROR), 0);
    ASSERT_TRUE(WaitOpened(2));
    EXPECT_TRUE(m_port->IsOpen());
    EXPECT_EQ(m_owner.Count(Port::EVT_PORT_USB_CLOSED), 1);
    m_port->Unregister(&proto);
}

TEST_F(PortTest, DeviceHeldElsewhereEndsInAccessDeniedAfterOneRetry)
{
    CScriptedDevice& dev = Plug("P3", false);
    dev.Endpoint().SetRefuseOpens(true);
    ASSERT_EQ(dev.Publish(m_dir.Path()), 0);
    MakePort();
    ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(Port::EVT_PORT_USB_ACCESS_DENIED) == 1; }, kWaitMs));
    const CPortUSBEventEx* denied = m_owner.Last<CPortUSBEventEx>(Port::EVT_PORT_USB_ACCESS_DENIED);
    EXPECT_EQ(denied->GetMessage(), "Access denied");
    EXPECT_EQ(denied->GetSlot(), 0);
    EXPECT_EQ(m_owner.Count(Port::EVT_PORT_USB_OPENED), 0);
    // A second retry would have been armed by now and have run out before a
    // timer as long.
    ASSERT_TRUE(UsbTest::PumpPast(Port::CPortUSB::RetryDelayMs));
    EXPECT_EQ(m_owner.Count(Port::EVT_PORT_USB_ACCESS_DENIED), 1); // one retry only
}

TEST_F(PortTest, ResetPortRefusesTheDeviceAndTakesAnotherOne)
{
    Plug("R1");
    MakePort();
    ASSERT_TRUE(WaitOpened(1));
    const int first = m_port->GetStream()->GetSlot();
    CTestProtocol proto(m_port.get(), 12);
    m_port->Register(&proto);
    Plug("R2");
    ASSERT_TRUE(PumpUntil([&] { return m_factory->GetManager()->HasDevice(1); }, kWaitMs));
    UsbTest::HandleQueued(); // the port hears of the arrival before the reset

    ASSERT_TRUE(m_port->ResetPort());
    EXPECT_EQ(proto.closes, 1);
    EXPECT_TRUE(m_factory->GetManager()->GetDeviceInfo(first)->IsInUse());
    ASSERT_TRUE(WaitOpened(2));
    EXPECT_EQ(m_owner.Count(Port::EVT_PORT_USB_CLOSED), 1);
    EXPECT_NE(m_port->GetStream()->GetSlot(), first);
    EXPECT_EQ(m_port->GetDeviceInfo()->GetSerialNumber(), "R2");
    m_port->Unregister(&proto);
}

TEST_F(PortTest, InUseReportForAnotherDeviceIsPassedOn)
{
    Plug("I1");
    MakePort();
    ASSERT_TRUE(WaitOpened(1));
    m_factory->OnDeviceError(5, USB::SUSBResult(USB::UsbInUse, 13));
    ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(USB::EVT_USB_DEVICE_IN_USE) == 1; }, kWaitMs));
    ASSERT_TRUE(UsbTest::PumpPast(Port::CPortUSB::RetryDelayMs)); // no retry was armed
    EXPECT_EQ(m_owner.Count(Port::EVT_PORT_USB_ACCESS_DENIED), 0);
    EXPECT_TRUE(m_port->IsOpen());
}

namespace {

// Runs of answers that wait long and last long, so that a test sees them
// whatever the machine's load; the usual bounds come back at the end.
class CPatientAnswerRuns
{
public:
    explicit CPatientAnswerRuns(std::chrono::microseconds turn = std::chrono::seconds(30))
    {
        CPortUSB::SetAnswerRun(std::chrono::seconds(30), std::chrono::seconds(30), turn);
    }
    ~CPatientAnswerRuns() { CPortUSB::SetAnswerRun(CPortUSB::DefaultAnswerWait, CPortUSB::DefaultRunLimit); }
};

// Waits, without handling anything, until done() holds.
bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits, without handling anything, until an event is queued.
bool WaitQueued()
{
    return WaitUntil([] { return wxTheApp->HasPendingEvents(); });
}

// A conversation on protocol 12: each answer handled is noted and, while
// goOn says so, asks for the next one.
void AnswerWithTheNext(CTestProtocol& protocol, std::vector<uint32_t>& handled, std::function<bool(uint32_t)> goOn)
{
    protocol.wantsSent = false;
    protocol.onDispatch = [&protocol, &handled, goOn](const Pryd::Port::SMsgHeader& header) {
        handled.push_back(header.message);
        if (goOn(header.message))
            protocol.SendFrame(UsbTest::MakeFrame(12, 3, header.message + 1, {}));
    };
}
} // namespace

// A frame whose handling sends a request has its answer taken at once, in
// the same turn of the event loop, and so on while the conversation goes;
// an event queued meanwhile ends the run, so it is handled before the next
// answer, in the order it came.
TEST_F(PortTest, AnswersAreTakenAtOnceAndNothingQueuedIsPassedBy)
{
    CPatientAnswerRuns patient;
    ASSERT_TRUE(OpenEchoingDevice());
    CTestProtocol protocol(m_port.get(), 12);
    protocol.wantsSent = false; // only the answers are queued
    m_port->Register(&protocol);
    wxEvtHandler other;
    std::vector<std::string> order;
    protocol.onDispatch = [&](const Pryd::Port::SMsgHeader& header) {
        order.push_back(std::to_string(header.message));
        if (header.message == 5)
            other.CallAfter([&] { order.push_back("queued"); });
        if (header.message < 10)
            protocol.SendFrame(UsbTest::MakeFrame(12, 3, header.message + 1, {}));
    };
    UsbTest::HandleQueued();
    ASSERT_GE(protocol.SendFrame(UsbTest::MakeFrame(12, 3, 1, {})), 0);

    // One pass over the queue: the first answer, the four that followed it at
    // once, then the event queued while the fifth was handled.
    ASSERT_TRUE(WaitQueued());
    wxTheApp->ProcessPendingEvents();
    ASSERT_GE(order.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "queued"}));

    ASSERT_TRUE(PumpUntil([&] { return order.size() == 11; }, kWaitMs));
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3", "4", "5", "queued", "6", "7", "8", "9", "10"}));
    m_port->Unregister(&protocol);
}

// Once the port has spent its share of the thread, a pass over the queue
// ends even though the conversation goes on: an answer that comes meanwhile
// is taken off the queue but waits until the loop has polled, and the
// conversation then goes on in order, a turn at a time.
TEST_F(PortTest, AConversationGivesTheLoopATurnOnceItsShareIsSpent)
{
    // Runs that would take every answer, and a share that one frame spends.
    CPatientAnswerRuns patient(std::chrono::microseconds(1));
    ASSERT_TRUE(OpenEchoingDevice());
    CTestProtocol protocol(m_port.get(), 12);
    m_port->Register(&protocol);
    std::vector<uint32_t> handled;
    AnswerWithTheNext(protocol, handled, [](uint32_t message) { return message < 10; });
    UsbTest::HandleQueued();
    const uint64_t posts = m_port->GetStream()->GetPostCount();
    ASSERT_GE(protocol.SendFrame(UsbTest::MakeFrame(12, 3, 1, {})), 0);

    ASSERT_TRUE(WaitQueued());
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(handled, (std::vector<uint32_t>{1}));
    // The second answer, queued during that pass or after it.
    ASSERT_TRUE(WaitUntil([&] { return m_port->GetStream()->GetPostCount() >= posts + 2; }));
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(handled, (std::vector<uint32_t>{1}));

    ASSERT_TRUE(PumpUntil([&] { return handled.size() == 10; }, kWaitMs));
    EXPECT_EQ(handled, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    m_port->Unregister(&protocol);
}

// A port that goes while one of its answers is handled (its owner gave up on
// the instrument) ends the run there, without touching what is gone.
TEST_F(PortTest, APortThatGoesWhileAnAnswerIsHandledEndsTheRun)
{
    CPatientAnswerRuns patient;
    ASSERT_TRUE(OpenEchoingDevice());
    CTestProtocol protocol(m_port.get(), 12);
    m_port->Register(&protocol);
    std::vector<uint32_t> handled;
    AnswerWithTheNext(protocol, handled, [&](uint32_t message) {
        if (message != 3)
            return true;
        m_port.reset();
        return false;
    });
    UsbTest::HandleQueued();
    ASSERT_GE(protocol.SendFrame(UsbTest::MakeFrame(12, 3, 1, {})), 0);
    ASSERT_TRUE(PumpUntil([&] { return !m_port; }, kWaitMs));
    EXPECT_EQ(handled, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(protocol.closes, 1);
}
