#pragma once

#include <memory>

#include <wx/event.h>

#include "framework/protocol/ctrl/ictrlprotocol.h"
#include "framework/usb/instrumentinfo.h"

namespace Kolm {
namespace USB {
class CFactory;
class SUSBDeviceInfo;
} // namespace USB
namespace Port {
class CPortUSB;
class CPortUSBEvent;
class CPortUSBEventEx;
} // namespace Port
namespace Protocol::Ctrl {
class CCtrlProtocol;
}

namespace ProtocolManager {

class CProbe;

// What a probe reports to the multi-device port manager.
class IProbe
{
public:
    enum EResult {
        ResultProtocolList = 0, // the protocol list arrived
        ResultCtrlError = 1,
        ResultTimeout = 2,
        ResultUnknownInterface = 3, // the opened interface is not the main one
        ResultInUse = 4,            // another application holds the device
    };

    virtual ~IProbe() = default;
    virtual void OnProbeResult(CProbe* probe, int result) = 0;
    virtual void OnProbeClosed(CProbe* probe) = 0;
};

// Waits for one USB device of any model, opens it and asks it which
// protocols it speaks.
//
// GUI thread only; port news arrive as queued events.
class CProbe : public wxEvtHandler, public Protocol::Ctrl::ICtrlProtocol
{
public:
    enum EState { StateWaiting = 0, StateOpened = 1, StateAsking = 2, StateAnswered = 3, StateAccessDenied = 4 };

    CProbe(IProbe* callback, USB::CFactory* factory);
    ~CProbe() override;

    bool IsFinished() const { return m_state == StateAnswered || m_state == StateAccessDenied; }
    int GetState() const { return m_state; }
    const USB::SInstrumentInfo& GetInstrumentInfo() const;
    Port::CPortUSB* GetPort() const { return m_port.get(); }
    bool IsOpen() const;

    bool IsCompatible() const { return m_compatible; }
    void SetCompatible(bool compatible) { m_compatible = compatible; }
    const wxString& GetText() const { return m_text; }
    void SetText(const wxString& text) { m_text = text; }

    // Shortens the wait for the protocol list (tests).
    void SetProtocolListTimeout(int ms) { m_protocolListTimeoutMs = ms; }

    void OnProtocolList(int result) override;

private:
    void OnOpened(Port::CPortUSBEvent& event);
    void OnClosed(Port::CPortUSBEvent& event);
    void OnAccessDenied(Port::CPortUSBEventEx& event);

    std::unique_ptr<Port::CPortUSB> m_port;
    std::unique_ptr<USB::SInstrumentInfo> m_instrument;
    std::unique_ptr<Protocol::Ctrl::CCtrlProtocol> m_ctrl;
    std::unique_ptr<USB::SUSBDeviceInfo> m_deniedDevice;
    int m_state = StateWaiting;
    IProbe* m_callback;
    bool m_compatible = false;
    wxString m_text;
    int m_protocolListTimeoutMs = 0;
};

} // namespace ProtocolManager
} // namespace Kolm
