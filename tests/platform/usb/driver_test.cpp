// The virtual driver against a minimal device end.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/usb/completionqueue.h"
#include "platform/usb/deviceendpoint.h"
#include "platform/usb/devicewatcher.h"
#include "platform/usb/driver.h"
#include "platform/usb/eventobject.h"
#include "platform/usb/sleepmonitor.h"
#include "support/privatebus.h"
#include "support/tempfolder.h"
#include "support/wait.h"

#include <gio/gio.h>

using namespace Kolm::Platform::USB;
using OrvanneTest::CPrivateBus;
using OrvanneTest::CSystemBusAddress;

namespace {

struct TempDir : TestSupport::CTempFolder
{
    TempDir() : CTempFolder("vusb-test") {}
    const std::string path = Path();
};

// Echoes every bulk frame back, answers a control transfer with its setup
// packet and refuses everything else with EPIPE.
struct EchoDevice : IDeviceFunction
{
    ~EchoDevice() override { endpoint.Unpublish(); } // no call may come in while members go
    CDeviceEndpoint endpoint{*this};
    std::atomic<int> opened{0}, closed{0};
    std::atomic<bool> echo{true};
    std::atomic<bool> hold{false}; // frames wait in the link while set
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> received;

    int OnControl(uint32_t code, const uint8_t* in, size_t inSize, size_t outSize, std::vector<uint8_t>& out) override
    {
        if (code == IoctlControlTransfer && inSize == 8) {
            out.assign(in, in + 8);
            out.resize(std::min<size_t>(outSize, 8));
            return 0;
        }
        if (code == IoctlDriverId) {
            out.assign(DefaultDriverId, DefaultDriverId + std::strlen(DefaultDriverId));
            return 0;
        }
        return EPIPE;
    }
    void OnBulk(const uint8_t* frame, size_t size) override
    {
        while (hold)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard<std::mutex> lock(mutex);
            received.emplace_back(frame, frame + size);
        }
        if (echo)
            endpoint.SendBulk(frame, size);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
    void OnOpened(EOpenMode) override { ++opened; }
    void OnClosed() override { ++closed; }
};

std::string Publish(EchoDevice& dev, const TempDir& dir, const std::string& serial = "S1")
{
    std::string name = DeviceInterfaceName(ClassGeneric, serial, 0);
    EXPECT_EQ(0, dev.endpoint.Publish(dir.path, name));
    return dir.path + "/" + name;
}

template <class Pred> bool WaitFor(Pred p, int ms = OrvanneTest::kWaitMs)
{
    for (int i = 0; i < ms / 5; ++i) {
        if (p())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return p();
}

// Ends a completion thread that runs until a record with key 99, whatever a
// failed check left behind (a claim, too).
struct JoinCompletionsAtEnd
{
    CCompletionQueue& queue;
    std::thread& thread;
    ~JoinCompletionsAtEnd()
    {
        if (thread.joinable()) {
            queue.Release();
            queue.Post(0, 99);
            thread.join();
        }
    }
};

} // namespace

// A published device that keeps what it is sent, opened for reading and
// writing.
class SilentDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dev.echo = false;
        ASSERT_EQ(0, OpenDevice(Publish(dev, dir), OpenReadWrite, h));
    }

    TempDir dir;
    EchoDevice dev;
    HDevice h = nullptr;
};

TEST(VirtualDriver, EnumeratesOnlyLivePublishersOfTheAskedClass)
{
    TempDir dir;
    EchoDevice a, b;
    std::string pa = Publish(a, dir, "B2");
    std::string pb = Publish(b, dir, "A1");
    // A socket without a publisher's lock, as a killed simulator leaves it.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string stale = dir.path + "/generic-stale-0";
    std::strcpy(addr.sun_path, stale.c_str());
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));

    std::vector<std::string> paths;
    ASSERT_EQ(0, EnumerateDeviceInterfaces(InterfaceClassGuid[ClassGeneric], paths, dir.path));
    EXPECT_EQ((std::vector<std::string>{pb, pa}), paths); // name order
    ASSERT_EQ(0, EnumerateDeviceInterfaces(InterfaceClassGuid[ClassGenericTrace], paths, dir.path));
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(EINVAL, EnumerateDeviceInterfaces(SGuid{1, 2, 3, {0}}, paths, dir.path));
    EXPECT_EQ(0, EnumerateDeviceInterfaces(InterfaceClassGuid[ClassGeneric], paths, dir.path + "/missing"));
    EXPECT_TRUE(paths.empty());

    a.endpoint.Unpublish();
    ASSERT_EQ(0, EnumerateDeviceInterfaces(InterfaceClassGuid[ClassGeneric], paths, dir.path));
    EXPECT_EQ(std::vector<std::string>{pb}, paths);
    close(fd);
}

// A publisher that takes the name of a killed one while a host keeps
// looking: the host's look at the lock must not make the publishing fail,
// and a name it lists must open (a failed open is not tried again until the
// device goes, so the instrument would stay unseen).
TEST(VirtualDriver, ANameTakenOverWhileAHostLooksIsPublishedAndOpensWheneverListed)
{
    TempDir dir;
    const std::string name = DeviceInterfaceName(ClassGeneric, "S1", 0);
    const std::string path = dir.path + "/" + name;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    std::vector<std::string> refused;
    for (int round = 0; round < 200 && refused.empty(); ++round) {
        // The killed publisher's socket, listening no more.
        const int stale = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        ASSERT_EQ(0, bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr))
            << "round " << round << ": " << std::strerror(errno);
        close(stale);

        std::atomic<bool> published{false};
        std::thread host([&] {
            std::vector<std::string> paths;
            for (bool last = false; !last;) {
                last = published;
                if (EnumerateDeviceInterfaces(InterfaceClassGuid[ClassGeneric], paths, dir.path) != 0 || paths.empty())
                    continue;
                HDevice h = InvalidDevice;
                const int err = OpenDevice(path, OpenReadOnly, h);
                if (err == 0)
                    CloseDevice(h);
                else if (err != EACCES)
                    refused.push_back(std::strerror(err));
            }
        });
        {
            EchoDevice dev;
            EXPECT_EQ(0, dev.endpoint.Publish(dir.path, name));
            published = true;
            host.join();
        }
    }
    EXPECT_TRUE(refused.empty()) << "a listed device could not be opened: " << refused.front();
}

