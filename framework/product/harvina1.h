#pragma once

#include "framework/product/productbase.h"

namespace Kolm::Product {

// Vesk Harvin A1 synthesizer (model id 37).
class VEdid : public CProductBase
{
public:
    explicit VEdid(const SCaps& caps);
    bool IsContentVersionSupported(int version) const override { return version == 0 || version == 1; }
};

int CreateHarvinA1Product(const SCaps& caps, CProductBase** out);

} // namespace Kolm::Product
