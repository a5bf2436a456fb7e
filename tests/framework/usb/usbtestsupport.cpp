/*
 * Supplies what the USB tests run on: a console event loop, helpers that pump it, a temporary
 * device directory named by ORVANNE_DEVICE_DIR, and a device that answers from a script. Once the
 * device is published, its endpoint hands over control requests and bulk frames, and the answers
 * come from the public script member. Recorded frames and the vendor request count are shared
 * under m_mutex; hold, paceMs and the open count are atomics. The pumping helpers need the loop
 * that the global test environment creates in SetUp, so call them from within tests.
 */
#include "usbtestsupport.h"

#include <cerrno>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/utils.h>

#include "shared/crc/crc16.h"
#include "shared/port/loopbackport.h"
#include "support/timermark.h"

namespace PU = Kolm::Platform::USB;

namespace UsbTest {

namespace {

// One console application and event loop for the whole test program.
class CWxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_init.reset(new wxInitializer());
        ASSERT_TRUE(m_init->IsOk());
        // The loop is created after the library is up and made active, so that wx code asking for
        // the active loop finds this one.
        m_loop.reset(new wxEventLoop());
        wxEventLoopBase::SetActive(m_loop.get());
    }
    void TearDown() override
    {
        // Undone in reverse: the active pointer is cleared before the loop it points to is
        // deleted, and the loop goes before the library shuts down.
        wxEventLoopBase::SetActive(nullptr);
        m_loop.reset();
        m_init.reset();
    }
    wxEventLoop* Loop() { return m_loop.get(); }

private:
    std::unique_ptr<wxInitializer> m_init;
    std::unique_ptr<wxEventLoop> m_loop;
};

// Registered during static initialisation, because googletest wants its environments before
// RUN_ALL_TESTS. Googletest owns the object, so it must not be deleted here. Loop() is null until
// SetUp has run.
CWxEnvironment* g_env = static_cast<CWxEnvironment*>(::testing::AddGlobalTestEnvironment(new CWxEnvironment));

// Callback for nftw. A non-zero result ends the walk, so the first entry that cannot be removed
// leaves the rest in place.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

} // namespace

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Posted events are handled before pred is asked, so it sees their effects. The deadline
        // is checked after pred, so even a timeout of 0 gives one round of handling and one check.
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // Waits at most 5 ms for an event, so a pred that depends on another thread is polled even
        // when the loop has nothing to do.
        g_env->Loop()->DispatchTimeout(5);
    }
}

int ThreadCount()
{
    // GLib starts its worker threads ("gmain", "gdbus") on first use and keeps
    // them for the life of the process; whichever test uses D-Bus first would
    // otherwise seem to leave a thread behind.
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char name[32] = {};
            // If the name cannot be read, for example because the thread has just ended, it stays
            // empty and the thread is counted.
            if (FILE* f = std::fopen((std::string("/proc/self/task/") + e->d_name + "/comm").c_str(), "r")) {
                if (!std::fgets(name, sizeof name, f))
                    name[0] = 0;
                std::fclose(f);
            }
            // The kernel ends the name with a newline, which would make both comparisons below
            // fail.
            const std::string comm(name, strcspn(name, "\n"));
            n += comm != "gmain" && comm != "gdbus";
        }
        closedir(d);
    }
    return n;
}

void HandleQueued()
{
    // The predicate holds at its first check, so this returns without dispatching the loop or
    // waiting.
    PumpUntil([] { return true; }, 0);
}

bool PumpPast(int ms)
{
    // Comes before the mark is made, so that timers started by the queued handlers are started
    // before it. The wait below allows kWaitMs beyond ms for a loop that runs late.
    HandleQueued();
    const OrvanneTest::CTimerMark mark(ms);
    return PumpUntil([&] { return mark.Fired(); }, ms + OrvanneTest::kWaitMs);
}