TEST(VirtualDriver, ClassTableAndNames)
{
    for (int c = 0; c < InterfaceClassCount; ++c)
        EXPECT_EQ(EInterfaceClass(c), InterfaceClassOf(InterfaceClassGuid[c]));
    EXPECT_EQ(0x00873FDFu, InterfaceClassGuid[ClassOlderQuennel].data1);
    EXPECT_EQ("generic-a_b_c-1", DeviceInterfaceName(ClassGeneric, "a/b c", 1));
    EXPECT_EQ("quennel-.._-0", DeviceInterfaceName(ClassOlderQuennel, "..\n", 0));
    EXPECT_NE(0, std::strncmp(DefaultDriverId, "MORVAUSB", 8));
}

TEST(VirtualDriver, OpensAreExclusiveAndAccessDeniedIsToldApart)
{
    TempDir dir;
    EchoDevice dev;
    std::string path = Publish(dev, dir);
    HDevice first, second;
    ASSERT_EQ(0, OpenDevice(path, OpenReadOnly, first));
    EXPECT_EQ(EACCES, OpenDevice(path, OpenReadWrite, second));
    EXPECT_EQ(InvalidDevice, second);
    CloseDevice(first);
    ASSERT_TRUE(WaitFor([&] { return !dev.endpoint.IsOpen(); }));
    ASSERT_EQ(0, OpenDevice(path, OpenReadWrite, second));
    CloseDevice(second);
    ASSERT_TRUE(WaitFor([&] { return !dev.endpoint.IsOpen(); }));

    dev.endpoint.SetRefuseOpens(true);
    EXPECT_EQ(EACCES, OpenDevice(path, OpenReadWrite, second));
    dev.endpoint.SetRefuseOpens(false);

    EXPECT_EQ(ENOENT, OpenDevice(dir.path + "/generic-none-0", OpenReadWrite, second));
    dev.endpoint.Unpublish();
    EXPECT_NE(0, OpenDevice(path, OpenReadWrite, second));
    EXPECT_EQ(2, dev.opened.load());
    EXPECT_EQ(2, dev.closed.load());
}

// A holder that never pauses between requests must not keep a second opener
// waiting for an answer, whether the device is published or serves a socket
// pair, and a stop must still reach the device.
TEST(VirtualDriver, AnOpenerIsRefusedAtOnceWhileTheHolderTalksWithoutPause)
{
    for (bool published : {true, false}) {
        SCOPED_TRACE(published ? "published" : "socket pair");
        TempDir dir;
        EchoDevice dev;
        std::string path;
        int sv[2] = {-1, -1};
        HDevice first = InvalidDevice, second = InvalidDevice;
        if (published) {
            path = Publish(dev, dir);
            ASSERT_EQ(0, OpenDevice(path, OpenReadWrite, first));
        } else {
            ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv));
            ASSERT_EQ(0, dev.endpoint.ServeSocket(sv[1]));
            ASSERT_EQ(0, OpenDeviceOnSocket(sv[0], OpenReadWrite, first));
        }
        std::atomic<bool> stop{false};
        std::atomic<long> trips{0};
        std::atomic<int> ended{0};
        std::thread holder([&] {
            const uint8_t frame[18] = {0, 0, 0, 18};
            uint8_t back[64];
            uint32_t got;
            while (!stop) {
                SOverlapped rd, wr;
                int err = ReadDevice(first, back, sizeof back, &rd);
                if (!err)
                    err = WriteDevice(first, frame, sizeof frame, &wr);
                if (!err)
                    err = GetOverlappedResult(first, &wr, got, true);
                if (!err)
                    err = GetOverlappedResult(first, &rd, got, true);
                if (err) {
                    ended = err;
                    return;
                }
                ++trips;
            }
        });
        ASSERT_TRUE(WaitFor([&] { return trips > 200; }));
        if (published) {
            EXPECT_EQ(EACCES, OpenDevice(path, OpenReadWrite, second));
        } else {
            int other[2];
            ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, other));
            ASSERT_EQ(0, dev.endpoint.ServeSocket(other[1]));
            EXPECT_EQ(EACCES, OpenDeviceOnSocket(other[0], OpenReadWrite, second));
        }
        EXPECT_EQ(InvalidDevice, second);
        // The holder was served all along; the device going ends its talk.
        const long before = trips;
        EXPECT_TRUE(WaitFor([&] { return trips > before + 200; }));
        dev.endpoint.Unpublish();
        holder.join();
        EXPECT_EQ(ENODEV, ended.load());
        EXPECT_EQ(1, dev.closed.load());
        CloseDevice(first);
    }
}

TEST(VirtualDriver, DriverRequestsReachTheDevice)
{
    TempDir dir;
    EchoDevice dev;
    HDevice h;
    ASSERT_EQ(0, OpenDevice(Publish(dev, dir), OpenReadOnly, h));

    SSetupPacket setup;
    setup.requestType = 0x80;
    setup.request = 6;
    setup.value = 0x0302;
    setup.index = 0x0409;
    setup.length = 255;
    uint8_t raw[8], out[255];
    setup.Pack(raw);
    EXPECT_EQ((std::vector<uint8_t>{0x80, 6, 0x02, 0x03, 0x09, 0x04, 0xFF, 0x00}), std::vector<uint8_t>(raw, raw + 8));
    uint32_t got = 99;
    ASSERT_EQ(0, DeviceIoControl(h, IoctlControlTransfer, raw, 8, out, sizeof out, got));
    ASSERT_EQ(8u, got);
    SSetupPacket back = SSetupPacket::Unpack(out);
    EXPECT_EQ(0x0302, back.value);
    EXPECT_EQ(0x0409, back.index);
    // The output never exceeds what was asked for.
    ASSERT_EQ(0, DeviceIoControl(h, IoctlControlTransfer, raw, 8, out, 2, got));
    EXPECT_EQ(2u, got);

    ASSERT_EQ(0, DeviceIoControl(h, IoctlDriverId, nullptr, 0, out, 255, got));
    EXPECT_EQ(std::string(DefaultDriverId), std::string(reinterpret_cast<char*>(out), got));
    EXPECT_EQ(EPIPE, DeviceIoControl(h, IoctlSerialIndex, nullptr, 0, out, 1, got));
    EXPECT_EQ(EINVAL, DeviceIoControl(h, 0x222FFF, nullptr, 0, out, 1, got));
    CloseDevice(h);
}

