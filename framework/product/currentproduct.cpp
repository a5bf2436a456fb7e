/*
 * Keeps the process-wide current product together with its model id and two global switches. The
 * holder is built on first use with a bare generic product, and at that moment it also registers
 * the converter look-up for local files. SetCurrentProduct swaps the product through the factory,
 * and a pointer obtained before the swap is dangling after it.
 */
#include "framework/product/currentproduct.h"

#include <memory>

#include "framework/filemodel/localfile.h"
#include "framework/filestream/filetype.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"

namespace Kolm::Product {

namespace {

// GUI thread only.
struct SCurrentProduct
{
    std::unique_ptr<CProductBase> product;
    int modelId = 0;
    bool allowGeneric = false;
    bool skipFileTypeChecks = false;

    SCurrentProduct()
    {
        SCaps caps;
        caps.modelId = -2;
        caps.osVersion = -1;
        caps.osBuild = -1;
        caps.fileTransferVersion = 0;
        caps.keyboardVariant = 0;
        product = std::make_unique<CProductBase>(wxString(Kolm::FileStream::NameGeneric), caps);
        // Local files read with the current product's converter. The bare
        // product above converts nothing, as files do before this runs.
        Kolm::FileManager::CLocalFile::SetConverterSource(&CurrentConverter);
    }

    static Kolm::FileStream::IConvert* CurrentConverter();
};

SCurrentProduct& Holder()
{
    static SCurrentProduct holder;
    return holder;
}

// Looks the product up at each call instead of keeping a pointer, so the answer follows a swap and
// is null while there is no product.
Kolm::FileStream::IConvert* SCurrentProduct::CurrentConverter()
{
    CProductBase* product = GetCurrentProduct();
    return product ? product->GetConverter() : nullptr;
}

} // namespace

const SPartition& PartitionDescriptor(int partition)
{
    const CProductBase* product = GetCurrentProduct();
    return product ? *product->GetPartitionByIndex(static_cast<unsigned>(partition)) : *GetNullPartitionByIndex();
}

CProductBase* GetCurrentProduct()
{
    return Holder().product.get();
}

int GetCurrentModelId()
{
    return Holder().modelId;
}

int SetCurrentProduct(const SCaps& caps)
{
    SCurrentProduct& holder = Holder();
    // Deleting first means GetCurrentProduct gives null while the factory runs.
    holder.product.reset();
    CProductBase* created = nullptr;
    const int result = CreateProduct(caps, &created);
    if (result == 0 && created) {
        holder.product.reset(created);
        // Masked to 16 bits, so 0x10003 applies variant 3. The result is not read: a variant the
        // product rejects still leaves that product current.
        holder.product->ApplyVariant(caps.keyboardVariant & 0xFFFF);
    }
    // Stored for a refused model as well, so the id can be set while the product is null.
    holder.modelId = caps.modelId;
    return result;
}

void SetAllowGenericProduct(bool allow)
{
    Holder().allowGeneric = allow;
}

bool AllowsGenericProduct()
{
    return Holder().allowGeneric;
}

void SetSkipFileTypeChecks(bool skip)
{
    Holder().skipFileTypeChecks = skip;
}

bool SkipsFileTypeChecks()
{
    return Holder().skipFileTypeChecks;
}

} // namespace Kolm::Product
