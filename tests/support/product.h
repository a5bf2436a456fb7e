#pragma once

// The connected instrument's product, set the way a connection sets it.

#include "framework/filemodel/commandex.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"

namespace OrvanneTest {

// An instrument's identity as the product factory reads it; a field not
// given is one the instrument did not report.
inline Kolm::Product::SCaps Caps(int model, int os = Kolm::Product::kNotReported,
                                 int build = Kolm::Product::kNotReported, int fileTransfer = 10, int variant = 0)
{
    Kolm::Product::SCaps caps;
    caps.modelId = model;
    caps.osVersion = os;
    caps.osBuild = build;
    caps.fileTransferVersion = fileTransfer;
    caps.keyboardVariant = variant;
    return caps;
}

// Makes the instrument of caps the current product and, once it is taken,
// puts the command's partitions in that product's order. The factory's
// result: 0 when taken.
inline int UseProduct(const Kolm::Product::SCaps& caps, Kolm::FileManager::ICommandEx* command = nullptr)
{
    const int taken = Kolm::Product::SetCurrentProduct(caps);
    if (taken == 0 && command)
        Kolm::Product::GetCurrentProduct()->OrderPartitions(*command);
    return taken;
}

// The oldest OS version the model's product takes; 1.00 for a model
// without a known range.
inline int LowestOS(int model)
{
    int minimum = 0, maximum = 0;
    return Kolm::Product::GetSupportedOSRange(model, &minimum, &maximum) ? minimum : 100;
}

// Leaves no current product, as an instrument the program refuses does.
inline void DropProduct()
{
    Kolm::Product::SetCurrentProduct(Caps(-5));
}

} // namespace OrvanneTest
