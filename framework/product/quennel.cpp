/*
 * Defines the Quennel keyboards: each constructor sets the OS range and backup type and then fills
 * the product with partitions, and the Create functions decide from the reported model, variant or
 * OS whether such a product is made. Within a constructor, sound partitions come before the
 * program partition whose dependency layout points at them. Afterwards ApplyVariant sets the key
 * range, and Convert moves piano files to the right bank through one of the shared bank maps.
 * Location text is computed by the partition types, from locations that count from 0.
 */
#include "framework/product/quennel.h"

#include "framework/filemodel/localfile.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/product/productshared.h"
#include "framework/product/productutil.h"

namespace Kolm::Product {

namespace {

constexpr int kQuennel3Model = 7;

// The partitions the Quennel 3 family and the Quennel 3 HP share; piano,
// sample library and program partition come from the caller.
void AddQuennel3Partitions(CProductBase& product, SPartition* piano, SPartition* sampLib, SPartition* program)
{
    product.AddPartition(new SPartitionNative(wxT("Native (Piano)")));
    product.AddPartition(new SPartitionNative(wxT("Native (Samp Lib)")));
    // Set here for the caller's piano partition, so both users of this function get it.
    piano->StreamCheck = true;
    product.AddPartition(piano);
    product.AddPartition(sampLib);
    AddOrganPianoCategories(program);
    product.AddPartition(program);
    // Live and System are built by hand because both clear InBackup; AddLiveAndSettings would
    // leave that flag as constructed and name the second one "Settings".
    SPartition* live = new SPartitionLive(SpecOf(wxT("vqli")));
    live->InBackup = false;
    product.AddPartition(live);
    SPartition* system = new SPartitionSettings(wxT("System"), SpecOf(wxT("vqsy")));
    system->InBackup = false;
    product.AddPartition(system);
    SPartition* organ = new SPartitionUserE2P(11, wxT("Organ Presets"), wxT("preset"), SpecOf(wxT("vqop")));
    organ->DualView = false;
    organ->AnyBank = true;
    organ->Categories = false;
    product.AddPartition(organ);
}

} // namespace

wxString CPartitionProgramQ3::FormatLocation(int location) const
{
    // Even locations are A and odd ones B: 3 gives 3 / 2 + 1 = 2 and 'A' + 1, so "2B".
    return wxString::Format(wxT("%d%c"), location / 2 + 1, static_cast<char>('A' + location % 2));
}

wxString CPartitionProgramQ3HP::FormatLocation(int location) const
{
    // Location 5 gives page 5 / 4 + 1 = 2 and place 5 % 4 + 1 = 2, so "02:2".
    return FormatPagedLocation(location, 4, wxT("%02d:%d"));
}

wxString SPartitionSampLibQuennel5_V2::FormatLocation(int location) const
{
    // Location 98 is "99" and 99 is "A0". From there each letter covers ten places: 110 is 11 past
    // the start, so "B1". The letters last until 358, which is "Z9".
    if (location < 99)
        return wxString::Format(wxT("%d"), location + 1);
    return wxString::Format(wxT("%c%d"), static_cast<char>('A' + (location - 99) / 10), (location - 99) % 10);
}

wxString SPartitionProgramVQ6::FormatLocation(int location) const
{
    // Uses the plain format without a separator: location 5 is "22".
    return FormatPagedLocation(location, 4);
}

// Quennel 3 family

CQuennel3Base::CQuennel3Base(const SCaps& caps) : CProductBase(wxT("Vesk Quennel 3"), caps)
{
    // The OS range and the accepted piano file versions are left to the two derived constructors,
    // which differ in just these.
    SetBackup(wxT("vqb"), wxT("Vesk Quennel 3 Backup"));
    AddQuennel3Partitions(
        *this, new SPartitionPiano(CFileSpec(wxString(Kolm::FileStream::ExtPiano), Kolm::FileStream::TypePiano)),
        NewSampLibV2From(caps, 311, 364),
        new CPartitionProgramQ3(2, wxT("Program"), wxT("program"), SpecOf(wxT("vqpg"))));
}

int CQuennel3Base::ApplyVariant(int variant)
{
    // Only the low 16 bits count, so 0x10002 is treated as 2. An unknown variant gives 5 and
    // leaves the keys as they were.
    switch (variant & 0xFFFF) {
    case 1: SetKeys(36, 96); return 0;
    case 2: SetKeys(29, 101); return 0;
    default: return 5;
    }
}

int CQuennel3Base::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                           int* newLocation)
{
    // The category plays no part for pianos. A file recorded in bank 7 goes to bank 4 at the same
    // location.
    return ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapQuennel3());
}

