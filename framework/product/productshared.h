#pragma once

#include <cstddef>
#include <cstdint>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "framework/filestream/convert.h"
#include "framework/filestream/filetype.h"
#include "framework/product/caps.h"
#include "framework/product/acceptedfiles.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productbase.h"

namespace Kolm::FileStream {
class CMetaData;
}

namespace Kolm::Product {

struct SPartition;

// Shared pieces of the product classes (Mirrel, Quennel, Tolvar, Z2, Dorrin,
// Kellan and the Harvin lines).

constexpr int kNoOSLimit = static_cast<int>(0xEFFFFFFF);

// A spec whose type tag is the extension's first four letters, any version.
CFileSpec SpecOf(const wxString& extension);

// OS version or build at most a value, compared unsigned like every minimum
// (an unreported value is never at most anything).
inline bool OSAtMost(int32_t value, int32_t maximum)
{
    return static_cast<uint32_t>(value) <= static_cast<uint32_t>(maximum);
}

// One row of a sample-bank table: the bank (the row's index) takes samples of
// this synth category and sub-category (-1: any sub-category).
struct SSampleBankRow
{
    int32_t category;
    int32_t subCategory;
};

struct SSampleBankTable
{
    const SSampleBankRow* rows;
    size_t count;
};

// The 26-row table of the Tolvar 4 and Dorrin 5 (and Mirrel 2 in its newest
// sample-bank layout), and the 24-row table of the Mirrel 2's middle layout.
SSampleBankTable SampleBankTable26();
SSampleBankTable SampleBankTable24();

// The first row whose category matches and whose sub-category is any or
// equal (or the request's sub-category is -1, none); without a match the
// search is repeated for category 0 with no sub-category. -1 when even that
// finds nothing.
int FindSampleCategoryBank(const SSampleBankTable& table, int category, int subCategory);

// The sample converter: sample files in a single-file container (kind 1) go
// to the bank of their packed synth category; the location stays when the
// bank does, else it becomes -1 (any free location). 0 when handled, 1 not.
int ConvertSampleBank(const SSampleBankTable& table, const Kolm::FileStream::SFileType& type, int kind, int category,
                      int bank, int location, int* outBank, int* outLocation);

// Program categories of the keyboards of the Tolvar 2 and 3, Quennel 6 and
// Dorrin 4 generation: 19 standard names, then "EPiano1" and "EPiano2".
void AddKeyboardProgramCategories(SPartition* partition);
// Organ-and-piano categories of the Quennel 3 to 5 program partitions.
void AddOrganPianoCategories(SPartition* partition);

// The location text of partitions numbered in pages: page and place, both
// counted from 1, in the format given ("11" to "15", "21" ... with five a
// page and the plain format; "01:1" with "%02d:%d").
wxString FormatPagedLocation(int location, int perPage, const wxString& format = wxT("%d%d"));

// User programs numbered in pages, or plainly 01, 02 ... while
// numberedLocations is set.
struct SPartitionPagedPrograms : public SPartitionUserE2P
{
    SPartitionPagedPrograms(int perPage, int32_t id, const wxString& name, const wxString& noun, const CFileSpec& spec)
        : SPartitionUserE2P(id, name, noun, spec), m_perPage(perPage)
    {}
    wxString FormatLocation(int location) const override;

    bool numberedLocations = false;

private:
    int m_perPage;
};

// Adds the "Live" partition and the "Settings" partition of the given
// extensions.
void AddLiveAndSettings(CProductBase& product, const wxString& liveExt, const wxString& settingsExt);

// Bundle options that are set, of the given mode, for GetBundleOptions.
SBundleOptions* BundleOptions(int mode);

// The piano partition of the older (V5) or the current (V6) layout.
SPartition* NewPianoPartition(bool v5);
// A pedal partition that first looks for old pedal sounds.
SPartition* NewPedalWithOldSounds();
// The sample library of the V2 layout when the OS is at least the version and
// the build given (both compared as every minimum), else of the V1 layout.
SPartition* NewSampLibV2From(const SCaps& caps, int osVersion, int osBuild);
// The sample library of the V3 layout, taking its files as dependencies.
SPartition* NewSampLibV3();
// The V4 layout: dependencies of the V3 and V4 formats, any bank, no
// categories.
SPartition* NewSampLibV4();
// Adds piano, pedal and sample library, each after its native partition, in
// the order of the keyboards that list "Piano (Native)" first; the pedal is
// one that looks for old pedal sounds. Gives the partitions as added to the
// product's map.
struct SSoundPartitions
{
    SPartition* piano;
    SPartition* sampLib;
};
SSoundPartitions AddPianoPedalSampLib(CProductBase& product, SPartition* piano, SPartition* sampLib);

// A keyboard whose sample library gives its bundles their dependency files;
// it keeps file names unique, uses the file cache and converts files itself.
class CSampLibProduct : public CProductBase, public Kolm::FileStream::IConvert
{
public:
    bool HasUniqueFileNames() const override { return true; }
    bool SupportsFileCache() const override { return true; }
    Kolm::FileStream::IConvert* GetConverter() override { return this; }
    // A file of a type the sample library takes as a dependency; with the
    // format check, also only a sample format it supports.
    bool IsDependencyFileSupported(const Kolm::FileManager::CLocalFilePtr& file) const override;

protected:
    CSampLibProduct(const wxString& name, const SCaps& caps, bool checkSampleFormat = false)
        : CProductBase(name, caps), m_checkSampleFormat(checkSampleFormat)
    {}

    SPartition* m_sampLib = nullptr; // owned by the partition map

private:
    bool m_checkSampleFormat;
};

// Whether a local file is a sample file the sample library takes for a
// dependency: format types 1, 3 and 4 (a section-only read).
bool IsSupportedSampleFormat(const wxString& path);

// Moves folder/from to folder/to. A missing source counts as success; an
// existing non-empty target is never replaced (the move then fails).
bool RenameArchiveFolder(const wxString& folder, const wxString& from, const wxString& to);

// The files directly inside a folder (hidden ones too), sorted by name;
// empty when the folder is missing.
wxArrayString ListFolderFiles(const wxString& folder);

// Reads a local file's meta data as it lies on disk (no product conversion);
// a stream result code.
int ReadFileMeta(const wxString& path, Kolm::FileStream::CMetaData* meta);

// Joins path parts with the path separator.
wxString JoinPath(const wxString& a, const wxString& b);

// The factory entry of a product that is the result when its OS is "1.00
// build 1" or at least its minimum.
template <class T> T* BuildIfOSAtLeastMin(const SCaps& caps)
{
    T* product = new T(caps);
    if ((caps.osVersion == 1 && caps.osBuild == 1) || OSAtLeast(caps.osVersion, product->GetMinOSVersion()))
        return product;
    delete product;
    return nullptr;
}

} // namespace Kolm::Product
