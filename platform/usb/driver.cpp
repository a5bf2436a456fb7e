#include "platform/usb/driver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/usb/completionqueue_impl.h"
#include "platform/usb/envelope.h"
#include "platform/usb/eventobject.h"

namespace Kolm::Platform::USB {

namespace E = Envelope;

const SGuid InterfaceClassGuid[InterfaceClassCount] = {
    {0x6D2B1E40, 0x3A57, 0x4C0E, {0x9B, 0x61, 0x2F, 0x80, 0x4E, 0xC1, 0x17, 0x01}},
    {0x6D2B1E41, 0x3A57, 0x4C0E, {0x9B, 0x61, 0x2F, 0x80, 0x4E, 0xC1, 0x17, 0x02}},
    {0x6D2B1E42, 0x3A57, 0x4C0E, {0x9B, 0x61, 0x2F, 0x80, 0x4E, 0xC1, 0x17, 0x03}},
    {0x00873FDF, 0x61A8, 0x11D1, {0xAA, 0x5E, 0x00, 0xC0, 0x4F, 0xB1, 0x72, 0x8B}},
};

const char* const DefaultDriverId = "Orvanne virtual USB link 1.0";

bool operator==(const SGuid& a, const SGuid& b)
{
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
        std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

EInterfaceClass InterfaceClassOf(const SGuid& guid)
{
    for (int i = 0; i < InterfaceClassCount; ++i)
        if (InterfaceClassGuid[i] == guid)
            return EInterfaceClass(i);
    return ClassUnknown;
}

const char* InterfaceClassName(EInterfaceClass cls)
{
    switch (cls) {
    case ClassGeneric: return "generic";
    case ClassGenericTrace: return "trace";
    case ClassRendalR2: return "rendal2";
    case ClassOlderQuennel: return "quennel";
    default: return "";
    }
}

void SSetupPacket::Pack(uint8_t out[8]) const
{
    out[0] = requestType;
    out[1] = request;
    out[2] = uint8_t(value);
    out[3] = uint8_t(value >> 8);
    out[4] = uint8_t(index);
    out[5] = uint8_t(index >> 8);
    out[6] = uint8_t(length);
    out[7] = uint8_t(length >> 8);
}

SSetupPacket SSetupPacket::Unpack(const uint8_t in[8])
{
    SSetupPacket p;
    p.requestType = in[0];
    p.request = in[1];
    p.value = uint16_t(in[2] | in[3] << 8);
    p.index = uint16_t(in[4] | in[5] << 8);
    p.length = uint16_t(in[6] | in[7] << 8);
    return p;
}

static bool MakeDirs(const std::string& path)
{
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        part = path.substr(0, pos);
        if (part.empty())
            continue;
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::string DeviceDirectory()
{
    std::string dir;
    const char* env = std::getenv("ORVANNE_DEVICE_DIR");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (env && *env)
        dir = env;
    else if (runtime && *runtime)
        dir = std::string(runtime) + "/orvanne/devices";
    else
        dir = "/tmp/orvanne-" + std::to_string(getuid()) + "/devices";
    MakeDirs(dir);
    return dir;
}

std::string DeviceInterfaceName(EInterfaceClass cls, const std::string& serial, int interfaceNumber)
{
    std::string clean;
    for (char c : serial) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
        clean += ok ? c : '_';
    }
    if (clean.empty())
        clean = "_";
    return std::string(InterfaceClassName(cls)) + "-" + clean + "-" + std::to_string(interfaceNumber);
}

// A published interface is present while its publisher holds the lock file.
static bool PublisherAlive(const std::string& dir, const std::string& name)
{
    std::string lockPath = dir + "/." + name + ".lock";
    int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool alive = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return alive;
}

int EnumerateDeviceInterfaces(const SGuid& cls, std::vector<std::string>& paths, const std::string& dirIn)
{
    paths.clear();
    EInterfaceClass c = InterfaceClassOf(cls);
    if (c == ClassUnknown)
        return EINVAL;
    std::string dir = dirIn.empty() ? DeviceDirectory() : dirIn;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return errno == ENOENT ? 0 : errno;
    std::string prefix = std::string(InterfaceClassName(c)) + "-";
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat st;
        if (lstat((dir + "/" + name).c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        if (PublisherAlive(dir, name))
            names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names)
        paths.push_back(dir + "/" + n);
    return 0;
}

// ---------------------------------------------------------------------------
// Device handles

namespace {

struct SPendingWrite
{
    const uint8_t* data;
    uint32_t size;
    SOverlapped* overlapped;
    std::vector<uint8_t> copy; // filled when the caller's buffer cannot be used
    bool quiet = false;        // sent within WriteDevice: no completion record
};

struct SControlWait
{
    bool done = false;
    int status = 0;
    std::vector<uint8_t> data;
};

// Frames received while no read is pending wait here; beyond this many the
// socket is left unread so that the device is held back.
constexpr size_t MaxQueuedFrames = 4;
constexpr int ControlTimeoutMs = 5000;
constexpr int OpenTimeoutMs = 5000;
constexpr int WriteRetryMs = 10;
// How long a write waits within its call for the device to receive it.
constexpr int DeliverSpinUs = 200;

} // namespace

struct SDevice
{
    ~SDevice()
    {
        if (fd >= 0)
            close(fd);
        if (wakeFd >= 0)
            close(wakeFd);
    }

    int fd = -1;
    int wakeFd = -1;
    EOpenMode mode = OpenReadOnly;
    std::thread ioThread;
    // The handle's own reference: a thread waiting in a completion queue may
    // hold another one, so the socket stays open until that wait has ended.
    std::shared_ptr<SDevice> self;

    // Everything below is guarded by `mutex`.
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    bool gone = false; // the device end closed the link
    std::shared_ptr<CCompletionQueue::SImpl> queue;
    uintptr_t key = 0;
    uint8_t* readBuffer = nullptr;
    uint32_t readSize = 0;
    SOverlapped* readOverlapped = nullptr;
    std::deque<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> spare; // recycled frame buffers
    std::deque<SPendingWrite> writes;
    // Writes in the link that the device end has not received yet; they
    // complete once it has (see FlushWrites).
    std::deque<SPendingWrite> delivering;
    int deliverWaitUs = 0; // the I/O thread's current wait between looks
    std::deque<std::array<uint8_t, EventPacketSize>> events;
    int eventFd = -1;
    uint32_t nextTag = 1;
    std::map<uint32_t, SControlWait*> controls;
    std::vector<uint8_t> scratch = std::vector<uint8_t>(E::MaxMessage); // receive space
    std::vector<uint8_t> joined;
    bool holdBulk = false; // a frame waits in the socket for the next read
    bool pollsIn = true;   // the I/O thread watches the socket for input
    int waiters = 0;       // threads in GetOverlappedResult with wait

    // The socket has something this handle waits for. Called with `mutex` held.
    bool WantsInput() const
    {
        return !gone && !stop && (readOverlapped || !controls.empty() || waiters > 0 || (eventFd >= 0 && !holdBulk));
    }
    // Input the I/O thread takes care of: everything for a handle without a
    // queue; for a bound one only what someone waits for outside the queue.
    bool IoThreadWantsInput() const
    {
        if (gone)
            return false;
        if (queue)
            return !controls.empty() || waiters > 0;
        return !holdBulk || readOverlapped || !controls.empty();
    }
    // Someone may wait for input that no thread watches yet.
    void InputWanted()
    {
        if (queue)
            queue->Nudge();
        if (IoThreadWantsInput() && !pollsIn)
            Wake();
    }

    // Serialises sends on the socket.
    std::mutex sendMutex;

    void Wake() { CEventObject::SetFd(wakeFd); }

    // Called with `mutex` held.
    void Complete(SOverlapped* ov, int error, uint32_t bytes, bool record = true)
    {
        ov->bytes = bytes;
        ov->status.store(error);
        if (queue && record) {
            SCompletion c;
            c.bytes = bytes;
            c.key = key;
            c.overlapped = ov;
            c.error = error;
            queue->Push(c);
        }
        changed.notify_all();
    }

    void CompleteRead(const uint8_t* frame, size_t size)
    {
        uint32_t n = uint32_t(std::min<size_t>(size, readSize));
        std::memcpy(readBuffer, frame, n);
        SOverlapped* ov = readOverlapped;
        readOverlapped = nullptr;
        Complete(ov, size > readSize ? EMSGSIZE : 0, n);
    }

    void FailAll(int error)
    {
        if (readOverlapped) {
            SOverlapped* ov = readOverlapped;
            readOverlapped = nullptr;
            Complete(ov, error, 0);
        }
        for (std::deque<SPendingWrite>* list : {&delivering, &writes}) {
            while (!list->empty()) {
                SOverlapped* ov = list->front().overlapped;
                list->pop_front();
                Complete(ov, error, 0);
            }
        }
        for (auto& c : controls) {
            c.second->done = true;
            c.second->status = error;
        }
        changed.notify_all();
    }

    // Sends one message without blocking; EAGAIN when the socket is full.
    int SendNow(const uint8_t* header, const uint8_t* body, size_t bodySize, bool block)
    {
        iovec iov[2] = {{const_cast<uint8_t*>(header), E::HeaderSize}, {const_cast<uint8_t*>(body), bodySize}};
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = bodySize ? 2 : 1;
        for (;;) {
            ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL | (block ? 0 : MSG_DONTWAIT));
            if (n >= 0)
                return 0;
            if (errno == EINTR)
                continue;
            return errno;
        }
    }

    // Sends queued writes until the socket is full. Called with `mutex` held.
    void FlushWrites()
    {
        std::lock_guard<std::mutex> send(sendMutex);
        while (!writes.empty()) {
            SPendingWrite& w = writes.front();
            uint8_t header[E::HeaderSize];
            E::PutHeader(header, E::SHeader{E::KindBulk, 0});
            int err = SendNow(header, w.copy.empty() ? w.data : w.copy.data(), w.size, false);
            if (err == EAGAIN || err == EWOULDBLOCK)
                return;
            SOverlapped* ov = w.overlapped;
            uint32_t size = w.size;
            const bool record = !(w.quiet && err == 0);
            if (err == 0 && record) {
                // A bulk endpoint's write completes when the device has taken
                // the frame, not when it was handed to the link: a writer that
                // waits for completions so never has more than a frame ahead
                // of a slow device, and a cancel stops the flow there.
                w.copy.clear();
                w.data = nullptr;
                delivering.push_back(std::move(w));
                writes.pop_front();
                deliverWaitUs = 0;
                continue;
            }
            writes.pop_front();
            if (err == EPIPE || err == ECONNRESET || err == ENOTCONN)
                err = ENODEV;
            Complete(ov, err, err ? 0 : size, record);
        }
    }

    // Bytes the device end has not received yet; 0 also when it cannot tell.
    int InLink() const
    {
        int bytes = 0;
        if (gone || ioctl(fd, SIOCOUTQ, &bytes) != 0 || bytes < 0)
            return 0;
        return bytes;
    }

    // Completes the delivered writes once the link is empty. Called with
    // `mutex` held.
    void CompleteTaken()
    {
        if (delivering.empty() || InLink() > 0)
            return;
        while (!delivering.empty()) {
            const SPendingWrite w = delivering.front();
            delivering.pop_front();
            Complete(w.overlapped, 0, w.size);
        }
    }

    // How long the I/O thread waits before it looks at the link again, in
    // microseconds, or -1 when it has no write in the link. The link tells
    // nobody that the device has received a frame, so it is looked at: soon
    // at first, when a fast device has usually taken it, then less often up
    // to every millisecond for a slow one.
    int DeliverWait()
    {
        if (delivering.empty())
            return -1;
        deliverWaitUs = deliverWaitUs <= 0 ? 20 : std::min(deliverWaitUs * 2, 1000);
        return deliverWaitUs;
    }

    // Handles one received message whose body is `body`. Called with `mutex`
    // held. A bulk frame that landed straight in the pending read's buffer
    // arrives with `direct` set.
    void Dispatch(const E::SHeader& h, const uint8_t* body, size_t bodySize, bool direct, size_t frameSize)
    {
        switch (h.kind) {
        case E::KindBulk:
            if (direct) {
                SOverlapped* ov = readOverlapped;
                readOverlapped = nullptr;
                uint32_t n = uint32_t(std::min<size_t>(frameSize, readSize));
                Complete(ov, frameSize > readSize ? EMSGSIZE : 0, n);
            } else if (readOverlapped) {
                CompleteRead(body, bodySize);
            } else {
                std::vector<uint8_t> frame;
                if (!spare.empty()) {
                    frame.swap(spare.back());
                    spare.pop_back();
                }
                frame.assign(body, body + bodySize);
                frames.push_back(std::move(frame));
            }
            break;
        case E::KindEvent:
            if (bodySize >= EventPacketSize) {
                std::array<uint8_t, EventPacketSize> p;
                std::memcpy(p.data(), body, EventPacketSize);
                events.push_back(p);
                if (eventFd >= 0)
                    CEventObject::SetFd(eventFd);
            }
            break;
        case E::KindControlReply: {
            auto it = controls.find(h.tag);
            if (it != controls.end() && bodySize >= 4) {
                it->second->status = int(E::GetU32(body));
                it->second->data.assign(body + 4, body + bodySize);
                it->second->done = true;
                changed.notify_all();
            }
            break;
        }
        default: break;
        }
    }

    // Receives whatever waits in the socket, without blocking. A frame for a
    // pending read goes straight into the reader's buffer (header and body in
    // one receive), so bulk data is copied once. Called with `mutex` held.
    // Returns false when the socket has nothing more to give for now.
    bool ReceiveOne()
    {
        if (gone)
            return false;
        bool direct = readOverlapped && frames.empty();
        if (!direct) {
            // A frame stays in the socket until a read wants it (so that it is
            // received straight into the reader's buffer), unless a request's
            // answer waits behind it: then it is kept here, up to a few.
            uint8_t peek[E::HeaderSize];
            ssize_t p = recv(fd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
            if (p == 0 || (p < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                // the link is gone: fall through to the receive, which reports it
            } else if (p < ssize_t(E::HeaderSize)) {
                return false;
            } else if (peek[0] == E::KindBulk && (controls.empty() || frames.size() >= MaxQueuedFrames)) {
                holdBulk = true;
                return false;
            }
        }
        uint8_t header[E::HeaderSize];
        iovec iov[3];
        int count = 0;
        iov[count++] = {header, E::HeaderSize};
        if (direct)
            iov[count++] = {readBuffer, readSize};
        iov[count++] = {scratch.data(), scratch.size()};
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = size_t(count);
        ssize_t n;
        do
            n = recvmsg(fd, &msg, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (n <= 0) {
            gone = true;
            FailAll(ENODEV);
            return false;
        }
        E::SHeader h;
        if (!E::GetHeader(header, size_t(n), h))
            return true; // not ours: ignore
        size_t bodySize = size_t(n) - E::HeaderSize;
        if (direct && h.kind == E::KindBulk) {
            // Whatever did not fit the reader's buffer spilled into the scratch
            // buffer and is dropped: the read reports EMSGSIZE.
            Dispatch(h, readBuffer, bodySize, true, bodySize);
            return true;
        }
        const uint8_t* body = scratch.data();
        if (direct) {
            // Another kind of message landed in the reader's buffer; put it back
            // together before handling it.
            joined.resize(bodySize);
            size_t first = std::min<size_t>(bodySize, readSize);
            std::memcpy(joined.data(), readBuffer, first);
            std::memcpy(joined.data() + first, scratch.data(), bodySize - first);
            body = joined.data();
        }
        Dispatch(h, body, bodySize, false, bodySize);
        return true;
    }

    void ReceiveAll()
    {
        while (ReceiveOne()) {}
    }

    void Run()
    {
        // The waits for a delivery are tens of microseconds: the thread's
        // timers are not to be rounded up to the usual 50.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        for (;;) {
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, 0, 0}};
            int timeoutUs = -1;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop)
                    return;
                if (!gone) {
                    if (IoThreadWantsInput())
                        fds[1].events |= POLLIN;
                    pollsIn = (fds[1].events & POLLIN) != 0;
                    if (!writes.empty()) {
                        fds[1].events |= POLLOUT;
                        // The link says it is writable only once it has
                        // drained to a quarter of its buffer, while a frame
                        // fits as soon as the device has taken one: so the
                        // send is tried again now and then meanwhile, and a
                        // slow device holds a write back one frame, not the
                        // whole queue.
                        timeoutUs = WriteRetryMs * 1000;
                    }
                    const int deliverUs = DeliverWait();
                    if (deliverUs >= 0 && (timeoutUs < 0 || deliverUs < timeoutUs))
                        timeoutUs = deliverUs;
                }
            }
            timespec wait{timeoutUs / 1000000, long(timeoutUs % 1000000) * 1000};
            int n = ppoll(fds, fds[1].events ? 2 : 1, timeoutUs < 0 ? nullptr : &wait, nullptr);
            if (n < 0 && errno != EINTR)
                return;
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                (void)!read(wakeFd, &v, sizeof v);
            }
            std::lock_guard<std::mutex> lock(mutex);
            if ((fds[1].revents & POLLOUT) || (n == 0 && !writes.empty() && !gone))
                FlushWrites();
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
                ReceiveAll();
            CompleteTaken();
        }
    }
};

