/*
 * Turns USB port events into connect and disconnect reports for the protocol manager. An opened
 * device with interface type 0 is recorded and asked for its protocols; the answer comes back
 * through OnProtocolList, which fills in the instrument and announces it. Closing the port drops
 * both the query and the instrument. Since the instrument is recorded before the answer,
 * GetInstrumentInfo can already describe a device that is not yet announced.
 */
#include "framework/protocolmanager/portmanager.h"

#include "framework/port/portusb.h"
#include "framework/port/portusbevent.h"
#include "framework/protocol/ctrl/ctrlprotocol.h"
#include "framework/usb/factory.h"
#include "framework/usb/usbevent.h"
#include "framework/usb/usbresult.h"

namespace Kolm::ProtocolManager {

wxIMPLEMENT_CLASS(CPortManager, wxEvtHandler);

namespace {

const char* const kDriverTooOldCaption = "USB Driver Not Supported";
const char* const kDriverTooOldText = "The USB driver on this computer is too old for this application.\n"
                                      "Please download and install the latest USB driver from the Morvat web site.";
const char* const kOSNotSupportedCaption = "Instrument OS Not Supported";
const char* const kOSNotSupportedText = "The OS version in the instrument is not supported by this application.\n"
                                        "Please upgrade instrument OS and try again.";
const char* const kAccessDeniedCaption = "Unable To Contact Instrument";
const char* const kAccessDeniedText =
    "Unable to contact the Vesk instrument connected to the USB-port. The instrument appears "
    "to be in use by another application.\n\nPlease make sure that you have no other Vesk "
    "applications running, then re-connect instrument or restart this application.";

} // namespace

const USB::SInstrumentInfo& EmptyInstrumentInfo()
{
    // uint8_t(-1) is 255, which becomes -1 again once the slot index is cast to int8_t. The static
    // object keeps the returned reference valid after the call.
    static const USB::SInstrumentInfo empty(USB::SUSBDeviceInfo(uint8_t(-1)));
    return empty;
}

CPortManager::CPortManager(IPortManager* manager, const USB::SDeviceFilter& filter) : m_manager(manager)
{
    // Bound before the factory and port exist, so their first events already find a handler.
    Bind(Port::EVT_PORT_USB_OPENED, &CPortManager::OnPortOpened, this);
    Bind(Port::EVT_PORT_USB_CLOSED, &CPortManager::OnPortClosed, this);
    Bind(Port::EVT_PORT_USB_ERROR, &CPortManager::OnPortError, this);
    Bind(Port::EVT_PORT_USB_ACCESS_DENIED, &CPortManager::OnAccessDenied, this);
    Bind(USB::EVT_USB_DEVICE_ERROR, &CPortManager::OnDeviceError, this);
    try {
        m_factory.reset(new USB::CFactory(this, -1));
        m_port.reset(new Port::CPortUSB(m_factory.get(), filter, this));
    } catch (const USB::XUSBException&) {
        // Without a USB layer no instrument is ever reported.
    }
}

CPortManager::~CPortManager()
{
    // Users go before what they use: the query handler was given the port, and the port was given
    // the factory.
    m_ctrl.reset();
    m_instrument.reset();
    m_port.reset();
    m_factory.reset();
}

const USB::SInstrumentInfo& CPortManager::GetInstrumentInfo() const
{
    return m_instrument ? *m_instrument : EmptyInstrumentInfo();
}

void CPortManager::OnPortOpened(Port::CPortUSBEvent&)
{
    if (!m_port)
        return;
    const USB::SUSBDeviceInfo* device = m_port->GetDeviceInfo();
    if (!device)
        return;
    if (device->IsDriverTooOld())
        m_manager->ShowMessage(kDriverTooOldText, kDriverTooOldCaption);

    const int32_t type = device->GetInterfaceType();
    // Types 1 and 2 get a port reset without a message or an instrument record; other nonzero
    // types are turned down with a message.
    if (type == 1 || type == 2) {
        m_port->ResetPort();
        return;
    }
    if (type != 0) {
        m_manager->ShowMessage(kOSNotSupportedText, kOSNotSupportedCaption);
        return;
    }

    m_instrument.reset(new USB::SInstrumentInfo(*device));
    // Reset on its own line so that the old handler is gone before the new one is constructed on
    // the same port.
    m_ctrl.reset();
    m_ctrl.reset(new Protocol::Ctrl::CCtrlProtocol(m_port.get(), this));
    if (m_protocolListTimeoutMs > 0)
        m_ctrl->SetReplyTimeoutForTest(m_protocolListTimeoutMs);
    m_identifying = true;
    m_ctrl->QueryProtocolsAsync();
}

void CPortManager::OnProtocolList(int result)
{
    m_identifying = false;
    // A failed query skips the protocol table, but the instrument is still announced below.
    if (result == 0 && m_ctrl && m_instrument) {
        for (int id = 0; id < USB::SInstrumentInfo::ProtocolCount; ++id) {
            m_instrument->SetProtocolPresent(id, m_ctrl->IsProtocolPresent(id));
            m_instrument->SetProtocolVersion(id, m_ctrl->GetProtocolVersion(id));
        }
    }
    m_ctrl.reset();
    m_manager->OnConnected();
}

void CPortManager::OnPortClosed(Port::CPortUSBEvent&)
{
    // A query still waiting belongs to the device that went; its time-out
    // must not announce an instrument that is no longer there.
    m_ctrl.reset();
    m_identifying = false;
    // Cleared before the report, so GetInstrumentInfo returns the empty instrument while
    // OnDisconnected runs.
    m_instrument.reset();
    m_manager->OnDisconnected();
}

void CPortManager::OnPortError(Port::CPortUSBEvent& event)
{
    m_manager->SetStatusText("USB error: " + event.GetMessage());
}

void CPortManager::OnDeviceError(USB::CEvent& event)
{
    m_manager->SetStatusText("USB error: " + event.GetMessage());
}

void CPortManager::OnAccessDenied(Port::CPortUSBEventEx&)
{
    m_manager->ShowMessage(kAccessDeniedText, kAccessDeniedCaption);
}

} // namespace Kolm::ProtocolManager
