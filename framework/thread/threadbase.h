#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <wx/thread.h>

namespace Kolm::Thread {

class CThreadMailbox;

// One job on one detached worker thread; the object deletes itself when its
// thread has ended.
//
// Threads: DoWork runs on the worker thread. Everything else (construction,
// Start through the handler, RequestStop, the handler's release) runs on the
// user-interface thread. Crossing over: the stop flag is atomic; the
// "finished" event carries the result; the release gate is shared with the
// handler so that releasing never touches a thread object that may already
// be gone.
//
// The worker posts "started", runs DoWork, posts "finished" with the result,
// then waits until the handler has processed that event and released it, so
// the object stays valid during IThreadHandler::OnThreadFinished.
class CThreadBase : public wxThread
{
public:
    CThreadBase();
    ~CThreadBase() override;

    // Asks the job to end early; jobs that can stop look at IsStopRequested.
    void RequestStop() { m_stopRequested.store(true, std::memory_order_relaxed); }
    bool IsStopRequested() const;

    int GetSlot() const { return m_slot; }

    // Waits until every thread object of this kind has been deleted, at most
    // `timeoutMs`; true when none is left. Called before the toolkit shuts
    // down (at program exit an exit hook does it), because the toolkit's
    // clean-up must not meet a detached thread that is just ending.
    static bool WaitForWorkers(int timeoutMs);

protected:
    // The job: 0 on success, non-zero on failure (the program's jobs give 2).
    virtual int32_t DoWork() = 0;

    // Creates the operating-system thread; true on success. A job may
    // override it, e.g. to choose a stack size.
    virtual bool CreateThread();

private:
    friend class CThreadHandler;

    // Ends the wait after the "finished" event; shared so that the handler
    // can release a thread that deletes itself at any moment afterwards.
    struct SGate
    {
        std::mutex lock;
        std::condition_variable wake;
        bool released = false;
        void Release();
    };

    ExitCode Entry() final;

    std::atomic<bool> m_stopRequested{false};
    std::shared_ptr<CThreadMailbox> m_mailbox;
    std::shared_ptr<SGate> m_gate;
    int m_slot = -1;
};

} // namespace Kolm::Thread
