#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/usb/driver.h"

namespace Kolm::USB {

// One present device interface: its device path and its class identifier.
struct SDeviceInterface
{
    std::string path;
    Platform::USB::SGuid guid{};
};

// The device paths seen by the last scan, in the order they were added.
// Paths compare exactly (same length, same bytes).
class CUSBDeviceDriverList
{
public:
    // Appends a record holding a copy of the path; its class is set separately.
    void Add(const SDeviceInterface& item);
    // Index of the first record with an equal path; 0 when there is none.
    size_t IndexOf(const SDeviceInterface& item) const;
    void SetGuid(size_t index, const Platform::USB::SGuid& guid);
    bool Contains(const std::string& path) const;
    void Remove(const std::string& path);

    size_t GetCount() const { return m_items.size(); }
    const SDeviceInterface& Item(size_t index) const { return m_items[index]; }

private:
    std::vector<SDeviceInterface> m_items;
};

} // namespace Kolm::USB
