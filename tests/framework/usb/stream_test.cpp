#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/usb/devicefilter.h"
#include "framework/usb/factory.h"
#include "framework/usb/streamduplex.h"
#include "framework/usb/usbevent.h"
#include "framework/usb/usbman.h"
#include "support/eventrecorder.h"
#include "usbtestsupport.h"

using namespace Kolm::USB;
using UsbTest::CDeviceDir;
using UsbTest::CScriptedDevice;
using UsbTest::PumpUntil;
using UsbTest::SDeviceScript;
using OrvanneTest::kWaitMs;

namespace {

// A handler that keeps a copy of every USB event it is offered; it takes
// them unless told to pass them on.
class CSink : public TestSupport::CEventRecorder
{
public:
    explicit CSink(bool skip = false)
        : CEventRecorder({EVT_USB_DEVICE_ARRIVED, EVT_USB_DEVICE_REMOVED, EVT_USB_DEVICE_IN_USE, EVT_USB_DEVICE_ERROR,
                          EVT_USB_OPENED, EVT_USB_REMOVED, EVT_USB_ERROR, EVT_USB_EVENT, EVT_USB_READ, EVT_USB_WRITTEN},
                         skip)
    {}
};

class StreamTest : public ::testing::Test
{
protected:
    void SetUp() override { m_factory.reset(new CFactory(&m_owner, -1)); }
    void TearDown() override
    {
        m_streams.clear();
        m_factory.reset();
    }
    CScriptedDevice& Plug(const std::string& serial, uint16_t productId = 44)
    {
        SDeviceScript script;
        script.serial = serial;
        script.productId = productId;
        m_devices.emplace_back(new CScriptedDevice(script));
        EXPECT_EQ(m_devices.back()->Publish(m_dir.Path()), 0);
        return *m_devices.back();
    }
    CStreamDuplex* Wait(CSink& port, const SDeviceFilter& filter)
    {
        m_streams.emplace_back(new CStreamDuplex(m_factory.get(), filter, &port, -1));
        return m_streams.back().get();
    }

    CDeviceDir m_dir;
    CSink m_owner;
    std::vector<std::unique_ptr<CScriptedDevice>> m_devices;
    std::unique_ptr<CFactory> m_factory;
    std::vector<std::unique_ptr<CStreamDuplex>> m_streams;
};

} // namespace

