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
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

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

bool CopyFileInChunks(const wxString& source, const wxString& destination, const std::function<bool()>& keepGoing)
{
    const std::string src = source.utf8_string();
    const std::string dst = destination.utf8_string();
    CFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0)
        return false;
    struct stat st;
    if (::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Truncating the destination would destroy the source if both were one.
    struct stat existing;
    if (::stat(dst.c_str(), &existing) == 0 && existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)
        return false;
    CFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.Get() < 0)
        return false;

    std::vector<char> buffer(kChunk);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out.Get(), buffer.data(), static_cast<size_t>(n)) || (keepGoing && !keepGoing())) {
            ok = false;
            break;
        }
    }
    if (!out.Close())
        ok = false;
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
    return !IsStopRequested() && !m_state->stop.load();
}

int32_t CCopyThread::DoWork()
{
    const bool ok = CopyFileInChunks(m_source, m_destination, [this] { return KeepGoing(); });
    std::lock_guard<std::mutex> guard(m_state->lock);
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
    std::shared_ptr<CCopyThread::SState> state = thread->GetState();
    if (m_handler.Start(thread) != 0)
        return 2;
    m_state = state;
    m_running = true;
    m_success = false;
    return 0;
}

void CCopyAsync::Stop()
{
    if (!m_running || !m_state)
        return;
    m_state->stop.store(true);
    std::unique_lock<std::mutex> lock(m_state->lock);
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
    if (m_owner != nullptr)
        m_owner->OnCopyDone(m_success);
}

} // namespace Kolm::FileManager
