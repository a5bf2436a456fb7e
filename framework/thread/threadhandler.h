#pragma once

#include <cstdint>
#include <memory>

#include <wx/event.h>

namespace Kolm::Thread {

class CThreadBase;
class CThreadMailbox;
class IThreadHandler;

// Runs at most a fixed number of worker threads at once and tells its owner
// when each has ended.
//
// Threads: every member belongs to the user-interface thread, which creates
// the handler, starts threads and processes their events. Workers reach the
// handler only through the shared mailbox, which the destructor detaches, so
// no event of a thread that outlives the handler reaches it.
class CThreadHandler : public wxEvtHandler
{
public:
    static constexpr int MaxThreads = 128;

    // `maxThreads` 0 (or less) means the processor count, 1 when the system
    // does not tell; the limit is capped at MaxThreads. `owner` is not owned
    // and may be null.
    CThreadHandler(int maxThreads, IThreadHandler* owner);

    // Threads still running are asked to stop and released; each deletes
    // itself when its job returns. No thread is killed.
    ~CThreadHandler() override;

    CThreadHandler(const CThreadHandler&) = delete;
    CThreadHandler& operator=(const CThreadHandler&) = delete;

    // Fewer threads than the limit run and StopAll has not been called.
    bool CanStart() const;

    // Takes ownership of `thread` and runs it in the first free slot: 0, or 2
    // when it cannot be started (then the thread has been deleted, no slot is
    // taken and nothing is counted).
    int Start(CThreadBase* thread);

    // No thread may start afterwards; every running thread is asked to stop.
    void StopAll();

    int GetLimit() const { return m_limit; }
    int GetRunningCount() const { return m_running; }

private:
    void OnThreadStarted(wxThreadEvent& event);
    void OnThreadEnded(wxThreadEvent& event);

    IThreadHandler* m_owner;
    int m_running = 0;
    CThreadBase* m_slots[MaxThreads] = {};
    int m_limit;
    bool m_stopping = false;
    std::shared_ptr<CThreadMailbox> m_mailbox;
    // Set while an owner callback runs, so that an owner that deletes the
    // handler from its callback is noticed.
    bool* m_destroyed = nullptr;
};

} // namespace Kolm::Thread