CQuennel3::CQuennel3(const SCaps& caps) : CQuennel3Base(caps)
{
    SetOSRange(250, 314, kNoOSLimit);
    // The base constructor has already added the "Piano" partition by now. This class takes
    // versions up to 599, the older one only up to 499.
    SetFileSpecVersions(wxT("Piano"), wxT("vpno"), 400, 599, wxT("4.x or 5.x"));
}

CQuennel3_PreVPNOv5::CQuennel3_PreVPNOv5(const SCaps& caps) : CQuennel3Base(caps)
{
    SetOSRange(100, 206, 206);
    SetFileSpecVersions(wxT("Piano"), wxT("vpno"), 400, 499, wxT("4.x"));
}

// Tries the newer class first and falls back to the older one, so an OS that meets both minimums
// gets the newer. Results: 0 with a product in out, 1 for another model, 2 when the OS is too old
// for either; out is null in the last two cases.
int CreateQuennel3Product(const SCaps& caps, CProductBase** out)
{
    *out = nullptr;
    if (caps.modelId != kQuennel3Model)
        return 1;
    // An unreported OS version of -1 is the largest value when compared unsigned, so it passes the
    // minimum and gets the newer class.
    if (CProductBase* product = BuildIfOSAtLeastMin<CQuennel3>(caps)) {
        *out = product;
        return 0;
    }
    // The minimum is known only to a constructed product, so one is built to ask it and deleted
    // again if the OS is too old.
    CProductBase* older = new CQuennel3_PreVPNOv5(caps);
    if (OSAtLeast(caps.osVersion, older->GetMinOSVersion())) {
        *out = older;
        return 0;
    }
    delete older;
    return 2;
}

// Joins the ranges of both classes: the lower end comes from the older, the upper end from the
// newer. Either pointer may be null, and nothing is written for another model. Compare the limits
// unsigned, as OSAtMost does, because kNoOSLimit is negative as an int.
bool GetQuennel3OSRange(int modelId, int* minimum, int* maximum)
{
    if (modelId != kQuennel3Model)
        return false;
    // Two throwaway products are built with an unreported OS, merely to read the limits their
    // constructors set.
    SCaps caps;
    caps.modelId = kQuennel3Model;
    caps.osVersion = -1;
    caps.osBuild = -1;
    const CQuennel3_PreVPNOv5 older(caps);
    const CQuennel3 newer(caps);
    if (minimum)
        *minimum = older.GetMinOSVersion();
    if (maximum)
        *maximum = newer.GetMaxOSVersion();
    return true;
}

// Quennel 3 HP

CQuennel3HP::CQuennel3HP(const SCaps& caps) : CProductBase(wxT("Vesk Quennel 3 HP"), caps)
{
    SetOSRange(100, 314, kNoOSLimit);
    SetBackup(wxT("vqb"), wxT("Vesk Quennel 3 Backup"));
    // Differs from the Quennel 3 family in its piano layout, its program numbering and the OS from
    // which the V2 sample library applies: version 313 and build 132 here, 311 and 364 there.
    AddQuennel3Partitions(*this, new SPartitionPianoV5(), NewSampLibV2From(caps, 313, 132),
                          new CPartitionProgramQ3HP(2, wxT("Program"), wxT("program"), SpecOf(wxT("vqpg"))));
}

int CQuennel3HP::ApplyVariant(int variant)
{
    // Variant 3 is the only one accepted; 1 and 2 belong to the Quennel 3 family.
    if ((variant & 0xFFFF) != 3)
        return 5;
    SetKeys(29, 101);
    return 0;
}

int CQuennel3HP::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                         int* newLocation)
{
    return ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapQuennel3());
}

// Quennel 4

