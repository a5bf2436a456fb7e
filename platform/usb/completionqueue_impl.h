#pragma once

// Internal to the virtual driver: the shared state of a completion queue,
// which device handles keep alive while they are bound to it.
//
// The thread waiting in CCompletionQueue::Get also receives for the bound
// devices that expect input (it polls their sockets together with the
// queue's wake-up descriptor), so that a frame reaches the waiting thread
// without a hand-over from another thread, as completions of a real port do.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "platform/usb/completionqueue.h"
#include "platform/usb/eventobject.h"

namespace Kolm::Platform::USB {

struct CCompletionQueue::SImpl : std::enable_shared_from_this<CCompletionQueue::SImpl>
{
    SImpl() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), claimFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~SImpl()
    {
        if (wakeFd >= 0)
            close(wakeFd);
        if (claimFd >= 0)
            close(claimFd);
    }

    std::mutex mutex;
    std::deque<SCompletion> records;
    std::vector<std::weak_ptr<SDevice>> devices; // bound handles
    bool alive = true;                           // false once the queue object is gone: drop records
    int polling = 0;                             // threads of Get waiting in poll
    int watching = 0;                            // of those, the ones that watch the devices' sockets
    int wakeFd;                                  // eventfd that ends their wait
    // Counts nudges, so that a Get thread that took its list of devices before
    // a nudge and has not reached poll yet looks again instead of sleeping.
    uint64_t nudges = 0;
    // Records that Get threads took and may still be handling: a thread holds
    // the record it took until it calls Get again.
    int holders = 0;
    // A thread that waits for an answer has claimed the queue (see Claim):
    // it takes the records and watches the sockets, and the Get threads stand
    // aside meanwhile.
    bool claimed = false;
    // The sockets are lent to a claimer from its Claim until its HandBack:
    // between two of its claims the Get threads take records but leave the
    // sockets to it, for at most StandAsideMs after its Release.
    bool lent = false;
    std::chrono::steady_clock::time_point released;
    bool claimerPolling = false;
    int claimFd; // eventfd that ends the claiming thread's wait

    // Ends the wait of whichever thread takes the records now.
    void WakeTaker()
    {
        if (claimed) {
            if (claimerPolling)
                CEventObject::SetFd(claimFd);
        } else if (polling) {
            CEventObject::SetFd(wakeFd);
        }
    }

    void Push(const SCompletion& completion)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!alive)
            return;
        records.push_back(completion);
        WakeTaker();
    }

    // Ends the wait of a Get thread, e.g. because a bound device now expects
    // input it does not watch yet, or was closed and must be let go.
    void Nudge()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++nudges;
        WakeTaker();
    }
};

// Whether the calling thread holds the queue's claim.
bool ClaimedByThisThread(const CCompletionQueue::SImpl& queue);

// Defined beside the device handles: the waiting and receiving of Get.
bool WaitForCompletion(CCompletionQueue::SImpl& queue, SCompletion& completion, int timeoutMs);
// The same for the thread that claimed the queue, until `deadline`.
bool WaitForCompletionClaimed(CCompletionQueue::SImpl& queue, SCompletion& completion,
                              std::chrono::steady_clock::time_point deadline,
                              std::chrono::steady_clock::time_point watchEnd);

} // namespace Kolm::Platform::USB
