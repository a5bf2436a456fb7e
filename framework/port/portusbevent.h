/*
 * Carries a port's news to its owner as wxWidgets events: a text for opening, closing and failure,
 * plus a slot number when access is denied. The sender fills an event once, and handlers read it
 * through const getters.
 */
#pragma once

#include <cstdint>

#include <wx/event.h>

namespace Kolm::Port {

// A USB port's report to its owner.
class CPortUSBEvent : public wxEvent
{
public:
    CPortUSBEvent(wxEventType type = wxEVT_NULL, int id = -1, const wxString& message = wxString())
        : wxEvent(id, type), m_message(message.Clone())
    {}
    // The text is cloned rather than shared, so a queued copy keeps its own string buffer apart
    // from the sender's.
    CPortUSBEvent(const CPortUSBEvent& other) : wxEvent(other), m_message(other.m_message.Clone()) {}
    CPortUSBEvent& operator=(const CPortUSBEvent&) = delete;

    const wxString& GetMessage() const { return m_message; }
    wxEvent* Clone() const override { return new CPortUSBEvent(*this); }

private:
    wxString m_message;
};

// Carries the slot of a device refused because another application holds it.
class CPortUSBEventEx : public CPortUSBEvent
{
public:
    CPortUSBEventEx(wxEventType type = wxEVT_NULL, int id = -1, const wxString& message = wxString(), int32_t slot = -1)
        : CPortUSBEvent(type, id, message), m_slot(slot)
    {}

    int32_t GetSlot() const { return m_slot; }
    // Needed besides the base's override: without it a queued copy would be a plain CPortUSBEvent
    // and lose the slot.
    wxEvent* Clone() const override { return new CPortUSBEventEx(*this); }

private:
    int32_t m_slot;
};

wxDECLARE_EVENT(EVT_PORT_USB_OPENED, CPortUSBEvent);
wxDECLARE_EVENT(EVT_PORT_USB_CLOSED, CPortUSBEvent);
wxDECLARE_EVENT(EVT_PORT_USB_ERROR, CPortUSBEvent);
wxDECLARE_EVENT(EVT_PORT_USB_ACCESS_DENIED, CPortUSBEventEx);

} // namespace Kolm::Port
