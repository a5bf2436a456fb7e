#pragma once

#include "framework/product/productbase.h"

namespace Kolm::Product {

// The fallback for a model the factory has no class for (only when generic
// products are allowed): one "Generic" partition answers every look-up.
class CGeneric : public CProductBase
{
public:
    explicit CGeneric(const SCaps& caps);

    SPartition* GetPartitionByName(const wxString& name) const override;
    SPartition* GetPartitionByIndex(unsigned index) const override;
    bool IsContentVersionSupported(int) const override { return true; }
    void OrderPartitions(Kolm::FileManager::ICommandEx&) override {}

private:
    SPartition* m_generic; // owned by the partition map
};

} // namespace Kolm::Product
