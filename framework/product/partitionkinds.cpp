/*
 * Builds partition descriptors by constructor chaining: a base kind adds a file spec and often a
 * check, sets flags, and then the derived constructor body changes what differs. The last
 * assignment in the chain decides a flag, so the same flag may be set twice on the way. The piano
 * and sample kinds also override how names are shown, and the sample kinds pick the format through
 * m_nameMode, which the constructors settle.
 */
#include "framework/product/partitionkinds.h"

#include "framework/product/synthcategory.h"

namespace Kolm::Product {

using namespace Kolm::FileStream;

SPartitionFlash::SPartitionFlash(int32_t id, const wxString& name, const wxString& noun, const CFileSpec& spec)
    : SPartition(id, name, noun)
{
    // The clone gives the partition its own spec, so a caller may pass a temporary, as
    // SPartitionPedal does.
    fileSpecs.Add(spec.Clone());
    checks.Add(new CCheckFileStatus(noun));
}

SPartitionROMFlash::SPartitionROMFlash(int32_t id, const wxString& name, const wxString& noun, const CFileSpec& spec)
    : SPartitionFlash(id, name, noun, spec)
{
    // Runs after the SPartitionFlash body, so this check is added behind the file status check.
    checks.Add(new CCheckFileCntNonZero(noun));
    DualView = false;
    FlashFileIds = false;
}

SPartitionNative::SPartitionNative(const wxString& name) : SPartition(13, name, wxT("file"))
{
    fileSpecs.Add(new CFileSpec(AnyFileExtension(), AnyFileType()));
    AcceptsAnyType = true;
    CompareDates = true;
}

SPartitionUserE2P::SPartitionUserE2P(int32_t id, const wxString& name, const wxString& noun, const CFileSpec& spec)
    : SPartition(id, name, noun)
{
    fileSpecs.Add(spec.Clone());
    checks.Add(new CCheckFileStatus(noun));
    InBackup = true;
    Hidden = false;
    FlashFileIds = false;
}

SPartitionHiddenE2P::SPartitionHiddenE2P(int32_t id, const wxString& name, const CFileSpec& spec)
    : SPartition(id, name, wxT("file"))
{
    fileSpecs.Add(spec.Clone());
    InBackup = true;
    DualView = false;
    FlashFileIds = false;
    Categories = false;
}

SPartitionProgram::SPartitionProgram(const CFileSpec& spec) : SPartitionUserE2P(2, wxT("Program"), wxT("program"), spec)
{}

SPartitionLive::SPartitionLive(const CFileSpec& spec) : SPartitionHiddenE2P(8, wxT("Live"), spec) {}

SPartitionSettings::SPartitionSettings(const wxString& name, const CFileSpec& spec) : SPartitionHiddenE2P(9, name, spec)
{
    SettingsPartition = true;
}

SPartitionPedal::SPartitionPedal()
    : SPartitionROMFlash(10, wxT("Piano Pedal"), wxT("file"), CFileSpec(wxString(ExtPedal), TypePedal))
{
    Categories = false;
}

SPartitionPiano::SPartitionPiano(const CFileSpec& spec) : SPartitionFlash(0, wxString(NamePiano), wxT("piano"), spec)
{
    InBackup = true;
    Hidden = false;
    DualView = false;
    AnyBank = true;
    FlashFileIds = false;
    Categories = false;
    ProvidesDependencies = true;
}

wxString SPartitionPiano::FormatName(const wxString& name) const
{
    return StripVersionSuffix(name);
}

SPartitionPianoV5::SPartitionPianoV5() : SPartitionPiano(CFileSpec(wxString(ExtPiano), TypePiano, 500, 599, wxT("5.x")))
{}

SPartitionPianoV6::SPartitionPianoV6()
{
    // Adds to the spec the implicit SPartitionPianoV5 constructor has stored, so the list covers
    // both ranges: 599 falls in the inherited spec, 600 in this one.
    fileSpecs.Add(new CFileSpec(wxString(ExtPiano), TypePiano, 600, 699, wxT("6.x")));
}

SPartitionSampLib::SPartitionSampLib(const CFileSpec& spec)
    : SPartitionFlash(1, wxString(NameSampLib), wxT("sample"), spec)
{
    InBackup = true;
    Hidden = false;
    TranscodeOnDownload = true;
    FlashFileIds = false;
    Categories = false;
    ProvidesDependencies = true;
    CompareDates = true;
}

wxString SPartitionSampLib::FormatCategory(int category) const
{
    // -1 stands for no category and has to leave before the cast to unsigned, which would turn it
    // into 4294967295 and split that as a packed id.
    if (category == -1)
        return wxString();
    int cat = 0;
    uint8_t sub = 0;
    SplitPackedId(static_cast<unsigned>(category), &cat, &sub);
    const wxString catName = GetSynthCategoryName(static_cast<unsigned>(cat), false);
    // The sub name goes in front only when the category has more than one: "Bright" under
    // "Strings" would read "Bright Strings". An empty sub name falls back to the category name
    // alone.
    if (GetSynthSubCategoryCount(cat) > 1) {
        const wxString subName = GetSynthSubCategoryName(cat, sub, false);
        if (!subName.empty())
            return subName + wxT(" ") + catName;
    }
    return catName;
}

wxString SPartitionSampLib::FormatName(const wxString& name) const
{
    return FormatSampleName(name, m_nameMode);
}

wxString SPartitionSampLib::FormatInfo(const wxString& name) const
{
    return FormatSampleInfo(name, m_nameMode);
}

SPartitionSampLibV1::SPartitionSampLibV1()
    : SPartitionSampLib(CFileSpecSampLib(wxString(ExtSample), TypeSample, 0, 199, wxT("1.x")))
{}

SPartitionSampLibV2::SPartitionSampLibV2()
    : SPartitionSampLib(CFileSpecSampLib(wxString(ExtSample), TypeSample, 0, 299, wxT("1.x or 2.x")))
{}

SPartitionSampLibV3::SPartitionSampLibV3()
    : SPartitionSampLib(CFileSpec(wxString(ExtSample3), TypeSample, 300, 399, wxT("3.x")))
{
    // The SPartitionSampLib body has just set Categories to false, so it is switched back on here.
    Categories = true;
    m_nameMode = 1;
}

SPartitionSampLibV4::SPartitionSampLibV4()
{
    // The implicit SPartitionSampLibV3 constructor has already added its 300 to 399 spec, which
    // would stay in the list without this Clear. Its Categories and m_nameMode settings are kept.
    fileSpecs.Clear();
    fileSpecs.Add(new CFileSpec(wxString(ExtSample4), TypeSample, 400, 499, wxT("4.x")));
}

} // namespace Kolm::Product
