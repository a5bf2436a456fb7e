/*
 * Copies a file in chunks, either directly through CopyFileInChunks or on a worker thread that
 * reports back to an owner. CCopyAsync hands a CCopyThread to its handler and keeps a share of the
 * thread's state, through which Stop raises the stop flag and waits for the done flag. DoWork
 * publishes the error and the done flag together under the state's lock. The normal end arrives
 * through OnThreadFinished, which does nothing if Stop has already ended the copy.
 */
#include "framework/filemanager/copyasync.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Kolm::FileManager {

namespace {

// Large enough for full disk speed, small enough that a stop is seen at once.
constexpr size_t kChunk = 1 << 20;

// Owns one descriptor and closes it on each way out of the copy. Close can also be called early to
// learn its result; a second call then does nothing and answers true.
class CFd
{
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() { Close(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }
    bool Close()
    {
        if (m_fd < 0)
            return true;
        const bool ok = ::close(m_fd) == 0;
        // The descriptor is given up even when close fails: its number may already belong to
        // another open file, so it must not be closed again.
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

// A single write may take fewer bytes than asked, so the loop moves on by what was taken until
// nothing is left. An interrupted write is repeated.
bool WriteAll(int fd, const char* data, size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool CopyFileInChunks(const wxString& source, const wxString& destination, const std::function<bool()>& keepGoing,
                      int* error)
{
    int ignored = 0;
    int& failure = error != nullptr ? *error : ignored;
    failure = 0;
    const auto fail = [&failure](int code) {
        // A failure must not carry 0, because 0 together with a false result means that the copy
        // was stopped.
        failure = code != 0 ? code : EIO;
        return false;
    };
    const std::string src = source.utf8_string();
    const std::string dst = destination.utf8_string();
    CFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(errno);
    // Truncating the destination would destroy the source if both were one.
    struct stat existing;
    if (::stat(dst.c_str(), &existing) == 0 && existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)
        return fail(EINVAL);
    CFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.Get() < 0)
        return fail(errno);

    std::vector<char> buffer(kChunk);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = fail(errno);
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out.Get(), buffer.data(), static_cast<size_t>(n))) {
            ok = fail(errno);
            break;
        }
        // Asked once a chunk is on its way to the destination, including the last one, so a stop
        // seen here removes even a destination that has all its data. The error stays 0.
        if (keepGoing && !keepGoing()) {
            ok = false;
            break;
        }
    }
    // Closing can bring up a write error that was held back until now. It counts only if nothing
    // failed earlier, so the first error is kept.
    if (!out.Close() && ok)
        ok = fail(errno);
    if (!ok)
        ::unlink(dst.c_str());
    return ok;
}

CCopyThread::CCopyThread(const wxString& source, const wxString& destination)
    // Deep copies: the strings are read on the worker.
    : m_source(source.c_str()), m_destination(destination.c_str()), m_state(std::make_shared<SState>())
{}

bool CCopyThread::KeepGoing()
{
    // Either the thread's own stop request or the flag set by CCopyAsync::Stop ends the copy.
    return !IsStopRequested() && !m_state->stop.load();
}

int32_t CCopyThread::DoWork()
{
    int error = 0;
    const bool ok = CopyFileInChunks(
        m_source, m_destination, [this] { return KeepGoing(); }, &error);
    // Setting done under the lock keeps Stop from missing the wake-up between its test and its
    // wait.
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->error = error;
    m_state->done = true;
    m_state->changed.notify_all();
    return ok ? 0 : 2;
}

CCopyAsync::CCopyAsync(ICopyAsync* owner) : m_owner(owner), m_handler(1, this) {}

CCopyAsync::~CCopyAsync()
{
    Stop();
    // The handler's destructor releases the worker, which then deletes itself;
    // its "finished" notice goes nowhere.
}

int CCopyAsync::Start(CCopyThread* thread)
{
    if (m_running || thread == nullptr) {
        delete thread;
        return 2;
    }
    // Fetched before the handler takes the thread, since the thread object may be gone after
    // Start.
    std::shared_ptr<CCopyThread::SState> state = thread->GetState();
    if (m_handler.Start(thread) != 0)
        return 2;
    m_state = state;
    m_running = true;
    m_success = false;
    m_error = 0;
    return 0;
}

void CCopyAsync::Stop()
{
    if (!m_running || !m_state)
        return;
    m_state->stop.store(true);
    std::unique_lock<std::mutex> lock(m_state->lock);
    // The predicate covers a worker that finished before the wait began.
    m_state->changed.wait(lock, [this] { return m_state->done; });
    lock.unlock();
    m_running = false;
    m_success = false;
}

void CCopyAsync::OnThreadFinished(int32_t result, Kolm::Thread::CThreadBase*)
{
    if (!m_running)
        return;
    m_running = false;
    m_success = result == 0;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_error = m_success ? 0 : m_state->error;
    }
    // Told last, when m_running is already false and the result is stored, so the owner sees the
    // finished state from inside the call.
    if (m_owner != nullptr)
        m_owner->OnCopyDone(m_success);
}

} // namespace Kolm::FileManager
