/*
 * Describes the Vesk Mirrel 2, whose sample bank layout depends on the OS version and build.
 * SampleBankMode turns those two numbers into a mode once, at construction, and that mode then
 * decides which partitions exist, which backups are accepted and which table Convert uses.
 */
#include "framework/product/mirrel2.h"

#include "framework/filemodel/localfile.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productshared.h"
#include "framework/product/productutil.h"

namespace Kolm::Product {

namespace {

struct SPartitionSRevo : public SPartitionROMFlash
{
    using SPartitionROMFlash::SPartitionROMFlash;
};

// Programs on pages of five: 1:1 to 1:5, 2:1 ...
struct CPartitionProgramVM2 : public SPartitionUserE2P
{
    using SPartitionUserE2P::SPartitionUserE2P;
    wxString FormatLocation(int location) const override { return FormatPagedLocation(location, 5, wxT("%d:%d")); }
};

} // namespace

// From version 85 on the mode is 2 whatever the build. Below that the build decides: 374 gives 0,
// 375 to 443 give 1, and 444 or more gives 2.
int CMirrel2::SampleBankMode(const SCaps& caps)
{
    if (OSAtLeast(caps.osVersion, 85))
        return 2;
    if (!OSAtLeast(caps.osBuild, 375))
        return 0;
    return OSAtLeast(caps.osBuild, 444) ? 2 : 1;
}

// The mode is set in the initializer list because the constructor body already branches on it.
CMirrel2::CMirrel2(const SCaps& caps) : CSampLibProduct(wxT("Vesk Mirrel 2"), caps), m_mode(SampleBankMode(caps))
{
    SetOSRange(80, 100, kNoOSLimit);
    SetBackup(wxT("vm2b"), wxT("Vesk Mirrel 2 Backup"));
    SetKeys(36, 96);

    AddPartition(new SPartitionNative(wxT("Samp Lib (Native)")));
    SPartition* sampLib = new SPartitionSampLibV3();
    if (m_mode != 0) {
        sampLib->AnyBank = true;
        sampLib->Categories = false;
    }
    sampLib->AddDependencySpec();
    // Kept for the program partition below, whose dependency slots refer to it; the library
    // therefore has to be added first.
    m_sampLib = AddPartition(sampLib);

    // Only mode 0 has this partition. Its checks are emptied and its flags are set one by one, so
    // it does not depend on what the base kind chose for them.
    if (m_mode == 0) {
        SPartition* transient =
            new SPartitionSRevo(13, wxT("Transient"), wxT("file"),
                                CFileSpec(wxString(Kolm::FileStream::ExtSample3), Kolm::FileStream::TypeSample));
        transient->checks.Clear();
        transient->Hidden = true;
        transient->AcceptsAnyType = false;
        transient->InBackup = false;
        transient->StreamCheck = false;
        transient->DualView = false;
        transient->AnyBank = false;
        transient->FlashFileIds = false;
        transient->Categories = false;
        transient->CompareDates = false;
        transient->ExtraViewFlag = true;
        transient->BankRemap = false;
        AddPartition(transient);
    }

    SPartition* program = new CPartitionProgramVM2(3, wxT("Program"), wxT("program"), SpecOf(wxT("vm2p")));
    // One partition over four slots with label style 1 gives four sections, labelled A to D, all
    // naming the sample library.
    program->SetDependencyLayout({1, wxT("Program Bundle"), wxT("vm2pbundle")},
                                 {m_sampLib, nullptr, 4, 1, wxT("Slot"), 1});
    program->AddCategories({30, 36, 1, 34, 4, 5, 10, 6, 7, 8, 3, 9, 35, 11, 12, 13, 37, 14, 17});
    AddPartition(program);
    AddLiveAndSettings(*this, wxT("vm2l"), wxT("vm2s"));
    AddPartition(new SPartitionNative(wxT("E2P FFS")));
}

int CMirrel2::CheckBackupArchive(int kind, const wxString& folder, int)
{
    // Only archives of kind 0 are compared with the instrument's bank layout.
    if (kind != 0)
        return 0;
    const wxString sampLib = JoinPath(folder, wxT("Samp Lib"));
    // 3 is no real mode; it stands for an archive in which none of the marker folders was found.
    int archiveMode = 3;
    // The first folder found wins, so an archive holding both "Samples" and "Brass Ensemble"
    // counts as mode 0.
    if (Kolm::FileSystem::LocalDirExists(JoinPath(sampLib, wxT("Samples"))))
        archiveMode = 0;
    else if (Kolm::FileSystem::LocalDirExists(JoinPath(sampLib, wxT("Brass_Wind Ens"))))
        archiveMode = 1;
    else if (Kolm::FileSystem::LocalDirExists(JoinPath(sampLib, wxT("Brass Ensemble"))))
        archiveMode = 2;
    // Bank folders exist only where the backup found files, so an archive
    // without any of the three tells nothing about its layout: an instrument
    // with no samples in those banks must get its own backup back.
    if (archiveMode == m_mode || archiveMode == 3)
        return 0;
    SetLastMessage(wxT("The backup archive you have selected does not match the Samp Lib bank configuration of the "
                       "connected instrument.\n\nA converter is coming..."));
    return 1;
}

int CMirrel2::Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location,
                      int* newBank, int* newLocation)
{
    // Mode 0 has no table to convert with, so it returns 1 and leaves newBank and newLocation
    // unwritten.
    if (m_mode == 0)
        return 1;
    return ConvertSampleBank(m_mode == 1 ? SampleBankTable24() : SampleBankTable26(), type, kind, category, bank,
                             location, newBank, newLocation);
}

int CreateMirrel2Product(const SCaps& caps, CProductBase** out)
{
    return CreateProductOf<CMirrel2>(caps, out);
}

} // namespace Kolm::Product