CDeviceDir::CDeviceDir()
{
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char tmpl[] = "/tmp/orvanne-usbtest-XXXXXX";
    const char* made = mkdtemp(tmpl);
    m_path = made ? made : "";
    const char* prev = std::getenv("ORVANNE_DEVICE_DIR");
    if (prev) {
        // The flag tells a variable that was unset from one that was empty. The value is copied
        // because setenv below may invalidate the pointer from getenv.
        m_hadPrevious = true;
        m_previous = prev;
    }
    setenv("ORVANNE_DEVICE_DIR", m_path.c_str(), 1);
}

CDeviceDir::~CDeviceDir()
{
    if (m_hadPrevious)
        setenv("ORVANNE_DEVICE_DIR", m_previous.c_str(), 1);
    else
        unsetenv("ORVANNE_DEVICE_DIR");
    // FTW_DEPTH visits a directory after its contents, since remove takes only empty directories.
    // FTW_PHYS keeps the walk from following symbolic links out of the tree.
    if (!m_path.empty())
        nftw(m_path.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

std::vector<uint8_t> MakeFrame(uint32_t protocol, uint32_t version, uint32_t message, const std::vector<uint8_t>& body)
{
    return OrvanneTest::Frame(protocol, version, message, body);
}

CScriptedDevice::CScriptedDevice(const SDeviceScript& s) : script(s), m_endpoint(*this) {}

CScriptedDevice::~CScriptedDevice()
{
    // Clearing hold lets an OnBulk call that waits on it return. Unpublishing in the body matters
    // too: m_mutex and m_frames are declared after m_endpoint, so they are destroyed before it.
    hold = false;
    paceMs = 0;
    m_endpoint.Unpublish();
}

int CScriptedDevice::Publish(const std::string& dir)
{
    // The name is built from the script at this moment; changing cls, serial or interfaceNumber
    // later does not rename the published device.
    return m_endpoint.Publish(dir, PU::DeviceInterfaceName(script.cls, script.serial, script.interfaceNumber));
}

std::vector<std::vector<uint8_t>> CScriptedDevice::Frames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

size_t CScriptedDevice::FrameCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size();
}

int CScriptedDevice::VendorRequestCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vendorRequests;
}

void CScriptedDevice::OnOpened(PU::EOpenMode)
{
    ++m_opens;
}