static void DestroyDevice(SDevice* d)
{
    if (d->ioThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            d->stop = true;
        }
        d->Wake();
        d->ioThread.join();
    }
    std::shared_ptr<CCompletionQueue::SImpl> queue;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stop = true;
        queue = d->queue;
        // The device is let go before the call returns, so that the next opener
        // is admitted at once. The socket itself may outlive this moment: a
        // completion thread waiting in its queue holds the handle until it wakes,
        // and a child forked just now holds a copy until it execs. Shutting the
        // connection down ends it for the device end whoever still holds it.
        if (d->fd >= 0)
            shutdown(d->fd, SHUT_RDWR);
    }
    if (queue) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        auto& list = queue->devices;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [d](const std::weak_ptr<SDevice>& w) {
                                      auto sp = w.lock();
                                      return !sp || sp.get() == d;
                                  }),
                   list.end());
    }
    // Frees the handle now, or when a waiting Get lets go of it.
    std::shared_ptr<SDevice> last;
    last.swap(d->self);
    // A thread waiting in the queue may hold the handle (and poll its socket);
    // waking it makes it let go, so the socket is closed without delay.
    if (queue)
        queue->Nudge();
}

static int WaitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int n = poll(&p, 1, timeoutMs);
        if (n > 0)
            return 0;
        if (n == 0)
            return ETIMEDOUT;
        if (errno != EINTR)
            return errno;
    }
}

