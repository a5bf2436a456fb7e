/*
 * Builds products from sample device capabilities and compares what comes out with tables of
 * expected values. A row's SCaps goes through CreateProduct, either directly or by way of the
 * fixture's Make, and the object that results is asked for its exact class, names, OS limits and
 * partitions. Range lookups take a bare model id, so they are tested apart from creation. The
 * family functions for Quennel 3 and Tolvar are also called with a model of the other family,
 * which they have to refuse. Products made in a loop are held in a unique_ptr, so one row's object
 * is gone before the next row starts.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "framework/product/dorrin.h"
#include "framework/product/harvina1.h"
#include "framework/product/mirrel.h"
#include "framework/product/mirrel2.h"
#include "framework/product/quennel.h"
#include "framework/product/tolvar.h"
#include "framework/product/tolvar2.h"
#include "framework/product/tolvar3.h"
#include "framework/product/tolvar4.h"
#include "framework/product/z2.h"
#include "models_fixture.h"

using namespace ModelsTest;

namespace {

// Compares the exact dynamic class, so an object of a class derived from T does not match, as it
// would with dynamic_cast. The table can thus tell CTolvar from CTolvar_PreVPNOv5 even if one
// inherits from the other. Every instantiation has the same signature, which is why its address
// can be stored in a row.
template <class T> bool Is(const CProductBase* p)
{
    if (!p)
        return false;
    // typeid has to see the object, not the pointer: applied to p itself it would give the pointer
    // type, and no row could match.
    const CProductBase& product = *p;
    return typeid(product) == typeid(T);
}

// Every model id of the table, at the OS, build and variant boundaries of its
// fallback chain.
TEST(ModelFactory, ChainsAndIdentities)
{
    // A row that expects failure fills in just the label, caps and result. Its other fields are
    // null or zero, and the loop leaves the row before reading them.
    struct SRow
    {
        const char* label;
        // OS versions are stored times one hundred, so 250 is OS 2.50. OS 1 together with build 1
        // is handled like an unreported OS: model 3 then gets its newest class, while OS 1 with
        // build 2 counts as a real, too old version and gives result 2.
        SCaps caps;
        // 0 means a product was made. 2 means the OS is older than the chain reaches, as for model
        // 3 at OS 311. 1 means the device is not recognised, as for Quennel 4 with variant 0 or 4.
        int result;
        bool (*is)(const CProductBase*);
        const char* name;
        // These belong to the chosen class and need not contain the reported OS. The limit is not
        // the bound that picks the class either: model 7 at OS 249 gets CQuennel3_PreVPNOv5, whose
        // range is 100 to 206 with limit 206. kNone stands for a class without a limit.
        int minOS, maxOS, limit;
        // Backup texts can depend on the variant while class and name stay the same: Tolvar 2 has
        // "vt2exb" for variants 4 and 6, but "vt2b" for 0, 3 and 7.
        const char* backupExt;
        const char* backupName;
    };
    // Chain rows come in pairs around a step. For model 3, OS 500 and 499 part the first two
    // classes, 400 and 399 the next two, and 312 and 311 part the oldest class from failure. Model
    // 8 has no third class, so OS 399 already fails there.
    const SRow rows[] = {
        // Tolvar: 5.x, then 4.x pianos, then "vsp" pianos only.
        {"tolvar os 1 build 1", Caps(3, 1, 1), 0, Is<CTolvar>, "Vesk Tolvar", 500, 508, kNone, "vtb",
         "Vesk Tolvar Backup"},
        {"tolvar os -1", Caps(3, -1, -1), 0, Is<CTolvar>, "Vesk Tolvar", 500, 508, kNone, "vtb", "Vesk Tolvar Backup"},
        {"tolvar os unreported", Caps(3), 0, Is<CTolvar>, "Vesk Tolvar", 500, 508, kNone, "vtb", "Vesk Tolvar Backup"},
        {"tolvar os 500", Caps(3, 500, 1), 0, Is<CTolvar>, "Vesk Tolvar", 500, 508, kNone, "vtb", "Vesk Tolvar Backup"},
        {"tolvar os 499", Caps(3, 499, 1), 0, Is<CTolvar_PreVPNOv5>, "Vesk Tolvar", 400, 420, 499, "vtb",
         "Vesk Tolvar Backup"},
        {"tolvar os 400", Caps(3, 400, 1), 0, Is<CTolvar_PreVPNOv5>, "Vesk Tolvar", 400, 420, 499, "vtb",
         "Vesk Tolvar Backup"},
        {"tolvar os 1 build 2", Caps(3, 1, 2), 2, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
        {"tolvar os 399", Caps(3, 399, 1), 0, Is<CTolvarPreV400>, "Vesk Tolvar", 312, 399, 399, "vtb",
         "Vesk Tolvar Backup"},
        {"tolvar os 312", Caps(3, 312, 1), 0, Is<CTolvarPreV400>, "Vesk Tolvar", 312, 399, 399, "vtb",
         "Vesk Tolvar Backup"},
        {"tolvar os 311", Caps(3, 311, 1), 2, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
        {"tolvar ex os 1 build 1", Caps(8, 1, 1), 0, Is<CTolvarEX>, "Vesk Tolvar EX", 550, 608, kNone, "vtb",
         "Vesk Tolvar Backup"},
        {"tolvar ex os 550", Caps(8, 550, 9), 0, Is<CTolvarEX>, "Vesk Tolvar EX", 550, 608, kNone, "vtb",
         "Vesk Tolvar Backup"},
        {"tolvar ex os 549", Caps(8, 549, 9), 0, Is<CTolvarEX_PreVPNOv5>, "Vesk Tolvar EX", 400, 516, 549, "vtb",
         "Vesk Tolvar Backup"},
        {"tolvar ex os 400", Caps(8, 400, 9), 0, Is<CTolvarEX_PreVPNOv5>, "Vesk Tolvar EX", 400, 516, 549, "vtb",
         "Vesk Tolvar Backup"},
        {"tolvar ex os 399", Caps(8, 399, 9), 2, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
        // Quennel 3: 4.x/5.x pianos from OS 2.50, 4.x only down to 1.00.
        {"quennel 3 os 1 build 1", Caps(7, 1, 1), 0, Is<CQuennel3>, "Vesk Quennel 3", 250, 314, kNone, "vqb",
         "Vesk Quennel 3 Backup"},
        {"quennel 3 os 250", Caps(7, 250, 1), 0, Is<CQuennel3>, "Vesk Quennel 3", 250, 314, kNone, "vqb",
         "Vesk Quennel 3 Backup"},
        {"quennel 3 os 249", Caps(7, 249, 1), 0, Is<CQuennel3_PreVPNOv5>, "Vesk Quennel 3", 100, 206, 206, "vqb",
         "Vesk Quennel 3 Backup"},
        {"quennel 3 os 100", Caps(7, 100, 1), 0, Is<CQuennel3_PreVPNOv5>, "Vesk Quennel 3", 100, 206, 206, "vqb",
         "Vesk Quennel 3 Backup"},
        {"quennel 3 os 99", Caps(7, 99, 1), 2, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
        {"mirrel", Caps(5, 210, 700), 0, Is<CMirrel>, "Vesk Mirrel", 200, 214, kNone, "vmb", "Vesk Mirrel Backup"},
        {"mirrel old os", Caps(5, 1, 1), 0, Is<CMirrel>, "Vesk Mirrel", 200, 214, kNone, "vmb", "Vesk Mirrel Backup"},
        {"z2", Caps(9, 120, 1), 0, Is<CZ2>, "Vesk Z2", 100, 132, kNone, "vzb", "Vesk Z2 Backup"},
        {"quennel 3 hp", Caps(11, 300, 1), 0, Is<CQuennel3HP>, "Vesk Quennel 3 HP", 100, 314, kNone, "vqb",
         "Vesk Quennel 3 Backup"},
        {"z2d", Caps(12, 100, 1), 0, Is<CZ2D>, "Vesk Z2D", 100, 112, kNone, "vz2b", "Vesk Z2D Backup"},
        {"dorrin", Caps(32, 100, 1), 0, Is<CDorrin>, "Vesk Dorrin", 100, 148, kNone, "vdb", "Vesk Dorrin Backup"},
        {"tolvar 2 variant 0", Caps(33, 200, 1, 7, 0), 0, Is<CTolvar2>, "Vesk Tolvar 2", 100, 300, kNone, "vt2b",
         "Vesk Tolvar 2 Backup"},
        {"tolvar 2 variant 3", Caps(33, 200, 1, 7, 3), 0, Is<CTolvar2>, "Vesk Tolvar 2", 100, 300, kNone, "vt2b",
         "Vesk Tolvar 2 Backup"},
        {"tolvar 2 variant 4", Caps(33, 200, 1, 7, 4), 0, Is<CTolvar2>, "Vesk Tolvar 2", 100, 300, kNone, "vt2exb",
         "Vesk Tolvar 2 EX Backup"},
        {"tolvar 2 variant 6", Caps(33, 200, 1, 7, 6), 0, Is<CTolvar2>, "Vesk Tolvar 2", 100, 300, kNone, "vt2exb",
         "Vesk Tolvar 2 EX Backup"},
        {"tolvar 2 variant 7", Caps(33, 200, 1, 7, 7), 0, Is<CTolvar2>, "Vesk Tolvar 2", 100, 300, kNone, "vt2b",
         "Vesk Tolvar 2 Backup"},
        {"dorrin 2 os 100", Caps(34, 100, 1), 0, Is<CDorrin2>, "Vesk Dorrin 2", 100, 120, kNone, "vd2b",
         "Vesk Dorrin 2 Backup"},
        {"dorrin 2 os 1 build 1", Caps(34, 1, 1), 0, Is<CDorrin2>, "Vesk Dorrin 2", 100, 120, kNone, "vd2b",
         "Vesk Dorrin 2 Backup"},
        {"dorrin 2 os unreported", Caps(34), 0, Is<CDorrin2>, "Vesk Dorrin 2", 100, 120, kNone, "vd2b",
         "Vesk Dorrin 2 Backup"},
        {"dorrin 2 os 99", Caps(34, 99, 1), 2, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
        {"quennel 4 variant 0", Caps(35, 110, 1, 10, 0), 1, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
        {"quennel 4 variant 1", Caps(35, 110, 1, 10, 1), 0, Is<CQuennel4>, "Vesk Quennel 4", 100, 120, kNone, "vq4db",
         "Vesk Quennel 4D Backup"},
        {"quennel 4 variant 2", Caps(35, 110, 1, 10, 2), 0, Is<CQuennel4>, "Vesk Quennel 4", 100, 120, kNone, "vq4b",
         "Vesk Quennel 4SW/HP Backup"},
        {"quennel 4 variant 3", Caps(35, 110, 1, 10, 3), 0, Is<CQuennel4>, "Vesk Quennel 4", 100, 120, kNone, "vq4b",
         "Vesk Quennel 4SW/HP Backup"},
        {"quennel 4 variant 4", Caps(35, 110, 1, 10, 4), 1, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
        {"harvin a1", Caps(37, 120, 1), 0, Is<VEdid>, "Vesk Harvin A1", 100, 134, kNone, "vhab",
         "Vesk Harvin A1 Backup"},
        {"tolvar 3", Caps(38, 250, 2000), 0, Is<CTolvar3>, "Vesk Tolvar 3", 250, 254, kNone, "vt3b",
         "Vesk Tolvar 3 Backup"},
        {"quennel 5 os 100", Caps(39, 100, 1), 0, Is<CQuennel5>, "Vesk Quennel 5", 100, 140, kNone, "vq5b",
         "Vesk Quennel 5 Backup"},
        {"quennel 5 os unreported", Caps(39), 0, Is<CQuennel5>, "Vesk Quennel 5", 100, 140, kNone, "vq5b",
         "Vesk Quennel 5 Backup"},
        {"quennel 5 os 99", Caps(39, 99, 1), 2, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
        {"dorrin 3", Caps(40, 110, 1), 0, Is<CDorrin3>, "Vesk Dorrin 3", 100, 122, kNone, "vd3b",
         "Vesk Dorrin 3 Backup"},
        {"quennel 6", Caps(41, 250, 1), 0, Is<CQuennel6>, "Vesk Quennel 6", 250, 250, kNone, "vq6b",
         "Vesk Quennel 6 Backup"},
        {"dorrin 4", Caps(42, 250, 1), 0, Is<CDorrin4>, "Vesk Dorrin 4", 250, 250, kNone, "vd4b",
         "Vesk Dorrin 4 Backup"},
        {"mirrel 2", Caps(44, 90, 1), 0, Is<CMirrel2>, "Vesk Mirrel 2", 80, 100, kNone, "vm2b", "Vesk Mirrel 2 Backup"},
        {"dorrin 5 os 100", Caps(45, 100, 1), 0, Is<CDorrin5>, "Vesk Dorrin 5", 100, 100, kNone, "vd5b",
         "Vesk Dorrin 5 Backup"},
        {"dorrin 5 os unreported", Caps(45), 0, Is<CDorrin5>, "Vesk Dorrin 5", 100, 100, kNone, "vd5b",
         "Vesk Dorrin 5 Backup"},
        {"dorrin 5 os 99", Caps(45, 99, 1), 2, nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
        {"tolvar 4", Caps(46, 95, 1), 0, Is<CTolvar4>, "Vesk Tolvar 4", 90, 100, kNone, "vt4b", "Vesk Tolvar 4 Backup"},
    };
    for (const SRow& r : rows) {
        SCOPED_TRACE(r.label);
        // The non-null start value shows whether the factory writes the output when it fails.
        // Starting from null, a factory that left the pointer untouched would pass the check
        // unnoticed.
        CProductBase* raw = reinterpret_cast<CProductBase*>(1);
        const int result = CreateProduct(r.caps, &raw);
        // Ownership is taken before the checks, so the product is also deleted when a failed
        // assertion leaves the test early.
        std::unique_ptr<CProductBase> product(raw);
        EXPECT_EQ(result, r.result);
        // A failing row must stop here, because its r.is is null and cannot be called.
        if (r.result != 0) {
            EXPECT_EQ(product, nullptr);
            continue;
        }
        // The assertion ends the whole test on null, since the lines below dereference the
        // product. They use EXPECT instead, so one row can report several mismatches at once.
        ASSERT_NE(product, nullptr);
        const CProductBase& made = *product;
        EXPECT_TRUE(r.is(&made)) << typeid(made).name();
        EXPECT_EQ(product->GetName(), wxString(r.name));
        EXPECT_EQ(product->GetMinOSVersion(), r.minOS);
        EXPECT_EQ(product->GetMaxOSVersion(), r.maxOS);
        EXPECT_EQ(product->GetOSVersionLimit(), r.limit);
        EXPECT_EQ(product->GetBackupExtension(), wxString(r.backupExt));
        EXPECT_EQ(product->GetBackupName(), wxString(r.backupName));
    }
}

// A lookup by model id spans the whole fallback chain, not a single class. Model 3 reports 312,
// the minimum of CTolvarPreV400, up to 508, the maximum of CTolvar.
TEST(ModelFactory, SupportedOSRanges)
{
    const struct
    {
        int model, minOS, maxOS;
    } rows[] = {
        {3, 312, 508},  {8, 400, 608},  {7, 100, 314},  {5, 200, 214},  {9, 100, 132},  {11, 100, 314}, {12, 100, 112},
        {32, 100, 148}, {33, 100, 300}, {34, 100, 120}, {35, 100, 120}, {37, 100, 134}, {38, 250, 254}, {39, 100, 140},
        {40, 100, 122}, {41, 250, 250}, {42, 250, 250}, {44, 80, 100},  {45, 100, 100}, {46, 90, 100},
    };
    for (const auto& r : rows) {
        // Both values are reset for each row so that a lookup which writes nothing cannot pass on
        // leftovers. Models 41 and 42 follow each other with the same range, 250 to 250, and would
        // hide that.
        int minOS = 0;
        int maxOS = 0;
        EXPECT_TRUE(GetSupportedOSRange(r.model, &minOS, &maxOS)) << r.model;
        EXPECT_EQ(minOS, r.minOS) << r.model;
        EXPECT_EQ(maxOS, r.maxOS) << r.model;
    }
    int minOS = 0;
    // Model 3 belongs to Tolvar and model 7 to Quennel 3, so each family lookup gets the other's
    // id and must answer false.
    EXPECT_FALSE(GetQuennel3OSRange(3, &minOS, nullptr));
    EXPECT_FALSE(GetTolvarOSRange(7, &minOS, nullptr));
    CProductBase* product = reinterpret_cast<CProductBase*>(1);
    // The OS versions are chosen so that the model id alone causes the refusal: 300 lies within
    // Quennel 3's range of 100 to 314, and 500 below within Tolvar's range of 312 to 508. The
    // result is therefore 1 and not 2.
    EXPECT_EQ(CreateQuennel3Product(Caps(3, 300, 1), &product), 1);
    EXPECT_EQ(product, nullptr);
    // The first call has set the pointer to null, so it needs a non-null value again before the
    // second call can prove anything.
    product = reinterpret_cast<CProductBase*>(1);
    EXPECT_EQ(CreateTolvarProduct(Caps(7, 500, 1), &product), 1);
    EXPECT_EQ(product, nullptr);
}

// The partitions each model adds, by name with their ids.
TEST(ModelFactory, PartitionSets)
{
    // The texts follow the map's order, which is case-sensitive: "SRevo" comes before "Samp Lib".
    // Names are the unique keys, while ids can repeat, as 13 does here for both native partitions.
    const wxString quennel3 = wxT("Live:8, Native (Piano):13, Native (Samp Lib):13, Organ Presets:11, Piano:0, "
                                  "Program:2, Samp Lib:1, System:9");
    const wxString keyboard = wxT("E2P FFS:13, Live:8, Pedal (Native):13, Piano:0, Piano (Native):13, Piano Pedal:10, "
                                  "Program:2, Samp Lib:1, Samp Lib (Native):13, Settings:9");
    const wxString dorrin23 = wxT("Live:8, Piano:0, Piano (Native):13, Piano Pedal:10, Piano Pedal (Native):13, "
                                  "Program:2, Samp Lib:1, Samp Lib (Native):13, Settings:9");
    const wxString tolvar = wxT("Native (FFS):13, Piano:0, Program:2, Synth:4");
    // This is the set for file-transfer version 7. With version 6 the same model lacks "Piano
    // Pedal:10" and keeps the rest, so that row spells out its own text.
    const wxString tolvar2 = wxT("Live:8, Pedal (Native):13, Piano:0, Piano (Native):13, Piano Pedal:10, Program:2, "
                                 "Samp Lib:1, Samp Lib (Native):13, Settings:9, Synth:4");
    const wxString z2 = wxT("Live:8, Pipe:12, Pipe (Native):13, Program:2, System:9");
    const struct
    {
        const char* label;
        SCaps caps;
        wxString partitions;
    } rows[] = {
        {"tolvar", Caps(3, 500, 1), tolvar},
        {"tolvar pre 400", Caps(3, 320, 1), tolvar},
        {"tolvar ex", Caps(8, 560, 1), tolvar},
        {"mirrel", Caps(5, 210, 1), wxT("Program:2, RAMFS:13, SRevo:13, Samp Lib:1, System:9")},
        {"quennel 3", Caps(7, 300, 1), quennel3},
        {"quennel 3 pre", Caps(7, 150, 1), quennel3},
        {"quennel 3 hp", Caps(11, 300, 1), quennel3},
        {"quennel 4", Caps(35, 110, 1, 10, 1),
         wxT("Live:8, Piano:0, Piano (Native):13, Program:2, Samp Lib:1, Samp Lib (Native):13, Settings:9")},
        {"quennel 5", Caps(39, 120, 1),
         wxT("Live:8, Piano:0, Piano (Native):13, Program:2, Samp Lib:1, Samp Lib (Native):13, Set List:7, "
             "Settings:9")},
        {"quennel 6", Caps(41, 250, 1), keyboard},
        {"z2", Caps(9, 120, 1), z2},
        {"z2d", Caps(12, 100, 1), z2},
        {"dorrin", Caps(32, 120, 1), wxT("Live:8, Pedal (Native):13, Piano:0, Piano (Native):13, Program:2, System:9")},
        {"tolvar 2 ft 7", Caps(33, 200, 1, 7), tolvar2},
        {"tolvar 2 ft 6", Caps(33, 200, 1, 6),
         wxT("Live:8, Pedal (Native):13, Piano:0, Piano (Native):13, Program:2, Samp Lib:1, Samp Lib (Native):13, "
             "Settings:9, Synth:4")},
        {"dorrin 2", Caps(34, 110, 1), dorrin23},
        {"dorrin 3", Caps(40, 110, 1), dorrin23},
        {"harvin a1", Caps(37, 110, 1), wxT("Performance:3, Program:2, Settings:9")},
        {"tolvar 3", Caps(38, 250, 1),
         wxT("E2P FFS:13, Live:8, Pedal (Native):13, Piano:0, Piano (Native):13, Piano Pedal:10, Program:3, SRevo:13, "
             "Samp Lib:1, Samp Lib (Native):13, Settings:9, Song:7, Synth:4")},
        {"dorrin 4", Caps(42, 250, 1), keyboard},
        {"dorrin 5", Caps(45, 100, 1), keyboard},
        {"tolvar 4", Caps(46, 95, 1),
         wxT("E2P FFS:13, Live:8, Organ Preset:5, Pedal (Native):13, Piano:0, Piano (Native):13, Piano Pedal:10, "
             "Piano Preset:6, Program:3, Samp Lib:1, Samp Lib (Native):13, Settings:9, Synth Preset:4")},
        {"mirrel 2 mode 0", Caps(44, 84, 374),
         wxT("E2P FFS:13, Live:8, Program:3, Samp Lib:1, Samp Lib (Native):13, Settings:9, Transient:13")},
        {"mirrel 2 mode 1", Caps(44, 84, 375),
         wxT("E2P FFS:13, Live:8, Program:3, Samp Lib:1, Samp Lib (Native):13, Settings:9")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        // Make drops the result code and returns null on failure, so the assertion on the next
        // line is what reports a product that could not be made.
        const std::unique_ptr<CProductBase> product = Make(r.caps);
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(PartitionsText(*product), r.partitions);
    }
}

} // namespace
