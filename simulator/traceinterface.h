#pragma once

// The trace interface of a simulated instrument: a second USB interface
// (interface number 1, interface type 1) published under the trace class
// beside the main one. It answers the identification as the main interface
// does, with its own interface number, type and name; it sends no trace
// output and ignores frames sent to it.
//
// Threads: its endpoint's thread calls OnControl and OnBulk; Publish and
// Unpublish are called on the owner's thread or the main interface's
// endpoint thread (an unplug), never on this endpoint's own thread.

#include <string>

#include "platform/usb/deviceendpoint.h"
#include "simulator/usbdevice.h"

namespace Sim {

class CTraceInterface : public Kolm::Platform::USB::IDeviceFunction
{
public:
    // `main` is the main interface's identity; the trace interface shares its
    // device fields (vendor, product, serial, versions).
    explicit CTraceInterface(const SUsbIdentity& main);
    ~CTraceInterface() override;

    static SUsbIdentity TraceIdentity(const SUsbIdentity& main);

    int Publish(const std::string& dir);
    void Unpublish();
    std::string GetPath() const { return m_endpoint.GetPath(); }

    int OnControl(uint32_t code, const uint8_t* in, size_t inSize, size_t outSize, std::vector<uint8_t>& out) override;
    void OnBulk(const uint8_t*, size_t) override {}

private:
    CUsbDevice m_usb;
    Kolm::Platform::USB::CDeviceEndpoint m_endpoint;
};

} // namespace Sim