int OpenDeviceOnSocket(int socketFd, EOpenMode mode, HDevice& device)
{
    device = InvalidDevice;
    std::shared_ptr<SDevice> owner(new SDevice);
    SDevice* d = owner.get();
    d->self = owner;
    owner.reset();
    d->fd = socketFd;
    d->mode = mode;
    d->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0) {
        int err = errno;
        DestroyDevice(d);
        return err;
    }
    uint8_t msg[E::HeaderSize + 1];
    E::PutHeader(msg, E::SHeader{E::KindOpen, 0});
    msg[E::HeaderSize] = mode;
    int err = d->SendNow(msg, msg + E::HeaderSize, 1, true);
    if (err)
        return DestroyDevice(d), err == EPIPE || err == ECONNRESET ? ENODEV : err;
    err = WaitReadable(d->fd, OpenTimeoutMs);
    if (err)
        return DestroyDevice(d), err;
    uint8_t reply[64];
    ssize_t n = recv(d->fd, reply, sizeof reply, 0);
    E::SHeader h;
    if (n <= 0 || !E::GetHeader(reply, size_t(n), h) || h.kind != E::KindOpenReply || size_t(n) < E::HeaderSize + 4) {
        // A device that drops the connection without a word refuses us too.
        return DestroyDevice(d), n == 0 ? EACCES : EPROTO;
    }
    err = int(E::GetU32(reply + E::HeaderSize));
    if (err)
        return DestroyDevice(d), err;
    d->ioThread = std::thread([d] { d->Run(); });
    device = d;
    return 0;
}

