#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <wx/filename.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"
#include "framework/filestream/convert.h"
#include "framework/product/currentproduct.h"
#include "framework/product/generic.h"
#include "framework/product/harvin4.h"
#include "framework/product/kellan.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "framework/product/productutil.h"
#include "models_fixture.h"
#include "product_fixture.h"

using namespace Kolm::Product;
using ModelsTest::Caps;
using ModelsTest::CFakeCommand;
using ModelsTest::PartitionsText;
using Kolm::FileStream::SFileType;

namespace {

// What the holder held before any test ran.
wxString g_startupName;
int g_startupModel = -1;
bool g_startupHadProduct = false;

class CStartupSnapshot : public ::testing::Environment
{
public:
    void SetUp() override
    {
        CProductBase* product = GetCurrentProduct();
        g_startupHadProduct = product != nullptr;
        if (product) {
            g_startupName = product->GetName();
            EXPECT_EQ(product->GetCaps().modelId, -2);
            EXPECT_EQ(product->GetPartitionMap().size(), 0u);
            EXPECT_EQ(product->GetPartitionByIndex(0)->GetId(), 13);
            EXPECT_EQ(product->GetMinOSVersion(), -1);
            EXPECT_EQ(product->GetMaxOSVersion(), -1);
            EXPECT_EQ(product->GetOSVersionLimit(), -1);
        }
        g_startupModel = GetCurrentModelId();
    }
};

const ::testing::Environment* const g_snapshot = ::testing::AddGlobalTestEnvironment(new CStartupSnapshot);

wxString Join(const std::vector<wxString>& parts)
{
    wxString out;
    for (const wxString& p : parts)
        out += (out.empty() ? wxString() : wxString(", ")) + p;
    return out;
}

wxString NamesInIndexOrder(const CProductBase& product, size_t count)
{
    std::vector<wxString> parts;
    for (unsigned i = 0; i < count; ++i)
        parts.push_back(product.GetPartitionByIndex(i)->GetName());
    return Join(parts);
}

const std::vector<wxString> kHarvinList = {wxT("Performance"), wxT("Program"), wxT("Settings")};
const std::vector<wxString> kKellanList = {
    wxT("Piano (Native)"), wxT("Piano"),   wxT("Pedal (Native)"), wxT("Piano Pedal"), wxT("Samp Lib (Native)"),
    wxT("Samp Lib"),       wxT("Program"), wxT("Live"),           wxT("Settings"),    wxT("E2P FFS")};

} // namespace

TEST(CurrentProduct, GenericAtStartUpNoneAfterRefusal)
{
    ASSERT_TRUE(g_startupHadProduct);
    EXPECT_EQ(g_startupName, wxString("Generic"));
    EXPECT_EQ(g_startupModel, 0);

    SetAllowGenericProduct(false);
    EXPECT_EQ(SetCurrentProduct(Caps(50, 100, 1, 8, 0)), 1);
    EXPECT_EQ(GetCurrentProduct(), nullptr);
    // The refused model id is still remembered.
    EXPECT_EQ(GetCurrentModelId(), 50);
    // Everything that reads the holder copes with none.
    EXPECT_FALSE(SkipsFileTypeChecks());
    EXPECT_EQ(CreateProductForModel(50), nullptr);
    int lo = 7, hi = 7;
    EXPECT_FALSE(GetSupportedOSRange(50, &lo, &hi));
    EXPECT_EQ(lo, 7);

    EXPECT_EQ(SetCurrentProduct(Caps(43, 150, 231, 10, 0)), 0);
    ASSERT_NE(GetCurrentProduct(), nullptr);
    EXPECT_EQ(GetCurrentProduct()->GetName(), wxString("Vesk Kellan"));
    // A refusal deletes the previous product too.
    EXPECT_EQ(SetCurrentProduct(Caps(51, 100, 1, 8, 0)), 1);
    EXPECT_EQ(GetCurrentProduct(), nullptr);
}

