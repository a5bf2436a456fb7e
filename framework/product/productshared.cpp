/*
 * Supplies the parts that keyboard constructors and converters put together: bank lookup for
 * samples, ready-configured partitions, location text, and helpers for files and folders. A
 * constructor gets its partitions from the factory functions and hands them to the product,
 * keeping some of the pointers for dependency layouts. A sample's path runs from
 * ConvertSampleBank, which unpacks the category, through FindSampleCategoryBank to a row index
 * that serves as the bank. The static object in BundleOptions is shared by its callers and
 * rewritten on each call.
 */
#include "framework/product/productshared.h"

#include <memory>

#include <wx/filename.h>

#include "framework/codec/peekbundle.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/folderfiles.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/openstream.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/product/check.h"
#include "framework/product/partition.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productbase.h"
#include "framework/product/synthcategory.h"

namespace Kolm::Product {

namespace {

// The row index is the bank number, so the order is data: inserting or moving a row renumbers the
// banks behind it. Category 0 stands last, at index 25, and takes the samples that match no other
// row.
const SSampleBankRow kRows26[] = {
    {3, -1},  {1, -1},  {12, 2}, {12, 1}, {11, -1}, {2, -1},  {4, -1},  {5, -1}, {16, -1},
    {14, -1}, {13, -1}, {6, -1}, {7, -1}, {8, -1},  {17, -1}, {9, 3},   {9, 2},  {9, 1},
    {10, 3},  {10, 4},  {10, 7}, {10, 1}, {18, 2},  {18, 1},  {15, -1}, {0, -1},
};

// The same first 22 rows as kRows26, but without the two of category 18. Category 15 thus moves
// from bank 24 to 22 and category 0 from 25 to 23, which is also where a category 18 sample ends
// up.
const SSampleBankRow kRows24[] = {
    {3, -1}, {1, -1}, {12, 2},  {12, 1}, {11, -1}, {2, -1}, {4, -1}, {5, -1}, {16, -1}, {14, -1}, {13, -1}, {6, -1},
    {7, -1}, {8, -1}, {17, -1}, {9, 3},  {9, 2},   {9, 1},  {10, 3}, {10, 4}, {10, 7},  {10, 1},  {15, -1}, {0, -1},
};

// The first match wins, and -1 on either side fits any sub-category. In kRows26, category 12 with
// sub-category 1 gives 3, while 12 with -1 already stops at 2.
int FindRow(const SSampleBankTable& table, int category, int subCategory)
{
    for (size_t i = 0; i < table.count; ++i) {
        const SSampleBankRow& row = table.rows[i];
        if (row.category == category && (row.subCategory == -1 || subCategory == -1 || row.subCategory == subCategory))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

CFileSpec SpecOf(const wxString& extension)
{
    return CFileSpec(extension, SFileType(extension));
}

SSampleBankTable SampleBankTable26()
{
    // The count is taken from the array itself, so it follows when rows are added or removed.
    return {kRows26, sizeof(kRows26) / sizeof(kRows26[0])};
}

SSampleBankTable SampleBankTable24()
{
    return {kRows24, sizeof(kRows24) / sizeof(kRows24[0])};
}

int FindSampleCategoryBank(const SSampleBankTable& table, int category, int subCategory)
{
    // Category 12 with sub-category 5 fits no row of kRows26, so the second search runs and
    // returns 25.
    const int row = FindRow(table, category, subCategory);
    return row != -1 ? row : FindRow(table, 0, -1);
}

int ConvertSampleBank(const SSampleBankTable& table, const Kolm::FileStream::SFileType& type, int kind, int category,
                      int bank, int location, int* outBank, int* outLocation)
{
    // With result 1 both outputs are left untouched.
    if (type != Kolm::FileStream::TypeSample || kind != 1)
        return 1;
    int synthCategory = 0;
    uint8_t subCategory = 0;
    SplitPackedId(static_cast<unsigned>(category), &synthCategory, &subCategory);
    // A location only has meaning within its bank. A sample from bank 3, location 40, keeps 40 if
    // its category gives bank 3 again, but gets -1 if it gives bank 2.
    const int newBank = FindSampleCategoryBank(table, synthCategory, subCategory);
    *outBank = newBank;
    *outLocation = newBank == bank ? location : -1;
    return 0;
}

void AddKeyboardProgramCategories(SPartition* partition)
{
    partition->AddCategories({0, 1, 27, 30, 4, 5, 21, 28, 6, 7, 8, 10, 11, 12, 22, 13, 2, 14, 17});
    partition->AddCategory(23, wxT("EPiano1"));
    partition->AddCategory(24, wxT("EPiano2"));
}

void AddOrganPianoCategories(SPartition* partition)
{
    partition->AddCategories({18, 19, 20, 21, 22});
    partition->AddCategory(23, wxT("EPiano1"));
    partition->AddCategory(24, wxT("EPiano2"));
    partition->AddCategories({25, 14, 17});
}

void AddLiveAndSettings(CProductBase& product, const wxString& liveExt, const wxString& settingsExt)
{
    product.AddPartition(new SPartitionLive(SpecOf(liveExt)));
    product.AddPartition(new SPartitionSettings(wxT("Settings"), SpecOf(settingsExt)));
}

SBundleOptions* BundleOptions(int mode)
{
    // One object serves every caller: the pointer must not be deleted, and the next call
    // overwrites the mode it shows.
    static SBundleOptions options;
    options.set = true;
    options.mode = mode;
    return &options;
}

wxString FormatPagedLocation(int location, int perPage, const wxString& format)
{
    // Locations count from 0: with five a page, 7 gives 7 / 5 + 1 = 2 and 7 % 5 + 1 = 3, so "23".
    // perPage must not be 0, and the format must take two integers.
    return wxString::Format(format, location / perPage + 1, location % perPage + 1);
}

wxString SPartitionPagedPrograms::FormatLocation(int location) const
{
    if (numberedLocations)
        return wxString::Format(wxT("%02d"), location + 1);
    return FormatPagedLocation(location, m_perPage);
}

SPartition* NewPianoPartition(bool v5)
{
    // The casts give both branches one pointer type; the conditional operator cannot unite two
    // unrelated derived pointers by itself.
    return v5 ? static_cast<SPartition*>(new SPartitionPianoV5()) : static_cast<SPartition*>(new SPartitionPianoV6());
}

SPartition* NewPedalWithOldSounds()
{
    SPartition* pedal = new SPartitionPedal();
    // Index 0 puts this check ahead of those already in the list.
    pedal->checks.Insert(0, new CCheckOldPedalSounds());
    return pedal;
}

SPartition* NewSampLibV2From(const SCaps& caps, int osVersion, int osBuild)
{
    // The two tests are independent: a higher version does not make up for a lower build.
    if (OSAtLeast(caps.osVersion, osVersion) && OSAtLeast(caps.osBuild, osBuild))
        return new SPartitionSampLibV2();
    return new SPartitionSampLibV1();
}

SPartition* NewSampLibV3()
{
    SPartition* sampLib = new SPartitionSampLibV3();
    sampLib->AddDependencySpec();
    return sampLib;
}

SPartition* NewSampLibV4()
{
    SPartition* sampLib = new SPartitionSampLibV4();
    sampLib->AddDependencySpec();
    sampLib->AddDependencySpec3();
    sampLib->AnyBank = true;
    sampLib->Categories = false;
    return sampLib;
}

SSoundPartitions AddPianoPedalSampLib(CProductBase& product, SPartition* piano, SPartition* sampLib)
{
    SSoundPartitions added;
    product.AddPartition(new SPartitionNative(wxT("Piano (Native)")));
    // The pointers handed on are those AddPartition returns, not the arguments, so callers should
    // use the result for dependency layouts.
    added.piano = product.AddPartition(piano);
    product.AddPartition(new SPartitionNative(wxT("Pedal (Native)")));
    product.AddPartition(NewPedalWithOldSounds());
    product.AddPartition(new SPartitionNative(wxT("Samp Lib (Native)")));
    added.sampLib = product.AddPartition(sampLib);
    return added;
}

bool CSampLibProduct::IsDependencyFileSupported(const Kolm::FileManager::CLocalFilePtr& file) const
{
    // The extension is tested first, so a file of another type is never opened for the format
    // check. m_sampLib must be set by the derived constructor before this is called.
    if (!m_sampLib->HasDependencySpecFor(file->GetExt()))
        return false;
    return !m_checkSampleFormat || IsSupportedSampleFormat(file->GetFullPath());
}

bool IsSupportedSampleFormat(const wxString& path)
{
    const int type = Kolm::Codec::Util::CPeekBundle(path).GetFormat().type;
    return type == 1 || type == 3 || type == 4;
}

wxArrayString ListFolderFiles(const wxString& folder)
{
    // All paths share the folder part, so they sort as the names do.
    wxArrayString paths = Kolm::FileManager::Util::ListFolderFilePaths(folder, true);
    paths.Sort();
    return paths;
}

int ReadFileMeta(const wxString& path, Kolm::FileStream::CMetaData* meta)
{
    // The stream is closed when this returns; only the meta data outlives the call.
    std::unique_ptr<Kolm::FileStream::CVeskFileInputStreamBase> stream;
    return Kolm::FileStream::OpenInputStream(path, stream, meta, &Kolm::FileStream::IConvert::GetDefault(), true);
}

wxString JoinPath(const wxString& a, const wxString& b)
{
    return a + wxFileName::GetPathSeparator() + b;
}

// Can be repeated: after a successful move the source is gone, and the next call returns true at
// once.
bool RenameArchiveFolder(const wxString& folder, const wxString& from, const wxString& to)
{
    const wxString source = JoinPath(folder, from);
    if (!Kolm::FileSystem::LocalDirExists(source))
        return true;
    // rename() replaces only an empty folder; one with files in it stays and
    // the move fails, so no file is lost.
    return Kolm::FileSystem::RenameFileOverwrite(source, JoinPath(folder, to));
}

} // namespace Kolm::Product
