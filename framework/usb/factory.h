#pragma once

#include <cstdint>
#include <memory>

#include "framework/usb/eventhandlerex.h"
#include "framework/usb/usbcallbacks.h"

namespace Kolm::USB {

class CUSBMan;
class CStreamDuplex;
class SDeviceFilter;

// Owns the one USB manager, turns its device-level news into events for the
// handler chain (newest stream or port first, the port manager last) and
// makes the streams.
//
// Threads: made, used and destroyed on the user-interface thread. The
// IFactoryCallback operations run there too, except OnError with code 15,
// which comes from the event-listener thread and only queues an event.
class CFactory : public CEventHandlerEx, public IFactoryCallback
{
public:
    static constexpr int SlotCount = 20;

    CFactory(wxEvtHandler* target, int32_t id);
    ~CFactory() override;

    static CFactory* GetInstance();

    CStreamDuplex* CreateStream(const SDeviceFilter& filter, wxEvtHandler* port, int32_t id);
    void MarkInUse(int slot);
    CUSBMan* GetManager() const { return m_manager.get(); }

    void OnDeviceArrived(uint8_t slot) override;
    void OnDeviceRemoved(uint8_t slot) override;
    void OnDeviceError(int slot, const SUSBResult& result) override;
    void OnError(const SUSBResult& result) override;

private:
    // Device events are queued on the factory itself and offered to the chain
    // as it stands when they are handled, so that one queued for a stream that
    // has gone meanwhile still reaches the handlers behind it.
    void Post(wxEventType type, int slot, const wxString& message);
    void OnQueuedDeviceEvent(wxEvent& event);

    std::unique_ptr<CUSBMan> m_manager;
};

} // namespace Kolm::USB
