#pragma once

// One completion queue for many device handles, where the original platform
// has an I/O completion port: every read and write of a bound handle ends in
// one completion record {byte count, key, overlapped record, error} that one
// thread takes with Get.
//
// Threads: Bind, Get and Post may be called from any thread; usually one
// completion thread sits in Get. The queue may be destroyed while handles
// are still bound: their later completions are dropped (they still reach
// their SOverlapped record). A thread blocked in Get when the queue is
// destroyed is a caller's error: end it first with Post.

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/usb/driver.h"

namespace Kolm::Platform::USB {

struct SCompletion
{
    uint32_t bytes = 0;
    uintptr_t key = 0;
    SOverlapped* overlapped = nullptr; // null for records given to Post
    int error = 0;                     // 0, or the operation's errno
};

class CCompletionQueue
{
public:
    CCompletionQueue();
    ~CCompletionQueue();
    CCompletionQueue(const CCompletionQueue&) = delete;
    CCompletionQueue& operator=(const CCompletionQueue&) = delete;

    // Sends the completions of the handle's reads and writes to this queue,
    // tagged with `key`. Returns 0, EBADF for an invalid handle, EINVAL when it
    // is already bound to a queue.
    int Bind(HDevice device, uintptr_t key);

    // Takes the oldest completion, waiting at most `timeoutMs` (negative:
    // without limit). False on time-out.
    bool Get(SCompletion& completion, int timeoutMs = -1);

    // Queues a record of the caller's own, e.g. to wake the completion thread
    // so that it can end.
    void Post(uint32_t bytes, uintptr_t key, SOverlapped* overlapped = nullptr);

    // A thread that waits for the answer to what it has just sent may take
    // the completions itself, in place of the completion thread: the answer
    // then wakes the thread that wants it, not one that passes it on. The
    // claim is refused while another thread holds one, or while a Get thread
    // may still be handling a record it took (a thread holds its last record
    // until it calls Get again), so that records are handled in their order.
    // Get threads stand aside while the claim lasts.
    bool Claim();
    // The claiming thread's Get: the oldest completion, or false once
    // `deadline` has passed. Until `watchEnd` the thread looks at the sockets
    // without sleeping.
    bool GetClaimed(SCompletion& completion, std::chrono::steady_clock::time_point deadline,
                    std::chrono::steady_clock::time_point watchEnd);
    // Ends the claim. A Get thread that stood aside takes the records again
    // at once, and watches the sockets again at once after HandBack, else
    // some milliseconds later: a claimer that means to claim again soon
    // spares it the wake-ups, and must hand back when it does not.
    void Release();
    void HandBack();

    struct SImpl;

private:
    std::shared_ptr<SImpl> m_impl;
};

} // namespace Kolm::Platform::USB
