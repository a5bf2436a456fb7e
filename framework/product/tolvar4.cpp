/*
 * Builds the partition table of the Vesk Tolvar 4 and supplies its key range, bundle options and
 * bank conversion. Nearly all of it happens in the constructor, where the piano and sample library
 * partitions must exist first, because programs and presets are then linked to those same objects
 * as dependencies. Later calls only choose a key range by variant or look a file's bank up in
 * shared tables.
 */
#include "framework/product/tolvar4.h"

#include "framework/filemodel/localfile.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productshared.h"
#include "framework/product/productutil.h"
#include "framework/product/synthcategory.h"

namespace Kolm::Product {

namespace {

struct CSynthPreset : public SPartitionUserE2P
{
    CSynthPreset(int32_t id, const wxString& name, const wxString& noun, const CFileSpec& spec)
        : SPartitionUserE2P(id, name, noun, spec)
    {
        category.Clear();
    }
    SSynthCategory category;
};

// Adds no members or behaviour of its own to SPartitionUserE2P; only the type differs.
struct COrganPresetVT4 : public SPartitionUserE2P
{
    using SPartitionUserE2P::SPartitionUserE2P;
};

struct VAdizuPreset : public SPartitionUserE2P
{
    using SPartitionUserE2P::SPartitionUserE2P;
};

// The 24 categories of programs and synth presets; ids 47 to 52 exist only
// here.
void AddSoundCategories(SPartition* partition)
{
    // The table is static, so it is built once and shared by programs and synth presets.
    // Categories are added in the order of the rows, which does not follow the ids.
    static const SCategoryEntry entries[] = {
        {9, wxT("Piano Acoustic")},
        {23, wxT("Piano Electric")},
        {7, wxT("Organ/Acc")},
        {2, wxT("Wind/Brass")},
        {47, wxT("Wind/Brass Solo")},
        {11, wxT("Strings")},
        {48, wxT("Strings Solo")},
        {42, wxT("Guitar/Plucked")},
        {3, wxT("Tuned Perc")},
        {13, wxT("Choir/Vocal")},
        {1, wxT("Bass")},
        {44, wxT("Synth Bass")},
        {52, wxT("Synth Brass")},
        {6, wxT("Synth Lead")},
        {45, wxT("Synth Classic")},
        {46, wxT("Synth Pad")},
        {51, wxT("Synth Piano")},
        {49, wxT("Synth Strings")},
        {30, wxT("Seq/Arp")},
        {50, wxT("Mellotron")},
        {41, wxT("Combi")},
        {40, wxT("Misc")},
        {14, wxT("User")},
        {17, wxT("<None>")},
    };
    for (const SCategoryEntry& entry : entries)
        partition->AddCategory(entry.id, entry.name);
}

} // namespace

CTolvar4::CTolvar4(const SCaps& caps) : CSampLibProduct(wxT("Vesk Tolvar 4"), caps, true)
{
    SetOSRange(90, 100, kNoOSLimit);
    SetBackup(wxT("vt4b"), wxT("Vesk Tolvar 4 Backup"));

    // Both partitions come from one helper, and the pointers it returns are the dependency targets
    // used below. This call therefore has to stay ahead of the program and the presets.
    const SSoundPartitions sound = AddPianoPedalSampLib(*this, new SPartitionPianoV6(), NewSampLibV4());
    SPartition* piano = sound.piano;
    m_sampLib = sound.sampLib;

    // Programs on pages of eight: 11 to 18, 21 ...
    SPartition* program = new SPartitionPagedPrograms(8, 3, wxT("Program"), wxT("program"), SpecOf(wxT("vt4p")));
    program->SetBundle({1, wxT("Program Bundle"), wxT("vt4pbundle")});
    // Each call describes one sound slot of a program, so the same partition is named several
    // times: the piano for two slots and the sample library for three.
    program->AddDependency(piano, wxT("Piano A"));
    program->AddDependency(m_sampLib, wxT("Synth A"));
    program->AddDependency(piano, wxT("Piano B"));
    program->AddDependency(m_sampLib, wxT("Synth B"));
    program->AddDependency(m_sampLib, wxT("Synth C"));
    AddSoundCategories(program);
    AddPartition(program);

    SPartition* synth = new CSynthPreset(4, wxT("Synth Preset"), wxT("synth preset"), SpecOf(wxT("vt4y")));
    AddSoundCategories(synth);
    // Where a program lists its slots one by one, the presets describe theirs in a single layout:
    // synth presets point at the sample library, piano presets at the piano partition.
    synth->SetDependencyLayout({1, wxT("Synth Preset Bundle"), wxT("vt4ybundle")},
                               {m_sampLib, nullptr, 3, 1, wxT("Layer"), 1});
    AddPartition(synth);

    SPartition* organ = new COrganPresetVT4(5, wxT("Organ Preset"), wxT("organ preset"), SpecOf(wxT("vt4o")));
    organ->AddCategories({18, 20, 19, 26, 17});
    AddPartition(organ);

    SPartition* pianoPreset = new VAdizuPreset(6, wxT("Piano Preset"), wxT("piano preset"), SpecOf(wxT("vt4n")));
    pianoPreset->AddCategories({21, 22, 23, 27, 40});
    // The line above passes bare ids, while this category brings its own text and so needs a call
    // to itself.
    pianoPreset->AddCategory(24, wxT("Digital"));
    pianoPreset->SetDependencyLayout({1, wxT("Piano Preset Bundle"), wxT("vt4nbundle")},
                                     {piano, nullptr, 2, 1, wxT("Layer"), 1});
    AddPartition(pianoPreset);

    AddLiveAndSettings(*this, wxT("vt4l"), wxT("vt4t"));
    AddPartition(new SPartitionNative(wxT("E2P FFS")));
}

int CTolvar4::ApplyVariant(int variant)
{
    // Only the low 16 bits choose the keyboard, so 0x10002 counts as variant 2. Keys 29 to 101
    // make 73 keys, and 21 to 108 make 88.
    switch (variant & 0xFFFF) {
    case 0:
    case 1: SetKeys(29, 101); return 0;
    case 2: SetKeys(21, 108); return 0;
    // An unknown variant is reported with 5, but the 88-key range is set first, so the product has
    // a key range whatever the result.
    default: SetKeys(21, 108); return 5;
    }
}

SBundleOptions* CTolvar4::GetBundleOptions()
{
    return BundleOptions(0);
}

int CTolvar4::Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location,
                      int* newBank, int* newLocation)
{
    // The piano map is tried first and 0 means it placed the file. With any other result the
    // sample table decides, and its result is what the caller gets.
    if (ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapKellan()) == 0)
        return 0;
    return ConvertSampleBank(SampleBankTable26(), type, kind, category, bank, location, newBank, newLocation);
}

int CreateTolvar4Product(const SCaps& caps, CProductBase** out)
{
    return CreateProductOf<CTolvar4>(caps, out);
}

} // namespace Kolm::Product
