/*
 * Describes the Vesk Kellan: the constructor registers the sound partitions first, because the
 * program partition's dependency layout points at them, then the programs, live, settings and
 * native partitions. Convert hands bank translation to the shared piano code with Kellan's own
 * bank map.
 */
#include "framework/product/kellan.h"

#include "framework/filemodel/localfile.h"
#include "framework/product/productshared.h"
#include "framework/product/productutil.h"

namespace Kolm::Product {

wxString SPartitionProgramKellan::FormatLocation(int location) const
{
    return FormatPagedLocation(location, 5);
}

CKellan::CKellan(const SCaps& caps) : CSampLibProduct(wxT("Vesk Kellan"), caps)
{
    SetOSRange(150, 150, kNoOSLimit);
    SetBackup(wxT("vkb"), wxT("Vesk Kellan Backup"));

    const SSoundPartitions sound = AddPianoPedalSampLib(*this, new SPartitionPianoV6(), NewSampLibV3());
    SPartition* piano = sound.piano;
    m_sampLib = sound.sampLib;

    SPartition* program = new SPartitionProgramKellan(SpecOf(wxT("vkp")));
    // Two references per slot keep SetDependencyLayout from merging the two partitions into one
    // section, so the piano and the sample library get one unlabelled section each.
    program->SetDependencyLayout({1, wxT("Program Bundle"), wxT("vkpbundle")},
                                 {piano, m_sampLib, 1, 2, wxT("Slot"), 1});
    AddKeyboardProgramCategories(program);
    AddPartition(program);

    AddLiveAndSettings(*this, wxT("vkl"), wxT("vks"));
    AddPartition(new SPartitionNative(wxT("E2P FFS")));
}

bool CKellan::HasFirmwareFeature() const
{
    return OSAtLeast(m_caps.osVersion, 109) && OSAtLeast(m_caps.osBuild, 231);
}

int CKellan::ApplyVariant(int variant)
{
    SetKeys(21, 108);
    // The key range is set for every variant, but a nonzero variant still returns 5.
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
