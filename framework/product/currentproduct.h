#pragma once

#include <wx/string.h>

#include "framework/product/caps.h"

namespace Kolm::Product {

class CProductBase;
struct SPartition;

// The product of the connected instrument, process-wide. At start-up it is a
// bare product named "Generic" without partitions; a refused connection leaves
// none (null), so every caller tests for none.
CProductBase* GetCurrentProduct();
// The descriptor of a partition index on the current product; the null
// partition without a product or for an index it does not have (-1 too), so
// that its texts and checks can always be read.
const SPartition& PartitionDescriptor(int partition);
// The model id of the last SetCurrentProduct (0 at start).
int GetCurrentModelId();
// Replaces the current product (the old one is deleted first, also when the
// new one is refused) and returns the factory's result.
int SetCurrentProduct(const SCaps& caps);
void SetAllowGenericProduct(bool allow);
bool AllowsGenericProduct();
void SetSkipFileTypeChecks(bool skip);
bool SkipsFileTypeChecks();

} // namespace Kolm::Product