int OpenDevice(const std::string& path, EOpenMode mode, HDevice& device)
{
    device = InvalidDevice;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return ENAMETOOLONG;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A publisher that holds the name's lock is listed, but may not have put
    // its socket in place yet (a killed one's may still lie there): it is
    // waited for, since a device that fails to open is not asked again.
    const size_t slash = path.rfind('/');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OpenTimeoutMs);
    int fd = -1;
    for (;;) {
        fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            break;
        const int err = errno;
        close(fd);
        const bool placing = (err == ECONNREFUSED || err == ENOENT) && slash != std::string::npos &&
            PublisherAlive(path.substr(0, slash), path.substr(slash + 1)) &&
            std::chrono::steady_clock::now() < deadline;
        if (!placing)
            return err;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return OpenDeviceOnSocket(fd, mode, device);
}

void CloseDevice(HDevice d)
{
    if (!d)
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->FailAll(ECANCELED);
    }
    DestroyDevice(d);
}

int BindDeviceToQueue(HDevice d, const std::shared_ptr<CCompletionQueue::SImpl>& queue, uintptr_t key)
{
    if (!d)
        return EBADF;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->queue)
            return EINVAL;
        d->queue = queue;
        d->key = key;
    }
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->devices.push_back(d->self);
    }
    queue->Nudge();
    return 0;
}

