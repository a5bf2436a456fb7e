#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <wx/event.h>

namespace Kolm {
namespace USB {

// Hands events from worker threads to handlers on the user-interface thread,
// in the order they were posted, through a descriptor the event loop watches.
// A toolkit event queued from another thread wakes the loop for an idle pass
// over every window before the next wait; a link with one request in flight
// would pay that pass for every reply.
//
// A handler may run a modal loop (a message box): the relay is armed again
// before each event goes out, so the nested loop keeps delivering the events
// that follow, still one at a time and in order.
//
// Threads: Post from any thread; made, destroyed and delivering on the
// user-interface thread. Events still queued when the relay goes are dropped.
class CEventRelay
{
public:
    CEventRelay();
    ~CEventRelay();
    CEventRelay(const CEventRelay&) = delete;
    CEventRelay& operator=(const CEventRelay&) = delete;

    // False where there is no descriptor or no event loop to watch it: post
    // through the toolkit's queue instead.
    bool IsOk() const { return m_state != nullptr; }

    // Queues the event for target->ProcessEvent on the user-interface thread.
    void Post(wxEvtHandler* target, std::unique_ptr<wxEvent> event);

private:
    struct SState;
    class CWatch;
    std::shared_ptr<SState> m_state;
};

} // namespace USB
} // namespace Kolm