TEST(VirtualDriver, EventPacketsSignalTheRegisteredEvent)
{
    TempDir dir;
    EchoDevice dev;
    HDevice h;
    ASSERT_EQ(0, OpenDevice(Publish(dev, dir), OpenReadWrite, h));
    CEventObject event;
    ASSERT_TRUE(event.IsValid());
    uint8_t fd[4] = {uint8_t(event.GetFd()), uint8_t(event.GetFd() >> 8), 0, 0};
    uint32_t got;
    uint8_t packet[16];
    ASSERT_EQ(0, DeviceIoControl(h, IoctlReadEventPacket, nullptr, 0, packet, 16, got));
    EXPECT_EQ(0u, got);
    ASSERT_EQ(0, DeviceIoControl(h, IoctlRegisterEvent, fd, 4, nullptr, 0, got));

    uint8_t p1[16], p2[16];
    for (int i = 0; i < 16; ++i) {
        p1[i] = uint8_t(i);
        p2[i] = uint8_t(0xF0 + i);
    }
    ASSERT_EQ(0, dev.endpoint.SendEvent(p1));
    ASSERT_EQ(0, dev.endpoint.SendEvent(p2));
    CEventObject* events[] = {&event};
    ASSERT_EQ(0, CEventObject::WaitAny(events, 1, OrvanneTest::kWaitMs));
    // Packets come out in the order the device sent them, then none.
    ASSERT_TRUE(WaitFor(
        [&] { return DeviceIoControl(h, IoctlReadEventPacket, nullptr, 0, packet, 16, got) == 0 && got == 16; }));
    EXPECT_EQ(0, std::memcmp(packet, p1, 16));
    ASSERT_TRUE(WaitFor(
        [&] { return DeviceIoControl(h, IoctlReadEventPacket, nullptr, 0, packet, 16, got) == 0 && got == 16; }));
    EXPECT_EQ(0, std::memcmp(packet, p2, 16));
    ASSERT_EQ(0, DeviceIoControl(h, IoctlReadEventPacket, nullptr, 0, packet, 16, got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(EINVAL, DeviceIoControl(h, IoctlUnregisterEvent, "\x01\0\0\0", 4, nullptr, 0, got));
    EXPECT_EQ(0, DeviceIoControl(h, IoctlUnregisterEvent, fd, 4, nullptr, 0, got));
    CloseDevice(h);
}

TEST(VirtualDriver, BulkFramesCompleteOnTheQueueWithTheirKey)
{
    TempDir dir;
    EchoDevice dev;
    HDevice h;
    ASSERT_EQ(0, OpenDevice(Publish(dev, dir), OpenReadWrite, h));
    CCompletionQueue queue;
    ASSERT_EQ(0, queue.Bind(h, 7));
    EXPECT_EQ(EINVAL, queue.Bind(h, 8));

    std::vector<uint8_t> frame(MaxBulkSize), in(MaxBulkSize);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 7);
    SOverlapped rd, wr;
    ASSERT_EQ(0, ReadDevice(h, in.data(), MaxBulkSize, &rd));
    EXPECT_EQ(EBUSY, ReadDevice(h, in.data(), MaxBulkSize, &wr));
    ASSERT_EQ(0, WriteDevice(h, frame.data(), MaxBulkSize, &wr));
    frame[0] ^= 0xFF; // the driver no longer needs the caller's buffer

    bool sawRead = false, sawWrite = false;
    for (int i = 0; i < 2; ++i) {
        SCompletion c;
        ASSERT_TRUE(queue.Get(c, 3000));
        EXPECT_EQ(7u, c.key);
        EXPECT_EQ(0, c.error);
        EXPECT_EQ(MaxBulkSize, c.bytes);
        sawRead |= c.overlapped == &rd;
        sawWrite |= c.overlapped == &wr;
    }
    EXPECT_TRUE(sawRead && sawWrite);
    frame[0] ^= 0xFF;
    EXPECT_EQ(frame, in);
    uint32_t bytes = 0;
    EXPECT_EQ(0, GetOverlappedResult(h, &rd, bytes, false));
    EXPECT_EQ(MaxBulkSize, bytes);

    // A frame longer than the read gets cut and flagged; the next read goes on.
    ASSERT_EQ(0, WriteDevice(h, frame.data(), 100, &wr));
    ASSERT_EQ(0, ReadDevice(h, in.data(), 10, &rd));
    EXPECT_EQ(EMSGSIZE, GetOverlappedResult(h, &rd, bytes, true));
    EXPECT_EQ(10u, rd.bytes);
    EXPECT_EQ(EMSGSIZE, WriteDevice(h, frame.data(), MaxBulkSize + 1, &wr));
    CloseDevice(h);
}

TEST(VirtualDriver, ACompletionThreadThatWaitsFirstGetsLaterReadsAndPosts)
{
    // As the USB manager runs it: one thread waits in the queue all the time,
    // another starts reads and writes and asks the driver in between.
    TempDir dir;
    EchoDevice dev;
    HDevice h;
    ASSERT_EQ(0, OpenDevice(Publish(dev, dir), OpenReadWrite, h));
    CCompletionQueue queue;
    ASSERT_EQ(0, queue.Bind(h, 3));
    std::mutex m;
    std::vector<SCompletion> got;
    std::thread completions([&] {
        for (;;) {
            SCompletion c;
            if (!queue.Get(c, -1))
                continue;
            std::lock_guard<std::mutex> lock(m);
            got.push_back(c);
            if (c.key == 99)
                return;
        }
    });
    JoinCompletionsAtEnd joinAtEnd{queue, completions};
    auto count = [&] {
        std::lock_guard<std::mutex> lock(m);
        return got.size();
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the thread now sleeps in Get
    uint8_t in[64], out[4] = {1, 2, 3, 4};
    dev.echo = false;
    for (int round = 0; round < 20; ++round) {
        SOverlapped rd, wr;
        size_t before = count();
        // The waiting thread has gone back to sleep with nothing to watch...
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(0, ReadDevice(h, in, sizeof in, &rd));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // ...yet the frame the device then sends by itself reaches it.
        out[0] = uint8_t(round);
        ASSERT_EQ(0, dev.endpoint.SendBulk(out, sizeof out));
        ASSERT_TRUE(WaitFor([&] { return count() == before + 1; })) << round;
        EXPECT_EQ(0, std::memcmp(in, out, 4));
        if (round == 0) {
            uint32_t n;
            ASSERT_EQ(0, DeviceIoControl(h, IoctlDriverId, nullptr, 0, in + 32, 32, n));
        }
        ASSERT_EQ(0, WriteDevice(h, out, sizeof out, &wr));
        ASSERT_TRUE(WaitFor([&] { return count() == before + 2; })) << round;
    }
    queue.Post(0, 99);
    completions.join();
    EXPECT_EQ(41u, got.size());
    EXPECT_EQ(99u, got.back().key);
    CloseDevice(h);
}

TEST(VirtualDriver, AThreadThatClaimsTheQueueTakesTheAnswersAndTheCompletionThreadTheRest)
{
    // As the window thread waits for answers: it claims the queue, sends,
    // takes the answer itself and lets go; in between the completion thread
    // takes what comes. Every frame arrives once, in order, and the
    // completion thread never takes a record while the claim lasts.
    TempDir dir;
    EchoDevice dev;
    HDevice h;
    ASSERT_EQ(0, OpenDevice(Publish(dev, dir), OpenReadWrite, h));
    CCompletionQueue queue;
    ASSERT_EQ(0, queue.Bind(h, 3));
    uint8_t in[64];
    SOverlapped rd;
    std::atomic<bool> claimed{false}, holding{false}, tookWhileClaimed{false};
    std::atomic<int> threadReads{0};
    std::mutex m;
    std::condition_variable gate;
    bool hold = false; // the thread keeps its next read's record while set
    std::vector<int> order;
    auto readDone = [&] {
        std::lock_guard<std::mutex> lock(m);
        order.push_back(in[0]);
    };
    std::thread completions([&] {
        for (;;) {
            SCompletion c;
            if (!queue.Get(c, -1))
                continue;
            holding = true;
            if (claimed)
                tookWhileClaimed = true;
            if (c.key == 99)
                return;
            if (c.overlapped == &rd) {
                readDone();
                ++threadReads;
                std::unique_lock<std::mutex> lock(m);
                gate.wait(lock, [&] { return !hold; });
            }
            holding = false;
        }
    });
    JoinCompletionsAtEnd joinAtEnd{queue, completions};
    auto claim = [&] {
        if (!WaitFor([&] { return queue.Claim(); }))
            return false;
        claimed = true;
        EXPECT_FALSE(holding.load()) << "claimed while the thread handles a record";
        return true;
    };
    auto release = [&](bool handBack) {
        claimed = false;
        queue.Release();
        if (handBack)
            queue.HandBack();
    };
    // The claimer's wait for the read's record (the write's may come first).
    auto takeRead = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OrvanneTest::kWaitMs);
        SCompletion c;
        while (queue.GetClaimed(c, deadline, std::chrono::steady_clock::now()))
            if (c.overlapped == &rd)
                return true;
        return false;
    };

    const int rounds = 300;
    // A write's record and bytes stay until the end: its completion may be
    // written after the round that sent it has seen its echo.
    std::deque<SOverlapped> writes;
    std::deque<std::array<uint8_t, 4>> sent;
    for (int round = 0; round < rounds; ++round) {
        const bool mine = round % 3 != 0;
        uint8_t* out = sent.emplace_back(std::array<uint8_t, 4>{uint8_t(round), 1, 2, 3}).data();
        // The read is armed before the claim, or after it.
        if (mine && round % 2) {
            ASSERT_TRUE(claim()) << round;
        }
        ASSERT_EQ(0, ReadDevice(h, in, sizeof in, &rd));
        if (mine && !(round % 2)) {
            ASSERT_TRUE(claim()) << round;
        }
        const int before = threadReads;
        ASSERT_EQ(0, WriteDevice(h, out, 4, &writes.emplace_back()));
        if (!mine) {
            ASSERT_TRUE(WaitFor([&] { return threadReads == before + 1; })) << round;
            continue;
        }
        const bool answered = takeRead();
        if (answered)
            readDone();
        release(round % 5 == 0);
        ASSERT_TRUE(answered) << round;
        EXPECT_EQ(before, threadReads.load()) << round;
    }
    std::vector<int> expected(rounds);
    for (int i = 0; i < rounds; ++i)
        expected[size_t(i)] = uint8_t(i);
    EXPECT_EQ(expected, order);

    // A claim is refused while the thread still handles the record it took.
    {
        std::lock_guard<std::mutex> lock(m);
        hold = true;
    }
    ASSERT_EQ(0, ReadDevice(h, in, sizeof in, &rd));
    const int before = threadReads;
    uint8_t out[4] = {7, 7, 7, 7};
    SOverlapped wr;
    ASSERT_EQ(0, WriteDevice(h, out, sizeof out, &wr));
    ASSERT_TRUE(WaitFor([&] { return threadReads == before + 1; }));
    const bool claimedWhileHeld = queue.Claim();
    EXPECT_FALSE(claimedWhileHeld);
    if (claimedWhileHeld)
        queue.Release();
    {
        std::lock_guard<std::mutex> lock(m);
        hold = false;
    }
    gate.notify_all();
    ASSERT_TRUE(claim());
    // While claimed, a frame the device sends by itself is the claimer's.
    dev.echo = false;
    ASSERT_EQ(0, ReadDevice(h, in, sizeof in, &rd));
    out[0] = 42;
    ASSERT_EQ(0, dev.endpoint.SendBulk(out, sizeof out));
    EXPECT_TRUE(takeRead());
    EXPECT_EQ(42, in[0]);
    EXPECT_EQ(before + 1, threadReads.load());
    // Handed back, the next one is the thread's again.
    release(true);
    ASSERT_EQ(0, ReadDevice(h, in, sizeof in, &rd));
    out[0] = 43;
    ASSERT_EQ(0, dev.endpoint.SendBulk(out, sizeof out));
    EXPECT_TRUE(WaitFor([&] { return threadReads == before + 2; }));
    EXPECT_EQ(43, in[0]);
    EXPECT_FALSE(tookWhileClaimed.load());
    CloseDevice(h);
}

