/*
 * Answers icon look-ups from one map shared by the whole process and asks the current product only
 * on a miss.
 */
#include "framework/filemanager/view/partitioniconcache.h"

#include <map>

#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::View::PartitionIconCache {

namespace {

// Keyed unsigned, as the product numbers its partitions.
std::map<unsigned, int>& Icons()
{
    // Built on first use, so even a call during static initialisation finds a constructed map.
    static std::map<unsigned, int> icons;
    return icons;
}

} // namespace

int Get(int partition)
{
    const unsigned key = static_cast<unsigned>(partition);
    auto& icons = Icons();
    const auto it = icons.find(key);
    if (it != icons.end())
        return it->second;
    // The fallback 0 stays out of the map, so a later call asks again.
    const Product::CProductBase* product = Product::GetCurrentProduct();
    if (product == nullptr)
        return 0;
    const int icon = product->GetPartitionByIndex(key)->GetIconIndex();
    icons.emplace(key, icon);
    return icon;
}

void Clear()
{
    Icons().clear();
}

} // namespace Kolm::FileManager::View::PartitionIconCache
