/*
 * Defines the five Dorrin products: their partitions, program numbering, key ranges, backup check
 * and bank conversion. A factory function builds the class from the reported caps, and the
 * constructor hands its partitions to the product, using the raw piano and sample library pointers
 * afterwards to tie program bundles to them. ApplyVariant then sets the key range on the models
 * that override it, and Convert picks the target bank with a bank map chosen per model.
 */
#include "framework/product/dorrin.h"

#include "framework/filemodel/localfile.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/product/productshared.h"
#include "framework/product/productutil.h"

namespace Kolm::Product {

namespace {

// The partitions of the Dorrin 2 and 3: program partition, live and
// settings extensions differ.
void AddDorrin23Partitions(CProductBase& product, SPartition* piano, SPartition* sampLib, SPartition* program,
                           const wxString& bundleExt, const wxString& liveExt, const wxString& settingsExt)
{
    // The product owns a partition once it is added. The program's dependency layout below names
    // the same piano and sampLib objects, so callers must pass the very pointers that belong to
    // this product, not second instances.
    product.AddPartition(new SPartitionNative(wxT("Piano (Native)")));
    product.AddPartition(piano);
    product.AddPartition(new SPartitionNative(wxT("Piano Pedal (Native)")));
    product.AddPartition(new SPartitionPedal());
    product.AddPartition(new SPartitionNative(wxT("Samp Lib (Native)")));
    product.AddPartition(sampLib);
    // Runs after the Dorrin 3 constructor has added its program categories, so the flag is cleared
    // here for both models, whatever the caller did before.
    program->Categories = false;
    program->SetDependencyLayout({1, wxT("Program Bundle"), bundleExt}, {piano, sampLib, 1, 2, wxT("Slot"), 1});
    product.AddPartition(program);
    AddLiveAndSettings(product, liveExt, settingsExt);
}

} // namespace

// Location 7 is the third program of the second page and reads 02:3.
wxString CPartitionProgramVD2::FormatLocation(int location) const
{
    return FormatPagedLocation(location, 5, wxT("%02d:%d"));
}

// The page is the bare quotient: location 0 reads 01, and location 7 gives 7 / 5 = 1 and 7 % 5 + 1
// = 3, so 13. The width of 1 is a minimum; location 50 reads 101.
wxString CPartitionProgramVD3::FormatLocation(int location) const
{
    return wxString::Format(wxT("%1d%d"), location / 5, location % 5 + 1);
}

// Pages count from 1 here, so location 7 reads 23, where a Dorrin 3 shows 13 for the same
// location.
wxString SPartitionProgramVD4::FormatLocation(int location) const
{
    return FormatPagedLocation(location, 5);
}

// Dorrin

CDorrin::CDorrin(const SCaps& caps) : CDorrinPianoBase(wxT("Vesk Dorrin"), caps)
{
    SetOSRange(100, 148, kNoOSLimit);
    SetBackup(wxT("vdb"), wxT("Vesk Dorrin Backup"));
    AddPartition(new SPartitionNative(wxT("Piano (Native)")));
    AddPartition(new SPartitionPianoV5());
    AddPartition(new SPartitionNative(wxT("Pedal (Native)")));
    AddPartition(new SPartitionProgram(SpecOf(wxT("vdpg"))));
    AddPartition(new SPartitionLive(SpecOf(wxT("vdli"))));
    AddPartition(new SPartitionSettings(wxT("System"), SpecOf(wxT("vdsy"))));
}

int CDorrin::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                     int* newLocation)
{
    return ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapDorrin());
}

// Dorrin 2

CDorrin2::CDorrin2(const SCaps& caps) : CDorrinPianoBase(wxT("Vesk Dorrin 2"), caps)
{
    SetOSRange(100, 120, kNoOSLimit);
    SetBackup(wxT("vd2b"), wxT("Vesk Dorrin 2 Backup"));
    SPartition* sampLib = NewSampLibV2From(caps, 117, 222);
    AddDorrin23Partitions(*this, new SPartitionPianoV5(), sampLib,
                          new CPartitionProgramVD2(2, wxT("Program"), wxT("program"), SpecOf(wxT("vd2p"))),
                          wxT("vd2pb"), wxT("vd2l"), wxT("vd2s"));
}

