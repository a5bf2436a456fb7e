/*
 * Holds the scanned interfaces in a plain vector and finds them by comparing paths from the front,
 * so of equal paths the first one counts.
 */
#include "framework/usb/usbdevicedriverlist.h"

namespace Kolm::USB {

void CUSBDeviceDriverList::Add(const SDeviceInterface& item)
{
    SDeviceInterface copy;
    copy.path = item.path;
    m_items.push_back(copy);
}

size_t CUSBDeviceDriverList::IndexOf(const SDeviceInterface& item) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].path == item.path)
            return i;
    }
    // The first record also has index 0, so only Contains tells a hit from a miss.
    return 0;
}

void CUSBDeviceDriverList::SetGuid(size_t index, const Platform::USB::SGuid& guid)
{
    if (index < m_items.size())
        m_items[index].guid = guid;
}

bool CUSBDeviceDriverList::Contains(const std::string& path) const
{
    for (const SDeviceInterface& it : m_items) {
        if (it.path == path)
            return true;
    }
    return false;
}

void CUSBDeviceDriverList::Remove(const std::string& path)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->path == path) {
            // Erasing invalidates the iterator, hence the return; later records move down one
            // index.
            m_items.erase(it);
            return;
        }
    }
}

} // namespace Kolm::USB