static bool ForwardedRequest(uint32_t code)
{
    switch (code) {
    case IoctlDriverId:
    case IoctlManufacturerIndex:
    case IoctlProductIndex:
    case IoctlSerialIndex:
    case IoctlInterfaceIndex:
    case IoctlInterfaceNumber:
    case IoctlControlTransfer: return true;
    default: return false;
    }
}

int DeviceIoControl(HDevice d, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                    uint32_t& returned)
{
    returned = 0;
    if (!d)
        return EBADF;
    if ((inSize && !in) || (outSize && !out) || inSize > MaxControlData)
        return EINVAL;
    std::unique_lock<std::mutex> lock(d->mutex);
    if (code == IoctlRegisterEvent || code == IoctlUnregisterEvent) {
        if (inSize < 4)
            return EINVAL;
        int fd = int(E::GetU32(static_cast<const uint8_t*>(in)));
        if (code == IoctlRegisterEvent) {
            if (fd < 0)
                return EINVAL;
            d->eventFd = fd;
            if (!d->events.empty())
                CEventObject::SetFd(fd);
        } else {
            if (fd != d->eventFd)
                return EINVAL;
            d->eventFd = -1;
        }
        return 0;
    }
    if (code == IoctlReadEventPacket) {
        if (outSize < EventPacketSize)
            return EINVAL;
        if (!d->events.empty()) {
            std::memcpy(out, d->events.front().data(), EventPacketSize);
            d->events.pop_front();
            returned = EventPacketSize;
        } else if (d->gone) {
            return ENODEV;
        }
        return 0;
    }
    if (!ForwardedRequest(code))
        return EINVAL;
    if (d->gone)
        return ENODEV;
    SControlWait wait;
    uint32_t tag = d->nextTag++;
    d->controls[tag] = &wait;
    d->InputWanted(); // the answer may wait behind frames nobody reads yet
    std::vector<uint8_t> msg(E::HeaderSize + 8 + inSize);
    E::PutHeader(msg.data(), E::SHeader{E::KindControl, tag});
    E::PutU32(msg.data() + E::HeaderSize, code);
    E::PutU32(msg.data() + E::HeaderSize + 4, std::min<uint32_t>(outSize, MaxControlData));
    if (inSize)
        std::memcpy(msg.data() + E::HeaderSize + 8, in, inSize);
    int err;
    // The I/O thread must keep receiving while this send may block.
    lock.unlock();
    {
        std::lock_guard<std::mutex> send(d->sendMutex);
        err = d->SendNow(msg.data(), msg.data() + E::HeaderSize, msg.size() - E::HeaderSize, true);
    }
    lock.lock();
    if (!err) {
        if (!d->changed.wait_for(lock, std::chrono::milliseconds(ControlTimeoutMs), [&] { return wait.done; }))
            err = ETIMEDOUT;
        else
            err = wait.status;
    } else if (err == EPIPE || err == ECONNRESET) {
        err = ENODEV;
    }
    d->controls.erase(tag);
    if (err)
        return err;
    returned = uint32_t(std::min<size_t>(wait.data.size(), outSize));
    if (returned)
        std::memcpy(out, wait.data.data(), returned);
    return 0;
}