// The processor time the calling thread has used.
std::chrono::microseconds ThreadCpuTime()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_nsec / 1000);
}

TEST_F(SilentDevice, AClaimerThatWaitsForItsProcessorSleepsInsteadOfWatching)
{
    // A thread that watches the device for its answer gives the processor up
    // while others want it: on a busy machine the watch would only keep the
    // instrument and the rest of the program from running. With the
    // processor its own again, it watches again.
    cpu_set_t allowed;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof allowed, &allowed));
    int cpu = 0;
    while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &allowed))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0)
        GTEST_SKIP() << "threads cannot be kept to one processor here";
    struct RestoreAffinity
    {
        cpu_set_t set;
        ~RestoreAffinity() { pthread_setaffinity_np(pthread_self(), sizeof set, &set); }
    } restore{allowed};

    CCompletionQueue queue;
    ASSERT_EQ(0, queue.Bind(h, 3));
    uint8_t in[64];
    SOverlapped rd;
    ASSERT_EQ(0, ReadDevice(h, in, sizeof in, &rd)); // the socket is watched for it
    ASSERT_TRUE(queue.Claim());
    // The processor time of a wait with no answer.
    auto waitCpu = [&](std::chrono::milliseconds watch, std::chrono::milliseconds limit) {
        const auto start = std::chrono::steady_clock::now();
        const auto before = ThreadCpuTime();
        SCompletion c;
        EXPECT_FALSE(queue.GetClaimed(c, start + limit, start + watch));
        return ThreadCpuTime() - before;
    };
    waitCpu(std::chrono::milliseconds(0), std::chrono::milliseconds(3));

    std::atomic<bool> stop{false}, running{false};
    std::thread busy([&] {
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        running = true;
        while (!stop) {}
    });
    struct StopAtEnd
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~StopAtEnd()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } stopAtEnd{stop, busy};
    ASSERT_TRUE(WaitFor([&] { return running.load(); }));
    // Work until this thread has waited for the processor a while.
    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = ThreadCpuTime();
    const auto deadline = start + std::chrono::milliseconds(OrvanneTest::kWaitMs);
    while (std::chrono::steady_clock::now() - start - (ThreadCpuTime() - cpuStart) < std::chrono::milliseconds(5) &&
           std::chrono::steady_clock::now() < deadline) {}
    const auto shared = waitCpu(std::chrono::milliseconds(300), std::chrono::milliseconds(400));
    EXPECT_LT(shared.count(), 60000) << "watched for " << shared.count() << " us beside a busy thread";
    stop = true;
    busy.join();

    // Alone, a wait spends most of its watch looking (twice in a row: a
    // sleeping thread may be charged a stray millisecond).
    const auto looks = [&] {
        return waitCpu(std::chrono::milliseconds(2), std::chrono::milliseconds(2)).count() > 1000;
    };
    EXPECT_TRUE(WaitFor([&] { return looks() && looks(); }));
    queue.Release();
    CloseDevice(h);
}

