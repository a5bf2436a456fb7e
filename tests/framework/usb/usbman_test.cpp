/*
 * Runs a CUSBMan against scripted devices and checks what it does to ports and what it reports
 * back. The manager reports through callbacks into recorders, which store a copy of each call
 * under a lock; the test body pumps until an expected call or state shows up and then examines the
 * copies. Most tests publish a device in the fixture's folder, wait for its arrival, open slot 0
 * and then exchange frames, break the link, unplug or simulate sleep. Device-level reports go to
 * one recorder and port-level reports to another, so a test can tell who was told what. Checks
 * that something does not happen first let the rescan delay pass or wait for a later event.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/usb/usbman.h"
#include "usbtestsupport.h"

using namespace Kolm::USB;
using OrvanneTest::kWaitMs;
namespace PU = Kolm::Platform::USB;
using UsbTest::CDeviceDir;
using UsbTest::CScriptedDevice;
using UsbTest::PumpUntil;
using UsbTest::ThreadCount;
using UsbTest::SDeviceScript;

namespace {

// The delay of the rescan that a change in the device folder schedules.
constexpr int kRescanMs = 250;

// Records every callback with the thread-safety the worker threads need.
class CRecorder : public IFactoryCallback, public IStreamCallback
{
public:
    // One callback flattened to a common shape. Fields that a callback does not supply keep their
    // defaults, so a slot or sequence of -1 means that the call carried none.
    struct SCall
    {
        // Lets a test declare an empty call for Find to fill in.
        SCall() = default;
        SCall(std::string w, int s = -1, SUSBResult r = SUSBResult(), std::vector<uint8_t> d = {}, uint32_t n = 0,
              uintptr_t c = 0, int32_t q = -1)
            : what(std::move(w)), slot(s), result(r), data(std::move(d)), length(n), context(c), sequence(q)
        {}
        std::string what;
        int slot = -1;
        SUSBResult result;
        std::vector<uint8_t> data;
        uint32_t length = 0;
        uintptr_t context = 0;
        int32_t sequence = -1;
    };

    void OnDeviceArrived(uint8_t slot) override { Add(SCall("arrived", slot)); }
    void OnDeviceRemoved(uint8_t slot) override { Add(SCall("deviceRemoved", slot)); }
    void OnDeviceError(int slot, const SUSBResult& r) override { Add(SCall("deviceError", slot, r)); }
    // Both callback interfaces declare OnError with the same signature, so this single override
    // would serve either of them and a stream error would be stored as a factory error. Stream
    // errors therefore go through CStreamOnly to OnError2.
    void OnError(const SUSBResult& r) override { Add(SCall("factoryError", -1, r)); }

    void OnEvent(const SUSBResult& r, const uint8_t* data, uint32_t length) override
    {
        // A null data pointer gives an empty copy, while the length is stored as it was passed, so
        // the two can differ.
        Add(SCall("event", -1, r, data ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>(), length));
    }
    void OnRead(const SUSBResult& r, const uint8_t* data, uint32_t length) override
    {
        // The bytes are copied during the callback, so later checks do not depend on what the
        // buffer holds afterwards. Unlike OnEvent there is no null check: data must be readable
        // for length bytes.
        Add(SCall("read", -1, r, std::vector<uint8_t>(data, data + length), length));
    }
    void OnWrite(const SUSBResult& r, uint32_t bytes, uintptr_t ctx, int32_t seq) override
    {
        Add(SCall("write", -1, r, {}, bytes, ctx, seq));
    }
    // Overrides nothing; it is reached only through CStreamOnly::OnError.
    void OnError2(const SUSBResult& r) { Add(SCall("streamError", -1, r)); }
    void OnRemoved() override { Add(SCall("removed")); }

    // Returns a copy taken under the lock, so callers can walk it while other threads go on
    // recording. Calls made after the copy are not in it.
    std::vector<SCall> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    int Count(const std::string& what)
    {
        int n = 0;
        for (const SCall& c : Calls())
            n += c.what == what;
        return n;
    }
    // Gives the oldest matching call, not the latest; a test that needs the latest has to walk
    // Calls itself. When nothing matches, out is left untouched.
    bool Find(const std::string& what, SCall* out = nullptr)
    {
        for (const SCall& c : Calls()) {
            if (c.what == what) {
                if (out)
                    *out = c;
                return true;
            }
        }
        return false;
    }

private:
    // Every callback ends here, so the lock also fixes the recorded order: calls are stored in the
    // order in which their threads obtained it.
    void Add(const SCall& c)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(c);
    }
    std::mutex m_mutex;
    std::vector<SCall> m_calls;
};

// Presents a recorder to the manager as a stream callback only. It forwards each call unchanged
// except OnError, which it sends to OnError2 so that it is stored as "streamError".
class CStreamOnly : public IStreamCallback
{
public:
    explicit CStreamOnly(CRecorder& r) : m_r(r) {}
    void OnEvent(const SUSBResult& r, const uint8_t* d, uint32_t n) override { m_r.OnEvent(r, d, n); }
    void OnRead(const SUSBResult& r, const uint8_t* d, uint32_t n) override { m_r.OnRead(r, d, n); }
    void OnWrite(const SUSBResult& r, uint32_t b, uintptr_t c, int32_t s) override { m_r.OnWrite(r, b, c, s); }
    void OnError(const SUSBResult& r) override { m_r.OnError2(r); }
    void OnRemoved() override { m_r.OnRemoved(); }

private:
    // Not owned: the recorder has to outlive this adapter.
    CRecorder& m_r;
};

// Gives each test its own device folder, recorders and manager. The manager exists before any
// device is plugged, so devices are found while it is already running.
class UsbManTest : public ::testing::Test
{
protected:
    // The 20 is also the bound of the loops in TearDown and SlotOf, so the three have to change
    // together.
    void SetUp() override { m_manager.reset(new CUSBMan(&m_factory, 20)); }
    void TearDown() override
    {
        // Closes each slot whether or not the test left it open, since closing a port that is not
        // open does nothing. The catch sits inside the loop so that one failing close does not
        // keep the remaining slots from being closed.
        for (int i = 0; i < 20; ++i) {
            try {
                m_manager->ClosePort(i);
            } catch (const XUSBException&) {}
        }
        // Destroyed here, while the recorders it calls and the devices it talks to still exist.
        m_manager.reset();
    }

    // Publishes a device and returns without waiting for the manager to find it, so callers have
    // to wait before they use its slot. The device is held by pointer, which keeps the returned
    // reference valid when a second Plug makes the vector grow.
    CScriptedDevice& Plug(const SDeviceScript& script)
    {
        m_devices.emplace_back(new CScriptedDevice(script));
        EXPECT_EQ(m_devices.back()->Publish(m_dir.Path()), 0);
        return *m_devices.back();
    }
    // Here n is the total since the test began, not a number of further arrivals: after one device
    // has been announced, waiting for its second announcement means WaitArrivals(2).
    bool WaitArrivals(int n)
    {
        return PumpUntil([&] { return m_factory.Count("arrived") >= n; }, kWaitMs);
    }
    // Finds the slot by serial number, since its position depends on enumeration. Empty slots give
    // a null info and are skipped; -1 means that no slot holds the serial.
    int SlotOf(const std::string& serial)
    {
        for (int i = 0; i < 20; ++i) {
            const SUSBDeviceInfo* d = m_manager->GetDeviceInfo(i);
            if (d && d->GetSerialNumber() == serial)
                return i;
        }
        return -1;
    }

    // Members are destroyed in reverse order, so the folder outlasts the devices published in it,
    // and the recorders outlast the manager that calls them.
    CDeviceDir m_dir;
    CRecorder m_factory;
    CRecorder m_stream;
    // Has to be declared after m_stream, to which it holds a reference.
    CStreamOnly m_streamCb{m_stream};
    std::vector<std::unique_ptr<CScriptedDevice>> m_devices;
    std::unique_ptr<CUSBMan> m_manager;
};

} // namespace

TEST(UsbManStatic, AbortFrameBytes)
{
    const uint8_t expected[18] = {0, 0, 0, 0x12, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0x47, 0xD3};
    EXPECT_EQ(std::memcmp(CUSBMan::AbortFrame(), expected, 18), 0);
}

TEST_F(UsbManTest, DiscoveryIdentifiesAndAnnouncesOnceThenRemoves)
{
    SDeviceScript script;
    script.serial = "A1";
    CScriptedDevice& dev = Plug(script);
    ASSERT_TRUE(WaitArrivals(1));
    // A rescan of our own, and one that device changes still on their way
    // may have scheduled, find the device again without announcing it.
    m_manager->UpdateDeviceList();
    // Proving that no second announcement comes takes time: the count is only meaningful once the
    // scheduled rescan has had its delay to run.
    ASSERT_TRUE(UsbTest::PumpPast(kRescanMs));
    EXPECT_EQ(m_factory.Count("arrived"), 1);
    EXPECT_EQ(m_manager->GetDeviceCount(), 1u);

    const SUSBDeviceInfo* info = m_manager->GetDeviceInfo(0);
    ASSERT_NE(info, nullptr);
    // The test sets only the serial number, so the other values expected here are the defaults of
    // SDeviceScript and have to follow them if they change.
    EXPECT_EQ(info->GetProductId(), 44);
    EXPECT_EQ(info->GetVendorId(), 0x1F3A);
    EXPECT_EQ(info->GetInterfaceType(), 0);
    EXPECT_EQ(info->GetMaxFrameSize(), 0x8000u);
    EXPECT_EQ(info->GetOSVersion(), 210);
    EXPECT_EQ(info->GetOSBuild(), 7);
    EXPECT_EQ(info->GetKeyboardVariant(), 2);
    EXPECT_EQ(info->GetProductName(), "Vesk Test");
    EXPECT_EQ(info->GetSerialNumber(), "A1");
    EXPECT_EQ(info->GetInterfaceName(), "Main");
    EXPECT_EQ(info->GetInterfaceText(), "main iface");
    EXPECT_EQ(info->GetSlotIndex(), 0);
    EXPECT_TRUE(info->HasEventPipe());
    EXPECT_FALSE(info->IsDriverTooOld());

    dev.Unplug();
    // Removal is noticed asynchronously, so the slot is examined only after the callback has been
    // recorded.
    ASSERT_TRUE(PumpUntil([&] { return m_factory.Count("deviceRemoved") == 1; }, kWaitMs));
    EXPECT_FALSE(m_manager->HasDevice(0));
    EXPECT_EQ(m_manager->GetDeviceInfo(0), nullptr);
    EXPECT_EQ(m_manager->GetDeviceCount(), 0u);
}

TEST_F(UsbManTest, TwoDevicesTakeSlotsInClassOrder)
{
    SDeviceScript trace;
    trace.cls = PU::ClassGenericTrace;
    trace.serial = "B2";
    trace.interfaceType = 1;
    // Published first, yet expected in slot 1: if slots followed the order of plugging, B2 would
    // get slot 0 and the checks below would fail.
    Plug(trace);
    SDeviceScript main;
    main.serial = "B1";
    Plug(main);
    ASSERT_TRUE(WaitArrivals(2));
    EXPECT_EQ(SlotOf("B1"), 0); // the generic class is enumerated first
    EXPECT_EQ(SlotOf("B2"), 1);
}

TEST_F(UsbManTest, IdentificationCases)
{
    // One identification scenario: change edits a default script before the device is made,
    // expected is the return value, and check examines the record that was filled in.
    struct Row
    {
        const char* label;
        std::function<void(SDeviceScript&)> change;
        int expected;
        std::function<void(const SUSBDeviceInfo&, CScriptedDevice&)> check;
    };
    // Two rows bound the frame size. 17 is one byte less than an 18-byte frame without payload, so
    // it is recorded as 0 and identification is only partial. 0x100000 is cut down to 0xC000 and
    // still counts as complete.
    const Row rows[] = {
        {"complete", [](SDeviceScript&) {}, CUSBMan::IdentifyComplete,
         [](const SUSBDeviceInfo& d, CScriptedDevice&) { EXPECT_EQ(d.GetProductId(), 44); }},
        {"driver too old", [](SDeviceScript& s) { s.driverId = "MORVAUSB 1.2"; }, CUSBMan::IdentifyComplete,
         [](const SUSBDeviceInfo& d, CScriptedDevice& dev) {
             // With an old driver, identification counts as complete although not one vendor
             // request is sent. That leaves the interface type at -1, with product 3, no event
             // pipe and the maker's vendor ID.
             EXPECT_TRUE(d.IsDriverTooOld());
             EXPECT_EQ(d.GetInterfaceType(), -1);
             EXPECT_EQ(d.GetProductId(), 3);
             EXPECT_FALSE(d.HasEventPipe());
             EXPECT_EQ(d.GetVendorId(), SUSBDeviceInfo::MakerVendorId);
             EXPECT_EQ(d.GetProductName(), "Morvat Generic USB Driver");
             EXPECT_EQ(dev.VendorRequestCount(), 0);
         }},
        {"no interface text", [](SDeviceScript& s) { s.stalledVendorRequests = {6}; }, CUSBMan::IdentifyPartial,
         [](const SUSBDeviceInfo& d, CScriptedDevice&) {
             // One stalled request makes the result partial but does not discard the other
             // answers: the text becomes "(unknown)" while the OS version is still read as 210.
             EXPECT_EQ(d.GetInterfaceText(), "(unknown)");
             EXPECT_EQ(d.GetOSVersion(), 210);
         }},
        {"descriptor fails", [](SDeviceScript& s) { s.stallDescriptor = true; }, CUSBMan::IdentifyPartial,
         [](const SUSBDeviceInfo& d, CScriptedDevice&) {
             // Product 3 appears here as it does for an old driver, but the vendor ID is 0 and the
             // result is partial, which tells the two cases apart.
             EXPECT_EQ(d.GetVendorId(), 0);
             EXPECT_EQ(d.GetProductId(), 3);
             EXPECT_FALSE(d.HasEventPipe());
         }},
        {"frame size too small to carry a frame", [](SDeviceScript& s) { s.maxFrame = 17; }, CUSBMan::IdentifyPartial,
         [](const SUSBDeviceInfo& d, CScriptedDevice&) { EXPECT_EQ(d.GetMaxFrameSize(), 0u); }},
        {"frame size above the buffers", [](SDeviceScript& s) { s.maxFrame = 0x100000; }, CUSBMan::IdentifyComplete,
         [](const SUSBDeviceInfo& d, CScriptedDevice&) { EXPECT_EQ(d.GetMaxFrameSize(), 0xC000u); }},
        {"older unit without event pipe", [](SDeviceScript& s) { s.cls = PU::ClassOlderQuennel; },
         CUSBMan::IdentifyComplete, [](const SUSBDeviceInfo& d, CScriptedDevice&) { EXPECT_FALSE(d.HasEventPipe()); }},
        {"held by another application", [](SDeviceScript&) {}, CUSBMan::IdentifyInUse,
         [](const SUSBDeviceInfo& d, CScriptedDevice&) { EXPECT_EQ(d.GetProductId(), -1); }},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        SDeviceScript script;
        script.serial = "Q" + std::to_string(n++);
        r.change(script);
        CScriptedDevice dev(script);
        // Refusing opens is set on the endpoint and not in the script, so this row is picked by
        // its label. If the label is changed in only one place, the row runs with an ordinary
        // device and fails.
        if (std::string(r.label) == "held by another application")
            dev.Endpoint().SetRefuseOpens(true);
        // A private folder keeps these devices away from the manager's scans.
        CDeviceDir other;
        ASSERT_EQ(dev.Publish(other.Path()), 0);
        // A new record for each row, so values left by an earlier row cannot satisfy a check.
        SUSBDeviceInfo record(5);
        // Called directly on the test's thread, without discovery. The class GUID is looked up
        // after change has run, so a row that alters cls is queried under its own class.
        int got =
            m_manager->QueryDeviceCapabilities(dev.Endpoint().GetPath(), PU::InterfaceClassGuid[script.cls], record);
        EXPECT_EQ(got, r.expected);
        r.check(record, dev);
    }

    SUSBDeviceInfo record(5);
    PU::SGuid unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // A class GUID that matches none of the known ones, on a path that does not exist, is the case
    // that fails altogether: the record keeps product -1 and the factory is told.
    EXPECT_EQ(m_manager->QueryDeviceCapabilities("/nonexistent", unknown, record), CUSBMan::IdentifyFailed);
    EXPECT_EQ(record.GetProductId(), -1);
    CRecorder::SCall call;
    // There is no pumping before this, so the error has to be reported before the query returns.
    // Find gives the oldest factory error of the whole test, so one caused by an earlier row would
    // be examined here instead.
    ASSERT_TRUE(m_factory.Find("factoryError", &call));
    EXPECT_EQ(call.result.code, 12);
}

TEST_F(UsbManTest, PartialIdentificationIsNotAnnounced)
{
    SDeviceScript script;
    script.stalledVendorRequests = {6};
    Plug(script);
    // Waits for the slot to fill, because WaitArrivals would time out: this device is never
    // announced.
    ASSERT_TRUE(PumpUntil([&] { return m_manager->HasDevice(0); }, kWaitMs));
    // A second scan gives the manager another chance to announce the device, and the wait after it
    // leaves time for a wrong announcement to show up.
    m_manager->UpdateDeviceList();
    ASSERT_TRUE(UsbTest::PumpPast(kRescanMs));
    EXPECT_EQ(m_factory.Count("arrived"), 0);
    EXPECT_TRUE(m_manager->HasDevice(0)); // keeps its slot until it vanishes
}

TEST_F(UsbManTest, FramesBothWaysWithNumberingAndEvents)
{
    SDeviceScript script;
    CScriptedDevice& dev = Plug(script);
    ASSERT_TRUE(WaitArrivals(1));
    m_manager->OpenPort(0, &m_streamCb, true);
    ASSERT_TRUE(m_manager->IsPortOpen(0));
    // Opening started the first read, so a second one is refused and the
    // pending one is left alone (it still delivers the frames below).
    static uint8_t spare[CUSBMan::BufferSize];
    try {
        // The refusal has to be an exception with code 5; returning normally counts as a failure.
        m_manager->ReadAsync(0, spare, sizeof spare);
        ADD_FAILURE() << "a second read was started";
    } catch (const XUSBException& e) {
        EXPECT_EQ(e.GetResult().code, 5);
    }

    // Reads: each frame arrives whole; the read is re-armed after each.
    for (int i = 0; i < 3; ++i) {
        auto frame = UsbTest::MakeFrame(12, 9, uint32_t(i), {uint8_t(i), 2, 3});
        ASSERT_EQ(dev.Endpoint().SendBulk(frame.data(), frame.size()), 0);
        ASSERT_TRUE(PumpUntil([&] { return m_stream.Count("read") == i + 1; }, kWaitMs));
        // The last call is this frame's read because nothing but reads has reached the stream so
        // far. With writes or events in between, back() could be something else.
        CRecorder::SCall last = m_stream.Calls().back();
        EXPECT_EQ(last.result.code, 0);
        EXPECT_EQ(last.data, frame);
    }

    // Writes: numbered from the shared counter, which stops at 0x7FFFFFFE.
    CUSBMan::SetWriteCounter(0);
    auto out = UsbTest::MakeFrame(7, 0, 2, {});
    EXPECT_EQ(m_manager->WriteAsync(0, out.data(), uint32_t(out.size()), 0x1234), 0);
    // A pointer is used as context to show that the value is not cut to 32 bits on its way through
    // the completion.
    EXPECT_EQ(m_manager->WriteAsync(0, out.data(), uint32_t(out.size()), uintptr_t(&dev)), 1);
    CUSBMan::SetWriteCounter(0x7FFFFFFE);
    // Once the counter stands at 0x7FFFFFFE, writes still go out but return 0 as their number, and
    // the counter stays where it is. Sequence 0 therefore does not identify one particular write.
    EXPECT_EQ(m_manager->WriteAsync(0, out.data(), uint32_t(out.size()), 7), 0);
    EXPECT_EQ(m_manager->WriteAsync(0, out.data(), uint32_t(out.size()), 7), 0);
    EXPECT_EQ(CUSBMan::GetWriteCounter(), 0x7FFFFFFE);
    EXPECT_EQ(m_manager->WriteSync(0, out.data(), uint32_t(out.size())), 18u);
    // Five completions are two numbered writes, two at the counter's limit and the synchronous
    // one, which is reported to the callback as well.
    ASSERT_TRUE(PumpUntil([&] { return m_stream.Count("write") == 5; }, kWaitMs));
    auto calls = m_stream.Calls();
    std::vector<CRecorder::SCall> writes;
    for (auto& c : calls)
        if (c.what == "write")
            writes.push_back(c);
    // The indexes rely on completions being recorded in the order of the writes.
    EXPECT_EQ(writes[0].context, 0x1234u);
    EXPECT_EQ(writes[0].sequence, 0);
    EXPECT_EQ(writes[1].context, uintptr_t(&dev)); // pointer-sized context survives
    EXPECT_EQ(writes[1].sequence, 1);
    EXPECT_EQ(writes[4].context, 0u); // the synchronous write
    for (auto& w : writes) {
        EXPECT_EQ(w.result.code, 0);
        EXPECT_EQ(w.length, 18u);
    }
    ASSERT_TRUE(PumpUntil([&] { return dev.FrameCount() == 5; }, kWaitMs));

    // A write without a context that the device takes at once is done when
    // the call returns: no completion follows it, and the next write (whose
    // completion comes in order) goes out without waiting for one.
    CUSBMan::SetWriteCounter(40);
    EXPECT_EQ(m_manager->WriteAsync(0, out.data(), uint32_t(out.size()), 0), 40);
    EXPECT_EQ(m_manager->WriteAsync(0, out.data(), uint32_t(out.size()), 9), 41);
    // Five completions came before, so the sixth has to belong to write 41. If write 40 were
    // reported too, it would come first and be the sixth, and the checks on context 9 and sequence
    // 41 would fail.
    ASSERT_TRUE(PumpUntil([&] { return m_stream.Count("write") == 6; }, kWaitMs));
    CRecorder::SCall lastWrite;
    // Keeps overwriting until the end to get the latest write; Find would return the first one.
    for (auto& c : m_stream.Calls())
        if (c.what == "write")
            lastWrite = c;
    EXPECT_EQ(lastWrite.context, 9u);
    EXPECT_EQ(lastWrite.sequence, 41);
    // Seven frames show that the unreported write 40 did reach the device.
    ASSERT_TRUE(PumpUntil([&] { return dev.FrameCount() == 7; }, kWaitMs));

    // Event packets reach OnEvent with 16 bytes each.
    uint8_t packet[16] = {9, 8, 7};
    ASSERT_EQ(dev.Endpoint().SendEvent(packet), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_stream.Count("event") == 1; }, kWaitMs));
    CRecorder::SCall ev;
    m_stream.Find("event", &ev);
    EXPECT_EQ(ev.length, 16u);
    EXPECT_EQ(ev.data[0], 9);
}

TEST_F(UsbManTest, CloseWithPendingReadSendsAbortFrameAndDropsLateCompletions)
{
    SDeviceScript script;
    CScriptedDevice& dev = Plug(script);
    ASSERT_TRUE(WaitArrivals(1));
    m_manager->ClosePort(0); // not open: nothing happens
    m_manager->OpenPort(0, &m_streamCb, true);
    // Opening with reads started left one pending, and closing over it is what makes the manager
    // send the abort frame checked below.
    m_manager->ClosePort(0);
    EXPECT_FALSE(m_manager->IsPortOpen(0));
    ASSERT_TRUE(PumpUntil([&] { return dev.FrameCount() == 1; }, kWaitMs));
    EXPECT_EQ(dev.Frames()[0], std::vector<uint8_t>(CUSBMan::AbortFrame(), CUSBMan::AbortFrame() + 18));

    // The slot opens again and reads on.
    m_manager->OpenPort(0, &m_streamCb, true);
    auto frame = UsbTest::MakeFrame(6, 1, 1, {1});
    dev.Endpoint().SendBulk(frame.data(), frame.size());
    CRecorder::SCall read;
    ASSERT_TRUE(PumpUntil([&] { return m_stream.Find("read", &read); }, kWaitMs));
    // Completions are reported in order: the reply to the abort frame and the
    // abort write itself would have come before this frame.
    EXPECT_EQ(read.data, frame);
    // The counts show that nothing from the closed session reached the stream after reopening,
    // neither the reply to the abort frame nor the completion of the abort write.
    EXPECT_EQ(m_stream.Count("read"), 1);
    EXPECT_EQ(m_stream.Count("write"), 0);
}

TEST_F(UsbManTest, OpenOfDeviceHeldElsewhereIsRefusedAndMarked)
{
    SDeviceScript script;
    CScriptedDevice& dev = Plug(script);
    ASSERT_TRUE(WaitArrivals(1));
    // Set only after the arrival, because identification has to open the device as well. Refusing
    // earlier would end in IdentifyInUse, not in a failed OpenPort.
    dev.Endpoint().SetRefuseOpens(true);
    try {
        m_manager->OpenPort(0, &m_streamCb, true);
        FAIL() << "open succeeded";
    } catch (const XUSBException& e) {
        EXPECT_EQ(e.GetResult().code, 2);
    }
    CRecorder::SCall call;
    // Looked up without pumping, so the factory has to hear of the refusal before OpenPort throws.
    // Callback and exception carry the same code 2.
    ASSERT_TRUE(m_factory.Find("deviceError", &call));
    EXPECT_EQ(call.slot, 0);
    EXPECT_EQ(call.result.code, 2);
    EXPECT_TRUE(m_manager->GetDeviceInfo(0)->IsInUse());
    EXPECT_FALSE(m_manager->IsPortOpen(0));
}

TEST_F(UsbManTest, VanishingOpenDeviceIsToldBeforeItsSlotIsFreed)
{
    SDeviceScript script;
    CScriptedDevice& dev = Plug(script);
    ASSERT_TRUE(WaitArrivals(1));
    m_manager->OpenPort(0, &m_streamCb, true);
    dev.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return m_factory.Count("deviceRemoved") == 1; }, kWaitMs));
    // Checked without a further wait: the factory's callback has already been recorded, so the
    // stream must have been told before it.
    EXPECT_EQ(m_stream.Count("removed"), 1);
    CRecorder::SCall removed;
    m_factory.Find("deviceRemoved", &removed);
    EXPECT_EQ(removed.slot, 0);
    EXPECT_FALSE(m_manager->IsPortOpen(0));
    EXPECT_FALSE(m_manager->HasDevice(0));
}

TEST_F(UsbManTest, ReadFailingWithoutDataIsReported)
{
    SDeviceScript script;
    CScriptedDevice& dev = Plug(script);
    ASSERT_TRUE(WaitArrivals(1));
    m_manager->OpenPort(0, &m_streamCb, true);
    dev.Endpoint().Disconnect(); // the link breaks, the device stays present
    ASSERT_TRUE(PumpUntil([&] { return m_stream.Count("streamError") == 1; }, kWaitMs));
    CRecorder::SCall call;
    m_stream.Find("streamError", &call);
    EXPECT_EQ(call.result.code, 7);
    // A failure without data goes to the stream's OnError and does not appear as an empty read.
    EXPECT_EQ(m_stream.Count("read"), 0);
}

TEST_F(UsbManTest, WriteBehindAStuckWriteFailsInsteadOfWaitingForever)
{
    SDeviceScript script;
    CScriptedDevice& dev = Plug(script);
    ASSERT_TRUE(WaitArrivals(1));
    m_manager->OpenPort(0, &m_streamCb, true);
    // From here on the device takes no frames, so writes pile up until the link is full.
    dev.hold = true;
    std::vector<uint8_t> big(CUSBMan::BufferSize, 0x5A);
    // Without a bound the write behind the stuck one would never return and
    // the test would hang; with it the write fails with the USB write code.
    int failedAt = -1;
    // How many frames fit in the link is not fixed, so the loop writes until one fails. The limit
    // of 200 ends the test if none does, and failedAt then stays at -1.
    for (int i = 0; i < 200 && failedAt < 0; ++i) {
        try {
            m_manager->WriteAsync(0, big.data(), uint32_t(big.size()), 1);
        } catch (const XUSBException& e) {
            EXPECT_EQ(e.GetResult().code, 8);
            // The timeout has to be visible as the system error, which separates a stuck device
            // from a link that broke.
            EXPECT_EQ(e.GetResult().systemError, uint32_t(ETIMEDOUT));
            failedAt = i;
        }
    }
    ASSERT_GE(failedAt, 0) << "the link never filled up";
    // WriteSync gives up the same way.
    try {
        m_manager->WriteSync(0, big.data(), 18);
        ADD_FAILURE() << "WriteSync behind a stuck write succeeded";
    } catch (const XUSBException& e) {
        EXPECT_EQ(e.GetResult().code, 8);
    }
    // Oversized writes are refused rather than overflowing the slot's buffer.
    EXPECT_THROW(m_manager->WriteAsync(0, big.data(), CUSBMan::BufferSize + 1, 1), XUSBException);
    // Lets the device take frames again before TearDown closes the port.
    dev.hold = false;
}

// A device that is slow to take a frame (a loaded machine) holds the next
// write back for longer than a synchronous write would wait; the write waits.
TEST_F(UsbManTest, WriteBehindASlowWriteWaitsForIt)
{
    SDeviceScript script;
    CScriptedDevice& dev = Plug(script);
    ASSERT_TRUE(WaitArrivals(1));
    m_manager->OpenPort(0, &m_streamCb, true);
    dev.hold = true;
    // The release has to come from another thread, because this one is blocked inside WriteAsync
    // once the link is full.
    std::thread release([&dev] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        dev.hold = false;
    });
    std::vector<uint8_t> big(CUSBMan::BufferSize, 0x5A);
    int written = 0;
    try {
        // The counter is declared outside the try block so that it survives an exception: it
        // reaches 200 only if no write threw, and otherwise names the one that failed.
        for (; written < 200; ++written)
            m_manager->WriteAsync(0, big.data(), uint32_t(big.size()), 1);
    } catch (const XUSBException& e) {
        ADD_FAILURE() << "write " << written << " failed with " << e.GetResult().systemError;
    }
    // The catch above makes sure this is reached. Destroying a thread that has not been joined
    // ends the program, and the thread uses dev by reference.
    release.join();
    EXPECT_EQ(written, 200);
}

// A slow device takes one frame every two seconds while whole frames wait in
// the link in front of the next write; taken together they hold it back for
// longer than a device that takes nothing may keep a write. The write waits,
// since frames keep being taken.
TEST_F(UsbManTest, WriteBehindALongQueueWaitsWhileTheDeviceTakesFrames)
{
    SDeviceScript script;
    CScriptedDevice& dev = Plug(script);
    ASSERT_TRUE(WaitArrivals(1));
    m_manager->OpenPort(0, &m_streamCb, true);
    // Eight full frames at this pace need far longer than a single one, so a limit on the total
    // waiting time, not on the time without progress, would make a write fail here.
    dev.paceMs = 2000;
    std::vector<uint8_t> big(CUSBMan::BufferSize, 0x5A);
    int written = 0;
    try {
        for (; written < 8; ++written)
            m_manager->WriteAsync(0, big.data(), uint32_t(big.size()), 1);
    } catch (const XUSBException& e) {
        ADD_FAILURE() << "write " << written << " failed with " << e.GetResult().systemError;
    }
    // Ends the slow pace before TearDown closes the port.
    dev.paceMs = 0;
    EXPECT_EQ(written, 8);
}

// The caller may reuse its buffer as soon as a write returns, also when the
// frame could not go at once and waits for the link to take it: the device
// receives every frame as it was given, not what the buffer held later.
TEST_F(UsbManTest, WrittenFramesKeepTheirBytesWhenTheCallerReusesItsBuffer)
{
    SDeviceScript script;
    CScriptedDevice& dev = Plug(script);
    ASSERT_TRUE(WaitArrivals(1));
    m_manager->OpenPort(0, &m_streamCb, true);
    // Frames are counted from here, so the indexes below hold whatever the device received
    // earlier.
    const size_t before = dev.FrameCount();
    // Held long enough that the link fills and later frames wait in the driver.
    dev.hold = true;
    std::thread release([&dev] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        dev.hold = false;
    });
    constexpr int kFrames = 24;
    std::vector<uint8_t> buffer(CUSBMan::BufferSize);
    // Gives each frame its own content, computed modulo 256: frame 0 begins 1, 32, 63 and frame 1
    // begins 18, 49, 80. For the 24 frames used, the first bytes all differ, so a swapped or
    // repeated frame is noticed. The check at the end computes the same content again.
    const auto contentOf = [](int i) {
        std::vector<uint8_t> frame(CUSBMan::BufferSize);
        for (size_t k = 0; k < frame.size(); ++k)
            frame[k] = uint8_t(k * 31 + size_t(i) * 17 + 1);
        return frame;
    };
    for (int i = 0; i < kFrames; ++i) {
        buffer = contentOf(i);
        // Writes nobody waits to hear of: they pile up in the link until it
        // is full, and the next one waits in the driver.
        try {
            m_manager->WriteAsync(0, buffer.data(), uint32_t(buffer.size()), 0);
        } catch (const XUSBException& e) {
            ADD_FAILURE() << "write " << i << " failed with " << e.GetResult().systemError;
        }
        // Destroys the bytes as soon as the write has returned. If a waiting write still referred
        // to the caller's buffer, the device would receive 0xEE bytes or a later frame's content.
        std::fill(buffer.begin(), buffer.end(), uint8_t(0xEE));
    }
    release.join();
    ASSERT_TRUE(PumpUntil([&] { return dev.FrameCount() >= before + kFrames; }, kWaitMs));
    const std::vector<std::vector<uint8_t>> frames = dev.Frames();
    // The wait accepts more frames than were written; this exact check then catches a frame sent
    // twice.
    ASSERT_EQ(frames.size(), before + kFrames);
    // Compared inside EXPECT_TRUE, so a mismatch prints the frame's number and not two whole
    // buffers.
    for (int i = 0; i < kFrames; ++i)
        EXPECT_TRUE(frames[before + size_t(i)] == contentOf(i)) << "frame " << i;
}

TEST_F(UsbManTest, SleepRemovesDevicesAndWakingFindsThemAgain)
{
    SDeviceScript script;
    Plug(script);
    SDeviceScript partial;
    partial.serial = "PARTIAL";
    partial.stalledVendorRequests = {6};
    CScriptedDevice& half = Plug(partial);
    // One arrival for two devices: the one identified in part is not announced, so its slot is
    // awaited separately.
    ASSERT_TRUE(WaitArrivals(1));
    ASSERT_TRUE(PumpUntil([&] { return m_manager->HasDevice(1); }, kWaitMs));
    m_manager->OpenPort(0, &m_streamCb, true);

    PU::CDeviceWatcher::InjectPowerEvent(PU::PowerSuspend);
    // Two removals, although only one device was announced: the partly identified one gave up a
    // slot as well. The stream hears of one, since only slot 0 was open.
    ASSERT_TRUE(PumpUntil([&] { return m_factory.Count("deviceRemoved") == 2; }, kWaitMs));
    EXPECT_EQ(m_stream.Count("removed"), 1);
    EXPECT_FALSE(m_manager->HasDevice(0));
    EXPECT_EQ(m_manager->GetDeviceCount(), 0u);

    // Taken while everything is removed, so only opens made after waking count towards the two
    // awaited below. The first can come from the scan on waking; the second shows that the device
    // was tried again.
    const int opensBefore = half.Opens();
    PU::CDeviceWatcher::InjectPowerEvent(PU::PowerResumeAutomatic);
    ASSERT_TRUE(PumpUntil([&] { return m_manager->GetState() == CUSBMan::StateResume; }, kWaitMs));
    // Arrivals add up over the test: one before sleep and one after waking.
    ASSERT_TRUE(WaitArrivals(2));
    // In the resume period a device identified in part is forgotten and tried
    // again by the next periodic rescan.
    ASSERT_TRUE(PumpUntil([&] { return half.Opens() >= opensBefore + 2; }, kWaitMs));
    // Still two after the repeated attempts, so the partly identified device was not announced by
    // any of them.
    EXPECT_EQ(m_factory.Count("arrived"), 2);
}

TEST_F(UsbManTest, UnboundSlotWritesOneFrameAfterAnother)
{
    SDeviceScript script;
    CScriptedDevice& dev = Plug(script);
    ASSERT_TRUE(WaitArrivals(1));
    m_manager->OpenPort(0, &m_streamCb, false); // no completion queue, no reads
    auto frame = UsbTest::MakeFrame(7, 0, 2, {});
    EXPECT_EQ(m_manager->WriteSync(0, frame.data(), uint32_t(frame.size())), 18u);
    // The second write needs the first to be finished, and without a completion queue that has to
    // be settled inside WriteSync itself. Both return the full 18 bytes.
    EXPECT_EQ(m_manager->WriteSync(0, frame.data(), uint32_t(frame.size())), 18u);
    ASSERT_TRUE(PumpUntil([&] { return dev.FrameCount() == 2; }, kWaitMs));
    m_manager->ClosePort(0);
    EXPECT_FALSE(m_manager->IsPortOpen(0));
}

TEST(UsbManShutdown, EndsEveryThread)
{
    CDeviceDir dir;
    CRecorder factory;
    // Counted after the folder and recorder are created, so the difference is due to the manager
    // alone.
    const int before = ThreadCount();
    {
        // The inner scope destroys the manager before the last checks. They do not pump or wait,
        // so the destructor has to have ended its threads and cleared the instance pointer by the
        // time it returns.
        CUSBMan manager(&factory, 20);
        EXPECT_GT(ThreadCount(), before);
        EXPECT_EQ(CUSBMan::GetInstance(), &manager);
    }
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(CUSBMan::GetInstance(), nullptr);
}
