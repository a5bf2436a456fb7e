/*
 * Serves a second USB interface by copying the main identity, changing its interface fields and
 * letting a CUsbDevice answer from that copy. Requests arrive through m_endpoint, which is built
 * with a reference to this object.
 */
#include "simulator/traceinterface.h"

namespace Sim {

namespace USB = Kolm::Platform::USB;

SUsbIdentity CTraceInterface::TraceIdentity(const SUsbIdentity& main)
{
    SUsbIdentity id = main;
    id.interfaceNumber = 1;
    id.interfaceType = 1;
    id.interfaceName = "Trace";
    id.interfaceText = main.interfaceText + " (trace)";
    // A failure simulated on the main interface is not carried over to this one.
    id.failVendorRequest6 = false;
    return id;
}

CTraceInterface::CTraceInterface(const SUsbIdentity& main) : m_usb(TraceIdentity(main)), m_endpoint(*this) {}

CTraceInterface::~CTraceInterface()
{
    // Done while m_usb, which OnControl uses, still exists.
    m_endpoint.Unpublish();
}

int CTraceInterface::Publish(const std::string& dir)
{
    const SUsbIdentity& id = m_usb.Identity();
    return m_endpoint.Publish(dir, USB::DeviceInterfaceName(USB::ClassGenericTrace, id.serial, id.interfaceNumber));
}

void CTraceInterface::Unpublish()
{
    m_endpoint.Unpublish();
}

int CTraceInterface::OnControl(uint32_t code, const uint8_t* in, size_t inSize, size_t outSize,
                               std::vector<uint8_t>& out)
{
    return m_usb.Answer(code, in, inSize, outSize, out);
}

} // namespace Sim
