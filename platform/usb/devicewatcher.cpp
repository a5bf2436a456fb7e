/*
 * Turns inotify events of the device directory and queued power events into sink calls, all made
 * by one thread. Start opens both descriptors before the thread that polls them, then adds the two
 * sources of power events: the sleep monitor and the global set used for injection. Either source
 * ends in Post, which queues the event and wakes the thread. Stop cuts off both sources before it
 * ends the thread and closes the descriptors.
 */
#include "platform/usb/devicewatcher.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

#include "platform/usb/driver.h"
#include "platform/usb/sleepmonitor.h"

namespace Kolm::Platform::USB {

struct CDeviceWatcher::SImpl
{
    IDeviceWatcherSink* sink = nullptr;
    std::string dir;
    int inotifyFd = -1;
    int wakeFd = -1;
    std::thread thread;
    std::mutex mutex;
    bool stop = false;
    std::deque<EPowerEvent> power;
    // The system's sleep and wake, delivered as injected events are.
    std::unique_ptr<CSleepMonitor> sleep;

    void Post(EPowerEvent event)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            power.push_back(event);
        }
        Wake();
    }

    void Wake()
    {
        uint64_t one = 1;
        (void)!write(wakeFd, &one, sizeof one);
    }

    // Names of device sockets and of their lock files.
    static bool Relevant(const char* name)
    {
        // Skipping the dot lets ".trace-A1-0.lock" match the class name "trace" just as
        // "trace-A1-0" does. A publisher's temporary ".bind-trace-A1-0" becomes "bind-trace-A1-0",
        // which starts with no class name and is ignored.
        if (*name == '.')
            ++name;
        for (int c = 0; c < InterfaceClassCount; ++c) {
            const char* prefix = InterfaceClassName(EInterfaceClass(c));
            size_t n = std::strlen(prefix);
            if (std::strncmp(name, prefix, n) == 0 && name[n] == '-')
                return true;
        }
        return false;
    }

    void Run()
    {
        alignas(inotify_event) char buf[8192];
        for (;;) {
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
            // An interrupted poll leaves both revents at zero, so that pass only looks at `stop`
            // and the power queue.
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents & POLLIN) {
                // One read resets the eventfd's counter however many posts raised it, so the whole
                // queue is taken below.
                uint64_t v;
                (void)!read(wakeFd, &v, sizeof v);
            }
            std::deque<EPowerEvent> events;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop)
                    return;
                // Swapped out so that the sink runs without the mutex and a Post meanwhile neither
                // blocks on it nor deadlocks.
                events.swap(power);
            }
            for (EPowerEvent e : events)
                sink->OnPowerEvent(e);
            if (fds[1].revents & POLLIN) {
                ssize_t n = read(inotifyFd, buf, sizeof buf);
                int changes = 0;
                for (ssize_t off = 0; n > 0 && off < n;) {
                    auto* ev = reinterpret_cast<inotify_event*>(buf + off);
                    if (ev->len && Relevant(ev->name))
                        ++changes;
                    // An overflow record carries no name, so Relevant can't count it; the lost
                    // events stand as one change.
                    if (ev->mask & IN_Q_OVERFLOW)
                        ++changes;
                    off += ssize_t(sizeof(inotify_event) + ev->len);
                }
                for (int i = 0; i < changes; ++i)
                    sink->OnDeviceChange();
            }
        }
    }
};

static std::mutex g_watchersMutex;
static std::set<CDeviceWatcher::SImpl*> g_watchers;

CDeviceWatcher::CDeviceWatcher(IDeviceWatcherSink& sink, const std::string& dir) : m_impl(new SImpl)
{
    m_impl->sink = &sink;
    m_impl->dir = dir;
}

CDeviceWatcher::~CDeviceWatcher()
{
    Stop();
}

int CDeviceWatcher::Start()
{
    SImpl& m = *m_impl;
    if (m.thread.joinable())
        return 0;
    if (m.dir.empty())
        m.dir = DeviceDirectory();
    m.inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m.inotifyFd < 0)
        return errno;
    // IN_CLOSE_WRITE catches a killed publisher, whose lock file was open for writing; hosts
    // probing the lock open it read-only and cause no event here.
    if (inotify_add_watch(m.inotifyFd, m.dir.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        int err = errno;
        close(m.inotifyFd);
        m.inotifyFd = -1;
        return err;
    }
    m.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m.wakeFd < 0) {
        int err = errno;
        close(m.inotifyFd);
        m.inotifyFd = -1;
        return err;
    }
    m.stop = false;
    m.thread = std::thread([&m] { m.Run(); });
    m.sleep.reset(new CSleepMonitor([&m](EPowerEvent e) { m.Post(e); }));
    m.sleep->Start();
    std::lock_guard<std::mutex> lock(g_watchersMutex);
    g_watchers.insert(&m);
    return 0;
}

void CDeviceWatcher::Stop()
{
    SImpl& m = *m_impl;
    {
        // InjectPowerEvent posts under this same lock, so once erased, no injection can write to
        // the wake descriptor closed below.
        std::lock_guard<std::mutex> lock(g_watchersMutex);
        g_watchers.erase(&m);
    }
    if (!m.thread.joinable())
        return;
    m.sleep.reset(); // no more events from the system after this
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        m.stop = true;
    }
    m.Wake();
    // Joins the watcher's thread, so a sink call must not call Stop.
    m.thread.join();
    close(m.inotifyFd);
    close(m.wakeFd);
    m.inotifyFd = m.wakeFd = -1;
}

bool CDeviceWatcher::WaitForSleepMonitor(int timeoutMs)
{
    return m_impl->sleep && m_impl->sleep->WaitUntilListening(timeoutMs);
}

void CDeviceWatcher::InjectPowerEvent(EPowerEvent event)
{
    std::lock_guard<std::mutex> lock(g_watchersMutex);
    for (SImpl* m : g_watchers)
        m->Post(event);
}

} // namespace Kolm::Platform::USB
