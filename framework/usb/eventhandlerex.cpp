/*
 * Posts events to the head of a doubly linked handler chain, held in m_target, or to itself while
 * that is null; PushHandler and RemoveHandler keep m_target and the links in step.
 */
#include "framework/usb/eventhandlerex.h"

namespace Kolm {

CEventHandlerEx::~CEventHandlerEx()
{
    // A handler that goes while still pushed in front of ours must not leave
    // dangling links behind; members of the chain remove themselves first.
    m_target = nullptr;
}

void CEventHandlerEx::PostToTarget(wxEvent& event)
{
    event.SetId(m_id);
    PostToTarget(std::unique_ptr<wxEvent>(event.Clone()));
}

void CEventHandlerEx::PostToTarget(std::unique_ptr<wxEvent> event)
{
    event->SetId(m_id);
    // Loaded once, because the user-interface thread may change m_target between the null test and
    // the use.
    wxEvtHandler* target = m_target.load();
    if (!target)
        target = this;
    target->QueueEvent(event.release());
}

bool CEventHandlerEx::HasOwnPendingEvents()
{
    wxCriticalSectionLocker lock(m_pendingEventsLock);
    return m_pendingEvents && !m_pendingEvents->IsEmpty();
}

void CEventHandlerEx::PushHandler(wxEvtHandler* handler)
{
    if (!handler)
        return;
    // With no target yet, this handler ends the chain: pushing A, then B gives B, A, this.
    wxEvtHandler* head = m_target.load() ? m_target.load() : this;
    handler->SetNextHandler(head);
    head->SetPreviousHandler(handler);
    handler->SetPreviousHandler(nullptr);
    m_target = handler;
}

bool CEventHandlerEx::RemoveHandler(wxEvtHandler* handler)
{
    if (!handler)
        return false;
    wxEvtHandler* head = m_target.load() ? m_target.load() : this;
    for (wxEvtHandler* h = head; h; h = h->GetNextHandler()) {
        if (h != handler)
            continue;
        wxEvtHandler* prev = h->GetPreviousHandler();
        wxEvtHandler* next = h->GetNextHandler();
        if (prev)
            prev->SetNextHandler(next);
        if (next)
            next->SetPreviousHandler(prev);
        // Removing B from B, A, this makes A the target; once A goes too, the target is this
        // handler.
        if (h == head)
            m_target = next;
        h->SetNextHandler(nullptr);
        h->SetPreviousHandler(nullptr);
        return true;
    }
    return false;
}

} // namespace Kolm
