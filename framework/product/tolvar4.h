#pragma once

#include "framework/product/productshared.h"

namespace Kolm::Product {

// Vesk Tolvar 4 (model id 46). Samples go to the bank of their synth
// category.
class CTolvar4 : public CSampLibProduct
{
public:
    explicit CTolvar4(const SCaps& caps);

    bool HasFirmwareFeature() const override { return true; }
    int ApplyVariant(int variant) override;
    SBundleOptions* GetBundleOptions() override;
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
};

int CreateTolvar4Product(const SCaps& caps, CProductBase** out);

} // namespace Kolm::Product
