#include "framework/product/kellan.h"

#include "framework/filemanager/localfile.h"
#include "framework/product/productutil.h"

namespace Kolm::Product {

namespace {

constexpr int kNoLimit = static_cast<int>(0xEFFFFFFF);

CFileSpec Spec(const wxString& extension)
{
  return CFileSpec(extension, SFileType(extension));
}

} // namespace

wxString SPartitionProgramKellan::FormatLocation(int location) const
{
  return wxString::Format(wxT("%d%d"), location / 5 + 1, location % 5 + 1);
}

CKellan::CKellan(const SCaps& caps) : CProductBase(wxT("Vesk Kellan"), caps)
{
  SetOSRange(150, 150, kNoLimit);
  SetBackup(wxT("vkb"), wxT("Vesk Kellan Backup"));

  AddPartition(new SPartitionNative(wxT("Piano (Native)")));
  SPartition* piano = AddPartition(new SPartitionPianoV6());
  AddPartition(new SPartitionNative(wxT("Pedal (Native)")));
  SPartition* pedal = new SPartitionPedal();
  pedal->checks.Insert(0, new CCheckOldPedalSounds());
  AddPartition(pedal);
  AddPartition(new SPartitionNative(wxT("Samp Lib (Native)")));
  SPartition* sampLib = new SPartitionSampLibV3();
  sampLib->AddDependencySpec();
  m_sampLib = AddPartition(sampLib);

  SPartition* program = new SPartitionProgramKellan(Spec(wxT("vkp")));
  program->SetDependencyLayout({1, wxT("Program Bundle"), wxT("vkpbundle")},
                               {piano, m_sampLib, 1, 2, wxT("Slot"), 1});
  program->AddCategories({0, 1, 27, 30, 4, 5, 21, 28, 6, 7, 8, 10, 11, 12, 22, 13, 2, 14, 17});
  program->AddCategory(23, wxT("EPiano1"));
  program->AddCategory(24, wxT("EPiano2"));
  AddPartition(program);

  AddPartition(new SPartitionLive(Spec(wxT("vkl"))));
  AddPartition(new SPartitionSettings(wxT("Settings"), Spec(wxT("vks"))));
  AddPartition(new SPartitionNative(wxT("E2P FFS")));
}

bool CKellan::HasFirmwareFeature() const
{
  return OSAtLeast(m_caps.osVersion, 109) && OSAtLeast(m_caps.osBuild, 231);
}

bool CKellan::IsDependencyFileSupported(const Kolm::FileManager::CLocalFilePtr& file) const
{
  return m_sampLib->HasDependencySpecFor(file->GetExt());
}

int CKellan::ApplyVariant(int variant)
{
  SetKeys(21, 108);
  return variant != 0 ? 5 : 0;
}

int CKellan::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                     int* newLocation)
{
  return ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapKellan());
}

int CreateKellanProduct(const SCaps& caps, CProductBase** out)
{
  return CreateProductOf<CKellan>(caps, out);
}

} // namespace Kolm::Product
