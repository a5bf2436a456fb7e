#pragma once

#include <cstdint>

#include <wx/string.h>

namespace Kolm::USB {

class SDeviceFilter;

// Interface classes of the instrument driver, in enumeration order.
enum EInterfaceClass : int {
    ClassGeneric = 0,
    ClassGenericTrace = 1,
    ClassRendalR2 = 2,
    ClassQuennel = 3,
    ClassCount = 4,
    ClassNone = -1,
};

// Identity of one attached device as the USB manager reads it.
class SUSBDeviceInfo
{
public:
    static constexpr uint8_t NoSlot = 255;
    // Stands in for the maker's vendor id when the driver is too old to ask.
    static constexpr uint16_t MakerVendorId = 0x2E4C;
    // Frames must fit the USB manager's buffers and hold header and CRC.
    static constexpr uint32_t MaxFrameLimit = 0xC000;
    static constexpr uint32_t MinFrameSize = 18;

    // A newly made record for a slot: interface type -1, product id -1, other
    // numbers 0, texts empty, flags clear.
    explicit SUSBDeviceInfo(uint8_t slotIndex = NoSlot);

    // Writes the defaults an interface class gives when a source cannot be read.
    // Returns false for a value outside the four classes.
    bool SetClassDefaults(int interfaceClass);

    bool Matches(const SDeviceFilter& filter) const;

    int32_t GetInterfaceType() const { return m_interfaceType; }
    uint16_t GetInterfaceNumber() const { return m_interfaceNumber; }
    uint16_t GetKeyboardVariant() const { return m_keyboardVariant; }
    const wxString& GetInterfaceText() const { return m_interfaceText; }
    uint16_t GetVendorId() const { return m_vendorId; }
    int32_t GetProductId() const { return m_productId; }
    uint16_t GetOSVersion() const { return m_osVersion; }
    uint16_t GetOSBuild() const { return m_osBuild; }
    uint32_t GetMaxFrameSize() const { return m_maxFrameSize; }
    bool HasEventPipe() const { return m_eventPipe != 0; }
    const wxString& GetInterfaceName() const { return m_interfaceName; }
    const wxString& GetManufacturer() const { return m_manufacturer; }
    const wxString& GetProductName() const { return m_productName; }
    const wxString& GetSerialNumber() const { return m_serialNumber; }
    uint8_t GetSlotIndex() const { return m_slotIndex; }
    bool IsDriverTooOld() const { return m_driverTooOld != 0; }
    bool IsInUse() const { return m_inUse != 0; }

    void SetInterfaceType(int32_t v) { m_interfaceType = v; }
    void SetInterfaceNumber(uint16_t v) { m_interfaceNumber = v; }
    void SetKeyboardVariant(uint16_t v) { m_keyboardVariant = v; }
    void SetVendorValue1(uint16_t v) { m_vendorValue1 = v; }
    void SetImageType(uint16_t v) { m_imageType = v; }
    void SetBuildType(uint16_t v) { m_buildType = v; }
    void SetInterfaceText(const wxString& v) { m_interfaceText = v; }
    void SetVendorId(uint16_t v) { m_vendorId = v; }
    void SetProductId(int32_t v) { m_productId = v; }
    void SetOSVersion(uint16_t v) { m_osVersion = v; }
    void SetOSBuild(uint16_t v) { m_osBuild = v; }
    void SetMaxFrameSize(uint32_t v) { m_maxFrameSize = v; }
    void SetEventPipe(bool v) { m_eventPipe = v ? 1 : 0; }
    void SetInterfaceName(const wxString& v) { m_interfaceName = v; }
    void SetManufacturer(const wxString& v) { m_manufacturer = v; }
    void SetProductName(const wxString& v) { m_productName = v; }
    void SetSerialNumber(const wxString& v) { m_serialNumber = v; }
    void SetDriverTooOld(bool v) { m_driverTooOld = v ? 1 : 0; }
    void MarkInUse(bool v) { m_inUse = v ? 1 : 0; }

private:
    int32_t m_interfaceType;
    uint16_t m_interfaceNumber = 0;
    uint16_t m_keyboardVariant = 0;
    uint16_t m_vendorValue1 = 0;
    uint16_t m_imageType = 0;
    uint16_t m_buildType = 0;
    wxString m_interfaceText;
    uint16_t m_vendorId = 0;
    int32_t m_productId;
    uint16_t m_osVersion = 0;
    uint16_t m_osBuild = 0;
    uint32_t m_maxFrameSize = 0;
    uint8_t m_eventPipe = 0;
    wxString m_interfaceName;
    wxString m_manufacturer;
    wxString m_productName;
    wxString m_serialNumber;
    uint8_t m_slotIndex;
    uint8_t m_driverTooOld = 0;
    uint8_t m_inUse = 0;
};

} // namespace Kolm::USB
