#pragma once

namespace Kolm::FileManager::View::PartitionIconCache {

// The icon index of a partition of the connected product, looked up once per
// partition and kept for the process until Clear. Without a product the
// index is 0 and nothing is kept.
int Get(int partition);
// Forgets every partition; the next look-ups ask the product again.
void Clear();

} // namespace Kolm::FileManager::View::PartitionIconCache
