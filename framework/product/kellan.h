#pragma once

#include "framework/filestream/convert.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productbase.h"

namespace Kolm::Product {

// Kellan programs are numbered bank-wise in fives: 11 to 15, 21 to 25, ...
struct SPartitionProgramKellan : public SPartitionProgram
{
  explicit SPartitionProgramKellan(const CFileSpec& spec) : SPartitionProgram(spec) {}
  wxString FormatLocation(int location) const override;
};

// Vesk Kellan (model id 43).
class CKellan : public CProductBase, public Kolm::FileStream::IConvert
{
public:
  explicit CKellan(const SCaps& caps);

  bool HasUniqueFileNames() const override { return true; }
  bool SupportsFileCache() const override { return true; }
  bool HasFirmwareFeature() const override;
  bool IsDependencyFileSupported(const Kolm::FileManager::CLocalFilePtr& file) const override;
  int ApplyVariant(int variant) override;
  Kolm::FileStream::IConvert* GetConverter() override { return this; }

  int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location,
              int* newBank, int* newLocation) override;

private:
  SPartition* m_sampLib;   // owned by the partition map
};

int CreateKellanProduct(const SCaps& caps, CProductBase** out);

} // namespace Kolm::Product