// Variants 0 and 1 share the range 28 to 100, which spans 73 notes; variant 3 gets 21 to 108,
// which spans 88. An unknown variant returns 5 and leaves the keys as they were, unlike on the
// Dorrin 4 and 5.
int CDorrin2::ApplyVariant(int variant)
{
    switch (variant & 0xFFFF) {
    case 0:
    case 1: SetKeys(28, 100); return 0;
    case 3: SetKeys(21, 108); return 0;
    default: return 5;
    }
}

int CDorrin2::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                      int* newLocation)
{
    return ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapDorrin2());
}

int CreateDorrin2Product(const SCaps& caps, CProductBase** out)
{
    *out = BuildIfOSAtLeastMin<CDorrin2>(caps);
    // The builder's null becomes result 2. Since *out is written in both cases, a refusal leaves
    // the caller with null and not with an old pointer.
    return *out ? 0 : 2;
}

// Dorrin 3

CDorrin3::CDorrin3(const SCaps& caps) : CDorrinPianoBase(wxT("Vesk Dorrin 3"), caps)
{
    SetOSRange(100, 122, kNoOSLimit);
    SetBackup(wxT("vd3b"), wxT("Vesk Dorrin 3 Backup"));
    SPartition* sampLib = new SPartitionSampLibV2();
    // Set before the helper call below, which takes the partition as it is and leaves this flag
    // alone.
    sampLib->Categories = true;
    SPartition* program = new CPartitionProgramVD3(2, wxT("Program"), wxT("program"), SpecOf(wxT("vd3p")));
    program->AddCategories({21, 22});
    // Ids 23 and 24 get names of their own here; the shared category table has "EPiano" and "Wurl"
    // for them.
    program->AddCategory(23, wxT("EPiano1"));
    program->AddCategory(24, wxT("EPiano2"));
    program->AddCategories({25, 14, 17});
    AddDorrin23Partitions(*this, NewPianoPartition(OSAtMost(caps.osVersion, 122)), sampLib, program, wxT("vd3pbundle"),
                          wxT("vd3l"), wxT("vd3s"));
}

// Uses the Quennel 5 bank map, so a change to that map also moves piano files on this model.
int CDorrin3::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                      int* newLocation)
{
    return ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapQuennel5());
}

// Dorrin 4

CDorrin4::CDorrin4(const SCaps& caps) : CSampLibProduct(wxT("Vesk Dorrin 4"), caps)
{
    SetOSRange(250, 250, kNoOSLimit);
    SetBackup(wxT("vd4b"), wxT("Vesk Dorrin 4 Backup"));
    // The helper returns the two partitions it worked with because the program's dependency layout
    // must point at those same objects.
    const SSoundPartitions sound =
        AddPianoPedalSampLib(*this, NewPianoPartition(OSAtMost(caps.osVersion, 102)), NewSampLibV3());
    SPartition* piano = sound.piano;
    m_sampLib = sound.sampLib;
    SPartition* program = new SPartitionProgramVD4(SpecOf(wxT("vd4p")));
    program->SetDependencyLayout({1, wxT("Program Bundle"), wxT("vd4pbundle")},
                                 {piano, m_sampLib, 1, 2, wxT("Slot"), 1});
    AddKeyboardProgramCategories(program);
    AddPartition(program);
    AddLiveAndSettings(*this, wxT("vd4l"), wxT("vd4t"));
    AddPartition(new SPartitionNative(wxT("E2P FFS")));
}

bool CDorrin4::HasFirmwareFeature() const
{
    // Both tests must hold: OS 2.15 with build 282 gives false, with build 283 true. An instrument
    // that reported neither value gives true, because the comparison is unsigned.
    return OSAtLeast(m_caps.osVersion, 215) && OSAtLeast(m_caps.osBuild, 283);
}

