#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace OrvanneTest {

// While it lives, the calling thread (and the threads it starts) is refused
// what a folder's mode refuses an ordinary user, even when the tests run as
// root: the capabilities that override file permissions leave its effective
// set. Without them already (an ordinary user) it changes nothing.
class CWithoutFileCapabilities
{
public:
    CWithoutFileCapabilities()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_changed = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~CWithoutFileCapabilities()
    {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    CWithoutFileCapabilities(const CWithoutFileCapabilities&) = delete;
    CWithoutFileCapabilities& operator=(const CWithoutFileCapabilities&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

} // namespace OrvanneTest