TEST_F(StreamTest, NewestMatchingStreamClaimsAndTrafficReachesItsPort)
{
    CSink olderPort, newerPort, otherPort(true);
    CStreamDuplex* older = Wait(olderPort, SDeviceFilter(44, 0));
    CStreamDuplex* newer = Wait(newerPort, SDeviceFilter(44, 0));
    CStreamDuplex* other = Wait(otherPort, SDeviceFilter(9, 0)); // newest, does not match
    CScriptedDevice& dev = Plug("S1");
    ASSERT_TRUE(PumpUntil([&] { return newerPort.Count(EVT_USB_OPENED) == 1; }, kWaitMs));
    EXPECT_EQ(newer->GetSlot(), 0);
    EXPECT_TRUE(newer->IsOpen());
    EXPECT_EQ(older->GetSlot(), CStreamDuplex::NoSlot);
    EXPECT_EQ(other->GetSlot(), CStreamDuplex::NoSlot);
    EXPECT_EQ(olderPort.Count(EVT_USB_OPENED), 0);
    EXPECT_EQ(m_owner.Count(EVT_USB_DEVICE_ARRIVED), 0); // taken by the stream

    // A read reaches the port as its own copy of exactly the bytes received,
    // each frame whole though they follow each other before the port looks:
    // a frame as large as a read takes comes between small ones.
    std::vector<uint8_t> large(CUSBMan::BufferSize - 18);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = uint8_t(i * 7 + 1);
    const std::vector<std::vector<uint8_t>> frames = {UsbTest::MakeFrame(12, 9, 5, {1, 2, 3, 4}),
                                                      UsbTest::MakeFrame(12, 9, 7, large),
                                                      UsbTest::MakeFrame(12, 9, 6, {9})};
    ASSERT_EQ(frames[1].size(), CUSBMan::BufferSize);
    for (const auto& frame : frames)
        dev.Endpoint().SendBulk(frame.data(), frame.size());
    ASSERT_TRUE(PumpUntil([&] { return newerPort.Count(EVT_USB_READ) == 3; }, kWaitMs));
    const std::vector<const CIOEvent*> reads = newerPort.All<CIOEvent>(EVT_USB_READ);
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(reads[i]->GetLength(), frames[i].size()) << i;
        EXPECT_EQ(std::vector<uint8_t>(reads[i]->GetData(), reads[i]->GetData() + reads[i]->GetLength()), frames[i])
            << i;
        EXPECT_EQ(reads[i]->GetResult().code, UsbSuccess) << i;
    }
    const CIOEvent* read = reads.back();
    EXPECT_EQ(read->GetSource(), newer);
    EXPECT_EQ(read->GetDeviceIndex(), 0);

    // Write completions carry no data, the length and the write's context.
    auto out = UsbTest::MakeFrame(7, 0, 2, {});
    int32_t seq = newer->WriteAsync(out.data(), uint32_t(out.size()), 0xBEEF);
    ASSERT_TRUE(PumpUntil([&] { return newerPort.Count(EVT_USB_WRITTEN) == 1; }, kWaitMs));
    const CIOEvent* written = newerPort.Last<CIOEvent>(EVT_USB_WRITTEN);
    EXPECT_EQ(written->GetData(), nullptr);
    EXPECT_EQ(written->GetLength(), 18u);
    EXPECT_EQ(written->GetWriteContext(), 0xBEEFu);
    EXPECT_EQ(written->GetWriteSequence(), seq);
    // A write without a context that went well is not reported (a synchronous
    // one, and an asynchronous one); the next reported write, whose completion
    // comes after theirs, shows it.
    EXPECT_EQ(newer->WriteSync(out.data(), uint32_t(out.size())), 18u);
    newer->WriteAsync(out.data(), uint32_t(out.size()), 0);
    const int32_t last = newer->WriteAsync(out.data(), uint32_t(out.size()), 0xCAFE);
    ASSERT_TRUE(PumpUntil([&] { return newerPort.Count(EVT_USB_WRITTEN) == 2; }, kWaitMs));
    EXPECT_EQ(newerPort.Last<CIOEvent>(EVT_USB_WRITTEN)->GetWriteSequence(), last);
    ASSERT_TRUE(PumpUntil([&] { return dev.FrameCount() == 4; }, kWaitMs));
    EXPECT_EQ(newerPort.Count(EVT_USB_WRITTEN), 2);

    // Removal: the port hears it with the slot the stream held; the stream waits again.
    dev.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return newerPort.Count(EVT_USB_REMOVED) == 1; }, kWaitMs));
    EXPECT_EQ(newerPort.Last<CEvent>(EVT_USB_REMOVED)->GetDeviceIndex(), 0);
    EXPECT_EQ(newer->GetSlot(), CStreamDuplex::NoSlot);
    ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(EVT_USB_DEVICE_REMOVED) == 1; }, kWaitMs));
}

TEST_F(StreamTest, DisabledStreamSwallowsArrivals)
{
    CSink behindPort;
    CStreamDuplex* behind = Wait(behindPort, SDeviceFilter(44, 0));
    CSink port;
    CStreamDuplex* disabled = Wait(port, SDeviceFilter(44, 0));
    disabled->SetEnabled(false);
    Plug("S2");
    ASSERT_TRUE(PumpUntil([&] { return m_factory->GetManager()->HasDevice(0); }, kWaitMs));
    UsbTest::HandleQueued(); // the arrival, queued as the device was found
    EXPECT_EQ(disabled->GetSlot(), CStreamDuplex::NoSlot);
    EXPECT_EQ(behind->GetSlot(), CStreamDuplex::NoSlot); // not skipped on
    EXPECT_EQ(m_owner.Count(EVT_USB_DEVICE_ARRIVED), 0);
}

TEST_F(StreamTest, CreateStreamTakesAnAttachedMatchingDeviceButNotOneInUse)
{
    Plug("C1", 44);
    Plug("C2", 44);
    ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(EVT_USB_DEVICE_ARRIVED) == 2; }, kWaitMs));
    // Nothing waits, so the arrivals reach the end of the chain.
    m_factory->MarkInUse(0);
    CSink port;
    std::unique_ptr<CStreamDuplex> s(m_factory->CreateStream(SDeviceFilter(44, 0), &port, -1));
    EXPECT_EQ(s->GetSlot(), 1);
    ASSERT_TRUE(PumpUntil([&] { return port.Count(EVT_USB_OPENED) == 1; }, kWaitMs));
    ASSERT_NE(s->GetDeviceInfo(), nullptr);
    EXPECT_EQ(s->GetDeviceInfo()->GetSerialNumber(), "C2");
    // Narrowed to the device it holds.
    EXPECT_TRUE(s->GetFilter().HasProduct(44));
    EXPECT_FALSE(s->GetFilter().HasProduct(9));

    std::unique_ptr<CStreamDuplex> none(m_factory->CreateStream(SDeviceFilter(9, 0), &port, -1));
    EXPECT_EQ(none->GetSlot(), CStreamDuplex::NoSlot);
}

