#include "framework/usb/usbevent.h"

#include <cstring>

namespace Kolm {
namespace USB {

wxDEFINE_EVENT(EVT_USB_DEVICE_ARRIVED, CEvent);
wxDEFINE_EVENT(EVT_USB_DEVICE_REMOVED, CEvent);
wxDEFINE_EVENT(EVT_USB_DEVICE_IN_USE, CEvent);
wxDEFINE_EVENT(EVT_USB_DEVICE_ERROR, CEvent);
wxDEFINE_EVENT(EVT_USB_OPENED, CEvent);
wxDEFINE_EVENT(EVT_USB_REMOVED, CEvent);
wxDEFINE_EVENT(EVT_USB_ERROR, CResultEvent);
wxDEFINE_EVENT(EVT_USB_EVENT, CIOEvent);
wxDEFINE_EVENT(EVT_USB_READ, CIOEvent);
wxDEFINE_EVENT(EVT_USB_WRITTEN, CIOEvent);

CEvent::CEvent(wxEventType type, uint8_t deviceIndex, int id, const wxString& message)
    : wxEvent(id, type), m_deviceIndex(deviceIndex), m_message(message)
{}

// Texts are copied deeply: clones are handed between threads.
CEvent::CEvent(const CEvent& other)
    : wxEvent(other), m_deviceIndex(other.m_deviceIndex), m_source(other.m_source), m_message(other.m_message.Clone())
{}

CIOEvent::CIOEvent(const CIOEvent& other)
    : CResultEvent(other), m_length(other.m_length), m_writeContext(other.m_writeContext),
      m_writeSequence(other.m_writeSequence)
{
    if (other.m_data && m_length) {
        m_data.reset(new uint8_t[m_length]);
        std::memcpy(m_data.get(), other.m_data.get(), m_length);
    }
}

void CIOEvent::SetData(const void* data, uint32_t length)
{
    m_length = length;
    m_data.reset();
    if (data && length) {
        m_data.reset(new uint8_t[length]);
        std::memcpy(m_data.get(), data, length);
    }
}

} // namespace USB
} // namespace Kolm