CQuennel4::CQuennel4(const SCaps& caps) : CProductBase(wxT("Vesk Quennel 4"), caps)
{
    SetOSRange(100, 120, kNoOSLimit);
    // The backup type depends on the variant in caps, read during construction; a later
    // ApplyVariant changes the keys but not this choice.
    if ((caps.keyboardVariant & 0xFFFF) == 1)
        SetBackup(wxT("vq4db"), wxT("Vesk Quennel 4D Backup"));
    else
        SetBackup(wxT("vq4b"), wxT("Vesk Quennel 4SW/HP Backup"));

    AddPartition(new SPartitionNative(wxT("Piano (Native)")));
    AddPartition(new SPartitionNative(wxT("Samp Lib (Native)")));
    // Both pointers are kept because the program's dependency layout below needs them, so these
    // two must be added before it is set up.
    SPartition* piano = AddPartition(new SPartitionPianoV5());
    SPartition* sampLib = AddPartition(NewSampLibV2From(caps, 119, 204));
    SPartition* program = new CPartitionProgramQ4(2, wxT("Program"), wxT("program"), SpecOf(wxT("vq4p")));
    program->SetDependencyLayout({1, wxT("Program Bundle"), wxT("vq4pb")}, {piano, sampLib, 1, 1, wxT("Slot"), 1});
    AddOrganPianoCategories(program);
    AddPartition(program);
    AddLiveAndSettings(*this, wxT("vq4l"), wxT("vq4s"));
}

int CQuennel4::ApplyVariant(int variant)
{
    switch (variant & 0xFFFF) {
    case 1: SetKeys(36, 96); return 0;
    case 2:
    case 3: SetKeys(29, 101); return 0;
    default: return 5;
    }
}

int CQuennel4::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                       int* newLocation)
{
    return ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapQuennel3());
}

int CreateQuennel4Product(const SCaps& caps, CProductBase** out)
{
    // Lets through exactly the variants that CQuennel4::ApplyVariant accepts. The OS version is
    // not tested here.
    const int variant = caps.keyboardVariant & 0xFFFF;
    if (variant < 1 || variant > 3) {
        *out = nullptr;
        return 1;
    }
    return CreateProductOf<CQuennel4>(caps, out);
}

// Quennel 5

CQuennel5::CQuennel5(const SCaps& caps) : CProductBase(wxT("Vesk Quennel 5"), caps)
{
    SetOSRange(100, 140, kNoOSLimit);
    SetBackup(wxT("vq5b"), wxT("Vesk Quennel 5 Backup"));

    AddPartition(new SPartitionNative(wxT("Piano (Native)")));
    // OS 144 still gets the V5 piano layout and 145 the V6 one. An unreported version is never at
    // most 144, so it gets V6 too.
    SPartition* piano = AddPartition(OSAtMost(caps.osVersion, 144) ? static_cast<SPartition*>(new SPartitionPianoV5())
                                                                   : static_cast<SPartition*>(new SPartitionPianoV6()));
    AddPartition(new SPartitionNative(wxT("Samp Lib (Native)")));
    SPartition* sampLib = new SPartitionSampLibQuennel5_V2();
    // Needs both version 101 and build 379; values of -1 pass both tests, so an unreported OS has
    // categories.
    sampLib->Categories = OSAtLeast(caps.osVersion, 101) && OSAtLeast(caps.osBuild, 379);
    AddPartition(sampLib);

    SPartition* program = new SPartitionProgram(SpecOf(wxT("vq5p")));
    program->Categories = false;
    program->SetDependencyLayout({1, wxT("Program Bundle"), wxT("vq5pbundle")}, {piano, sampLib, 1, 2, wxT("Slot"), 1});
    AddOrganPianoCategories(program);
    AddPartition(program);

    SPartition* setList = new SPartitionUserE2P(7, wxT("Set List"), wxT("song"), SpecOf(wxT("vq5t")));
    // Songs depend on programs rather than sounds: the program partition takes the place the piano
    // has above, and there is no second partition. The program must therefore exist before the set
    // list.
    setList->SetDependencyLayout({1, wxT("Song Bundle"), wxT("vq5tbundle")},
                                 {program, nullptr, 4, 1, wxT("Program"), 1});
    setList->Hidden = true;
    setList->Categories = false;
    AddPartition(setList);
    AddLiveAndSettings(*this, wxT("vq5l"), wxT("vq5s"));
}

