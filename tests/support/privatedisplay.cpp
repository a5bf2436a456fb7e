#include "support/privatedisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace OrvanneTest {

namespace {

// Set while a test program's own screen is up: a death test's child (the
// same program started again) and the programs the tests start use it.
const char kOwnerVariable[] = "ORVANNE_TEST_DISPLAY_OWNER";

} // namespace

pid_t StartPrivateDisplay()
{
    const char* owner = std::getenv(kOwnerVariable);
    if (owner && std::getenv("DISPLAY") && std::atol(owner) != long(getpid()) && kill(pid_t(std::atol(owner)), 0) == 0)
        return 0;
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    const std::string fd = std::to_string(fds[1]);
    // A program that doubles every size needs a screen twice as large.
    const char* size = std::getenv("ORVANNE_TEST_SCREEN");
    const std::string screen = size && *size ? size : "1280x1024x24";
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "test: no process for Xvfb\n");
        std::abort();
    }
    if (pid == 0) {
        // The screen goes with the test program, however that ends (a crash,
        // a time-out's kill), and holds none of its output pipes: CTest waits
        // for whatever holds them.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        close(fds[0]);
        // Xvfb writes the number of the display it took to the given descriptor.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        std::fprintf(stderr, "test: Xvfb did not start (package xvfb)\n");
        std::abort();
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv(kOwnerVariable, std::to_string(getpid()).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    return pid;
}

void StopPrivateDisplay(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    unsetenv(kOwnerVariable);
}

} // namespace OrvanneTest
