#include "framework/usb/instrumentinfo.h"

namespace Kolm::USB {

SInstrumentInfo::SInstrumentInfo(const SUSBDeviceInfo& device) : SUSBDeviceInfo(device) {}

// Ids outside 0 to 15 read as absent and are ignored when set, so a bad id
// can never reach outside the tables.
bool SInstrumentInfo::HasProtocol(int id) const
{
    return ValidId(id) && m_present[id] != 0;
}

int32_t SInstrumentInfo::GetProtocolVersion(int id) const
{
    return ValidId(id) ? m_version[id] : 0;
}

void SInstrumentInfo::SetProtocolPresent(int id, bool present)
{
    if (ValidId(id))
        m_present[id] = present ? 1 : 0;
}

void SInstrumentInfo::SetProtocolVersion(int id, int32_t version)
{
    if (ValidId(id))
        m_version[id] = version;
}

} // namespace Kolm::USB
