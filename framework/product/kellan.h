/*
 * Declares the Kellan product and its program partition, which changes only how a program location
 * is shown. The product builds on the common sample library product and adds its own firmware
 * test, variant handling and bank conversion; CreateKellanProduct is its factory function.
 */
#pragma once

#include "framework/product/partitionkinds.h"
#include "framework/product/productshared.h"

namespace Kolm::Product {

// Kellan programs are numbered bank-wise in fives: 11 to 15, 21 to 25, ...
struct SPartitionProgramKellan : public SPartitionProgram
{
    explicit SPartitionProgramKellan(const CFileSpec& spec) : SPartitionProgram(spec) {}
    wxString FormatLocation(int location) const override;
};

// Vesk Kellan (model id 43).
class CKellan : public CSampLibProduct
{
public:
    explicit CKellan(const SCaps& caps);

    bool HasFirmwareFeature() const override;
    int ApplyVariant(int variant) override;

    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
};

int CreateKellanProduct(const SCaps& caps, CProductBase** out);

} // namespace Kolm::Product
