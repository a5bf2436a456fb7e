#pragma once

// The far end of a benchmark's link runs in a child process: it serves one
// end of a socket pair and lives until the parent closes a pipe.

#include <functional>
#include <sys/types.h>

namespace BenchSupport {

// Forks a child that runs child(socket, pipe read end) and exits; the parent
// gets the other socket end and the pipe's write end (close it to end the
// child). -1 when the socket pair, pipe or fork fails.
pid_t Fork(int& sock, int& pipeWrite, const std::function<void(int, int)>& child);
// In the child: returns when the parent closes its end of the pipe.
void WaitForParent(int fd);
// Peak resident memory of this process in KiB, -1 where it cannot be read.
long PeakKiB();

} // namespace BenchSupport
