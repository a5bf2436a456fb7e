#pragma once

#include "framework/product/productbase.h"

namespace Kolm::Product {

// Vesk Z2 organ (model id 9).
class CZ2 : public CProductBase
{
public:
    explicit CZ2(const SCaps& caps);
};

// Vesk Z2D organ (model id 12).
class CZ2D : public CProductBase
{
public:
    explicit CZ2D(const SCaps& caps);
};

int CreateZ2Product(const SCaps& caps, CProductBase** out);
int CreateZ2DProduct(const SCaps& caps, CProductBase** out);

} // namespace Kolm::Product
