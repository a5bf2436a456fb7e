// Round trips and bulk throughput of the virtual USB link, measured against
// a plain SOCK_SEQPACKET socket pair that moves the same frames.
//
//   bench_usblink [seconds per measurement, default 2] [rounds, default 5]
#include "bench/support/stats.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/usb/completionqueue.h"
#include "platform/usb/deviceendpoint.h"
#include "platform/usb/driver.h"

using namespace Kolm::Platform::USB;
using Clock = std::chrono::steady_clock;

namespace {

// Both the bulk frame size and the receive buffer size. A SOCK_SEQPACKET read drops whatever part
// of a frame does not fit its buffer, so buffers must hold at least this much.
constexpr size_t kFrame = 0xC000;
constexpr size_t kSmall = 18;
double g_seconds = 2.0;

double Since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// --- the plain socket pair ------------------------------------------------

double PlainRoundTrips()
{
    int sv[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv);
    // The echo thread returns each frame with exactly the length it arrived with. It ends when
    // recv gives 0 after the shutdown below, or when a call fails. It holds its own copy of the
    // descriptor.
    std::thread echo([fd = sv[1]] {
        uint8_t buf[kFrame];
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0 || send(fd, buf, size_t(n), 0) != n)
                return;
        }
    });
    uint8_t frame[kSmall] = {0, 0, 0, 18}, back[kFrame];
    long count = 0;
    auto start = Clock::now();
    // One frame is in flight at a time, so the count measures latency rather than throughput. The
    // clock is read once per trip, as in the virtual loop, so that cost falls on both sides.
    while (Since(start) < g_seconds) {
        if (send(sv[0], frame, sizeof frame, 0) != ssize_t(sizeof frame) || recv(sv[0], back, sizeof back, 0) <= 0)
            break;
        ++count;
    }
    // Divides by the time really spent, since the last trip can end after the limit: 100000 trips
    // in 2.5 s give 40000 per second.
    double rate = count / Since(start);
    // The echo thread sits in a blocking recv, and the shutdown is what wakes it; joining first
    // would hang. The descriptors are closed only once the thread no longer uses them.
    shutdown(sv[0], SHUT_RDWR);
    echo.join();
    close(sv[0]);
    close(sv[1]);
    return rate;
}

double PlainBulk()
{
    int sv[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv);
    std::atomic<bool> stop{false};
    // Sends as fast as the socket accepts and blocks when its buffer is full. MSG_NOSIGNAL turns a
    // send after the shutdown into an error return; without it SIGPIPE would end the process.
    std::thread writer([&, fd = sv[1]] {
        std::vector<uint8_t> frame(kFrame, 0x5A);
        while (!stop && send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(kFrame)) {}
    });
    std::vector<uint8_t> buf(kFrame);
    double bytes = 0;
    auto start = Clock::now();
    while (Since(start) < g_seconds) {
        ssize_t n = recv(sv[0], buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        bytes += double(n);
    }
    // Only bytes that were received count, not frames still queued. 64 frames of 49152 bytes make
    // 3 MiB, so 64000 frames in 2 s give 1500 MiB/s.
    double rate = bytes / Since(start) / (1024.0 * 1024.0);
    stop = true;
    // Setting the flag does not wake a writer blocked in send; the shutdown does.
    shutdown(sv[0], SHUT_RDWR);
    writer.join();
    close(sv[0]);
    close(sv[1]);
    return rate;
}

// --- the virtual link ------------------------------------------------------

struct EchoDevice : IDeviceFunction
{
    // The destructor body runs before the members are destroyed, so the endpoint is unpublished
    // while it and the echo flag still exist.
    ~EchoDevice() override { endpoint.Unpublish(); }
    CDeviceEndpoint endpoint{*this};
    bool echo = true;
    int OnControl(uint32_t, const uint8_t*, size_t, size_t, std::vector<uint8_t>&) override { return EPIPE; }
    void OnBulk(const uint8_t* frame, size_t size) override
    {
        if (echo)
            endpoint.SendBulk(frame, size);
    }
};

// Gives sv[1] to the device and sv[0] to the host side. The device end is served first, and the
// host end is opened only if that returned 0; the handle may be used only when the result is true.
bool OpenPair(EchoDevice& device, HDevice& handle)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    return device.endpoint.ServeSocket(sv[1]) == 0 && OpenDeviceOnSocket(sv[0], OpenReadWrite, handle) == 0;
}

double VirtualRoundTrips()
{
    EchoDevice device;
    HDevice h;
    if (!OpenPair(device, h))
        return 0;
    CCompletionQueue queue;
    queue.Bind(h, 1);
    uint8_t frame[kSmall] = {0, 0, 0, 18};
    std::vector<uint8_t> back(kFrame);
    SOverlapped rd, wr;
    long count = 0;
    auto start = Clock::now();
    while (Since(start) < g_seconds) {
        rd.Reset();
        wr.Reset();
        // The read is posted before the write, so a buffer is already waiting when the echo comes
        // back.
        if (ReadDevice(h, back.data(), uint32_t(back.size()), &rd) != 0 || WriteDevice(h, frame, kSmall, &wr) != 0)
            break;
        // As the USB manager's completion thread does: take completions until
        // the read is in.
        SCompletion c;
        bool gotRead = false;
        // Reads and writes complete into the same queue, so the overlapped pointer tells them
        // apart. A write completion is taken and ignored; one that arrives after the read is
        // skipped in the next trip. If Get fails, gotRead stays false and the measurement ends.
        while (!gotRead && queue.Get(c, 1000))
            gotRead = c.overlapped == &rd;
        if (!gotRead)
            break;
        ++count;
    }
    double rate = count / Since(start);
    CloseDevice(h);
    return rate;
}

