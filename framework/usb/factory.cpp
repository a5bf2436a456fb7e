/*
 * Turns the USB manager's callbacks into events queued on the factory itself, and passes each one,
 * when it is handled, to whichever handler then heads the chain. New streams are tied to the first
 * free slot whose device matches, or left waiting with the filter when there is none.
 */
#include "framework/usb/factory.h"

#include "framework/usb/devicefilter.h"
#include "framework/usb/streamduplex.h"
#include "framework/usb/usbevent.h"
#include "framework/usb/usbman.h"

namespace Kolm::USB {

namespace {
CFactory* g_factory = nullptr;
}

CFactory* CFactory::GetInstance()
{
    return g_factory;
}

CFactory::CFactory(wxEvtHandler* target, int32_t id) : CEventHandlerEx(id)
{
    SetTarget(target);
    g_factory = this;
    for (wxEventType type :
         {EVT_USB_DEVICE_ARRIVED, EVT_USB_DEVICE_REMOVED, EVT_USB_DEVICE_IN_USE, EVT_USB_DEVICE_ERROR})
        Bind(type, &CFactory::OnQueuedDeviceEvent, this);
    // The target, the instance pointer and the bindings are set before this, so the manager and
    // its first rescan find a factory ready to queue and deliver.
    m_manager.reset(new CUSBMan(this, SlotCount));
    m_manager->ScheduleRescan();
}

CFactory::~CFactory()
{
    // The manager holds this object as its callback, so it goes first, while the overrides can
    // still run.
    m_manager.reset();
    if (g_factory == this)
        g_factory = nullptr;
}

CStreamDuplex* CFactory::CreateStream(const SDeviceFilter& filter, wxEvtHandler* port, int32_t id)
{
    // Every slot is visited: a matching device may sit in a slot above the
    // number of known devices once devices in lower slots have gone.
    for (int slot = 0; slot < m_manager->GetSlotCount(); ++slot) {
        const SUSBDeviceInfo* info = m_manager->GetDeviceInfo(slot);
        if (info && info->Matches(filter) && !info->IsInUse() && !m_manager->IsPortOpen(slot)) {
            // The first match ends the search even if opening is refused: the constructor catches
            // XUSBException and posts EVT_USB_ERROR, and the stream is returned all the same.
            auto* stream = new CStreamDuplex(this, slot, port, id);
            stream->WaitWith(filter);
            return stream;
        }
    }
    return new CStreamDuplex(this, filter, port, id);
}

void CFactory::MarkInUse(int slot)
{
    m_manager->MarkInUse(slot, true);
}

void CFactory::Post(wxEventType type, int slot, const wxString& message)
{
    // A negative slot, such as the -1 from OnError, travels as 255; slot 3 stays 3.
    CEvent event(type, uint8_t(slot < 0 ? 255 : slot), GetId(), message);
    QueueEvent(event.Clone());
}

void CFactory::OnQueuedDeviceEvent(wxEvent& event)
{
    wxEvtHandler* head = GetTarget();
    // With the factory itself at the head, ProcessEvent would come straight back here without end.
    if (!head || head == this)
        return;
    head->ProcessEvent(event);
}

void CFactory::OnDeviceArrived(uint8_t slot)
{
    Post(EVT_USB_DEVICE_ARRIVED, slot, wxString());
}

void CFactory::OnDeviceRemoved(uint8_t slot)
{
    Post(EVT_USB_DEVICE_REMOVED, slot, wxString());
}

void CFactory::OnDeviceError(int slot, const SUSBResult& result)
{
    Post(result.code == UsbInUse ? EVT_USB_DEVICE_IN_USE : EVT_USB_DEVICE_ERROR, slot, UsbResultText(result));
}

void CFactory::OnError(const SUSBResult& result)
{
    OnDeviceError(-1, result);
}

} // namespace Kolm::USB
