#pragma once

#include "framework/filestream/convert.h"
#include "framework/product/productbase.h"

namespace Kolm::Product {

// Vesk Tolvar 4 (model id 46). Samples go to the bank of their synth
// category.
class CTolvar4 : public CProductBase, public Kolm::FileStream::IConvert
{
public:
  explicit CTolvar4(const SCaps& caps);

  bool HasUniqueFileNames() const override { return true; }
  bool SupportsFileCache() const override { return true; }
  bool HasFirmwareFeature() const override { return true; }
  bool IsDependencyFileSupported(const Kolm::FileManager::CLocalFilePtr& file) const override;
  int ApplyVariant(int variant) override;
  Kolm::FileStream::IConvert* GetConverter() override { return this; }
  SBundleOptions* GetBundleOptions() override;
  int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location,
              int* newBank, int* newLocation) override;

private:
  SPartition* m_sampLib;   // owned by the partition map
};

int CreateTolvar4Product(const SCaps& caps, CProductBase** out);

} // namespace Kolm::Product