int CDorrin4::ApplyVariant(int variant)
{
    // The range is set before the variant is judged, so variant 1 returns 5 but still leaves the
    // keys at 21 to 108.
    SetKeys(21, 108);
    return (variant & 0xFFFF) == 0 ? 0 : 5;
}

int CDorrin4::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                      int* newLocation)
{
    return ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapDorrin4());
}

// Dorrin 5

CDorrin5::CDorrin5(const SCaps& caps) : CSampLibProduct(wxT("Vesk Dorrin 5"), caps, true)
{
    SetOSRange(100, 100, kNoOSLimit);
    SetBackup(wxT("vd5b"), wxT("Vesk Dorrin 5 Backup"));
    const SSoundPartitions sound = AddPianoPedalSampLib(*this, new SPartitionPianoV6(), NewSampLibV4());
    SPartition* piano = sound.piano;
    m_sampLib = sound.sampLib;

    SPartition* program = new SPartitionProgramVD5(SpecOf(wxT("vd5p")));
    program->SetDependencyLayout({1, wxT("Program Bundle"), wxT("vd5pbundle")},
                                 {piano, m_sampLib, 2, 2, wxT("Slot"), 1});
    program->AddCategories({36, 1, 34, 27, 21, 28, 6, 38, 7, 8, 10, 11, 12, 22, 37, 14, 17});
    // These five ids are given texts that differ from the shared table, where for example 13 is
    // "Vocal" and 3 is "Drum/Perc". The ids stay common to the products; only the shown name
    // changes.
    program->AddCategory(24, wxT("Electric Piano"));
    program->AddCategory(23, wxT("Digital Piano"));
    program->AddCategory(5, wxT("Effects"));
    program->AddCategory(13, wxT("Choir"));
    program->AddCategory(3, wxT("Percussion Tuned"));
    AddPartition(program);
    AddLiveAndSettings(*this, wxT("vd5l"), wxT("vd5t"));
    AddPartition(new SPartitionNative(wxT("E2P FFS")));
}

int CDorrin5::ApplyVariant(int variant)
{
    // Variant 1 is the short range and 0 the full one. Others, such as 2, return 5 but also end
    // with the full range, so the keys are defined after every call.
    const int low = variant & 0xFFFF;
    if (low == 1) {
        SetKeys(28, 100);
        return 0;
    }
    SetKeys(21, 108);
    return low == 0 ? 0 : 5;
}

int CDorrin5::CheckBackupArchive(int kind, const wxString& folder, int)
{
    // Other kinds are accepted without a look at the folder.
    if (kind != 0)
        return 0;
    // The mere presence of "Samp Lib/Samples" marks the older bank layout; its contents are not
    // read. An archive without that folder passes, also when it has no sample library at all.
    if (Kolm::FileSystem::LocalDirExists(JoinPath(JoinPath(folder, wxT("Samp Lib")), wxT("Samples")))) {
        SetLastMessage(wxT("The backup archive you have selected does not match the Samp Lib bank configuration of the "
                           "connected instrument.\n\nMay the force be with you."));
        return 1;
    }
    return 0;
}

int CDorrin5::Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location,
                      int* newBank, int* newLocation)
{
    // Pianos are tried first, and 0 means the file has been placed. Any other result falls through
    // to the sample table, whose answer is final; the category matters only there.
    if (ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapKellan()) == 0)
        return 0;
    return ConvertSampleBank(SampleBankTable26(), type, kind, category, bank, location, newBank, newLocation);
}

int CreateDorrinProduct(const SCaps& caps, CProductBase** out)
{
    return CreateProductOf<CDorrin>(caps, out);
}

int CreateDorrin3Product(const SCaps& caps, CProductBase** out)
{
    return CreateProductOf<CDorrin3>(caps, out);
}

int CreateDorrin4Product(const SCaps& caps, CProductBase** out)
{
    return CreateProductOf<CDorrin4>(caps, out);
}

int CreateDorrin5Product(const SCaps& caps, CProductBase** out)
{
    return CreateProductWithMinOS<CDorrin5>(caps, out);
}

} // namespace Kolm::Product
