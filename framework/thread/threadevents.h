#pragma once

namespace Kolm::Thread {

// Ids of the events a worker thread posts to its handler. They are the
// toolkit's thread events (the base library's cross-thread event type); the
// payload is the thread, the integer the job's result.
enum : int {
    ThreadStartedId = 201,
    ThreadFinishedId = 204,
};

} // namespace Kolm::Thread
