#pragma once

// A handler that keeps a copy of every event of the given types it is
// offered, for tests to count and read. It takes them, unless told to let
// them pass on to the next handler.

#include <initializer_list>
#include <memory>
#include <vector>

#include <wx/event.h>

namespace TestSupport {

class CEventRecorder : public wxEvtHandler
{
public:
    explicit CEventRecorder(std::initializer_list<wxEventType> types, bool skip = false) : m_skip(skip)
    {
        for (wxEventType t : types)
            Connect(t, wxEventHandler(CEventRecorder::OnAny));
    }
    int Count(wxEventType type) const
    {
        int n = 0;
        for (auto& e : m_events)
            n += e->GetEventType() == type;
        return n;
    }
    // The last event of the type, or null.
    template <class T> const T* Last(wxEventType type) const
    {
        for (auto it = m_events.rbegin(); it != m_events.rend(); ++it)
            if ((*it)->GetEventType() == type)
                return static_cast<const T*>(it->get());
        return nullptr;
    }
    // Every event of the type, oldest first.
    template <class T> std::vector<const T*> All(wxEventType type) const
    {
        std::vector<const T*> found;
        for (auto& e : m_events)
            if (e->GetEventType() == type)
                found.push_back(static_cast<const T*>(e.get()));
        return found;
    }

private:
    void OnAny(wxEvent& e)
    {
        m_events.emplace_back(e.Clone());
        e.Skip(m_skip);
    }

    bool m_skip;
    std::vector<std::unique_ptr<wxEvent>> m_events;
};

} // namespace TestSupport
