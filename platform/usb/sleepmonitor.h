#pragma once

// Follows the system's sleep over D-Bus: logind's PrepareForSleep signal on
// the system bus (true before the system sleeps, false after it woke) becomes
// PowerSuspend and PowerResumeAutomatic, the events of the original power
// broadcasts. Where there is no system bus it quietly does nothing; where no
// logind runs the signal simply never comes. Only signals sent by the owner
// of logind's bus name count.
//
// The bus is the one DBUS_SYSTEM_BUS_ADDRESS names, else the system's; the
// monitor has a private connection to it, so a test can point it at a bus of
// its own.
//
// Threads: the monitor runs one thread with a main context of its own; the
// sink is called on that thread. Start, Stop and WaitUntilListening are
// called on the owner's thread; Start does not wait for the bus.

#include <functional>
#include <memory>

#include "platform/usb/devicewatcher.h"

namespace Kolm::Platform::USB {

class CSleepMonitor
{
public:
    typedef std::function<void(EPowerEvent)> FSink;

    explicit CSleepMonitor(FSink sink);
    ~CSleepMonitor(); // Stop
    CSleepMonitor(const CSleepMonitor&) = delete;
    CSleepMonitor& operator=(const CSleepMonitor&) = delete;

    // Starts the monitor's thread, which connects and subscribes.
    void Start();
    // Ends the thread; no sink call runs after Stop returns.
    void Stop();
    // True once the subscription is in place on the bus; false when there is
    // no bus (or it did not answer) within the time.
    bool WaitUntilListening(int timeoutMs);

    struct SImpl;

private:
    std::unique_ptr<SImpl> m_impl;
};

} // namespace Kolm::Platform::USB
