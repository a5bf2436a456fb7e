#pragma once

// The USB face of a simulated instrument: the answers to the virtual
// driver's requests (identification text, string indices, interface number)
// and the control transfers on the default pipe (device descriptor, string
// descriptors, vendor requests to the device and to the interface).
//
// Threads: Answer is called on the device endpoint's thread; the identity is
// fixed before the endpoint starts.

#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

struct SUsbIdentity
{
    uint16_t vendorId = 0x2E4A;
    uint16_t productId = 0;         // the instrument's model id
    uint16_t keyboardVariant = 0;   // vendor request 0
    uint16_t vendorValue1 = 0;      // vendor request 1
    uint16_t firmwareImage = 0;     // vendor request 2: 0 OS
    uint16_t buildType = 0;         // vendor request 3: 0 release
    uint16_t osVersion = 100;       // vendor request 4, × 100
    uint16_t osBuild = 1;           // vendor request 5
    uint32_t maxFrameSize = 0xC000; // vendor request 8
    uint16_t interfaceNumber = 0;
    uint16_t interfaceType = 0;                                 // vendor request 9: 0 main, 1 trace
    std::string interfaceText = "Orvanne simulated instrument"; // vendor request 6
    std::string manufacturer = "Vesk";
    std::string product; // e.g. "Vesk Mirrel"
    std::string serial;
    std::string interfaceName = "Control";
    std::string driverId;            // empty: the virtual driver's default
    bool failVendorRequest6 = false; // identification then stays partial
};

class CUsbDevice
{
public:
    explicit CUsbDevice(const SUsbIdentity& identity) : m_id(identity) {}
    const SUsbIdentity& Identity() const { return m_id; }

    // A driver request forwarded by the virtual driver; 0 or an errno (EPIPE
    // for a request the device stalls).
    int Answer(uint32_t code, const uint8_t* in, size_t inSize, size_t outSize, std::vector<uint8_t>& out) const;

private:
    int ControlTransfer(const uint8_t setup[8], std::vector<uint8_t>& out) const;
    void StringDescriptor(int index, std::vector<uint8_t>& out) const;

    SUsbIdentity m_id;
};

} // namespace Sim
