/*
 * Opens a USB device and turns its port events into results for an IProbe callback. An opened
 * device with interface type 0 is asked for its protocol list, and the answer goes into
 * m_instrument before it is reported; another interface type or a denied device is reported
 * without asking. A closed port puts the probe back to waiting.
 */
#include "framework/protocolmanager/probe.h"

#include "framework/port/portusb.h"
#include "framework/port/portusbevent.h"
#include "framework/protocol/ctrl/ctrlprotocol.h"
#include "framework/protocolmanager/portmanagerbase.h"
#include "framework/usb/devicefilter.h"

namespace Kolm::ProtocolManager {

CProbe::CProbe(IProbe* callback, USB::CFactory* factory) : m_callback(callback)
{
    // Bound before the port exists, so no port event can arrive without a handler.
    Bind(Port::EVT_PORT_USB_OPENED, &CProbe::OnOpened, this);
    Bind(Port::EVT_PORT_USB_CLOSED, &CProbe::OnClosed, this);
    Bind(Port::EVT_PORT_USB_ACCESS_DENIED, &CProbe::OnAccessDenied, this);
    // Any model and any interface: the manager judges what it finds.
    const USB::SDeviceFilter any(USB::SDeviceFilter::Any, USB::SDeviceFilter::Any);
    m_port.reset(new Port::CPortUSB(factory, any, this));
}

CProbe::~CProbe()
{
    // m_ctrl was given the raw port pointer, so it goes before m_port.
    m_ctrl.reset();
    m_instrument.reset();
    m_deniedDevice.reset();
    m_port.reset();
}

const USB::SInstrumentInfo& CProbe::GetInstrumentInfo() const
{
    return m_instrument ? *m_instrument : EmptyInstrumentInfo();
}

bool CProbe::IsOpen() const
{
    return m_port && m_port->IsOpen();
}

void CProbe::OnOpened(Port::CPortUSBEvent&)
{
    const USB::SUSBDeviceInfo* device = m_port->GetDeviceInfo();
    if (!device)
        return;
    m_state = StateOpened;
    m_instrument.reset(new USB::SInstrumentInfo(*device));
    if (device->GetInterfaceType() != 0) {
        m_callback->OnProbeResult(this, IProbe::ResultUnknownInterface);
        return;
    }
    m_ctrl.reset(new Protocol::Ctrl::CCtrlProtocol(m_port.get(), this));
    if (m_protocolListTimeoutMs > 0)
        m_ctrl->SetReplyTimeoutForTest(m_protocolListTimeoutMs);
    m_state = StateAsking;
    m_ctrl->QueryProtocolsAsync();
}

// Maps the answer to an EResult: 0 gives ResultProtocolList, 1 gives ResultTimeout (2), anything
// else ResultCtrlError (1).
void CProbe::OnProtocolList(int result)
{
    int report = IProbe::ResultCtrlError;
    if (result == 0) {
        report = IProbe::ResultProtocolList;
        if (m_ctrl && m_instrument) {
            for (int id = 0; id < USB::SInstrumentInfo::ProtocolCount; ++id) {
                m_instrument->SetProtocolPresent(id, m_ctrl->IsProtocolPresent(id));
                m_instrument->SetProtocolVersion(id, m_ctrl->GetProtocolVersion(id));
            }
        }
    } else if (result == 1) {
        report = IProbe::ResultTimeout;
    }
    m_ctrl.reset();
    // Set before the callback, so that IsFinished is already true when the manager asks.
    m_state = StateAnswered;
    m_callback->OnProbeResult(this, report);
}

void CProbe::OnClosed(Port::CPortUSBEvent&)
{
    // A query still waiting belongs to the device that went.
    m_ctrl.reset();
    // m_instrument is kept, so the callback can still see which device went.
    m_state = StateWaiting;
    m_callback->OnProbeClosed(this);
}

void CProbe::OnAccessDenied(Port::CPortUSBEventEx& event)
{
    m_state = StateAccessDenied;
    const int32_t slot = event.GetSlot();
    m_deniedDevice.reset(new USB::SUSBDeviceInfo(static_cast<uint8_t>(slot)));
    m_instrument.reset(new USB::SInstrumentInfo(*m_deniedDevice));
    m_callback->OnProbeResult(this, IProbe::ResultInUse);
}

} // namespace Kolm::ProtocolManager