namespace {

// How long a Get thread leaves the sockets to a claiming thread that let go
// without handing them back (it means to claim again at once), and how often
// it looks whether a claim has ended. Every look is a wake-up, on the
// processors that the claimer and the instrument need; a claimer that does
// not claim again hands back, which ends the wait at once.
constexpr auto StandAsideMs = std::chrono::milliseconds(10);

// Between two looks of a watching claimer only a receive and a few locks
// pass: a longer gap means the thread was put aside for another.
constexpr auto PutAsideGap = std::chrono::microseconds(100);

// The record a Get thread took last and may still be handling.
thread_local std::weak_ptr<CCompletionQueue::SImpl> t_held;

using Clock = std::chrono::steady_clock;

// Whether the calling thread has lately spent much of its time waiting for a
// processor, from the scheduler's own account of it. Others want the
// processors then: a thread that keeps looking at the sockets instead of
// sleeping takes its share from the instrument and the rest of the program
// and pays for it at its next wake-up, while the answer would wake it as soon.
class CProcessorWait
{
public:
    ~CProcessorWait()
    {
        if (m_fd >= 0)
            close(m_fd);
    }

    bool Lately()
    {
        const auto now = Clock::now();
        if (m_fd < 0 || now - m_sampled < SampleEvery)
            return now < m_busyUntil;
        char text[128];
        const ssize_t n = pread(m_fd, text, sizeof text - 1, 0);
        unsigned long long running = 0, waiting = 0;
        if (n > 0) {
            text[n] = 0;
            if (std::sscanf(text, "%llu %llu", &running, &waiting) == 2) {
                const auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_sampled).count();
                // Waited for a processor over an eighth of the time since the
                // last look.
                if (m_sampled != Clock::time_point() && waiting >= m_waiting &&
                    (waiting - m_waiting) * 8 > uint64_t(span))
                    m_busyUntil = now + BusyRest;
                m_waiting = waiting;
            }
        }
        m_sampled = now;
        return now < m_busyUntil;
    }

    // The thread was seen put aside for another.
    void PutAside(Clock::time_point now) { m_busyUntil = now + BusyRest; }

private:
    static constexpr auto SampleEvery = std::chrono::milliseconds(2);
    static constexpr auto BusyRest = std::chrono::milliseconds(50);
    int m_fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    Clock::time_point m_sampled;
    Clock::time_point m_busyUntil;
    unsigned long long m_waiting = 0;
};

thread_local CProcessorWait t_processorWait;

void LetGoOfHeldRecord()
{
    if (std::shared_ptr<CCompletionQueue::SImpl> held = t_held.lock()) {
        std::lock_guard<std::mutex> lock(held->mutex);
        --held->holders;
    }
    t_held.reset();
}

