#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <wx/string.h>

#include "framework/thread/ithreadhandler.h"
#include "framework/thread/threadbase.h"
#include "framework/thread/threadhandler.h"

namespace Kolm::FileManager {

// Copies source to destination in chunks, replacing the destination. Between
// chunks `keepGoing` (may be empty) is asked; when it answers false, or a read
// or write fails, the partial destination is removed and false returned, with
// the errno of a failed open, read or write in `error` (may be null; 0 for a
// stop). Touches nothing but the two paths, so it may run on any thread.
bool CopyFileInChunks(const wxString& source, const wxString& destination,
                      const std::function<bool()>& keepGoing = nullptr, int* error = nullptr);

// Receiver of the end of an asynchronous copy, on the user-interface thread.
class ICopyAsync
{
public:
    virtual ~ICopyAsync() = default;
    virtual void OnCopyDone(bool success) = 0;
};

// One file copy on a worker thread.
//
// Threads: DoWork runs on the worker and touches only the two paths and the
// shared state. The state outlives both this object and its handler; its stop
// flag is set by the user-interface thread, its done flag by the worker.
class CCopyThread : public Kolm::Thread::CThreadBase
{
public:
    struct SState
    {
        std::atomic<bool> stop{false};
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        int error = 0; // errno of a failed copy, set with done
    };

    CCopyThread(const wxString& source, const wxString& destination);

    std::shared_ptr<SState> GetState() const { return m_state; }

protected:
    // 0 copied, 2 failed or stopped (no partial destination is left).
    int32_t DoWork() override;
    // Asked after every chunk.
    virtual bool KeepGoing();

private:
    wxString m_source;
    wxString m_destination;
    std::shared_ptr<SState> m_state;
};

// Runs one CCopyThread and tells its owner when the copy has ended.
//
// Threads: user-interface thread only. Stop blocks until the worker has
// finished its work (it looks at the stop flag after every chunk), so after
// Stop the destination is either complete or gone and the source is no longer
// read. The thread handler is a member, not a base: a worker may still post
// its "finished" notice while this object is destroyed, and the handler
// detaches from its workers only in its own destructor, which must find the
// object whole.
class CCopyAsync : public Kolm::Thread::IThreadHandler
{
public:
    explicit CCopyAsync(ICopyAsync* owner);
    // Stops a copy that still runs; the owner is not told.
    ~CCopyAsync() override;
    CCopyAsync(const CCopyAsync&) = delete;
    CCopyAsync& operator=(const CCopyAsync&) = delete;

    // Takes the thread: 0 started, 2 it could not start (the thread is gone).
    int Start(CCopyThread* thread);
    void Stop();
    bool IsRunning() const { return m_running; }
    // errno of the last copy's failure; 0 after a success or a stop.
    int GetError() const { return m_error; }

    void OnThreadFinished(int32_t result, Kolm::Thread::CThreadBase* thread) override;
    void OnAllThreadsFinished() override {}

private:
    ICopyAsync* m_owner;
    Kolm::Thread::CThreadHandler m_handler;
    std::shared_ptr<CCopyThread::SState> m_state;
    bool m_running = false;
    bool m_success = false;
    int m_error = 0;
};

} // namespace Kolm::FileManager
