#pragma once

#include <memory>

#include <wx/event.h>

#include "framework/protocol/ctrl/ictrlprotocol.h"
#include "framework/protocolmanager/iportmanager.h"
#include "framework/protocolmanager/portmanagerbase.h"
#include "framework/usb/devicefilter.h"
#include "framework/usb/instrumentinfo.h"

namespace Kolm {
namespace USB {
class CFactory;
class CEvent;
} // namespace USB
namespace Port {
class CPortUSB;
class CPortUSBEvent;
class CPortUSBEventEx;
} // namespace Port
namespace Protocol::Ctrl {
class CCtrlProtocol;
} // namespace Protocol::Ctrl

namespace ProtocolManager {

// The single-instrument port manager: owns the USB factory and the port,
// decides whether an opened device can be served, asks it for its protocol
// list and reports the instrument to the protocol manager.
//
// Threads: user-interface thread only; the port's news arrive as queued
// events, the Ctrl handler's answer as a direct call.
class CPortManager : public wxEvtHandler, public CPortManagerBase, public Protocol::Ctrl::ICtrlProtocol
{
public:
    CPortManager(IPortManager* manager, const USB::SDeviceFilter& filter);
    ~CPortManager() override;

    Port::CPortUSB* GetPort() override { return m_port.get(); }
    const USB::SInstrumentInfo& GetInstrumentInfo() const override;
    bool IsIdentifying() const { return m_identifying; }
    USB::CFactory* GetFactory() const { return m_factory.get(); }

    void OnProtocolList(int result) override;

    // Shortens the wait for the protocol list (tests); the default is the
    // Ctrl protocol's own.
    void SetProtocolListTimeout(int ms) { m_protocolListTimeoutMs = ms; }

private:
    void OnPortOpened(Port::CPortUSBEvent& event);
    void OnPortClosed(Port::CPortUSBEvent& event);
    void OnPortError(Port::CPortUSBEvent& event);
    void OnAccessDenied(Port::CPortUSBEventEx& event);
    void OnDeviceError(USB::CEvent& event);

    IPortManager* m_manager;
    std::unique_ptr<USB::CFactory> m_factory;
    std::unique_ptr<Port::CPortUSB> m_port;
    std::unique_ptr<USB::SInstrumentInfo> m_instrument;
    std::unique_ptr<Protocol::Ctrl::CCtrlProtocol> m_ctrl;
    bool m_identifying = false;
    int m_protocolListTimeoutMs = 0;

    wxDECLARE_CLASS(CPortManager);
};

} // namespace ProtocolManager
} // namespace Kolm
