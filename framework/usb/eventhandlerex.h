#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <wx/event.h>

namespace Kolm {

// A toolkit event handler that posts its events to a target handler and
// keeps a chain of handlers pushed in front of that target. The target is
// the head of the chain: events posted here are offered to it first, then to
// each next handler until one takes them.
//
// Threads: PostToTarget may be called from any thread (it only queues an event
// through the toolkit's locked pending-event queue); everything else belongs
// to the user-interface thread.
class CEventHandlerEx : public wxEvtHandler
{
public:
    explicit CEventHandlerEx(int32_t id = -1) : m_id(id) {}
    ~CEventHandlerEx() override;

    void SetTarget(wxEvtHandler* handler) { m_target = handler; }
    wxEvtHandler* GetTarget() const { return m_target.load(); }
    int32_t GetId() const { return m_id; }

    // Stamps the event with this handler's id and queues a clone of it for the
    // target (or for this handler when there is no target). Returns at once.
    void PostToTarget(wxEvent& event);
    // The same for an event made for posting: it is queued itself, not a
    // clone of it.
    void PostToTarget(std::unique_ptr<wxEvent> event);

    // Puts handler at the head of the chain; it becomes the target.
    void PushHandler(wxEvtHandler* handler);
    // Unlinks handler from the chain; false when it is not in it.
    bool RemoveHandler(wxEvtHandler* handler);

protected:
    // Whether events wait in this handler's own queue.
    bool HasOwnPendingEvents();

private:
    // Read by worker threads when they post; written on the user-interface thread.
    std::atomic<wxEvtHandler*> m_target{nullptr};
    int32_t m_id;
};

} // namespace Kolm
