#pragma once

#include "framework/usb/instrumentinfo.h"

namespace Kolm {
namespace Port {
class CPortUSB;
}

namespace ProtocolManager {

// The protocol manager's view of a port manager, single- or multi-device.
class CPortManagerBase
{
public:
    virtual ~CPortManagerBase() = default;
    virtual Port::CPortUSB* GetPort() = 0;
    virtual const USB::SInstrumentInfo& GetInstrumentInfo() const = 0;
    // Only the multi-device port manager acts on these.
    virtual void SelectDevice() {}
    virtual void ContinueAfterQuit() {}
    virtual void Disconnect() {}
    // The connected instrument was refused for the reason (a short text):
    // it is listed as refused until it is unplugged.
    virtual void MarkRefused(const wxString&) {}
};

// Stands for "no instrument": slot index -1, every protocol absent.
const USB::SInstrumentInfo& EmptyInstrumentInfo();

} // namespace ProtocolManager
} // namespace Kolm