// The wait of Get, and of the thread that claimed the queue (`claimer`):
// takes the oldest record, receiving for the bound devices that expect input
// meanwhile, until `deadline` (none: without limit). Until `watchEnd` it does
// not sleep but looks at the sockets again and again: on a virtual machine,
// waking a processor that sleeps takes longer than most answers; but not when
// the thread has lately waited for a processor itself, or is put aside while
// it looks. A Get thread stands aside while another thread holds a claim.
bool Wait(CCompletionQueue::SImpl& q, SCompletion& completion, bool limited, Clock::time_point deadline, bool claimer,
          Clock::time_point watchEnd = Clock::time_point())
{
    std::vector<std::shared_ptr<SDevice>> devices;
    std::vector<pollfd> fds;
    // On the first pass the sockets are only polled: the caller has usually
    // just tried to receive (ReadDevice does, but for the claimer) or sent a
    // request, so a receive now mostly finds nothing, and poll reports at
    // once what has arrived since. A caller that does not wait still gets
    // whatever is waiting.
    bool receive = limited && deadline <= Clock::now();
    if (claimer && watchEnd > Clock::time_point() && t_processorWait.Lately())
        watchEnd = Clock::time_point();
    Clock::time_point lastLook;
    for (;;) {
        devices.clear();
        uint64_t nudges;
        bool standAside;
        // Until then the sockets are the claimer's (none: not lent).
        Clock::time_point lentUntil;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            standAside = !claimer && q.claimed;
            if (!claimer && q.lent) {
                lentUntil = q.claimed ? Clock::now() + StandAsideMs : q.released + StandAsideMs;
                if (lentUntil <= Clock::now()) {
                    q.lent = false; // not handed back: taken back
                    lentUntil = Clock::time_point();
                }
            }
            if (!standAside && !q.records.empty()) {
                completion = q.records.front();
                q.records.pop_front();
                if (!claimer) {
                    ++q.holders;
                    t_held = q.weak_from_this();
                }
                return true;
            }
            nudges = q.nudges;
            if (lentUntil == Clock::time_point())
                for (const auto& w : q.devices)
                    if (auto sp = w.lock())
                        devices.push_back(sp);
        }
        // Take what waits in the sockets of the bound handles; watch those that
        // still expect something.
        fds.assign(1, pollfd{claimer ? q.claimFd : q.wakeFd, POLLIN, 0});
        for (const auto& d : devices) {
            std::lock_guard<std::mutex> lock(d->mutex);
            while (receive && d->WantsInput()) {
                const bool reading = d->readOverlapped != nullptr;
                if (!d->ReceiveOne())
                    break;
                // The read's frame came: its record goes out at once, and
                // what may follow it is for the next look (one more receive
                // here would mostly find nothing, on every answer's path).
                if (reading && !d->readOverlapped && d->controls.empty() && d->waiters == 0)
                    break;
            }
            if (d->WantsInput())
                fds.push_back(pollfd{d->fd, POLLIN, 0});
        }
        timespec wait{};
        bool forever = !limited;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.nudges != nudges || (!claimer && q.claimed != standAside) || (!standAside && !q.records.empty()))
                continue;
            const bool watches = lentUntil == Clock::time_point();
            if (claimer && fds.size() > 1) {
                const auto now = Clock::now();
                if (lastLook != Clock::time_point() && now - lastLook > PutAsideGap) {
                    t_processorWait.PutAside(now);
                    watchEnd = Clock::time_point();
                }
                lastLook = now;
                if (now < std::min(watchEnd, deadline)) {
                    receive = true;
                    continue;
                }
            }
            if (limited) {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
                if (left.count() <= 0) {
                    if (!receive) {
                        receive = true; // time is up: still take what is waiting
                        continue;
                    }
                    return false;
                }
                wait.tv_sec = time_t(left.count() / 1000000000);
                wait.tv_nsec = long(left.count() % 1000000000);
            }
            if (!watches) {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(lentUntil - Clock::now());
                const auto lentLeft = std::max<int64_t>(0, left.count());
                if (forever || int64_t(wait.tv_sec) * 1000000000 + wait.tv_nsec > lentLeft) {
                    forever = false;
                    wait = timespec{time_t(lentLeft / 1000000000), long(lentLeft % 1000000000)};
                }
            }
            if (claimer) {
                q.claimerPolling = true;
            } else {
                ++q.polling;
                if (watches)
                    ++q.watching;
            }
        }
        int n = ppoll(fds.data(), fds.size(), forever ? nullptr : &wait, nullptr);
        receive = true;
        lastLook = Clock::time_point(); // a sleep is no gap in the watch
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (claimer) {
                q.claimerPolling = false;
            } else {
                --q.polling;
                if (lentUntil == Clock::time_point())
                    --q.watching;
            }
        }
        if (n > 0 && (fds[0].revents & POLLIN)) {
            uint64_t v;
            (void)!read(fds[0].fd, &v, sizeof v);
        }
    }
}

} // namespace

bool WaitForCompletion(CCompletionQueue::SImpl& q, SCompletion& completion, int timeoutMs)
{
    LetGoOfHeldRecord();
    const bool limited = timeoutMs >= 0;
    return Wait(q, completion, limited, Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0), false);
}

bool WaitForCompletionClaimed(CCompletionQueue::SImpl& q, SCompletion& completion, Clock::time_point deadline,
                              Clock::time_point watchEnd)
{
    return Wait(q, completion, true, deadline, true, watchEnd);
}

int ReadDevice(HDevice d, void* buffer, uint32_t size, SOverlapped* ov)
{
    if (!d || !ov || (!buffer && size))
        return d ? EINVAL : EBADF;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->readOverlapped)
        return EBUSY;
    if (d->gone && d->frames.empty())
        return ENODEV;
    ov->bytes = 0;
    ov->status.store(EINPROGRESS);
    d->readBuffer = static_cast<uint8_t*>(buffer);
    d->readSize = size;
    d->readOverlapped = ov;
    if (!d->frames.empty()) {
        std::vector<uint8_t> frame;
        frame.swap(d->frames.front());
        d->frames.pop_front();
        d->CompleteRead(frame.data(), frame.size());
        d->spare.push_back(std::move(frame));
        if (d->frames.size() + 1 == MaxQueuedFrames)
            d->Wake(); // the socket may be read again
    } else {
        // A frame that is already waiting completes the read at once, in the
        // caller's thread; otherwise the I/O thread delivers it later. The
        // thread that claimed the queue waits on it next and receives there:
        // it re-arms its read as soon as an answer came, before the next
        // request is sent, so a receive now would find nothing but cost a
        // call on every request's path. A frame known to wait is taken still.
        const bool known = d->holdBulk;
        d->holdBulk = false;
        if (known || !d->queue || !ClaimedByThisThread(*d->queue))
            while (d->readOverlapped && d->ReceiveOne()) {}
        if (d->readOverlapped)
            d->InputWanted();
    }
    return 0;
}

