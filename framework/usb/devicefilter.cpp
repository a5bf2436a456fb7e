/*
 * Tests a device's product id and interface type separately against a filter, where Any on the
 * filter's side accepts whatever value is asked about.
 */
#include "framework/usb/devicefilter.h"

namespace Kolm::USB {

SDeviceFilter::SDeviceFilter(int32_t productId, int32_t interfaceType)
    : m_productIds{productId}, m_interfaceType(interfaceType)
{}

SDeviceFilter::SDeviceFilter(int32_t interfaceType, const int32_t* productIds, size_t count)
    : m_productIds(productIds, productIds + count), m_interfaceType(interfaceType)
{}

bool SDeviceFilter::HasProduct(int32_t productId) const
{
    // An empty list matches no product, while a single Any in it matches all: {9, -2} accepts 12.
    for (int32_t id : m_productIds) {
        if (id == Any || id == productId)
            return true;
    }
    return false;
}

bool SDeviceFilter::HasInterfaceType(int32_t interfaceType) const
{
    return m_interfaceType == Any || m_interfaceType == interfaceType;
}

SDeviceFilter SDeviceFilter::MainWindowFilter(bool generic)
{
    static const int32_t kProducts[] = {9,  12, 7,  11, 35, 39, 41, 36, 37, 32, 34,
                                        40, 42, 45, 43, 3,  8,  33, 38, 46, 5,  44};
    // Any widens the products only; the interface type stays 0 in both cases.
    if (generic)
        return SDeviceFilter(Any, 0);
    return SDeviceFilter(0, kProducts, sizeof(kProducts) / sizeof(kProducts[0]));
}

} // namespace Kolm::USB
