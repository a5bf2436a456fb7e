#pragma once

// An auto-reset event on an eventfd, where the original platform has event
// objects. Its descriptor is what RegisterEvent hands to the driver, which
// signals it whenever event packets wait; WaitAny stands for waiting on
// several events at once.
//
// Threads: Set, Wait and WaitAny may be called from any thread.

#include <cstddef>

namespace Kolm::Platform::USB {

class CEventObject
{
public:
    CEventObject(); // IsValid tells whether the eventfd could be made
    ~CEventObject();
    CEventObject(const CEventObject&) = delete;
    CEventObject& operator=(const CEventObject&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    int GetFd() const { return m_fd; }
    // Signals the event; the next wait that sees it clears it.
    bool Set();
    // Clears the event without waiting.
    void Reset();

    // Waits for any of `count` events, the earlier one first when several are
    // signalled, and clears the one it reports. Returns its index, -1 on
    // time-out (timeoutMs < 0 waits without limit), -2 on a failure with
    // errno set.
    static int WaitAny(CEventObject* const* events, size_t count, int timeoutMs = -1);

    // Signals the event whose descriptor a driver was handed.
    static bool SetFd(int fd);

private:
    int m_fd;
};

} // namespace Kolm::Platform::USB