int WriteDevice(HDevice d, const void* data, uint32_t size, SOverlapped* ov, bool* completedAtOnce,
                bool* deliveredAtOnce)
{
    if (completedAtOnce)
        *completedAtOnce = false;
    if (deliveredAtOnce)
        *deliveredAtOnce = false;
    if (!d)
        return EBADF;
    if (!ov || (!data && size))
        return EINVAL;
    if (d->mode != OpenReadWrite)
        return EBADF;
    if (size > MaxBulkSize)
        return EMSGSIZE;
    std::unique_lock<std::mutex> lock(d->mutex);
    if (d->gone)
        return ENODEV;
    ov->bytes = 0;
    ov->status.store(EINPROGRESS);
    d->writes.push_back(SPendingWrite{static_cast<const uint8_t*>(data), size, ov, {}, completedAtOnce != nullptr});
    if (d->writes.size() == 1)
        d->FlushWrites();
    if (!d->writes.empty() && d->writes.back().overlapped == ov) {
        // Not sent at once: it completes through the queue, whoever sends it.
        d->writes.back().quiet = false;
    } else if (completedAtOnce && ov->status.load() == 0) {
        *completedAtOnce = true;
    }
    if (d->writes.size() == 1 && d->writes.front().overlapped == ov) {
        // The device has not yet taken the frame before: it usually does within
        // a moment, and sending it from here spares a hand-over to the I/O
        // thread. The caller is held back at most 2 ms.
        lock.unlock();
        pollfd p{d->fd, POLLOUT, 0};
        poll(&p, 1, 2);
        lock.lock();
        if (!d->writes.empty())
            d->FlushWrites();
    }
    if (!d->delivering.empty() && d->delivering.back().overlapped == ov) {
        // A device that keeps up receives the frame within moments: waiting
        // here that long spares a hand-over to the I/O thread and its timer.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(DeliverSpinUs);
        int inLink = 0;
        while (ioctl(d->fd, SIOCOUTQ, &inLink) == 0 && inLink > 0 && std::chrono::steady_clock::now() < until)
            sched_yield();
        lock.lock();
        if (deliveredAtOnce && d->delivering.size() == 1 && d->delivering.back().overlapped == ov && d->InLink() == 0) {
            d->delivering.pop_back();
            d->Complete(ov, 0, size, false);
            *deliveredAtOnce = true;
        } else {
            d->CompleteTaken();
        }
    }
    if (!d->delivering.empty())
        d->Wake(); // to look for its delivery
    if (!d->writes.empty()) {
        // The socket is full: keep a copy so the caller may reuse its buffer,
        // and let the I/O thread send it when there is room.
        SPendingWrite& w = d->writes.back();
        if (w.overlapped == ov && w.copy.empty() && size)
            w.copy.assign(w.data, w.data + size);
        d->Wake();
    }
    return 0;
}

int GetUntakenOutput(HDevice d, uint64_t& bytes)
{
    if (!d)
        return EBADF;
    std::lock_guard<std::mutex> lock(d->mutex);
    uint64_t queued = 0;
    for (const SPendingWrite& w : d->writes)
        queued += w.size;
    // The link's own count: what the device end has not received yet.
    int inLink = 0;
    if (d->gone || ioctl(d->fd, SIOCOUTQ, &inLink) != 0 || inLink < 0)
        inLink = 0;
    bytes = queued + uint64_t(inLink);
    return 0;
}

int CancelDeviceIo(HDevice d)
{
    if (!d)
        return EBADF;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->readOverlapped) {
        SOverlapped* ov = d->readOverlapped;
        d->readOverlapped = nullptr;
        d->Complete(ov, ECANCELED, 0);
    }
    for (std::deque<SPendingWrite>* list : {&d->delivering, &d->writes}) {
        while (!list->empty()) {
            SOverlapped* ov = list->front().overlapped;
            list->pop_front();
            d->Complete(ov, ECANCELED, 0);
        }
    }
    return 0;
}

int GetOverlappedResult(HDevice d, SOverlapped* ov, uint32_t& bytes, bool wait)
{
    if (!d || !ov)
        return EBADF;
    std::unique_lock<std::mutex> lock(d->mutex);
    if (wait && ov->status.load() == EINPROGRESS) {
        ++d->waiters;
        d->InputWanted();
        d->changed.wait(lock, [&] { return ov->status.load() != EINPROGRESS; });
        --d->waiters;
    }
    int status = ov->status.load();
    if (status == 0)
        bytes = ov->bytes;
    return status;
}

} // namespace Kolm::Platform::USB