// The thread that claimed the queue re-arms its read as soon as an answer
// came; frames the device sent before that wait in the socket, and reach
// the claimer in order whether or not it has looked at them already.
TEST_F(SilentDevice, FramesSentBeforeTheClaimersReadReachItInOrder)
{
    CCompletionQueue queue;
    ASSERT_EQ(0, queue.Bind(h, 3));
    ASSERT_TRUE(queue.Claim());
    for (uint8_t n = 1; n <= 3; ++n) {
        const uint8_t out[4] = {n, 0, 0, n};
        ASSERT_EQ(0, dev.endpoint.SendBulk(out, sizeof out));
    }
    uint8_t in[64];
    SOverlapped rd;
    const auto take = [&](std::chrono::milliseconds watch) {
        const auto now = std::chrono::steady_clock::now();
        SCompletion c;
        const bool got = queue.GetClaimed(c, now + std::chrono::milliseconds(OrvanneTest::kWaitMs), now + watch);
        return got && c.overlapped == &rd && c.key == 3 && rd.status.load() == 0 && rd.bytes == 4 ? int(in[0]) : -1;
    };
    // Nobody has looked at the first frame yet; the claimer sleeps for it.
    ASSERT_EQ(0, ReadDevice(h, in, sizeof in, &rd));
    EXPECT_EQ(1, take(std::chrono::milliseconds(0)));
    // A wait with no read armed sees the second and leaves it where it is.
    SCompletion none;
    EXPECT_FALSE(queue.GetClaimed(none, std::chrono::steady_clock::now(), std::chrono::steady_clock::now()));
    ASSERT_EQ(0, ReadDevice(h, in, sizeof in, &rd));
    EXPECT_EQ(2, take(std::chrono::milliseconds(0)));
    // The third, with a watch.
    ASSERT_EQ(0, ReadDevice(h, in, sizeof in, &rd));
    EXPECT_EQ(3, take(std::chrono::milliseconds(50)));
    queue.Release();
    CloseDevice(h);
}

// An event the device sends right behind the claimer's answer is not left
// in the socket: the claimer or, once it lets go, the completion thread
// takes it.
TEST_F(SilentDevice, AnEventBehindTheClaimersAnswerIsSignalled)
{
    CEventObject event;
    ASSERT_TRUE(event.IsValid());
    const uint8_t fd[4] = {uint8_t(event.GetFd()), uint8_t(event.GetFd() >> 8), 0, 0};
    uint32_t got;
    ASSERT_EQ(0, DeviceIoControl(h, IoctlRegisterEvent, fd, 4, nullptr, 0, got));
    CCompletionQueue queue;
    ASSERT_EQ(0, queue.Bind(h, 3));
    std::thread completions([&] {
        SCompletion c;
        while (!queue.Get(c, -1) || c.key != 99) {}
    });
    JoinCompletionsAtEnd joinAtEnd{queue, completions};

    for (const bool handBack : {false, true}) {
        uint8_t in[64];
        SOverlapped rd;
        ASSERT_EQ(0, ReadDevice(h, in, sizeof in, &rd));
        ASSERT_TRUE(WaitFor([&] { return queue.Claim(); }));
        const uint8_t answer[4] = {5, 6, 7, 8};
        uint8_t packet[16] = {uint8_t(handBack)};
        ASSERT_EQ(0, dev.endpoint.SendBulk(answer, sizeof answer));
        ASSERT_EQ(0, dev.endpoint.SendEvent(packet));
        const auto now = std::chrono::steady_clock::now();
        SCompletion c;
        const bool answered = queue.GetClaimed(c, now + std::chrono::milliseconds(OrvanneTest::kWaitMs), now);
        queue.Release();
        if (handBack)
            queue.HandBack();
        ASSERT_TRUE(answered && c.overlapped == &rd) << handBack;
        EXPECT_EQ(5, in[0]);
        CEventObject* events[] = {&event};
        ASSERT_EQ(0, CEventObject::WaitAny(events, 1, OrvanneTest::kWaitMs)) << handBack;
        uint8_t read[16] = {0xFF};
        EXPECT_TRUE(WaitFor(
            [&] { return DeviceIoControl(h, IoctlReadEventPacket, nullptr, 0, read, 16, got) == 0 && got == 16; }));
        EXPECT_EQ(uint8_t(handBack), read[0]);
    }
    CloseDevice(h);
}

// A write that asks for it completes within the call, without a record,
// when the device takes it at once; one that has to wait for room in the
// link completes through the queue as usual.
TEST_F(SilentDevice, AWriteTakenAtOnceCanCompleteWithoutARecord)
{
    CCompletionQueue queue;
    ASSERT_EQ(0, queue.Bind(h, 5));
    std::vector<uint8_t> frame(MaxBulkSize, 0x5A);
    SCompletion c;

    SOverlapped first;
    bool atOnce = false;
    ASSERT_EQ(0, WriteDevice(h, frame.data(), 100, &first, &atOnce));
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(0, first.status.load());
    EXPECT_EQ(100u, first.bytes);
    ASSERT_TRUE(WaitFor([&] { return dev.Count() == 1; }));
    EXPECT_FALSE(queue.Get(c, 0));

    // The device stops taking frames: the link fills up.
    dev.hold = true;
    std::vector<std::unique_ptr<SOverlapped>> writes;
    atOnce = true;
    while (atOnce && writes.size() < 1000) {
        writes.push_back(std::make_unique<SOverlapped>());
        ASSERT_EQ(0, WriteDevice(h, frame.data(), MaxBulkSize, writes.back().get(), &atOnce));
    }
    // (The device may take one more frame meanwhile, and the write then
    // completes already, through the queue.)
    ASSERT_FALSE(atOnce) << "the link never filled up";
    dev.hold = false;
    ASSERT_TRUE(queue.Get(c, OrvanneTest::kWaitMs));
    EXPECT_EQ(writes.back().get(), c.overlapped) << "only the write that waited has a record";
    EXPECT_EQ(0, c.error);
    EXPECT_EQ(MaxBulkSize, c.bytes);
    ASSERT_TRUE(WaitFor([&] { return dev.Count() == writes.size() + 1; }));
    EXPECT_FALSE(queue.Get(c, 0));
    CloseDevice(h);
}

