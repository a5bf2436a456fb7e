#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/event.h>

#include "framework/usb/usbresult.h"

namespace Kolm::USB {

class CStreamDuplex;
class CFrameBufferPool;

// A device-level or stream event of the USB layer. Each event carries its own
// copy of everything it reports, so a posted clone shares nothing with the
// thread that posted it.
class CEvent : public wxEvent
{
public:
    CEvent(wxEventType type = wxEVT_NULL, uint8_t deviceIndex = 255, int id = -1, const wxString& message = wxString());
    CEvent(const CEvent& other);
    CEvent& operator=(const CEvent&) = delete;

    uint8_t GetDeviceIndex() const { return m_deviceIndex; }
    const wxString& GetMessage() const { return m_message; }
    CStreamDuplex* GetSource() const { return m_source; }
    void SetSource(CStreamDuplex* source) { m_source = source; }

    wxEvent* Clone() const override { return new CEvent(*this); }

protected:
    uint8_t m_deviceIndex;
    CStreamDuplex* m_source = nullptr;
    wxString m_message;
};

class CResultEvent : public CEvent
{
public:
    CResultEvent(wxEventType type = wxEVT_NULL, uint8_t deviceIndex = 255, int id = -1) : CEvent(type, deviceIndex, id)
    {}

    const SUSBResult& GetResult() const { return m_result; }
    void SetResult(const SUSBResult& result) { m_result = result; }

    wxEvent* Clone() const override { return new CResultEvent(*this); }

protected:
    SUSBResult m_result;
};

class CIOEvent : public CResultEvent
{
public:
    CIOEvent(wxEventType type = wxEVT_NULL, uint8_t deviceIndex = 255, int id = -1)
        : CResultEvent(type, deviceIndex, id)
    {}
    CIOEvent(const CIOEvent& other);
    CIOEvent& operator=(const CIOEvent&) = delete;
    ~CIOEvent() override;

    // Stores the length and, when both are non-zero, a private copy of the
    // bytes, in a buffer of the pool when one is given (it goes back there
    // with the event).
    void SetData(const void* data, uint32_t length, std::shared_ptr<CFrameBufferPool> pool = nullptr);
    // Takes the buffer itself, its first `length` bytes the data; it goes to
    // the pool with the event.
    void AdoptData(std::vector<uint8_t>&& buffer, uint32_t length, std::shared_ptr<CFrameBufferPool> pool);
    const uint8_t* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
    uint32_t GetLength() const { return m_length; }
    uintptr_t GetWriteContext() const { return m_writeContext; }
    void SetWriteContext(uintptr_t context) { m_writeContext = context; }
    int32_t GetWriteSequence() const { return m_writeSequence; }
    void SetWriteSequence(int32_t sequence) { m_writeSequence = sequence; }

    wxEvent* Clone() const override { return new CIOEvent(*this); }

private:
    std::vector<uint8_t> m_data;
    std::shared_ptr<CFrameBufferPool> m_pool;
    uint32_t m_length = 0;
    uintptr_t m_writeContext = 0;
    int32_t m_writeSequence = -1;
};

wxDECLARE_EVENT(EVT_USB_DEVICE_ARRIVED, CEvent);
wxDECLARE_EVENT(EVT_USB_DEVICE_REMOVED, CEvent);
wxDECLARE_EVENT(EVT_USB_DEVICE_IN_USE, CEvent);
wxDECLARE_EVENT(EVT_USB_DEVICE_ERROR, CEvent);
wxDECLARE_EVENT(EVT_USB_OPENED, CEvent);
wxDECLARE_EVENT(EVT_USB_REMOVED, CEvent);
wxDECLARE_EVENT(EVT_USB_ERROR, CResultEvent);
wxDECLARE_EVENT(EVT_USB_EVENT, CIOEvent);
wxDECLARE_EVENT(EVT_USB_READ, CIOEvent);
wxDECLARE_EVENT(EVT_USB_WRITTEN, CIOEvent);

} // namespace Kolm::USB
