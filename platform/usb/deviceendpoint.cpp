#include "platform/usb/deviceendpoint.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/usb/envelope.h"

namespace Kolm::Platform::USB {

namespace E = Envelope;

// After a message the endpoint waits this long on the session's socket alone
// before it goes back to watching everything else.
constexpr int LingerMs = 4;

struct CDeviceEndpoint::SImpl
{
    explicit SImpl(IDeviceFunction& f) : function(f) {}

    IDeviceFunction& function;
    int listenFd = -1;
    int lockFd = -1;
    int wakeFd = -1;
    // The published names and their descriptors. Unpublish may run on the
    // endpoint's thread (a device function that unplugs) while another thread
    // asks for the path, so they change and are read under `publishMutex`.
    // The endpoint's thread reads listenFd without it: only that thread, or
    // another one after joining it, closes the listening socket.
    mutable std::mutex publishMutex;
    std::string path;
    std::string lockPath;
    std::thread thread;
    // Set by the endpoint's thread itself, so a Stop from inside the thread (a
    // device function that unplugs) can tell without reading `thread`, which
    // the starting thread may still be assigning.
    std::atomic<std::thread::id> runId{};
    std::atomic<bool> stop{false};
    std::atomic<bool> refuse{false};

    // The opener's socket; changed on the endpoint thread under `sessionMutex`.
    std::mutex sessionMutex;
    int sessionFd = -1;
    std::mutex sendMutex;
    // A socket-pair end waiting for its Open message; guarded by sessionMutex.
    int pendingFd = -1;
    // The session's receives give up after the linger time; set on the
    // endpoint's thread only.
    bool sessionLingers = false;

    void Wake()
    {
        uint64_t one = 1;
        (void)!write(wakeFd, &one, sizeof one);
    }

    int Send(uint8_t kind, uint32_t tag, const void* body, size_t size)
    {
        std::lock_guard<std::mutex> send(sendMutex);
        int fd;
        {
            std::lock_guard<std::mutex> lock(sessionMutex);
            fd = sessionFd;
        }
        if (fd < 0)
            return ENOTCONN;
        return SendOn(fd, kind, tag, body, size);
    }

    static int SendOn(int fd, uint8_t kind, uint32_t tag, const void* body, size_t size)
    {
        uint8_t header[E::HeaderSize];
        E::PutHeader(header, E::SHeader{kind, tag});
        iovec iov[2] = {{header, E::HeaderSize}, {const_cast<void*>(body), size}};
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = size ? 2 : 1;
        for (;;) {
            if (sendmsg(fd, &msg, MSG_NOSIGNAL) >= 0)
                return 0;
            if (errno != EINTR)
                return errno;
        }
    }

    // A new connection must say Open first; it is let in only when nobody
    // holds the device.
    void Admit(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        uint8_t msg[64];
        ssize_t n = -1;
        if (poll(&p, 1, 2000) > 0)
            n = recv(fd, msg, sizeof msg, MSG_DONTWAIT);
        E::SHeader h;
        if (n <= 0 || !E::GetHeader(msg, size_t(n), h) || h.kind != E::KindOpen || size_t(n) < E::HeaderSize + 1) {
            close(fd);
            return;
        }
        EOpenMode mode = msg[E::HeaderSize] == OpenReadWrite ? OpenReadWrite : OpenReadOnly;
        // The opener before may have closed just now, before this thread saw
        // it: a closed handle no longer holds the device, so its last messages
        // are handled and its session ended first.
        DrainIfClosed();
        bool busy;
        {
            std::lock_guard<std::mutex> lock(sessionMutex);
            busy = sessionFd >= 0;
        }
        uint8_t status[4];
        if (busy || refuse.load()) {
            E::PutU32(status, EACCES);
            SendOn(fd, E::KindOpenReply, 0, status, 4);
            close(fd);
            return;
        }
        E::PutU32(status, 0);
        // A receive that waits on the session alone gives up after the linger.
        const timeval linger{0, LingerMs * 1000};
        sessionLingers = setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &linger, sizeof linger) == 0;
        {
            // The opener may use the device as soon as it has the reply, so the
            // session is in place before the reply leaves.
            std::lock_guard<std::mutex> send(sendMutex);
            if (SendOn(fd, E::KindOpenReply, 0, status, 4) != 0) {
                close(fd);
                return;
            }
            std::lock_guard<std::mutex> lock(sessionMutex);
            sessionFd = fd;
        }
        function.OnOpened(mode);
    }

