#pragma once

#include <cstdint>

#include "framework/usb/usbdeviceinfo.h"

namespace Kolm::USB {

// A device record plus the protocols the instrument reported, by protocol id.
class SInstrumentInfo : public SUSBDeviceInfo
{
public:
    static constexpr int ProtocolCount = 16;

    // Copies every field of the record; every protocol starts absent, version 0.
    explicit SInstrumentInfo(const SUSBDeviceInfo& device);

    bool HasProtocol(int id) const;
    int32_t GetProtocolVersion(int id) const;
    void SetProtocolPresent(int id, bool present);
    void SetProtocolVersion(int id, int32_t version);

private:
    static bool ValidId(int id) { return id >= 0 && id < ProtocolCount; }

    uint8_t m_present[ProtocolCount] = {};
    int32_t m_version[ProtocolCount] = {};
};

} // namespace Kolm::USB