TEST_F(StreamTest, OpeningRefusedBecomesErrorEvents)
{
    CScriptedDevice& dev = Plug("R1");
    ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(EVT_USB_DEVICE_ARRIVED) == 1; }, kWaitMs));
    dev.Endpoint().SetRefuseOpens(true);
    CSink port;
    std::unique_ptr<CStreamDuplex> s(m_factory->CreateStream(SDeviceFilter(44, 0), &port, -1));
    ASSERT_TRUE(PumpUntil([&] { return port.Count(EVT_USB_ERROR) == 1; }, kWaitMs));
    EXPECT_EQ(port.Last<CResultEvent>(EVT_USB_ERROR)->GetResult().code, 2);
    EXPECT_EQ(s->GetSlot(), 0); // refused: the slot stays recorded
    EXPECT_FALSE(s->IsOpen());
    ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(EVT_USB_DEVICE_IN_USE) == 1; }, kWaitMs));
    const CEvent* inUse = m_owner.Last<CEvent>(EVT_USB_DEVICE_IN_USE);
    EXPECT_EQ(inUse->GetMessage(), "Device already opened by another application");
    EXPECT_EQ(inUse->GetDeviceIndex(), 0);
}

// The port's wait for an answer, with the answer queued by another thread
// before the wait, during its watch, after the watch (once it sleeps), or
// never: a post is never missed, and a wait without one ends at its limit.
TEST_F(StreamTest, WaitForPostSeesAPostWheneverItComes)
{
    using namespace std::chrono;
    const microseconds watch = CStreamDuplex::kWatchBeforeSleep;
    struct SCase
    {
        const char* label;
        bool posts;
        bool beforeWait;
        microseconds after; // from the start of the wait
    };
    const SCase cases[] = {
        {"queued before the wait", true, true, microseconds(0)},
        {"during the watch", true, false, watch / 3},
        {"once asleep", true, false, watch * 20},
        {"never", false, false, microseconds(0)},
    };
    CSink port;
    CStreamDuplex* stream = Wait(port, SDeviceFilter(44, 0));
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        const uint64_t seen = stream->GetPostCount();
        if (c.beforeWait)
            stream->OnError(SUSBResult(UsbReadFailed, 5));
        std::atomic<bool> waiting{false};
        std::thread poster;
        if (c.posts && !c.beforeWait)
            poster = std::thread([&] {
                while (!waiting.load())
                    std::this_thread::yield();
                std::this_thread::sleep_for(c.after);
                stream->OnError(SUSBResult(UsbReadFailed, 5));
            });
        waiting = true;
        const bool posted = stream->WaitForPost(seen, c.posts ? milliseconds(kWaitMs) : watch * 4);
        if (poster.joinable())
            poster.join();
        EXPECT_EQ(posted, c.posts);
        EXPECT_EQ(stream->GetPostCount(), seen + (c.posts ? 1 : 0));
    }
    UsbTest::HandleQueued();
    EXPECT_EQ(port.Count(EVT_USB_ERROR), 3);
}

// An instrument swapped for another product while the program runs: the
// stream the factory made for the first one takes the second when it comes,
// whether the first was there before the stream or arrived after it.
class StreamSwapTest : public StreamTest, public ::testing::WithParamInterface<bool>
{};

TEST_P(StreamSwapTest, AfterItsDeviceWentAStreamTakesAnyDeviceOfItsPortsFilter)
{
    const bool presentFirst = GetParam();
    const int32_t products[] = {44, 9};
    const SDeviceFilter both(0, products, 2);
    CSink port;
    if (presentFirst) {
        Plug("FIRST", 44);
        ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(EVT_USB_DEVICE_ARRIVED) == 1; }, kWaitMs));
    }
    m_streams.emplace_back(m_factory->CreateStream(both, &port, -1));
    CStreamDuplex* stream = m_streams.back().get();
    if (!presentFirst)
        Plug("FIRST", 44);
    ASSERT_TRUE(PumpUntil([&] { return port.Count(EVT_USB_OPENED) == 1; }, kWaitMs));
    m_devices.back()->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return port.Count(EVT_USB_REMOVED) == 1; }, kWaitMs));

    Plug("SECOND", 9);
    ASSERT_TRUE(PumpUntil([&] { return port.Count(EVT_USB_OPENED) == 2; }, kWaitMs));
    ASSERT_NE(stream->GetDeviceInfo(), nullptr);
    EXPECT_EQ(stream->GetDeviceInfo()->GetProductId(), 9);
}

INSTANTIATE_TEST_SUITE_P(FirstDevice, StreamSwapTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("PresentAtTheStart") : std::string("ArrivedLater");
                         });
