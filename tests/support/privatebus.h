#pragma once

// A D-Bus message bus of the test's own, run by dbus-daemon with a
// configuration that lets every client own any name, and a guard that
// points the system bus (DBUS_SYSTEM_BUS_ADDRESS) at an address while it
// lives.

#include <string>

namespace OrvanneTest {

class CPrivateBus
{
public:
    CPrivateBus();
    ~CPrivateBus(); // stops the daemon and removes its folder
    CPrivateBus(const CPrivateBus&) = delete;
    CPrivateBus& operator=(const CPrivateBus&) = delete;

    static bool Available(); // dbus-daemon is installed

    bool Start();
    const std::string& GetAddress() const { return m_address; }
    // A private folder beside the bus, for sockets of the test's own.
    const std::string& GetFolder() const { return m_dir; }

private:
    std::string m_dir;
    std::string m_address;
    int m_pid = -1;
};

class CSystemBusAddress
{
public:
    explicit CSystemBusAddress(const std::string& address);
    ~CSystemBusAddress();
    CSystemBusAddress(const CSystemBusAddress&) = delete;
    CSystemBusAddress& operator=(const CSystemBusAddress&) = delete;

private:
    std::string m_previous;
    bool m_had;
};

} // namespace OrvanneTest
