#include "framework/thread/threadbase.h"

#include <chrono>

#include "framework/thread/threadevents.h"
#include "framework/thread/threadmailbox.h"

namespace Kolm::Thread {

namespace {

// Thread objects alive in the process; the destructor of a detached thread
// runs on that thread as it ends.
std::mutex g_liveLock;
std::condition_variable g_liveChanged;
int g_live = 0;

} // namespace

CThreadBase::CThreadBase() : wxThread(wxTHREAD_DETACHED), m_gate(std::make_shared<SGate>())
{
    std::lock_guard<std::mutex> guard(g_liveLock);
    ++g_live;
}

CThreadBase::~CThreadBase()
{
    std::lock_guard<std::mutex> guard(g_liveLock);
    if (--g_live == 0)
        g_liveChanged.notify_all();
}

bool CThreadBase::WaitForWorkers(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_liveLock);
    return g_liveChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_live == 0; });
}

bool CThreadBase::IsStopRequested() const
{
    return m_stopRequested.load(std::memory_order_relaxed);
}

bool CThreadBase::CreateThread()
{
    return Create() == wxTHREAD_NO_ERROR;
}

void CThreadBase::SGate::Release()
{
    // Notify under the lock: the waiter cannot return (and its thread object
    // cannot go away) before the notification is complete.
    std::lock_guard<std::mutex> guard(lock);
    released = true;
    wake.notify_one();
}

wxThread::ExitCode CThreadBase::Entry()
{
    // Keep our own references: the handler may be destroyed while we run.
    std::shared_ptr<CThreadMailbox> mailbox = m_mailbox;
    std::shared_ptr<SGate> gate = m_gate;

    mailbox->Post(ThreadStartedId, this, 0);
    const int32_t result = DoWork();
    mailbox->Post(ThreadFinishedId, this, result);

    // Look every 100 ms whether the toolkit asks us to end as well (it does
    // at program exit); the handler's release wakes us at once.
    std::unique_lock<std::mutex> lock(gate->lock);
    while (!gate->released) {
        if (gate->wake.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout) {
            lock.unlock();
            const bool destroy = TestDestroy();
            lock.lock();
            if (destroy)
                break;
        }
    }
    return nullptr;
}

} // namespace Kolm::Thread
