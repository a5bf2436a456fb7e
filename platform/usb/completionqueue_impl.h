#pragma once

// Internal to the virtual driver: the shared state of a completion queue,
// which device handles keep alive while they are bound to it.
//
// The thread waiting in CCompletionQueue::Get also receives for the bound
// devices that expect input (it polls their sockets together with the
// queue's wake-up descriptor), so that a frame reaches the waiting thread
// without a hand-over from another thread, as completions of a real port do.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "platform/usb/completionqueue.h"
#include "platform/usb/eventobject.h"

namespace Kolm {
namespace Platform {
namespace USB {

struct CCompletionQueue::SImpl
{
    SImpl() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~SImpl()
    {
        if (wakeFd >= 0)
            close(wakeFd);
    }

    std::mutex mutex;
    std::deque<SCompletion> records;
    std::vector<std::weak_ptr<SDevice>> devices; // bound handles
    bool alive = true;                           // false once the queue object is gone: drop records
    int polling = 0;                             // threads of Get waiting in poll
    int wakeFd;                                  // eventfd that ends their wait
    // Counts nudges, so that a Get thread that took its list of devices before
    // a nudge and has not reached poll yet looks again instead of sleeping.
    uint64_t nudges = 0;

    void Push(const SCompletion& completion)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!alive)
            return;
        records.push_back(completion);
        if (polling)
            CEventObject::SetFd(wakeFd);
    }

    // Ends the wait of a Get thread, e.g. because a bound device now expects
    // input it does not watch yet, or was closed and must be let go.
    void Nudge()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++nudges;
        if (polling)
            CEventObject::SetFd(wakeFd);
    }
};

// Defined beside the device handles: the waiting and receiving of Get.
bool WaitForCompletion(CCompletionQueue::SImpl& queue, SCompletion& completion, int timeoutMs);

} // namespace USB
} // namespace Platform
} // namespace Kolm