int CQuennel5::ApplyVariant(int variant)
{
    // Variant numbers differ between models: 1 sets 29 to 101 here, but 36 to 96 on the Quennel 4
    // and 28 to 100 on the Quennel 6.
    switch (variant & 0xFFFF) {
    case 0: SetKeys(36, 96); return 0;
    case 1:
    case 2: SetKeys(29, 101); return 0;
    default: return 5;
    }
}

int CQuennel5::CheckBackupArchive(int kind, const wxString& folder, int)
{
    // Archives of other kinds are accepted without touching the folder.
    if (kind != 0)
        return 0;
    const wxString setList = JoinPath(folder, wxT("Set List"));
    bool ok = true;
    // Goes through all four folders even after a failure. Bank 2 becomes Set List 2; a missing
    // Bank folder counts as done, so a converted archive passes again. If several renames fail,
    // the message names the last one.
    for (int n = 1; n <= 4; ++n) {
        const wxString from = wxString::Format(wxT("Bank %d"), n);
        const wxString to = wxString::Format(wxT("Set List %d"), n);
        if (!RenameArchiveFolder(setList, from, to)) {
            ok = false;
            SetLastMessage(wxString::Format(wxT("An error occurred while converting backup archive: Unable to rename "
                                                "folder \"Set List/%s\" to \"Set List/%s\"."),
                                            from, to));
        }
    }
    return ok ? 0 : 2;
}

SBundleOptions* CQuennel5::GetBundleOptions()
{
    // The Quennel 6 asks for mode 0 through the same shared object, so use the result before
    // another product's options are fetched.
    return BundleOptions(1);
}

int CQuennel5::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                       int* newLocation)
{
    // Unlike the Quennel 3 map, this one sends bank 7 to 5 and bank 3 to 2.
    return ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapQuennel5());
}

int CreateQuennel5Product(const SCaps& caps, CProductBase** out)
{
    // Result 2 and a null product when the OS is below the minimum; an unreported version passes.
    return CreateProductWithMinOS<CQuennel5>(caps, out);
}

// Quennel 6

CQuennel6::CQuennel6(const SCaps& caps) : CSampLibProduct(wxT("Vesk Quennel 6"), caps)
{
    SetOSRange(250, 250, kNoOSLimit);
    SetBackup(wxT("vq6b"), wxT("Vesk Quennel 6 Backup"));

    const SSoundPartitions sound =
        AddPianoPedalSampLib(*this, NewPianoPartition(OSAtMost(caps.osVersion, 120)), NewSampLibV3());
    SPartition* piano = sound.piano;
    // Must be set here: the base class starts with null and uses the pointer for its dependency
    // check.
    m_sampLib = sound.sampLib;

    SPartition* program = new SPartitionProgramVQ6(SpecOf(wxT("vq6p")));
    program->SetDependencyLayout({1, wxT("Program Bundle"), wxT("vq6pbundle")},
                                 {piano, m_sampLib, 1, 2, wxT("Slot"), 1});
    AddKeyboardProgramCategories(program);
    AddPartition(program);
    AddLiveAndSettings(*this, wxT("vq6l"), wxT("vq6t"));
    AddPartition(new SPartitionNative(wxT("E2P FFS")));
}

bool CQuennel6::HasFirmwareFeature() const
{
    // Both limits must be met; an unreported version and build, -1 each, meet them.
    return OSAtLeast(m_caps.osVersion, 215) && OSAtLeast(m_caps.osBuild, 607);
}

int CQuennel6::ApplyVariant(int variant)
{
    switch (variant & 0xFFFF) {
    case 0:
    case 1: SetKeys(28, 100); return 0;
    case 2: SetKeys(36, 96); return 0;
    default: return 5;
    }
}

SBundleOptions* CQuennel6::GetBundleOptions()
{
    return BundleOptions(0);
}

int CQuennel6::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                       int* newLocation)
{
    // Shares the Dorrin 4 map: bank 15 goes to 5, and unlisted numbers go to 4.
    return ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapDorrin4());
}

int CreateQuennel3HPProduct(const SCaps& caps, CProductBase** out)
{
    return CreateProductOf<CQuennel3HP>(caps, out);
}

int CreateQuennel6Product(const SCaps& caps, CProductBase** out)
{
    // Builds the product whatever the OS version; the minimum set by the constructor is not tested
    // here.
    return CreateProductOf<CQuennel6>(caps, out);
}

} // namespace Kolm::Product