// A write whose writer waits to hear of it can learn within the call that
// the device received it, with no record for the queue's thread to take; one
// that is still in the link then completes through the queue, once the
// device has taken it.
TEST_F(SilentDevice, AWriteReceivedWithinTheCallCanBeToldOfThere)
{
    CCompletionQueue queue;
    ASSERT_EQ(0, queue.Bind(h, 9));
    std::vector<uint8_t> frame(4096, 0x6B);
    SCompletion c;

    // The device takes each frame as soon as its thread runs, which on a
    // busy machine may be after the call has stopped waiting.
    size_t written = 0;
    bool delivered = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(OrvanneTest::kWaitMs);
    while (!delivered && std::chrono::steady_clock::now() < until) {
        SOverlapped ov;
        ASSERT_EQ(0, WriteDevice(h, frame.data(), uint32_t(frame.size()), &ov, nullptr, &delivered));
        ++written;
        if (delivered) {
            EXPECT_EQ(0, ov.status.load());
            EXPECT_EQ(frame.size(), ov.bytes);
        } else {
            ASSERT_TRUE(queue.Get(c, OrvanneTest::kWaitMs));
            EXPECT_EQ(&ov, c.overlapped);
        }
    }
    ASSERT_TRUE(delivered) << "no write was received within its call";
    ASSERT_TRUE(WaitFor([&] { return dev.Count() == written; }));
    EXPECT_FALSE(queue.Get(c, 0)) << "a write told of within the call also has a record";

    dev.hold = true; // the device takes the next frame and then works on it
    SOverlapped taken, waiting;
    ASSERT_EQ(0, WriteDevice(h, frame.data(), uint32_t(frame.size()), &taken));
    ASSERT_TRUE(queue.Get(c, OrvanneTest::kWaitMs));
    ASSERT_EQ(0, WriteDevice(h, frame.data(), uint32_t(frame.size()), &waiting, nullptr, &delivered));
    EXPECT_FALSE(delivered) << "told of while the frame waited in the link";
    EXPECT_FALSE(queue.Get(c, 100));
    dev.hold = false;
    ASSERT_TRUE(queue.Get(c, OrvanneTest::kWaitMs));
    EXPECT_EQ(&waiting, c.overlapped);
    EXPECT_EQ(0, c.error);
    EXPECT_EQ(frame.size(), c.bytes);
    CloseDevice(h);
}

// A write completes when the device has taken the frame, as a bulk
// endpoint's does, not when the link has it: a writer that waits for each
// completion is never more than a frame ahead of a slow device. A cancel
// ends a write that still waits in the link.
TEST_F(SilentDevice, AWriteCompletesOnceTheDeviceHasTakenIt)
{
    CCompletionQueue queue;
    ASSERT_EQ(0, queue.Bind(h, 7));
    std::vector<uint8_t> frame(4096, 0x3C);
    SCompletion c;
    dev.hold = true; // the device takes a frame and then works on it

    SOverlapped taken, waiting;
    ASSERT_EQ(0, WriteDevice(h, frame.data(), uint32_t(frame.size()), &taken));
    ASSERT_TRUE(queue.Get(c, OrvanneTest::kWaitMs));
    EXPECT_EQ(&taken, c.overlapped);
    EXPECT_EQ(0, c.error);
    ASSERT_EQ(0, WriteDevice(h, frame.data(), uint32_t(frame.size()), &waiting));
    EXPECT_FALSE(queue.Get(c, 200)) << "completed while the frame waited in the link";
    uint64_t untaken = 0;
    ASSERT_EQ(0, GetUntakenOutput(h, untaken));
    EXPECT_GE(untaken, frame.size());
    dev.hold = false;
    ASSERT_TRUE(queue.Get(c, OrvanneTest::kWaitMs));
    EXPECT_EQ(&waiting, c.overlapped);
    EXPECT_EQ(0, c.error);
    EXPECT_EQ(frame.size(), c.bytes);
    ASSERT_TRUE(WaitFor([&] { return dev.Count() == 2; }));

    dev.hold = true;
    ASSERT_EQ(0, WriteDevice(h, frame.data(), uint32_t(frame.size()), &taken));
    ASSERT_TRUE(queue.Get(c, OrvanneTest::kWaitMs));
    ASSERT_EQ(0, WriteDevice(h, frame.data(), uint32_t(frame.size()), &waiting));
    ASSERT_EQ(0, CancelDeviceIo(h));
    ASSERT_TRUE(queue.Get(c, OrvanneTest::kWaitMs));
    EXPECT_EQ(&waiting, c.overlapped);
    EXPECT_EQ(ECANCELED, c.error);
    dev.hold = false;
    CloseDevice(h);
}

TEST(VirtualDriver, CancelCloseAndUnplugEndPendingIo)
{
    TempDir dir;
    EchoDevice dev;
    dev.echo = false;
    std::string path = Publish(dev, dir);
    CCompletionQueue queue;
    HDevice h;
    uint8_t buf[64];
    SOverlapped rd;
    SCompletion c;

    ASSERT_EQ(0, OpenDevice(path, OpenReadWrite, h));
    ASSERT_EQ(0, queue.Bind(h, 1));
    ASSERT_EQ(0, ReadDevice(h, buf, sizeof buf, &rd));
    EXPECT_FALSE(queue.Get(c, 50));
    uint32_t bytes;
    EXPECT_EQ(EINPROGRESS, GetOverlappedResult(h, &rd, bytes, false));
    ASSERT_EQ(0, CancelDeviceIo(h));
    ASSERT_TRUE(queue.Get(c, 1000));
    EXPECT_EQ(ECANCELED, c.error);
    EXPECT_EQ(&rd, c.overlapped);

    ASSERT_EQ(0, ReadDevice(h, buf, sizeof buf, &rd));
    CloseDevice(h);
    ASSERT_TRUE(queue.Get(c, 1000));
    EXPECT_EQ(ECANCELED, c.error);
    ASSERT_TRUE(WaitFor([&] { return !dev.endpoint.IsOpen(); }));

    // The device drops the link: the pending read ends, later requests fail.
    ASSERT_EQ(0, OpenDevice(path, OpenReadWrite, h));
    ASSERT_EQ(0, queue.Bind(h, 2));
    ASSERT_EQ(0, ReadDevice(h, buf, sizeof buf, &rd));
    ASSERT_TRUE(WaitFor([&] { return dev.endpoint.IsOpen(); }));
    dev.endpoint.Disconnect();
    ASSERT_TRUE(queue.Get(c, 3000));
    EXPECT_EQ(ENODEV, c.error);
    EXPECT_EQ(2u, c.key);
    uint32_t got;
    EXPECT_EQ(ENODEV, DeviceIoControl(h, IoctlDriverId, nullptr, 0, buf, sizeof buf, got));
    EXPECT_EQ(ENODEV, ReadDevice(h, buf, sizeof buf, &rd));
    EXPECT_EQ(ENODEV, WriteDevice(h, buf, 4, &rd));
    CloseDevice(h);
}

