#include "support/privatebus.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/tempfolder.h"
#include "support/wait.h"

namespace OrvanneTest {

namespace {

// Whether a client can connect to the socket: it exists before the daemon
// listens on it, and a client that comes in between is refused.
bool Accepts(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    path.copy(address.sun_path, path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Why the bus did not come, for the test's output.
void PrintLog(const std::string& path, const char* what)
{
    std::fprintf(stderr, "%s; its log:\n", what);
    if (FILE* log = std::fopen(path.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, log))
            std::fputs(line, stderr);
        std::fclose(log);
    }
}

} // namespace

CPrivateBus::CPrivateBus()
{
    std::string pattern = TestSupport::TempRoot() + "/orvanne-bus-XXXXXX";
    // dbus-daemon refuses a socket path of more than 99 bytes, fewer than a
    // socket address holds.
    constexpr size_t kBusPathMax = 99;
    if (pattern.size() + std::string("/bus").size() > kBusPathMax)
        pattern = "/tmp/orvanne-bus-XXXXXX";
    if (mkdtemp(pattern.data()))
        m_dir = pattern;
}

CPrivateBus::~CPrivateBus()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (!m_dir.empty()) {
        for (const char* name : {"/bus", "/bus.conf", "/bus.log"})
            unlink((m_dir + name).c_str());
        rmdir(m_dir.c_str());
    }
}

bool CPrivateBus::Available()
{
    return access("/usr/bin/dbus-daemon", X_OK) == 0;
}

bool CPrivateBus::Start()
{
    if (m_dir.empty())
        return false;
    const std::string socket = m_dir + "/bus";
    const std::string config = m_dir + "/bus.conf";
    FILE* f = fopen(config.c_str(), "w");
    if (!f)
        return false;
    fprintf(f,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <listen>unix:path=%s</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow user=\"*\"/>\n"
            "    <allow own=\"*\"/>\n"
            "    <allow send_destination=\"*\"/>\n"
            "    <allow receive_sender=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n",
            socket.c_str());
    fclose(f);
    // Made before the fork: the child of a process with threads may not
    // allocate (a lock another thread held stays held in it for ever).
    const std::string configArgument = "--config-file=" + config;
    const std::string logPath = m_dir + "/bus.log";
    m_pid = fork();
    if (m_pid == 0) {
        // Its complaints (fd limits of a container) go to a log beside it.
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (log >= 0)
            dup2(log, 2);
        execl("/usr/bin/dbus-daemon", "dbus-daemon", "--nofork", "--nosyslog", configArgument.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    m_address = "unix:path=" + socket;
    if (m_pid < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!Accepts(socket)) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            PrintLog(logPath, "dbus-daemon ended before it listened");
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            PrintLog(logPath, "dbus-daemon did not listen in time");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

CSystemBusAddress::CSystemBusAddress(const std::string& address)
{
    const char* p = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    m_had = p != nullptr;
    if (p)
        m_previous = p;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

CSystemBusAddress::~CSystemBusAddress()
{
    if (m_had)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_previous.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace OrvanneTest
