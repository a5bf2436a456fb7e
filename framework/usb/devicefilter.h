#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kolm::USB {

// The set of devices a connection may use. -2 stands for "any" both in the
// product list and as the interface type.
class SDeviceFilter
{
public:
    static constexpr int32_t Any = -2;

    SDeviceFilter(int32_t productId, int32_t interfaceType);
    SDeviceFilter(int32_t interfaceType, const int32_t* productIds, size_t count);

    bool HasProduct(int32_t productId) const;
    bool HasInterfaceType(int32_t interfaceType) const;

    const std::vector<int32_t>& GetProductIds() const { return m_productIds; }
    int32_t GetInterfaceType() const { return m_interfaceType; }

    // The main window's filter: the main interface of the supported models,
    // or of any model with the generic switch.
    static SDeviceFilter MainWindowFilter(bool generic);

private:
    std::vector<int32_t> m_productIds;
    int32_t m_interfaceType;
};

} // namespace Kolm::USB
