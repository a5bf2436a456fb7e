#include "framework/usb/usbdeviceinfo.h"

#include "framework/usb/devicefilter.h"

namespace Kolm::USB {

SUSBDeviceInfo::SUSBDeviceInfo(uint8_t slotIndex) : m_interfaceType(-1), m_productId(-1), m_slotIndex(slotIndex) {}

bool SUSBDeviceInfo::SetClassDefaults(int interfaceClass)
{
    struct SClassDefaults
    {
        const char* productName;
        const char* interfaceName;
        int32_t productId;
        bool eventPipe;
    };
    // Rows are indexed by EInterfaceClass, so their order must follow the enumeration:
    // ClassQuennel, 3, picks the last row, the only one without an event pipe.
    static const SClassDefaults kDefaults[ClassCount] = {
        {"Morvat Generic USB Driver", "Control", 3, true},
        {"Morvat Generic Trace USB Driver", "Trace", 0xFFFF, true},
        {"Vesk Rendal R2", "Control", 2, true},
        {"Vesk Quennel", "Control", 1, false},
    };
    // ClassNone (-1) and 4 are turned away here, before any field has changed.
    if (interfaceClass < 0 || interfaceClass >= ClassCount)
        return false;
    const SClassDefaults& d = kDefaults[interfaceClass];
    // Any earlier readings are overwritten, so real values must be set after this call; the slot
    // index and the in-use flag keep what they had.
    m_interfaceType = -1;
    m_interfaceNumber = 0xFFFF;
    m_keyboardVariant = 0xFFFF;
    m_vendorValue1 = 0xFFFF;
    m_imageType = 0xFFFF;
    m_buildType = 0xFFFF;
    m_interfaceText = "(unknown)";
    m_vendorId = 0;
    m_productId = d.productId;
    m_osVersion = 0xFFFF;
    m_osBuild = 0xFFFF;
    m_maxFrameSize = 0;
    m_eventPipe = d.eventPipe ? 1 : 0;
    m_interfaceName = d.interfaceName;
    m_manufacturer = "Morvat";
    m_productName = d.productName;
    m_serialNumber = "(unknown)";
    m_driverTooOld = 0;
    return true;
}

bool SUSBDeviceInfo::Matches(const SDeviceFilter& filter) const
{
    // Both tests must pass; the slot and the in-use flag play no part.
    return filter.HasProduct(m_productId) && filter.HasInterfaceType(m_interfaceType);
}

} // namespace Kolm::USB
