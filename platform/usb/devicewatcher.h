#pragma once

// Device-change and power notifications, where the original platform sends
// device-change and power-broadcast messages to a hidden window. A watcher
// follows the device directory with inotify: a socket appearing or going
// away, and a publisher's lock being released (which also happens when a
// publisher is killed), count as one device change each; bursts are not
// merged here (the USB manager debounces them).
//
// Suspend and resume come from the system's sleep (CSleepMonitor, started
// with the watcher) and from InjectPowerEvent, which tests call.
//
// Threads: the sink is called on the watcher's own thread, never on the
// caller's; it must hand the news over to its own thread (a posted event)
// and return. Start and Stop are called on the owner's thread.

#include <memory>
#include <string>

namespace Kolm::Platform::USB {

// Values of the original power broadcasts, so they can be handled alike.
enum EPowerEvent : int {
    PowerSuspend = 4,
    PowerResumeAutomatic = 18,
};

class IDeviceWatcherSink
{
public:
    virtual ~IDeviceWatcherSink() {}
    virtual void OnDeviceChange() = 0;
    virtual void OnPowerEvent(EPowerEvent event) = 0;
};

class CDeviceWatcher
{
public:
    // Watches `dir`, DeviceDirectory() when empty.
    explicit CDeviceWatcher(IDeviceWatcherSink& sink, const std::string& dir = std::string());
    ~CDeviceWatcher(); // stops the watcher
    CDeviceWatcher(const CDeviceWatcher&) = delete;
    CDeviceWatcher& operator=(const CDeviceWatcher&) = delete;

    // Starts the watching thread. Returns 0 or an errno (inotify unavailable,
    // directory missing and not creatable).
    int Start();
    // Stops it; no sink call runs after Stop returns.
    void Stop();
    // True once a started watcher follows the system's sleep on the bus;
    // false when there is no bus, or it did not answer within the time.
    bool WaitForSleepMonitor(int timeoutMs);

    // Delivers a power event to the sink of every started watcher.
    static void InjectPowerEvent(EPowerEvent event);

    struct SImpl;

private:
    std::unique_ptr<SImpl> m_impl;
};

} // namespace Kolm::Platform::USB