    void DrainIfClosed()
    {
        int fd;
        {
            std::lock_guard<std::mutex> lock(sessionMutex);
            fd = sessionFd;
        }
        if (fd < 0)
            return;
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLRDHUP | POLLERR)))
            return;
        std::vector<uint8_t> buf(E::MaxMessage);
        while (SessionFd() == fd)
            Serve(buf); // ends the session at the end of its messages
    }

    int SessionFd()
    {
        std::lock_guard<std::mutex> lock(sessionMutex);
        return sessionFd;
    }

    void EndSession()
    {
        int fd;
        {
            std::lock_guard<std::mutex> send(sendMutex);
            std::lock_guard<std::mutex> lock(sessionMutex);
            fd = sessionFd;
            sessionFd = -1;
        }
        if (fd >= 0) {
            close(fd);
            function.OnClosed();
        }
    }

    int PendingFd()
    {
        std::lock_guard<std::mutex> lock(sessionMutex);
        return pendingFd;
    }

    // Handles one message of the opener; false when none was waiting (with
    // `linger`, none came within the linger time).
    bool Serve(std::vector<uint8_t>& buf, bool linger = false)
    {
        int fd;
        {
            std::lock_guard<std::mutex> lock(sessionMutex);
            fd = sessionFd;
        }
        if (fd < 0)
            return false;
        ssize_t n;
        do
            n = recv(fd, buf.data(), buf.size(), linger ? 0 : MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (n <= 0) {
            EndSession();
            return false;
        }
        E::SHeader h;
        if (!E::GetHeader(buf.data(), size_t(n), h))
            return true;
        const uint8_t* body = buf.data() + E::HeaderSize;
        size_t size = size_t(n) - E::HeaderSize;
        if (h.kind == E::KindBulk) {
            function.OnBulk(body, size);
        } else if (h.kind == E::KindControl && size >= 8) {
            std::vector<uint8_t> out;
            uint32_t code = E::GetU32(body);
            size_t outSize = E::GetU32(body + 4);
            int status = function.OnControl(code, body + 8, size - 8, outSize, out);
            if (out.size() > outSize)
                out.resize(outSize);
            std::vector<uint8_t> reply(4 + out.size());
            E::PutU32(reply.data(), uint32_t(status));
            if (!out.empty())
                std::memcpy(reply.data() + 4, out.data(), out.size());
            Send(E::KindControlReply, h.tag, reply.data(), reply.size());
        }
        return true;
    }

    void Run()
    {
        runId = std::this_thread::get_id();
        std::vector<uint8_t> buf(E::MaxMessage);
        while (!stop.load()) {
            int session;
            {
                std::lock_guard<std::mutex> lock(sessionMutex);
                session = sessionFd;
            }
            pollfd fds[3];
            nfds_t count = 0;
            fds[count++] = pollfd{wakeFd, POLLIN, 0};
            int listenIndex = -1, sessionIndex = -1;
            if (listenFd >= 0) {
                listenIndex = int(count);
                fds[count++] = pollfd{listenFd, POLLIN, 0};
            }
            if (session >= 0) {
                sessionIndex = int(count);
                fds[count++] = pollfd{session, POLLIN, 0};
            }
            int n = poll(fds, count, -1);
            if (n < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                (void)!read(wakeFd, &v, sizeof v);
            }
            if (stop.load())
                break;
            int pending;
            {
                std::lock_guard<std::mutex> lock(sessionMutex);
                pending = pendingFd;
                pendingFd = -1;
            }
            if (pending >= 0)
                Admit(pending);
            if (listenIndex >= 0 && (fds[listenIndex].revents & POLLIN)) {
                int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    Admit(fd);
            }
            if (sessionIndex >= 0 && (fds[sessionIndex].revents & (POLLIN | POLLHUP | POLLERR)))
                ServeSession(session, buf);
        }
        EndSession();
    }

    // Serves the opener while its messages keep coming. A computer's request
    // is mostly followed by the next one within moments, so the thread then
    // waits on the session's socket alone: one system call per message
    // instead of a poll and a receive. A pause of the linger time, a stop, a
    // socket waiting to be admitted or the linger time spent serving sends
    // it back to the full wait, so that a new opener is answered promptly.
    void ServeSession(int session, std::vector<uint8_t>& buf)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(LingerMs);
        while (!stop.load() && SessionFd() == session && PendingFd() < 0 && Serve(buf, sessionLingers)) {
            if (listenFd >= 0 && std::chrono::steady_clock::now() >= until)
                return;
        }
    }

    int StartThread()
    {
        if (thread.joinable())
            return 0;
        if (wakeFd < 0) {
            wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wakeFd < 0)
                return errno;
        }
        stop = false;
        thread = std::thread([this] { Run(); });
        return 0;
    }

    void Stop()
    {
        stop = true;
        if (wakeFd >= 0)
            Wake();
        {
            // A thread waiting on the session alone learns of the stop from
            // the socket; the session ends with the stop anyway.
            std::lock_guard<std::mutex> lock(sessionMutex);
            if (sessionFd >= 0)
                shutdown(sessionFd, SHUT_RD);
        }
        if (std::this_thread::get_id() == runId.load())
            return; // the loop ends by itself
        if (thread.joinable())
            thread.join();
    }
};