double VirtualBulkIn()
{
    EchoDevice device;
    // Cleared before the link opens, so the device only sends what the writer thread below gives
    // it.
    device.echo = false;
    HDevice h;
    if (!OpenPair(device, h))
        return 0;
    CCompletionQueue queue;
    queue.Bind(h, 1);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<uint8_t> frame(kFrame, 0x5A);
        while (!stop && device.endpoint.SendBulk(frame.data(), frame.size()) == 0) {}
    });
    std::vector<uint8_t> buf(kFrame);
    SOverlapped rd;
    double bytes = 0;
    auto start = Clock::now();
    while (Since(start) < g_seconds) {
        rd.Reset();
        if (ReadDevice(h, buf.data(), uint32_t(buf.size()), &rd) != 0)
            break;
        SCompletion c;
        // Only reads are issued on this handle, so the completion must belong to rd and needs no
        // pointer check.
        if (!queue.Get(c, 1000) || c.error)
            break;
        bytes += c.bytes;
    }
    double rate = bytes / Since(start) / (1024.0 * 1024.0);
    // The writer is joined last, after the flag is set and both ends of the link are taken down.
    // The join must come before the return, because the thread uses stop and device by reference.
    stop = true;
    CloseDevice(h);
    device.endpoint.Unpublish();
    writer.join();
    return rate;
}

struct CountingDevice : IDeviceFunction
{
    ~CountingDevice() override { endpoint.Unpublish(); }
    CDeviceEndpoint endpoint{*this};
    // Written by OnBulk and read by the measuring function, hence atomic.
    std::atomic<double> bytes{0};
    int OnControl(uint32_t, const uint8_t*, size_t, size_t, std::vector<uint8_t>&) override { return EPIPE; }
    // Load and store are separate steps, so the total is right only while OnBulk calls do not
    // overlap.
    void OnBulk(const uint8_t*, size_t size) override { bytes = bytes + double(size); }
};

double VirtualBulkOut()
{
    CountingDevice device;
    int sv[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv);
    HDevice h;
    if (device.endpoint.ServeSocket(sv[1]) != 0 || OpenDeviceOnSocket(sv[0], OpenReadWrite, h) != 0)
        return 0;
    CCompletionQueue queue;
    queue.Bind(h, 1);
    std::vector<uint8_t> frame(kFrame, 0x5A);
    SOverlapped wr;
    auto start = Clock::now();
    double first = device.bytes;
    while (Since(start) < g_seconds) {
        // One write in flight at a time, as the USB manager keeps it.
        wr.Reset();
        if (WriteDevice(h, frame.data(), uint32_t(frame.size()), &wr) != 0)
            break;
        SCompletion c;
        if (!queue.Get(c, 1000) || c.error)
            break;
    }
    // Counts what reached OnBulk since the start, not what the host side reported as written.
    double rate = (device.bytes - first) / Since(start) / (1024.0 * 1024.0);
    CloseDevice(h);
    return rate;
}

using BenchStats::LoadAverage;
using BenchStats::Median;

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        g_seconds = std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 2.0;
    // Here unreadable text becomes 0 and is raised to 1 round; the default of 5 applies only when
    // the argument is absent.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // Socket pair and virtual link alternate, so that a change of the
    // machine's load hits both; each round gives one ratio.
    std::vector<double> plainRtt, virtRtt, rttRatio, plainBulk, virtIn, virtOut, inRatio, outRatio, loads;
    for (int r = 0; r < rounds; ++r) {
        // Sampled before the round's own measurements add to the load.
        const double load = LoadAverage();
        loads.push_back(load);
        plainRtt.push_back(PlainRoundTrips());
        virtRtt.push_back(VirtualRoundTrips());
        plainBulk.push_back(PlainBulk());
        virtIn.push_back(VirtualBulkIn());
        virtOut.push_back(VirtualBulkOut());
        // Virtual over plain: 40000 against 50000 trips gives 0.80, and a value above 1 means the
        // virtual link was faster.
        rttRatio.push_back(virtRtt.back() / plainRtt.back());
        inRatio.push_back(virtIn.back() / plainBulk.back());
        // Both bulk directions are compared with the same plain run of this round.
        outRatio.push_back(virtOut.back() / plainBulk.back());
        std::printf("round %d (load %.2f): round trips %.0f / %.0f per second = %.2f; bulk in %.2f, bulk out %.2f\n",
                    r + 1, load, virtRtt.back(), plainRtt.back(), rttRatio.back(), inRatio.back(), outRatio.back());
    }
    std::printf("medians of %d rounds (load average %.2f to %.2f):\n", rounds,
                *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
    std::printf("%-44s %14s %14s %7s\n", "measurement", "socket pair", "virtual link", "ratio");
    // The last column is the median of the per-round ratios, not the ratio of the two medians
    // beside it. With plain 100, 200, 400 and virtual 90, 100, 400 the ratios are 0.90, 0.50 and
    // 1.00, so it shows 0.90 although the medians are 200 and 100.
    std::printf("%-44s %14.0f %14.0f %7.2f\n", "round trips of 18-byte frames per second", Median(plainRtt),
                Median(virtRtt), Median(rttRatio));
    std::printf("%-44s %14.0f %14.0f %7.2f\n", "bulk in, 0xC000-byte frames, MiB/s", Median(plainBulk), Median(virtIn),
                Median(inRatio));
    std::printf("%-44s %14.0f %14.0f %7.2f\n", "bulk out, 0xC000-byte frames, MiB/s", Median(plainBulk),
                Median(virtOut), Median(outRatio));
    return 0;
}
