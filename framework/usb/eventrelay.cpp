#include "framework/usb/eventrelay.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

namespace Kolm {
namespace USB {

struct CEventRelay::SState : std::enable_shared_from_this<SState>
{
    int fd = -1;
    std::mutex lock;
    std::deque<std::pair<wxEvtHandler*, std::unique_ptr<wxEvent>>> queue; // under lock
    bool signalled = false;                                               // under lock
    // The user-interface thread's own from here on.
    std::unique_ptr<CWatch> watch;
    bool closed = false;

    ~SState();
    bool Arm();
    void Signal();
    void Deliver();
};

// The loop's view of the descriptor.
class CEventRelay::CWatch : public wxEventLoopSourceHandler
{
public:
    explicit CWatch(SState& state) : m_state(state) {}
    ~CWatch() override { Stop(); }

    bool Start()
    {
        m_source = wxEventLoopBase::AddSourceForFD(m_state.fd, this, wxEVENT_SOURCE_INPUT);
        return m_source != nullptr;
    }
    void Stop()
    {
        delete m_source;
        m_source = nullptr;
    }

    void OnReadWaiting() override { m_state.Deliver(); }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

private:
    SState& m_state;
    wxEventLoopSource* m_source = nullptr;
};

CEventRelay::SState::~SState()
{
    watch.reset();
    if (fd >= 0)
        close(fd);
}

bool CEventRelay::SState::Arm()
{
    // A loop does not deliver a source again while it is delivering it: a
    // fresh watch lets a modal loop run by a handler hear what follows.
    auto fresh = std::make_unique<CWatch>(*this);
    if (!fresh->Start())
        return false;
    watch = std::move(fresh);
    return true;
}

void CEventRelay::SState::Signal()
{
    const uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {}
}

void CEventRelay::SState::Deliver()
{
    // The relay may go while an event is handled: its state stays to the
    // end of this call, and the events left are dropped.
    const std::shared_ptr<SState> keep = shared_from_this();
    uint64_t count = 0;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {}
    // The watch being delivered stays alive to the end of this call; a
    // descriptor is watched once at a time, so it is let go first.
    std::unique_ptr<CWatch> delivering = std::move(watch);
    if (delivering)
        delivering->Stop();
    if (!Arm() && delivering) {
        delivering->Start();
        watch = std::move(delivering);
    }
    for (;;) {
        std::pair<wxEvtHandler*, std::unique_ptr<wxEvent>> next;
        bool more = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (closed || queue.empty()) {
                signalled = false;
                break;
            }
            next = std::move(queue.front());
            queue.pop_front();
            more = !queue.empty();
        }
        // What is still queued wakes the loop again, for a modal loop the
        // handler may run; otherwise the next turn here takes it.
        if (more)
            Signal();
        next.first->SafelyProcessEvent(*next.second);
        if (closed)
            break;
    }
}

CEventRelay::CEventRelay()
{
    auto state = std::make_shared<SState>();
    state->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->fd >= 0 && state->Arm())
        m_state = std::move(state);
}

CEventRelay::~CEventRelay()
{
    if (!m_state)
        return;
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->closed = true;
    m_state->queue.clear();
}

void CEventRelay::Post(wxEvtHandler* target, std::unique_ptr<wxEvent> event)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->queue.emplace_back(target, std::move(event));
        wake = !m_state->signalled;
        m_state->signalled = true;
    }
    if (wake)
        m_state->Signal();
}

} // namespace USB
} // namespace Kolm
