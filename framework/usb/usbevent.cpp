/*
 * Defines the USB layer's event types and the copying and buffer handling of the events that carry
 * them. An I/O event gets its bytes through SetData or AdoptData and hands its buffer to the pool,
 * if it has one, when refilled or destroyed. Cloning leaves the pool pointer null, so a buffer is
 * not given back twice.
 */
#include "framework/usb/usbevent.h"

#include <algorithm>

#include "framework/usb/framebufferpool.h"

namespace Kolm::USB {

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

// A clone owns a plain copy of the bytes; only the original returns its buffer.
CIOEvent::CIOEvent(const CIOEvent& other)
    : CResultEvent(other),
      m_data(other.m_data.begin(), other.m_data.begin() + std::min<size_t>(other.m_data.size(), other.m_length)),
      m_length(other.m_length), m_writeContext(other.m_writeContext), m_writeSequence(other.m_writeSequence)
{}

CIOEvent::~CIOEvent()
{
    if (m_pool)
        m_pool->Give(std::move(m_data));
}

void CIOEvent::SetData(const void* data, uint32_t length, std::shared_ptr<CFrameBufferPool> pool)
{
    // The old buffer must go back before m_pool is replaced, or it would land in the new pool.
    if (m_pool)
        m_pool->Give(std::move(m_data));
    m_data.clear();
    m_pool = std::move(pool);
    // Stored before the check below, so a null pointer with length 64 reports 64 while GetData
    // returns null.
    m_length = length;
    if (!data || !length)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (m_pool)
        m_data = m_pool->Take(bytes, length);
    else
        m_data.assign(bytes, bytes + length);
}

void CIOEvent::AdoptData(std::vector<uint8_t>&& buffer, uint32_t length, std::shared_ptr<CFrameBufferPool> pool)
{
    if (m_pool)
        m_pool->Give(std::move(m_data));
    // The buffer keeps its full size: with 512 bytes and length 10, readers must stop at
    // GetLength, and a clone copies just 10.
    m_data = std::move(buffer);
    m_pool = std::move(pool);
    m_length = length;
}

} // namespace Kolm::USB