TEST(VirtualDriver, ReadOnlyHandlesCannotWriteAndSocketPairsWork)
{
    EchoDevice dev;
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv));
    ASSERT_EQ(0, dev.endpoint.ServeSocket(sv[1]));
    HDevice h;
    ASSERT_EQ(0, OpenDeviceOnSocket(sv[0], OpenReadOnly, h));
    SOverlapped wr;
    EXPECT_EQ(EBADF, WriteDevice(h, "x", 1, &wr));
    uint8_t out[64];
    uint32_t got;
    EXPECT_EQ(0, DeviceIoControl(h, IoctlDriverId, nullptr, 0, out, sizeof out, got));
    CloseDevice(h);
}

TEST_F(SilentDevice, FramesArrivingWithoutAReadWaitInOrder)
{
    ASSERT_TRUE(WaitFor([&] { return dev.endpoint.IsOpen(); }));
    // More frames than the driver keeps: the rest wait in the socket.
    for (uint8_t i = 0; i < 100; ++i)
        ASSERT_EQ(0, dev.endpoint.SendBulk(&i, 1));
    for (int i = 0; i < 100; ++i) {
        uint8_t b = 0xFF;
        SOverlapped rd;
        ASSERT_EQ(0, ReadDevice(h, &b, 1, &rd));
        uint32_t n;
        ASSERT_EQ(0, GetOverlappedResult(h, &rd, n, true));
        ASSERT_EQ(i, b);
    }
    CloseDevice(h);
}

namespace {
struct Sink : IDeviceWatcherSink
{
    std::mutex m;
    int changes = 0;
    std::vector<EPowerEvent> power;
    void OnDeviceChange() override
    {
        std::lock_guard<std::mutex> l(m);
        ++changes;
    }
    void OnPowerEvent(EPowerEvent e) override
    {
        std::lock_guard<std::mutex> l(m);
        power.push_back(e);
    }
    int Changes()
    {
        std::lock_guard<std::mutex> l(m);
        return changes;
    }
    size_t PowerCount()
    {
        std::lock_guard<std::mutex> l(m);
        return power.size();
    }
};

// Returns once the watcher has handled every change made in its folder
// before the call. Its loop hands on the power events it was given before it
// reads the folder's changes: the second of two power events posted one
// after the other comes in a later turn than everything done before the
// first. The power events are then forgotten.
bool WaitUntilWatcherCaughtUp(Sink& sink)
{
    for (int i = 0; i < 2; ++i) {
        const size_t before = sink.PowerCount();
        CDeviceWatcher::InjectPowerEvent(PowerResumeAutomatic);
        if (!WaitFor([&] { return sink.PowerCount() > before; }))
            return false;
    }
    std::lock_guard<std::mutex> l(sink.m);
    sink.power.clear();
    return true;
}
} // namespace

TEST(VirtualDriver, WatcherSeesPlugUnplugKillAndPower)
{
    TempDir dir;
    Sink sink;
    CDeviceWatcher watcher(sink, dir.path);
    ASSERT_EQ(0, watcher.Start());
    {
        EchoDevice dev;
        Publish(dev, dir);
        ASSERT_TRUE(WaitFor([&] { return sink.Changes() > 0; }));
        int before = sink.Changes();
        dev.endpoint.Unpublish();
        ASSERT_TRUE(WaitFor([&] { return sink.Changes() > before; }));
    }
    // An unrelated file is not a device change.
    ASSERT_TRUE(WaitUntilWatcherCaughtUp(sink));
    int before = sink.Changes();
    (void)!system(("touch '" + dir.path + "/notes.txt'").c_str());
    ASSERT_TRUE(WaitUntilWatcherCaughtUp(sink));
    EXPECT_EQ(before, sink.Changes());

    // A publisher killed outright: the kernel drops its lock, which the
    // watcher notices, and enumeration no longer lists the stale socket.
    // Made before the fork: a forked child of a threaded process should not
    // allocate (another thread's lock stays held in it).
    const std::string lockPath = dir.path + "/.generic-killed-0.lock";
    const std::string socketPath = dir.path + "/generic-killed-0";
    pid_t child = fork();
    if (child == 0) {
        // Publishes as an endpoint does (lock held, socket listening), without
        // the endpoint's thread: a forked child of a threaded process should
        // start none.
        int lock = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, socketPath.c_str());
        if (lock < 0 || flock(lock, LOCK_EX) != 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(fd, 1) != 0)
            _exit(1);
        for (;;)
            pause();
    }
    std::vector<std::string> paths;
    ASSERT_TRUE(WaitFor([&] {
        return EnumerateDeviceInterfaces(InterfaceClassGuid[ClassGeneric], paths, dir.path) == 0 && paths.size() == 1;
    }));
    ASSERT_TRUE(WaitUntilWatcherCaughtUp(sink));
    int afterPlug = sink.Changes();
    EXPECT_GT(afterPlug, before);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(WaitFor([&] { return sink.Changes() > afterPlug; }));
    ASSERT_EQ(0, EnumerateDeviceInterfaces(InterfaceClassGuid[ClassGeneric], paths, dir.path));
    EXPECT_TRUE(paths.empty());

    CDeviceWatcher::InjectPowerEvent(PowerSuspend);
    CDeviceWatcher::InjectPowerEvent(PowerResumeAutomatic);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> l(sink.m);
        return sink.power.size() == 2;
    }));
    EXPECT_EQ((std::vector<EPowerEvent>{PowerSuspend, PowerResumeAutomatic}), sink.power);
    // Stop returns once the thread that calls the sink has ended: nothing
    // can reach it afterwards.
    watcher.Stop();
    CDeviceWatcher::InjectPowerEvent(PowerSuspend);
    EXPECT_EQ(2u, sink.PowerCount());
}