namespace {

void PutText(std::vector<uint8_t>& out, const std::string& text, size_t outSize)
{
    out.assign(text.begin(), text.end());
    if (out.size() > outSize)
        out.resize(outSize);
}

// Writes the low bytes of v, lowest first: 210 in two bytes gives D2 00. At most four bytes make
// sense for a 32-bit value.
void PutWord(std::vector<uint8_t>& out, uint32_t v, size_t bytes)
{
    out.clear();
    for (size_t i = 0; i < bytes; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

// Returns 0 or an errno value: EINVAL for an unknown code or short packet, EPIPE for a stall.
// Driver queries are answered in the first switch; only a control transfer goes on to have its
// setup packet examined.
int CScriptedDevice::OnControl(uint32_t code, const uint8_t* in, size_t inSize, size_t outSize,
                               std::vector<uint8_t>& out)
{
    switch (code) {
    case PU::IoctlDriverId: PutText(out, script.driverId, outSize); return 0;
    // These four indexes are positions, counted from 1, in the texts table below, so the two must
    // keep the same order.
    case PU::IoctlManufacturerIndex: out = {1}; return 0;
    case PU::IoctlProductIndex: out = {2}; return 0;
    case PU::IoctlSerialIndex: out = {3}; return 0;
    case PU::IoctlInterfaceIndex: out = {4}; return 0;
    case PU::IoctlInterfaceNumber: PutWord(out, uint32_t(script.interfaceNumber), 2); return 0;
    case PU::IoctlControlTransfer: break;
    default: return EINVAL;
    }
    if (inSize < 8)
        return EINVAL;
    const PU::SSetupPacket setup = PU::SSetupPacket::Unpack(in);
    // The standard request for the device descriptor. Only length, type and the two ids are filled
    // in, low byte first, so vendor 0x1F3A becomes 3A 1F; the other bytes stay zero.
    if (setup.requestType == 0x80 && setup.request == 6 && setup.value == 0x0100) {
        if (script.stallDescriptor)
            return EPIPE;
        std::vector<uint8_t> d(18, 0);
        d[0] = 18;
        d[1] = 1;
        d[8] = uint8_t(script.vendorId);
        d[9] = uint8_t(script.vendorId >> 8);
        d[10] = uint8_t(script.productId);
        d[11] = uint8_t(script.productId >> 8);
        d.resize(std::min<size_t>(d.size(), setup.length));
        out = d;
        return 0;
    }
    if (setup.requestType == 0x80 && setup.request == 6 && (setup.value >> 8) == 3) {
        const std::string* texts[] = {&script.manufacturer, &script.product, &script.serial, &script.interfaceName};
        int index = setup.value & 0xFF;
        if (index < 1 || index > 4)
            return EPIPE;
        const std::string& t = *texts[index - 1];
        std::vector<uint8_t> d;
        // Two header bytes, then two bytes per character: "Main" gives length 10. The length is a
        // single byte, so texts must stay within 126 characters. It keeps the full length even
        // when the reply is cut to setup.length.
        d.push_back(uint8_t(2 + 2 * t.size()));
        d.push_back(3);
        for (char c : t) {
            d.push_back(uint8_t(c));
            d.push_back(0);
        }
        d.resize(std::min<size_t>(d.size(), setup.length));
        out = d;
        return 0;
    }
    if ((setup.requestType & 0xC0) == 0xC0) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Counted before the stall check, so stalled requests are included.
            ++m_vendorRequests;
        }
        for (int stalled : script.stalledVendorRequests) {
            if (stalled == setup.request)
                return EPIPE;
        }
        switch (setup.request) {
        case 0: PutWord(out, script.keyboard, 2); return 0;
        case 1: PutWord(out, 0x0101, 2); return 0;
        case 2: PutWord(out, 0, 2); return 0;
        case 3: PutWord(out, 0, 2); return 0;
        case 4: PutWord(out, script.osVersion, 2); return 0;
        case 5: PutWord(out, script.osBuild, 2); return 0;
        case 6: PutText(out, script.interfaceText, outSize); return 0;
        case 8: PutWord(out, script.maxFrame, 4); return 0;
        case 9: PutWord(out, script.interfaceType, 2); return 0;
        default: return EPIPE;
        }
    }
    return EPIPE;
}

void CScriptedDevice::OnBulk(const uint8_t* frame, size_t size)
{
    // The frame is recorded only after this wait, so FrameCount() does not grow while the device
    // is held.
    while (hold)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (const int pace = paceMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(pace));
    {
        // The lock ends with this block, so it is not held while a reply is sent. Recording comes
        // first, so a test that has seen the reply also finds the frame in Frames().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.emplace_back(frame, frame + size);
    }
    // The size test comes first and keeps the reads of frame[7] and frame[15] within the frame.
    const bool isCtrl = size == 18 && frame[7] == 7;
    if (isCtrl && frame[15] == 2 && script.answerProtocols) {
        // A count followed by the pairs: the default script gives 4, 7, 0, 12, 7, 6, 1, 20, 3.
        // With answerProtocols off, the query falls through to the echo branch.
        std::vector<uint8_t> body{uint8_t(script.protocols.size())};
        for (auto& p : script.protocols) {
            body.push_back(p.first);
            body.push_back(p.second);
        }
        std::vector<uint8_t> reply = MakeFrame(7, 0, 3, body);
        m_endpoint.SendBulk(reply.data(), reply.size());
    } else if (isCtrl && frame[15] == 0 && script.answerAbort) {
        std::vector<uint8_t> reply = MakeFrame(7, 0, 1, std::vector<uint8_t>(12, 0));
        m_endpoint.SendBulk(reply.data(), reply.size());
    } else if (script.echo) {
        m_endpoint.SendBulk(frame, size);
    }
}

} // namespace UsbTest
