#include "framework/thread/threadhandler.h"

#include <algorithm>

#include "framework/application/appexit.h"
#include "framework/thread/ithreadhandler.h"
#include "framework/thread/threadbase.h"
#include "framework/thread/threadevents.h"
#include "framework/thread/threadmailbox.h"

namespace Kolm::Thread {

namespace {

// At program exit, gives threads that were released (or told to stop) the
// time to end before the toolkit shuts down; bounded, so that a job that
// never ends cannot hold the exit up for good.
class CWorkerExitHook : public CAppExit
{
public:
    void OnAppExit() override;
};

void RegisterExitHook()
{
    static CWorkerExitHook* hook = nullptr;
    if (hook == nullptr)
        hook = new CWorkerExitHook; // lives until the process ends
}

// The toolkit creates the lock of its per-thread bookkeeping as a
// function-local static on the first secondary thread, and every thread
// takes that lock as it starts and ends; the static is destroyed at exit.
// The toolkit is not instrumented, so ThreadSanitizer sees neither the
// static's guard nor the end of a detached thread. A thread run and joined
// here takes that lock after the threads that ended before it and hands the
// order on to the joiner.
class CToolkitThread : public wxThread
{
public:
    CToolkitThread() : wxThread(wxTHREAD_JOINABLE) {}

protected:
    ExitCode Entry() override { return nullptr; }
};

void RunAndJoinToolkitThread()
{
    CToolkitThread thread;
    if (thread.Run() == wxTHREAD_NO_ERROR)
        thread.Wait();
}

// Once, before the first worker: the lock is created on a thread that every
// worker follows.
void CreateToolkitThreadLock()
{
    static const bool done = (RunAndJoinToolkitThread(), true);
    (void)done;
}

void CWorkerExitHook::OnAppExit()
{
    CThreadBase::WaitForWorkers(5000);
    // The workers that ended take that lock for the last time before exit.
    RunAndJoinToolkitThread();
}

} // namespace

CThreadHandler::CThreadHandler(int maxThreads, IThreadHandler* owner)
    : m_owner(owner), m_limit(maxThreads), m_mailbox(std::make_shared<CThreadMailbox>(this))
{
    RegisterExitHook();
    CreateToolkitThreadLock();
    if (m_limit <= 0) {
        const int cpus = wxThread::GetCPUCount();
        m_limit = cpus > 0 ? cpus : 1;
    }
    m_limit = std::min(m_limit, MaxThreads);

    Bind(wxEVT_THREAD, &CThreadHandler::OnThreadStarted, this, ThreadStartedId);
    Bind(wxEVT_THREAD, &CThreadHandler::OnThreadEnded, this, ThreadFinishedId);
}

CThreadHandler::~CThreadHandler()
{
    if (m_destroyed != nullptr)
        *m_destroyed = true;
    // From here on workers post into the void; events already queued are
    // discarded with the handler.
    m_mailbox->Detach();
    for (CThreadBase*& thread : m_slots) {
        if (thread == nullptr)
            continue;
        // A thread in a slot has not been released yet, so it still exists.
        thread->RequestStop();
        std::shared_ptr<CThreadBase::SGate> gate = thread->m_gate;
        thread = nullptr;
        gate->Release();
    }
}

bool CThreadHandler::CanStart() const
{
    return m_running < m_limit && !m_stopping;
}

int CThreadHandler::Start(CThreadBase* thread)
{
    if (thread == nullptr)
        return 2;
    int slot = -1;
    if (CanStart()) {
        for (int i = 0; i < MaxThreads; ++i) {
            if (m_slots[i] == nullptr) {
                slot = i;
                break;
            }
        }
    }
    if (slot < 0) {
        delete thread;
        return 2;
    }

    thread->m_mailbox = m_mailbox;
    thread->m_slot = slot;
    if (!thread->CreateThread()) {
        // Never created: not self-deleting, so it is ours to delete.
        delete thread;
        return 2;
    }
    m_slots[slot] = thread;
    ++m_running;
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        // Created but not running: Delete lets it end and delete itself.
        m_slots[slot] = nullptr;
        --m_running;
        thread->Delete();
        return 2;
    }
    return 0;
}

void CThreadHandler::StopAll()
{
    m_stopping = true;
    for (CThreadBase* thread : m_slots) {
        if (thread != nullptr)
            thread->RequestStop();
    }
}

void CThreadHandler::OnThreadStarted(wxThreadEvent&) {}

void CThreadHandler::OnThreadEnded(wxThreadEvent& event)
{
    auto* thread = event.GetPayload<CThreadBase*>();
    const int slot = thread != nullptr ? thread->m_slot : -1;
    if (slot < 0 || slot >= MaxThreads || m_slots[slot] != thread)
        return;

    m_slots[slot] = nullptr;
    --m_running;
    // The gate outlives the thread object, which may be gone right after the
    // release.
    std::shared_ptr<CThreadBase::SGate> gate = thread->m_gate;
    bool destroyed = false;
    if (m_owner != nullptr) {
        m_destroyed = &destroyed;
        m_owner->OnThreadFinished(event.GetInt(), thread);
        if (!destroyed)
            m_destroyed = nullptr;
    }
    // The thread is released even when the owner deleted us meanwhile (the
    // destructor skipped it, its slot being free already).
    gate->Release();
    if (destroyed)
        return;

    if (m_stopping && m_running == 0 && m_owner != nullptr)
        m_owner->OnAllThreadsFinished();
}

} // namespace Kolm::Thread