CDeviceEndpoint::CDeviceEndpoint(IDeviceFunction& function) : m_impl(new SImpl(function)) {}

CDeviceEndpoint::~CDeviceEndpoint()
{
    Unpublish();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    if (m_impl->pendingFd >= 0)
        close(m_impl->pendingFd);
    if (m_impl->wakeFd >= 0)
        close(m_impl->wakeFd);
}

int CDeviceEndpoint::Publish(const std::string& dir, const std::string& name)
{
    SImpl& m = *m_impl;
    {
        std::lock_guard<std::mutex> lock(m.publishMutex);
        if (m.listenFd >= 0 || m.thread.joinable())
            return EBUSY;
    }
    // A missing device directory is made, as DeviceDirectory() would.
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = dir.find('/', pos + 1);
        mkdir(dir.substr(0, pos).c_str(), 0700);
    }
    std::string path = dir + "/" + name;
    std::string lockPath = dir + "/." + name + ".lock";
    // Bound here first (see below); the longer of the two names.
    const std::string bindPath = dir + "/.bind-" + name;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (bindPath.size() >= sizeof addr.sun_path)
        return ENAMETOOLONG;
    int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return errno;
    // A host that looks whether the name is published holds the lock shared
    // for a moment; only a publisher holds it for longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        close(lockFd);
        return err == EWOULDBLOCK ? EADDRINUSE : err;
    }
    // The socket is bound and listening under a name no host looks for, and
    // only then renamed into place: a host that sees the device can always
    // connect (between bind and listen it would be refused).
    // We hold the lock: whatever socket has these names is a dead publisher's.
    unlink(bindPath.c_str());
    std::memcpy(addr.sun_path, bindPath.c_str(), bindPath.size() + 1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
        chmod(bindPath.c_str(), 0600) != 0 || rename(bindPath.c_str(), path.c_str()) != 0) {
        int err = errno;
        if (fd >= 0)
            close(fd);
        unlink(bindPath.c_str());
        close(lockFd);
        return err;
    }
    {
        std::lock_guard<std::mutex> lock(m.publishMutex);
        m.listenFd = fd;
        m.lockFd = lockFd;
        m.path = path;
        m.lockPath = lockPath;
    }
    int err = m.StartThread();
    if (err)
        Unpublish();
    return err;
}

int CDeviceEndpoint::ServeSocket(int socketFd)
{
    SImpl& m = *m_impl;
    {
        // Another socket-pair end may follow once the previous one has closed,
        // as a device is opened again.
        std::lock_guard<std::mutex> lock(m.sessionMutex);
        if (m.pendingFd >= 0) {
            close(socketFd);
            return EBUSY;
        }
        m.pendingFd = socketFd;
    }
    if (int err = m.StartThread())
        return err;
    m.Wake();
    return 0;
}

void CDeviceEndpoint::Unpublish()
{
    SImpl& m = *m_impl;
    m.Stop();
    {
        std::lock_guard<std::mutex> publish(m.publishMutex);
        if (!m.path.empty()) {
            // Socket first: the lock going away is the last thing watchers see.
            unlink(m.path.c_str());
            m.path.clear();
        }
        if (m.listenFd >= 0) {
            close(m.listenFd);
            m.listenFd = -1;
        }
        if (m.lockFd >= 0) {
            unlink(m.lockPath.c_str());
            close(m.lockFd);
            m.lockFd = -1;
        }
    }
    // When called on the endpoint's own thread the session ends as the loop
    // ends; otherwise the thread has already ended it.
    std::lock_guard<std::mutex> lock(m.sessionMutex);
    if (m.sessionFd >= 0)
        shutdown(m.sessionFd, SHUT_RDWR);
}

std::string CDeviceEndpoint::GetPath() const
{
    std::lock_guard<std::mutex> lock(m_impl->publishMutex);
    return m_impl->path;
}

int CDeviceEndpoint::SendBulk(const void* frame, size_t size)
{
    if (size > MaxBulkSize)
        return EMSGSIZE;
    return m_impl->Send(Envelope::KindBulk, 0, frame, size);
}

int CDeviceEndpoint::SendEvent(const uint8_t packet[16])
{
    return m_impl->Send(Envelope::KindEvent, 0, packet, EventPacketSize);
}

void CDeviceEndpoint::Disconnect()
{
    std::lock_guard<std::mutex> lock(m_impl->sessionMutex);
    if (m_impl->sessionFd >= 0)
        shutdown(m_impl->sessionFd, SHUT_RDWR);
}

bool CDeviceEndpoint::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_impl->sessionMutex);
    return m_impl->sessionFd >= 0;
}

void CDeviceEndpoint::SetRefuseOpens(bool refuse)
{
    m_impl->refuse = refuse;
}

} // namespace Kolm::Platform::USB
