/*
 * Hands worker events to a handler: Post keeps m_lock from the null test until the event is
 * queued, so Detach waits for a post under way and later posts return without creating an event.
 */
#include "framework/thread/threadmailbox.h"

#include <wx/event.h>

namespace Kolm::Thread {

CThreadMailbox::CThreadMailbox(wxEvtHandler* target) : m_target(target) {}

void CThreadMailbox::Post(int id, CThreadBase* thread, int value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_target == nullptr)
        return;
    auto* event = new wxThreadEvent(wxEVT_THREAD, id);
    event->SetPayload(thread);
    event->SetInt(value);
    // QueueEvent is the toolkit's thread-safe hand-over; it takes ownership.
    m_target->QueueEvent(event);
}

void CThreadMailbox::Detach()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_target = nullptr;
}

} // namespace Kolm::Thread
