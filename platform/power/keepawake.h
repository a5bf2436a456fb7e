#pragma once

// Keeps the system from sleeping while the program works: a logind
// inhibitor lock ("sleep", who "Orvanne", mode "block") taken over D-Bus.
// Holding the file descriptor logind hands back is the lock; closing it
// lets the system sleep again.
//
// Acquire and Release are idempotent and never wait: the bus is reached and
// the lock asked for asynchronously. Where there is no system bus, or no
// logind on it, nothing happens and nothing fails. The bus is the one
// DBUS_SYSTEM_BUS_ADDRESS names, else the system's.
//
// Threads: one thread owns the object. The replies arrive through that
// thread's default GLib main context (in the program the GUI thread's, which
// the toolkit runs), so that context must be run for the lock to be taken.

#include <memory>
#include <string>

namespace Kolm::Platform::Power {

class CKeepAwake
{
public:
    CKeepAwake();
    ~CKeepAwake(); // releases the lock; a request still on its way is dropped
    CKeepAwake(const CKeepAwake&) = delete;
    CKeepAwake& operator=(const CKeepAwake&) = delete;

    // Asks for the lock unless it is held or asked for already.
    void Acquire(const std::string& reason);
    // Gives the lock back; a lock that arrives later is given back at once.
    void Release();

    // Whether the lock is held now.
    bool IsHeld() const;

    struct SState;

private:
    std::shared_ptr<SState> m_state;
};

} // namespace Kolm::Platform::Power