TEST(ProductFactory, ModelTable)
{
    const int none = static_cast<int>(0xEFFFFFFF);
    struct Row
    {
        const char* label;
        SCaps caps;
        bool allowGeneric;
        int result;
        const char* name;
        int minOS, maxOS, limit;
        const char* backupExt;
        const char* backupName;
        int lowKey, highKey;
        const std::vector<wxString>* instrumentList;
        const char* byName;
        const char* byIndex;
    };
    const char* harvinByName = "Performance:3, Program:2, Settings:9";
    const char* harvinByIndex = "Performance, Program, Settings";
    const char* kellanByName = "E2P FFS:13, Live:8, Pedal (Native):13, Piano:0, Piano (Native):13, Piano Pedal:10, "
                               "Program:2, Samp Lib:1, Samp Lib (Native):13, Settings:9";
    const char* kellanByIndex = "Piano (Native), Piano, Pedal (Native), Piano Pedal, Samp Lib (Native), Samp Lib, "
                                "Program, Live, Settings, E2P FFS";
    const std::vector<wxString> genericList = {wxT("Anything"), wxT("Else")};
    const Row rows[] = {
        {"harvin ft7", Caps(36, 112, 10, 7, 0), false, 0, "Vesk Harvin 4", 100, 112, 112, "vh4b",
         "Vesk Harvin 4 Backup", 36, 84, &kHarvinList, harvinByName, harvinByIndex},
        {"harvin ft8", Caps(36, 113, 10, 8, 0), false, 0, "Vesk Harvin 4", 113, 130, none, "vh4b",
         "Vesk Harvin 4 Backup", 36, 84, &kHarvinList, harvinByName, harvinByIndex},
        {"harvin ft10, os not reported", Caps(36, none, none, 10, 0), false, 0, "Vesk Harvin 4", 113, 130, none, "vh4b",
         "Vesk Harvin 4 Backup", 36, 84, &kHarvinList, harvinByName, harvinByIndex},
        // The Harvin 4 makes no OS check: an OS below its range still connects.
        {"harvin ft7, old os", Caps(36, 50, 1, 7, 0), false, 0, "Vesk Harvin 4", 100, 112, 112, "vh4b",
         "Vesk Harvin 4 Backup", 36, 84, &kHarvinList, harvinByName, harvinByIndex},
        {"kellan", Caps(43, 150, 231, 10, 0), false, 0, "Vesk Kellan", 150, 150, none, "vkb", "Vesk Kellan Backup", 21,
         108, &kKellanList, kellanByName, kellanByIndex},
        {"kellan variant 2", Caps(43, 150, 230, 10, 2), false, 0, "Vesk Kellan", 150, 150, none, "vkb",
         "Vesk Kellan Backup", 21, 108, &kKellanList, kellanByName, kellanByIndex},
        {"kellan old os", Caps(43, 100, 1, 10, 0), false, 0, "Vesk Kellan", 150, 150, none, "vkb", "Vesk Kellan Backup",
         21, 108, &kKellanList, kellanByName, kellanByIndex},
        {"unknown refused", Caps(50, 100, 1, 8, 0), false, 1, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, nullptr,
         nullptr, nullptr},
        {"unknown generic", Caps(50, 100, 1, 8, 0), true, 0, "Generic", 0, 0, none, "vbackup", "Vesk Generic Backup", 0,
         0, &genericList, "Generic:13", "Generic, Generic"},
        {"any product generic", Caps(-2, none, none, 0, 0), true, 0, "Generic", 0, 0, none, "vbackup",
         "Vesk Generic Backup", 0, 0, &genericList, "Generic:13", "Generic, Generic"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        SetAllowGenericProduct(r.allowGeneric);
        ASSERT_EQ(SetCurrentProduct(r.caps), r.result);
        EXPECT_EQ(GetCurrentModelId(), r.caps.modelId);
        CProductBase* product = GetCurrentProduct();
        if (r.result != 0) {
            EXPECT_EQ(product, nullptr);
            continue;
        }
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(product->GetName(), wxString(r.name));
        EXPECT_EQ(product->GetMinOSVersion(), r.minOS);
        EXPECT_EQ(product->GetMaxOSVersion(), r.maxOS);
        EXPECT_EQ(product->GetOSVersionLimit(), r.limit);
        EXPECT_EQ(product->GetBackupExtension(), wxString(r.backupExt));
        EXPECT_EQ(product->GetBackupName(), wxString(r.backupName));
        EXPECT_EQ(product->GetLowestKey(), r.lowKey);
        EXPECT_EQ(product->GetHighestKey(), r.highKey);
        EXPECT_EQ(PartitionsText(*product), wxString(r.byName));
        CFakeCommand command(*r.instrumentList);
        product->OrderPartitions(command);
        EXPECT_EQ(NamesInIndexOrder(*product, r.instrumentList->size()), wxString(r.byIndex));
    }
    SetAllowGenericProduct(false);
}

TEST(ProductFactory, ClassesAndRefusals)
{
    struct Case
    {
        int ft;
        bool v8;
    };
    for (const Case& c : {Case{0, false}, Case{7, false}, Case{8, true}, Case{10, true}, Case{-1, true}}) {
        CProductBase* product = nullptr;
        ASSERT_EQ(CreateProduct(Caps(36, 120, 1, c.ft, 0), &product), 0);
        EXPECT_EQ(dynamic_cast<CHarvin4_FTv8*>(product) != nullptr, c.v8) << c.ft;
        EXPECT_EQ(product->IsContentVersionSupported(1), c.v8) << c.ft;
        delete product;
    }

    CProductBase* product = reinterpret_cast<CProductBase*>(1);
    SetAllowGenericProduct(false);
    EXPECT_EQ(CreateProduct(Caps(50, 1, 1, 1, 0), &product), 1);
    EXPECT_EQ(product, nullptr);
    SetAllowGenericProduct(true);
    ASSERT_EQ(CreateProduct(Caps(50, 1, 1, 1, 0), &product), 0);
    EXPECT_NE(dynamic_cast<CGeneric*>(product), nullptr);
    delete product;
    SetAllowGenericProduct(false);

    EXPECT_EQ(CreateProductResultText(0, wxT("X")), wxString());
    EXPECT_EQ(CreateProductResultText(1, wxT("X")),
              wxString("Connected product is not supported. Please check about box for supported products."));
    EXPECT_EQ(CreateProductResultText(2, wxT("Vesk Kellan")),
              wxString("The OS version of the connected Vesk Kellan is not supported.\n\nPlease check about box for "
                       "supported OS versions."));
    EXPECT_EQ(CreateProductResultText(7, wxT("X")), wxString("Unable to connect product. Unknown error."));
}

namespace {

class CMinOSProduct : public CProductBase
{
public:
    explicit CMinOSProduct(const SCaps& caps) : CProductBase(wxT("Min"), caps) { SetOSRange(100, 140, -1); }
};

} // namespace

TEST(ProductFactory, MinimumOSEntry)
{
    struct Case
    {
        int os;
        int result;
    };
    for (const Case& c :
         {Case{99, 2}, Case{100, 0}, Case{141, 0}, Case{static_cast<int>(0xEFFFFFFF), 0}, Case{-1, 0}}) {
        CProductBase* product = reinterpret_cast<CProductBase*>(1);
        EXPECT_EQ(CreateProductWithMinOS<CMinOSProduct>(Caps(39, c.os, 1, 8, 0), &product), c.result) << c.os;
        EXPECT_EQ(product == nullptr, c.result != 0) << c.os;
        delete product;
    }
}

TEST(ProductFactory, SupportedOSRanges)
{
    struct Case
    {
        int model;
        bool generic;
        bool known;
        int lo;
        int hi;
    };
    const Case cases[] = {
        {36, false, true, 100, 130},
        {43, false, true, 150, 150},
        {50, false, false, 0, 0},
        {50, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        SetAllowGenericProduct(c.generic);
        int lo = -5, hi = -5;
        EXPECT_EQ(GetSupportedOSRange(c.model, &lo, &hi), c.known) << c.model;
        if (c.known) {
            EXPECT_EQ(lo, c.lo) << c.model;
            EXPECT_EQ(hi, c.hi) << c.model;
        }
    }
    SetAllowGenericProduct(false);
    int lo = 0, hi = 0;
    EXPECT_FALSE(GetHarvin4OSRange(43, &lo, &hi));

    // A product for the about box: built without an instrument, no variant applied.
    std::unique_ptr<CProductBase> kellan(CreateProductForModel(43));
    ASSERT_NE(kellan, nullptr);
    EXPECT_EQ(kellan->GetCaps().osVersion, static_cast<int>(0xEFFFFFFF));
    EXPECT_EQ(kellan->GetHighestKey(), 0);
}

TEST(ProductBase, PartitionLookUps)
{
    CKellan kellan(Caps(43, 150, 231, 10, 0));
    // Before the instrument's list arrives, every index gives the null partition.
    const SPartition* null = kellan.GetPartitionByIndex(0);
    EXPECT_EQ(null->GetId(), 13);
    EXPECT_EQ(null->GetName(), wxString());
    EXPECT_EQ(null->GetNoun(), wxString("file"));

    CFakeCommand command({wxT("Piano"), wxT("Mystery"), wxT("Program")});
    kellan.OrderPartitions(command);
    EXPECT_EQ(kellan.GetPartitionByIndex(0)->GetName(), wxString("Piano"));
    EXPECT_EQ(kellan.GetPartitionByIndex(1), GetNullPartitionByIndex());
    EXPECT_EQ(kellan.GetPartitionByIndex(2)->GetName(), wxString("Program"));
    EXPECT_EQ(kellan.GetPartitionByIndex(3), GetNullPartitionByIndex());
    EXPECT_EQ(kellan.GetPartitionByName(wxT("Mystery")), GetNullPartitionByName());
    EXPECT_EQ(kellan.GetPartitionByName(wxT("piano")), GetNullPartitionByName()); // ordinal, case-sensitive
    EXPECT_TRUE(kellan.HasPartition(wxT("Samp Lib")));
    EXPECT_FALSE(kellan.HasPartition(wxT("Mystery")));
    EXPECT_TRUE(kellan.HasPianoOrSampLibPartition());

    CHarvin4_FTv8 harvin(Caps(36, 120, 1, 8, 0));
    EXPECT_FALSE(harvin.HasPianoOrSampLibPartition());

    CGeneric generic(Caps(50, 1, 1, 1, 0));
    EXPECT_EQ(generic.GetPartitionByIndex(0), generic.GetPartitionByIndex(5));
    EXPECT_EQ(generic.GetPartitionByName(wxT("whatever")), generic.GetPartitionByIndex(0));
    EXPECT_EQ(generic.GetPartitionByIndex(0)->GetName(), wxString("Generic"));
    const auto& cats = generic.GetPartitionByIndex(0)->GetCategories();
    EXPECT_EQ(cats.size(), 53u);
    EXPECT_EQ(cats.back().id, 17);
    EXPECT_EQ(generic.GetPartitionByIndex(0)->FormatCategory(50), wxString("Undefined"));
    EXPECT_TRUE(generic.IsContentVersionSupported(7));

    // A second partition of a taken name is refused and does not leak.
    SPartition* first = kellan.FindPartition(wxT("Live"));
    EXPECT_EQ(kellan.AddPartition(new SPartition(3, wxT("Live"), wxT("x"))), first);
    EXPECT_EQ(kellan.FindPartition(wxT("Live"))->GetId(), 8);
}

TEST(ProductBase, FileTypeTexts)
{
    CKellan kellan(Caps(43, 150, 231, 10, 0));
    CHarvin4_FTv8 harvin(Caps(36, 120, 1, 8, 0));
    struct Case
    {
        const CProductBase* product;
        const char* ext;
        const char* text;
    };
    const Case cases[] = {
        {&kellan, "vkp", "Vesk Kellan Program"},
        {&kellan, "vkpbundle", "Vesk Kellan Program Bundle"},
        {&kellan, "vkb", "Vesk Kellan Backup"},
        {&kellan, "vsmp3", "Vesk Kellan Sample"},
        {&kellan, "vpno", "Vesk Kellan Piano"},
        {&kellan, "vpdl", "Vesk Kellan File"},
        {&kellan, "vsmp", "Unsupported File Extension: vsmp"},
        {&kellan, "xyz", "Unsupported File Extension: xyz"},
        {&harvin, "vh4pbundle", "Vesk Harvin 4 Performance Bundle"},
        {&harvin, "vh4p", "Vesk Harvin 4 Performance"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.product->GetFileTypeText(c.ext), wxString(c.text)) << c.ext;
}

TEST(ProductBase, SetFileSpecVersions)
{
    CKellan kellan(Caps(43, 150, 231, 10, 0));
    SPartition* piano = kellan.FindPartition(wxT("Piano"));
    EXPECT_EQ(piano->CheckTypeAndVersion(Kolm::FileStream::TypePiano, 450), 3);
    ASSERT_TRUE(kellan.SetFileSpecVersions(wxT("Piano"), wxT("vpno"), 400, 599, wxT("4.x or 5.x")));
    ASSERT_EQ(piano->fileSpecs.size(), 2u);
    EXPECT_EQ(piano->fileSpecs[0]->GetVersionLabel(), wxString("6.x"));
    EXPECT_EQ(piano->fileSpecs[1]->GetVersionLabel(), wxString("4.x or 5.x"));
    EXPECT_EQ(piano->CheckTypeAndVersion(Kolm::FileStream::TypePiano, 450), 0);
    EXPECT_FALSE(kellan.SetFileSpecVersions(wxT("Mystery"), wxT("vpno"), 400, 599, wxT("x")));
    // A spec the partition lacks is simply added.
    ASSERT_TRUE(kellan.SetFileSpecVersions(wxT("Live"), wxT("vkl2"), 0, 99, wxT("0.x")));
    EXPECT_EQ(kellan.FindPartition(wxT("Live"))->fileSpecs.size(), 2u);
}

TEST(ProductCapabilities, KellanAndHarvin)
{
    struct Case
    {
        int os;
        int build;
        bool feature;
    };
    for (const Case& c : {Case{150, 230, false}, Case{150, 231, true}, Case{108, 999, false},
                          Case{static_cast<int>(0xEFFFFFFF), static_cast<int>(0xEFFFFFFF), true}})
        EXPECT_EQ(CKellan(Caps(43, c.os, c.build, 10, 0)).HasFirmwareFeature(), c.feature) << c.os << "/" << c.build;

    CKellan kellan(Caps(43, 150, 231, 10, 2));
    EXPECT_EQ(kellan.ApplyVariant(2), 5);
    EXPECT_EQ(kellan.GetLowestKey(), 21);
    EXPECT_EQ(kellan.GetHighestKey(), 108);
    EXPECT_EQ(kellan.ApplyVariant(0), 0);
    EXPECT_TRUE(kellan.HasUniqueFileNames());
    EXPECT_TRUE(kellan.SupportsFileCache());
    EXPECT_EQ(kellan.GetConverter(), static_cast<Kolm::FileStream::IConvert*>(&kellan));

    CHarvin4_FTv7 harvin(Caps(36, 110, 1, 7, 0));
    EXPECT_FALSE(harvin.HasUniqueFileNames() || harvin.SupportsFileCache() || harvin.HasFirmwareFeature());
    EXPECT_EQ(harvin.GetConverter(), static_cast<Kolm::FileStream::IConvert*>(&harvin));
    CGeneric generic(Caps(50, 1, 1, 1, 0));
    EXPECT_EQ(generic.GetConverter(), &Kolm::FileStream::IConvert::GetDefault());
    EXPECT_EQ(generic.GetBundleOptions()->set, false);

    // Kellan's program partition: bundles, slots and its own location numbers.
    const SPartition* program = kellan.FindPartition(wxT("Program"));
    struct Loc
    {
        int location;
        const char* text;
    };
    for (const Loc& l : {Loc{0, "11"}, Loc{4, "15"}, Loc{5, "21"}, Loc{49, "105"}})
        EXPECT_EQ(program->FormatLocation(l.location), wxString(l.text)) << l.location;
    EXPECT_EQ(program->GetDependencyLayout().sectionCount, 2);
    EXPECT_EQ(program->GetDependencyNoun(), wxString("piano/sample"));
    EXPECT_EQ(program->GetCategories().front().name, wxString("Acoustic"));
    EXPECT_EQ(program->FormatCategory(23), wxString("EPiano1"));
    EXPECT_EQ(program->GetCategories().back().id, 17);
    EXPECT_EQ(kellan.FindPartition(wxT("Piano"))->GetUserNoun(), wxString("program"));
    EXPECT_EQ(kellan.FindPartition(wxT("Piano Pedal"))->checks[0]->GetKind(), 4);

    // Harvin 4 bundles carry no slots; both program partitions share the categories.
    CHarvin4_FTv8 h8(Caps(36, 120, 1, 8, 0));
    const SPartition* perf = h8.FindPartition(wxT("Performance"));
    EXPECT_EQ(perf->GetDependencyLayout().sectionCount, 0);
    EXPECT_EQ(perf->GetBundleExtension(), wxString("vh4pbundle"));
    EXPECT_EQ(perf->GetCategories().size(), 17u);
    EXPECT_EQ(perf->GetCategories().front().name, wxString("Arpeggio"));
    EXPECT_EQ(h8.FindPartition(wxT("Program"))->GetCategories().size(), 17u);
}

TEST(ProductConverters, BankAndLocation)
{
    CHarvin4_FTv7 h7(Caps(36, 110, 1, 7, 0));
    CHarvin4_FTv8 h8(Caps(36, 120, 1, 8, 0));
    CKellan kellan(Caps(43, 150, 231, 10, 0));
    const SFileType perf(wxString(wxT("vh4p")));
    const SFileType piano = Kolm::FileStream::TypePiano;
    struct Case
    {
        const char* label;
        Kolm::FileStream::IConvert* product;
        SFileType type;
        int kind, bank, location;
        int result, newBank, newLocation;
    };
    const Case cases[] = {
        {"ft7 second bank to upper half", &h7, perf, 1, 1, 10, 0, 0, 60},
        {"ft7 first bank stays", &h7, perf, 1, 0, 60, 0, 0, 60},
        {"ft7 no location stays unset", &h7, perf, 0, 1, -1, 0, 0, -1},
        {"ft7 plain file unset", &h7, perf, 0, -1, -1, 0, -1, -1},
        {"ft7 other type", &h7, SFileType(wxString(wxT("vh4s"))), 1, 1, 10, 1, 0, 0},
        {"ft8 upper half to second bank", &h8, perf, 1, 0, 60, 0, 1, 10},
        {"ft8 second bank stays", &h8, perf, 1, 1, 10, 0, 1, 10},
        {"ft8 last first-half slot", &h8, perf, 1, 2, 49, 0, 2, 49},
        {"ft8 first upper slot", &h8, perf, 1, 2, 50, 0, 3, 0},
        {"ft8 plain file unset", &h8, perf, 0, -1, -1, 0, -1, -1},
        {"ft8 unset bank keeps its location", &h8, perf, 1, -1, 60, 0, -1, 60},
        {"kellan bank 9", &kellan, piano, 1, 9, 7, 0, 5, 7},
        {"kellan bank 0", &kellan, piano, 2, 0, 7, 0, 5, 7},
        {"kellan bank 14", &kellan, piano, 1, 14, 3, 0, 4, 3},
        {"kellan bank 3", &kellan, piano, 1, 3, 3, 0, 2, 3},
        {"kellan bank 7", &kellan, piano, 1, 7, -1, 0, 3, -1},
        {"kellan unset bank", &kellan, piano, 1, -1, 2, 0, -1, 2},
        {"kellan plain file", &kellan, piano, 0, 9, 7, 1, 0, 0},
        {"kellan sound type", &kellan, Kolm::FileStream::TypeSound, 2, 9, 7, 1, 0, 0},
    };
    for (const Case& c : cases) {
        int bank = 0, location = 0;
        EXPECT_EQ(c.product->Convert(c.type, c.kind, -1, c.bank, c.location, &bank, &location), c.result) << c.label;
        if (c.result == 0) {
            EXPECT_EQ(bank, c.newBank) << c.label;
            EXPECT_EQ(location, c.newLocation) << c.label;
        }
    }
}

TEST(ProductBackups, ArchiveChecks)
{
    CKellan kellan(Caps(43, 150, 231, 10, 0));
    EXPECT_EQ(kellan.GetLastMessage(), wxString("Success"));
    EXPECT_EQ(kellan.CheckBackupArchive(1, wxString(), -1), 0);
    EXPECT_EQ(kellan.CheckBackupArchive(1, wxString(), 0), 0);
    EXPECT_EQ(kellan.CheckBackupArchive(0, wxString(), 0), 0);
    EXPECT_EQ(kellan.GetLastMessage(), wxString("Success"));

    EXPECT_EQ(kellan.CheckBackupArchive(0, wxString(), 1), 1);
    EXPECT_TRUE(kellan.GetLastMessage().StartsWith(
        wxT("The backup archive you have selected does not match the content version of the connected instrument "
            "(archive is v1, instrument is v0).\n\nMake sure you are using the latest version of both Orvanne and the "
            "instrument OS.\n\n")))
        << kellan.GetLastMessage();

    // A refused bundle says why, instead of leaving "Success" behind.
    CKellan fresh(Caps(43, 150, 231, 10, 0));
    EXPECT_EQ(fresh.CheckBackupArchive(1, wxString(), 3), 1);
    EXPECT_TRUE(fresh.GetLastMessage().StartsWith(wxT("The bundle you have selected does not match the content "
                                                      "version of the connected instrument (bundle is v3, instrument "
                                                      "is v0).")))
        << fresh.GetLastMessage();

    EXPECT_EQ(fresh.SetContentVersion(1), 1);
    EXPECT_EQ(fresh.GetContentVersion(), 1);

    ProductTest::CTempDir archive;
    ASSERT_TRUE(archive.Ok());
    CHarvin4_FTv7 h7(Caps(36, 110, 1, 7, 0));
    CHarvin4_FTv8 h8(Caps(36, 120, 1, 8, 0));
    EXPECT_EQ(h7.CheckBackupArchive(0, archive.Path(), 0), 0);
    ASSERT_TRUE(wxFileName::Mkdir(archive.Path() + wxT("/Performance/Bank B"), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    EXPECT_EQ(h7.CheckBackupArchive(1, archive.Path(), 0), 0);
    EXPECT_EQ(h8.CheckBackupArchive(0, archive.Path(), 5), 0);
    EXPECT_EQ(h7.CheckBackupArchive(0, archive.Path(), 0), 1);
    EXPECT_TRUE(h7.GetLastMessage().StartsWith(wxT(
        "The backup archive you have selected was created with a more recent Vesk Harvin 4 OS version than you have "
        "installed.\n\nTo use this backup archive, please update your Vesk Harvin 4 OS.\n\n")))
        << h7.GetLastMessage();
}
