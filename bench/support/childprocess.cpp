/*
 * Splits a benchmark over two processes joined by a socket pair and a pipe; the pipe carries no
 * data that is used, only its closing counts.
 */
#include "bench/support/childprocess.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace BenchSupport {

pid_t Fork(int& sock, int& pipeWrite, const std::function<void(int, int)>& child)
{
    int sv[2], pp[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0 || pipe(pp) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(sv[0]);
        // Without this the child would hold a write end itself, and its read in WaitForParent
        // would never see end of file.
        close(pp[1]);
        child(sv[1], pp[0]);
        _exit(0);
    }
    close(sv[1]);
    close(pp[0]);
    sock = sv[0];
    pipeWrite = pp[1];
    return pid;
}

void WaitForParent(int fd)
{
    char c;
    while (read(fd, &c, 1) > 0) {}
}

long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace BenchSupport