namespace {
size_t OpenDescriptors()
{
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}
} // namespace

TEST(VirtualDriver, AClosedDeviceIsFreeAtOnceWhileACompletionThreadWaits)
{
    // A close frees the device before it returns, with or without a queue and
    // a completion thread waiting on the handle's link: the next opener, right
    // behind it, is let in. The waiting thread lets go of the closed handles,
    // so their sockets do not linger either.
    TempDir dir;
    EchoDevice dev;
    dev.echo = false;
    std::string path = Publish(dev, dir);
    CCompletionQueue queue;
    std::thread completions([&] {
        SCompletion c;
        while (!(queue.Get(c, -1) && c.key == 99)) {}
    });
    JoinCompletionsAtEnd joinAtEnd{queue, completions};
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the thread now sleeps in Get
    const size_t baseline = OpenDescriptors();

    struct SCase
    {
        const char* label;
        bool bind;      // bound to the queue the completion thread waits in
        bool readWaits; // a read is pending when the handle is closed
    };
    const SCase cases[] = {
        {"unbound", false, false},
        {"unbound, read pending", false, true},
        {"bound", true, false},
        {"bound, read pending", true, true},
    };
    for (const SCase& c : cases) {
        for (int round = 0; round < 50; ++round) {
            HDevice h;
            ASSERT_EQ(0, OpenDevice(path, round % 2 ? OpenReadOnly : OpenReadWrite, h)) << c.label << " " << round;
            uint8_t buf[16];
            SOverlapped rd;
            if (c.bind) {
                ASSERT_EQ(0, queue.Bind(h, uintptr_t(round + 1)));
            }
            if (c.readWaits) {
                ASSERT_EQ(0, ReadDevice(h, buf, sizeof buf, &rd));
            }
            // Now and then let the completion thread settle on the handle first.
            if (round % 10 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            CloseDevice(h);
        }
        EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() == baseline; }))
            << c.label << ": " << OpenDescriptors() << " descriptors open, " << baseline << " before";
    }
}

TEST(VirtualDriver, AForkedChildDoesNotHoldAClosedDevice)
{
    // Between fork and exec a child holds a copy of every socket of its
    // parent, so closing the descriptor alone would leave the device held.
    TempDir dir;
    EchoDevice dev;
    std::string path = Publish(dev, dir);
    HDevice h;
    ASSERT_EQ(0, OpenDevice(path, OpenReadWrite, h));
    pid_t child = fork();
    if (child == 0) {
        for (;;)
            pause();
    }
    ASSERT_GT(child, 0);
    CloseDevice(h);
    int err = OpenDevice(path, OpenReadWrite, h);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(0, err);
    CloseDevice(h);
}

namespace {

// A client of the private bus that sends logind's signal.
struct BusClient
{
    GDBusConnection* bus = nullptr;
    explicit BusClient(const std::string& address)
    {
        bus =
            g_dbus_connection_new_for_address_sync(address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
    }
    ~BusClient()
    {
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
    }
    bool OwnLogindName()
    {
        GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            return false;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result == 1; // primary owner
    }
    bool PrepareForSleep(bool sleeping)
    {
        bool sent =
            g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                          "PrepareForSleep", g_variant_new("(b)", gboolean(sleeping)), nullptr);
        return sent && g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
};

} // namespace

TEST(SleepMonitor, LogindsSleepSignalReachesTheWatcherAsPowerEvents)
{
    if (!CPrivateBus::Available())
        GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon): the sleep signal cannot be tested "
                        "on a private bus";
    CPrivateBus bus;
    ASSERT_TRUE(bus.Start());
    CSystemBusAddress pointAt(bus.GetAddress());
    TempDir dir;
    Sink sink;
    CDeviceWatcher watcher(sink, dir.path);
    ASSERT_EQ(0, watcher.Start());
    ASSERT_TRUE(watcher.WaitForSleepMonitor(OrvanneTest::kWaitMs));

    BusClient logind(bus.GetAddress()), impostor(bus.GetAddress());
    ASSERT_TRUE(logind.bus && impostor.bus);
    ASSERT_TRUE(logind.OwnLogindName());
    // Only the owner of logind's name is believed.
    ASSERT_TRUE(impostor.PrepareForSleep(true));
    ASSERT_TRUE(logind.PrepareForSleep(true));
    ASSERT_TRUE(logind.PrepareForSleep(false));
    // Signals come in the order they were sent: the impostor's would have
    // been believed before logind's last one.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> l(sink.m);
        return !sink.power.empty() && sink.power.back() == PowerResumeAutomatic;
    }));
    {
        std::lock_guard<std::mutex> l(sink.m);
        EXPECT_EQ((std::vector<EPowerEvent>{PowerSuspend, PowerResumeAutomatic}), sink.power);
    }
    // No sink call after Stop, which returns once the thread that calls the
    // sink has ended.
    watcher.Stop();
    ASSERT_TRUE(logind.PrepareForSleep(true));
    EXPECT_EQ(2u, sink.PowerCount());
}

TEST(SleepMonitor, WithoutABusItQuietlyDoesNothing)
{
    // No bus at the address, or a socket that never answers: the monitor does
    // not listen, stops at once, and the watcher works as before.
    TempDir dir;
    std::string silent = dir.path + "/silent";
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, silent.c_str());
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ASSERT_EQ(0, listen(fd, 4));
    struct SCase
    {
        const char* label;
        std::string address;
        int waitMs;
    } cases[] = {
        {"no bus", "unix:path=" + dir.path + "/none", 5000},
        {"bus that never answers", "unix:path=" + silent, 200},
    };
    for (const SCase& c : cases) {
        CSystemBusAddress pointAt(c.address);
        std::vector<EPowerEvent> seen;
        std::mutex m;
        CSleepMonitor monitor([&](EPowerEvent e) {
            std::lock_guard<std::mutex> l(m);
            seen.push_back(e);
        });
        monitor.Start();
        EXPECT_FALSE(monitor.WaitUntilListening(c.waitMs)) << c.label;
        monitor.Stop();
        EXPECT_TRUE(seen.empty()) << c.label;

        Sink sink;
        CDeviceWatcher watcher(sink, dir.path);
        ASSERT_EQ(0, watcher.Start()) << c.label;
        CDeviceWatcher::InjectPowerEvent(PowerSuspend);
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> l(sink.m);
            return sink.power.size() == 1;
        })) << c.label;
        EXPECT_FALSE(watcher.WaitForSleepMonitor(c.waitMs)) << c.label;
    }
    close(fd);
}
