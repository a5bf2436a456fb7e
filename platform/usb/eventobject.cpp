/*
 * Each signal adds one to an eventfd counter, and a read in Reset or WaitAny takes the whole count
 * back to zero, so three signals before a wait release it once.
 */
#include "platform/usb/eventobject.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace Kolm::Platform::USB {

// Nonblocking mode lets Reset return when nothing is signalled, and lets a WaitAny that lost the
// signal to another waiter poll again instead of hanging in read.
CEventObject::CEventObject() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CEventObject::~CEventObject()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool CEventObject::SetFd(int fd)
{
    uint64_t one = 1;
    return write(fd, &one, sizeof one) == sizeof one;
}

bool CEventObject::Set()
{
    return m_fd >= 0 && SetFd(m_fd);
}

void CEventObject::Reset()
{
    uint64_t value;
    if (m_fd >= 0)
        (void)!read(m_fd, &value, sizeof value);
}

int CEventObject::WaitAny(CEventObject* const* events, size_t count, int timeoutMs)
{
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i)
        fds[i] = pollfd{events[i]->m_fd, POLLIN, 0};
    for (;;) {
        int n = poll(fds.data(), fds.size(), timeoutMs);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -2;
        }
        if (n == 0)
            return -1;
        for (size_t i = 0; i < count; ++i) {
            // Errors and signals are checked together in index order: a signalled event 0 is
            // returned even if event 1's descriptor is closed.
            if (fds[i].revents & (POLLERR | POLLNVAL)) {
                errno = EBADF;
                return -2;
            }
            if (fds[i].revents & POLLIN) {
                uint64_t value;
                // Another waiter may have taken it in the meantime: look again.
                if (read(fds[i].fd, &value, sizeof value) == sizeof value)
                    return int(i);
            }
        }
    }
}

} // namespace Kolm::Platform::USB
