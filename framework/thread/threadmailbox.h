#pragma once

#include <mutex>

class wxEvtHandler;

namespace Kolm::Thread {

class CThreadBase;

// Where a worker thread posts its "started" and "finished" events.
//
// Threads: Post runs on worker threads, Detach on the user-interface thread.
// The mailbox is shared (shared_ptr) by a handler and every thread it started,
// so it outlives the handler: once the handler has detached it, late events
// of threads still running are dropped instead of reaching a deleted object.
// m_target is the only member and is guarded by m_lock.
class CThreadMailbox
{
public:
    explicit CThreadMailbox(wxEvtHandler* target);

    CThreadMailbox(const CThreadMailbox&) = delete;
    CThreadMailbox& operator=(const CThreadMailbox&) = delete;

    // Queues a thread event with the given id, the thread as payload and
    // `value` as its integer; dropped when detached.
    void Post(int id, CThreadBase* thread, int value);

    // No event is queued after this returns.
    void Detach();

private:
    std::mutex m_lock;
    wxEvtHandler* m_target;
};

} // namespace Kolm::Thread
