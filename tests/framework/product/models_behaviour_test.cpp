/*
 * Runs tables of expected behaviour against products that Make builds from an SCaps: model, OS
 * version, build and, where given, ft and keyboard variant. Those numbers decide how a product
 * moves banks, which keys and content versions it reports and which sample files it takes. The
 * table tests make a new product for each row, so a variant or content version set for one row
 * does not reach the next. The last test instead follows the labels of piano banks as partition
 * information is stored.
 */
#include <gtest/gtest.h>

#include "fixturegen.h"
#include "framework/filemodel/commandex.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/partition.h"
#include "framework/filestream/convert.h"
#include "framework/product/synthcategory.h"
#include "framework/filemanager/util/util_fixture.h"
#include "models_fixture.h"

using namespace ModelsTest;
using Kolm::FileStream::SFileType;

namespace {

const SFileType kPiano("vpno");
const SFileType kSample("vsmp");
const SFileType kSound("vsp");

TEST(ModelBehaviour, Converters)
{
    // Pianos and sounds are placed by their bank, so their rows give no category; samples are
    // placed by category.
    const int any = -1;
    const struct
    {
        const char* label;
        // The OS version and build can change the rules. Model 3 takes vpno at 500 but not at 399.
        // Model 44 enters mode 1 at build 375 of OS 84 and mode 2 at build 444: category (15, 0)
        // lands in bank 22 in mode 1 and in 24 in mode 2.
        SCaps caps;
        SFileType type;
        // Kind 0 is a plain file, 1 a container and 2 a sound file outside a container. The
        // category of a sample packs category and sub-category into one number.
        int kind, category, bank, location;
        // Result 1 means the product does not convert the file; bank and location are then not
        // compared. Pianos keep their location. A sample moved by its category loses it: on the
        // Tolvar 4, category (9, 2) goes from bank 0, location 5 to bank 16, location -1, but
        // keeps location 5 if it is already in bank 16. A category without a bank of its own goes
        // to bank 25 there.
        int result, newBank, newLocation;
    } rows[] = {
        {"tolvar bank 1", Caps(3, 500, 1), kPiano, 1, any, 1, 4, 0, 5, 4},
        {"tolvar bank 8", Caps(3, 500, 1), kPiano, 2, any, 8, 4, 0, 5, 4},
        {"tolvar other bank", Caps(3, 500, 1), kPiano, 1, any, 9, 4, 0, 0, 4},
        {"tolvar sound file", Caps(3, 500, 1), kSound, 2, any, 3, 2, 0, 1, 2},
        {"tolvar plain file", Caps(3, 500, 1), kPiano, 0, any, 1, 4, 1, 0, 0},
        {"tolvar other type", Caps(3, 500, 1), kSample, 1, any, 1, 4, 1, 0, 0},
        {"tolvar pre 4 drops vpno", Caps(3, 399, 1), kPiano, 1, any, 1, 4, 1, 0, 0},
        {"tolvar pre 4 keeps vsp", Caps(3, 399, 1), kSound, 1, any, 4, 4, 0, 2, 4},
        {"tolvar ex", Caps(8, 600, 1), kPiano, 1, any, 7, 1, 0, 2, 1},
        {"quennel 3 bank 3", Caps(7, 300, 1), kPiano, 1, any, 3, 0, 0, 3, 0},
        {"quennel 3 bank 7", Caps(7, 150, 1), kPiano, 1, any, 7, 0, 0, 4, 0},
        {"quennel 3 hp bank 5", Caps(11, 300, 1), kPiano, 2, any, 5, 0, 0, 0, 0},
        {"quennel 4 bank 6", Caps(35, 110, 1, 10, 1), kPiano, 1, any, 6, 2, 0, 1, 2},
        {"quennel 5 bank 3", Caps(39, 120, 1), kPiano, 1, any, 3, 0, 0, 2, 0},
        {"quennel 5 bank 7", Caps(39, 120, 1), kPiano, 1, any, 7, 0, 0, 5, 0},
        {"quennel 6 bank 4", Caps(41, 250, 1), kPiano, 1, any, 4, 0, 0, 3, 0},
        {"quennel 6 bank 15", Caps(41, 250, 1), kPiano, 1, any, 15, 0, 0, 5, 0},
        {"quennel 6 other bank", Caps(41, 250, 1), kPiano, 1, any, 9, 0, 0, 4, 0},
        {"tolvar 3 bank 16", Caps(38, 250, 1), kPiano, 1, any, 16, 0, 0, 5, 0},
        {"tolvar 3 other bank", Caps(38, 250, 1), kPiano, 1, any, 8, 0, 0, 4, 0},
        {"dorrin bank 1", Caps(32, 120, 1), kPiano, 1, any, 1, 3, 0, 3, 3},
        {"dorrin bank 3", Caps(32, 120, 1), kPiano, 1, any, 3, 3, 0, 2, 3},
        {"dorrin 2 bank 3", Caps(34, 110, 1), kPiano, 1, any, 3, 3, 0, 3, 3},
        {"dorrin 2 bank 1", Caps(34, 110, 1), kPiano, 1, any, 1, 3, 0, 0, 3},
        {"dorrin 3 bank 3", Caps(40, 110, 1), kPiano, 1, any, 3, 3, 0, 2, 3},
        {"dorrin 4 bank 14", Caps(42, 250, 1), kPiano, 1, any, 14, 3, 0, 4, 3},
        {"dorrin 4 bank 15", Caps(42, 250, 1), kPiano, 1, any, 15, 3, 0, 5, 3},
        {"tolvar 4 piano bank 14", Caps(46, 95, 1), kPiano, 1, any, 14, 3, 0, 4, 3},
        {"tolvar 4 piano other bank", Caps(46, 95, 1), kPiano, 1, any, 9, 3, 0, 5, 3},
        {"tolvar 4 strings ensemble", Caps(46, 95, 1), kSample, 1, MakePackedId(9, 2), 0, 5, 0, 16, -1},
        {"tolvar 4 already in its bank", Caps(46, 95, 1), kSample, 1, MakePackedId(9, 2), 16, 5, 0, 16, 5},
        {"tolvar 4 any sub-category", Caps(46, 95, 1), kSample, 1, MakePackedId(3, 2), 4, 5, 0, 0, -1},
        {"tolvar 4 unlisted sub-category", Caps(46, 95, 1), kSample, 1, MakePackedId(9, 0), 4, 5, 0, 25, -1},
        {"tolvar 4 unknown category", Caps(46, 95, 1), kSample, 1, MakePackedId(20, 0), 3, 5, 0, 25, -1},
        {"tolvar 4 unknown, in bank 25", Caps(46, 95, 1), kSample, 1, MakePackedId(20, 0), 25, 5, 0, 25, 5},
        {"tolvar 4 no category", Caps(46, 95, 1), kSample, 1, -1, 3, 5, 0, 25, -1},
        {"tolvar 4 sample not in container", Caps(46, 95, 1), kSample, 2, MakePackedId(9, 2), 0, 5, 1, 0, 0},
        {"dorrin 5 wind solo", Caps(45, 100, 1), kSample, 1, MakePackedId(18, 1), 0, 0, 0, 23, -1},
        {"dorrin 5 user", Caps(45, 100, 1), kSample, 1, MakePackedId(15, 0), 0, 0, 0, 24, -1},
        {"dorrin 5 piano bank 7", Caps(45, 100, 1), kPiano, 2, any, 7, 0, 0, 3, 0},
        {"mirrel 2 mode 0 converts nothing", Caps(44, 84, 374), kSample, 1, MakePackedId(9, 2), 0, 0, 1, 0, 0},
        {"mirrel 2 mode 1 wind falls back", Caps(44, 84, 375), kSample, 1, MakePackedId(18, 1), 0, 0, 0, 23, -1},
        {"mirrel 2 mode 1 user", Caps(44, 84, 443), kSample, 1, MakePackedId(15, 0), 0, 0, 0, 22, -1},
        {"mirrel 2 mode 2 wind solo", Caps(44, 84, 444), kSample, 1, MakePackedId(18, 1), 0, 0, 0, 23, -1},
        {"mirrel 2 mode 2 user", Caps(44, 85, 1), kSample, 1, MakePackedId(15, 0), 0, 0, 0, 24, -1},
        {"mirrel 2 pianos", Caps(44, 90, 1), kPiano, 1, any, 1, 0, 1, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const std::unique_ptr<CProductBase> product = Make(r.caps);
        ASSERT_NE(product, nullptr);
        Kolm::FileStream::IConvert* converter = product->GetConverter();
        // Even the Mirrel 2 in mode 0, which converts nothing, has a converter of its own. The
        // shared default marks the models without rules, checked below.
        ASSERT_NE(converter, &Kolm::FileStream::IConvert::GetDefault());
        int bank = 0;
        int location = 0;
        EXPECT_EQ(converter->Convert(r.type, r.kind, r.category, r.bank, r.location, &bank, &location), r.result);
        if (r.result == 0) {
            EXPECT_EQ(bank, r.newBank);
            EXPECT_EQ(location, r.newLocation);
        }
    }
    // These models hand out the shared default object itself, so the addresses are compared.
    for (int model : {5, 9, 12, 37}) {
        const std::unique_ptr<CProductBase> product = Make(Caps(model, 110, 1));
        EXPECT_EQ(product->GetConverter(), &Kolm::FileStream::IConvert::GetDefault()) << model;
    }
}

TEST(ModelBehaviour, TolvarTwoMovesWurlitzersWithTheContentVersion)
{
    const std::unique_ptr<CProductBase> product = Make(Caps(33, 200, 1, 7));
    auto wurlitzer = [&]() {
        // The expected results are not negative, so an output left unset would show.
        int bank = -5;
        int location = -5;
        EXPECT_EQ(product->GetConverter()->Convert(kPiano, 1, -1, 3, 6, &bank, &location), 0);
        EXPECT_EQ(location, 6);
        return bank;
    };
    // Before a version is set the product already behaves as at version 1, moving bank 3 to 2.
    // Version 0 keeps bank 3, and setting 1 again brings the move back, so the conversion follows
    // the current version and not the one at creation.
    EXPECT_EQ(wurlitzer(), 2);
    product->SetContentVersion(0);
    EXPECT_EQ(wurlitzer(), 3);
    product->SetContentVersion(1);
    EXPECT_EQ(wurlitzer(), 2);
}

TEST(ModelBehaviour, KeyboardVariants)
{
    const struct
    {
        SCaps caps;
        // The keys are inclusive note numbers: 36 to 96 is 61 keys, 29 to 101 is 73 and 21 to 108
        // is 88. Zero for both means no range. Result 5 is a variant the model does not know;
        // models 38, 42, 45 and 46 still report 21 to 108 then, the others here 0 to 0. The high
        // part of 0x20001 is ignored, so it acts as variant 1.
        int variant, result, low, high;
    } rows[] = {
        {Caps(5, 210, 1), 3, 0, 36, 84},          {Caps(37, 110, 1), 2, 0, 36, 84},
        {Caps(44, 90, 1), 1, 0, 36, 96},          {Caps(9, 120, 1), 1, 0, 0, 0},
        {Caps(40, 110, 1), 7, 0, 0, 0},           {Caps(7, 300, 1), 1, 0, 36, 96},
        {Caps(7, 150, 1), 2, 0, 29, 101},         {Caps(7, 300, 1), 3, 5, 0, 0},
        {Caps(7, 300, 1), 0x20001, 0, 36, 96},    {Caps(11, 300, 1), 3, 0, 29, 101},
        {Caps(11, 300, 1), 1, 5, 0, 0},           {Caps(35, 110, 1, 10, 1), 1, 0, 36, 96},
        {Caps(35, 110, 1, 10, 1), 2, 0, 29, 101}, {Caps(35, 110, 1, 10, 1), 3, 0, 29, 101},
        {Caps(35, 110, 1, 10, 1), 4, 5, 0, 0},    {Caps(39, 120, 1), 0, 0, 36, 96},
        {Caps(39, 120, 1), 2, 0, 29, 101},        {Caps(39, 120, 1), 3, 5, 0, 0},
        {Caps(41, 250, 1), 1, 0, 28, 100},        {Caps(41, 250, 1), 2, 0, 36, 96},
        {Caps(41, 250, 1), 3, 5, 0, 0},           {Caps(33, 200, 1), 0, 5, 0, 0},
        {Caps(33, 200, 1), 1, 0, 29, 101},        {Caps(33, 200, 1), 2, 0, 27, 103},
        {Caps(33, 200, 1), 3, 0, 21, 108},        {Caps(33, 200, 1), 5, 0, 29, 101},
        {Caps(33, 200, 1), 6, 0, 21, 108},        {Caps(33, 200, 1), 7, 5, 0, 0},
        {Caps(38, 250, 1), 2, 0, 21, 108},        {Caps(38, 250, 1), 5, 0, 21, 108},
        {Caps(38, 250, 1), 0, 0, 29, 101},        {Caps(38, 250, 1), 4, 0, 29, 101},
        {Caps(38, 250, 1), 6, 5, 21, 108},        {Caps(46, 95, 1), 1, 0, 29, 101},
        {Caps(46, 95, 1), 2, 0, 21, 108},         {Caps(46, 95, 1), 3, 5, 21, 108},
        {Caps(34, 110, 1), 0, 0, 28, 100},        {Caps(34, 110, 1), 3, 0, 21, 108},
        {Caps(34, 110, 1), 2, 5, 0, 0},           {Caps(42, 250, 1), 0, 0, 21, 108},
        {Caps(42, 250, 1), 1, 5, 21, 108},        {Caps(45, 100, 1), 1, 0, 28, 100},
        {Caps(45, 100, 1), 0, 0, 21, 108},        {Caps(45, 100, 1), 2, 5, 21, 108},
    };
    for (const auto& r : rows) {
        const std::unique_ptr<CProductBase> product = Make(r.caps);
        ASSERT_NE(product, nullptr);
        // Comes first, because both getters report the range as this call leaves it.
        EXPECT_EQ(product->ApplyVariant(r.variant), r.result) << r.caps.modelId << " variant " << r.variant;
        EXPECT_EQ(product->GetLowestKey(), r.low) << r.caps.modelId << " variant " << r.variant;
        EXPECT_EQ(product->GetHighestKey(), r.high) << r.caps.modelId << " variant " << r.variant;
    }
}

// Which content versions (0 to 6) a product accepts, as a string of digits.
wxString Supported(const CProductBase& product)
{
    // The Tolvar 3 gives 345 and the Tolvar 2 at version 1 gives 01. An empty string means none of
    // them is accepted, as for the Tolvar 2 set to version 2.
    wxString out;
    for (int v = 0; v <= 6; ++v)
        if (product.IsContentVersionSupported(v))
            out += wxString::Format(wxT("%d"), v);
    return out;
}

TEST(ModelBehaviour, Capabilities)
{
    const struct
    {
        const char* label;
        SCaps caps;
        // Set before anything is read, as some answers depend on it: the Tolvar 3 bundle mode is 1
        // at version 3 and 0 at version 4.
        int contentVersion;
        // The firmware feature begins at an OS version and build: 215 build 607 for the Quennel 6,
        // 225 build 1904 for the Tolvar 3 and 215 build 283 for the Dorrin 4. The version counts
        // before the build, so OS 214 build 9999 has none.
        bool unique, cache, firmware;
        const char* supported;
        bool bundleSet;
        int bundleMode;
    } rows[] = {
        {"mirrel", Caps(5, 210, 1), 0, false, false, true, "0", false, 0},
        {"quennel 3", Caps(7, 300, 1), 0, false, false, true, "0", false, 0},
        {"quennel 3 hp", Caps(11, 300, 1), 0, false, false, true, "0", false, 0},
        {"quennel 4", Caps(35, 110, 1, 10, 1), 0, false, false, true, "0", false, 0},
        {"quennel 5", Caps(39, 120, 1), 0, true, false, true, "01", true, 1},
        {"quennel 6 firmware", Caps(41, 215, 607), 1, true, true, true, "1", true, 0},
        {"quennel 6 build 606", Caps(41, 215, 606), 1, true, true, false, "1", true, 0},
        {"quennel 6 os 214", Caps(41, 214, 9999), 1, true, true, false, "1", true, 0},
        {"tolvar", Caps(3, 500, 1), 0, false, false, false, "0", false, 0},
        {"tolvar 2 at v0", Caps(33, 200, 1), 0, false, false, true, "0", false, 0},
        {"tolvar 2 at v1", Caps(33, 200, 1), 1, false, false, true, "01", false, 0},
        {"tolvar 2 at v2", Caps(33, 200, 1), 2, false, false, true, "", false, 0},
        {"tolvar 3 firmware", Caps(38, 225, 1904), 3, true, true, true, "345", true, 1},
        {"tolvar 3 build 1903", Caps(38, 225, 1903), 4, true, true, false, "345", true, 0},
        {"tolvar 4", Caps(46, 95, 1), 0, true, true, true, "0", true, 0},
        {"z2", Caps(9, 120, 1), 0, false, false, false, "0", false, 0},
        {"z2d", Caps(12, 100, 1), 0, false, false, false, "0", false, 0},
        {"dorrin", Caps(32, 120, 1), 0, false, false, false, "0", false, 0},
        {"dorrin 2", Caps(34, 110, 1), 0, false, false, true, "0", false, 0},
        {"dorrin 3", Caps(40, 110, 1), 0, false, false, true, "01", false, 0},
        {"dorrin 4 firmware", Caps(42, 215, 283), 0, true, true, true, "0", false, 0},
        {"dorrin 4 build 282", Caps(42, 215, 282), 0, true, true, false, "0", false, 0},
        {"dorrin 5", Caps(45, 100, 1), 0, true, true, true, "0", false, 0},
        {"harvin a1", Caps(37, 110, 1), 0, false, false, false, "01", false, 0},
        {"mirrel 2", Caps(44, 90, 1), 0, true, true, true, "0", false, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const std::unique_ptr<CProductBase> product = Make(r.caps);
        ASSERT_NE(product, nullptr);
        product->SetContentVersion(r.contentVersion);
        EXPECT_EQ(product->HasUniqueFileNames(), r.unique);
        EXPECT_EQ(product->SupportsFileCache(), r.cache);
        EXPECT_EQ(product->HasFirmwareFeature(), r.firmware);
        EXPECT_EQ(Supported(*product), wxString(r.supported));
        const SBundleOptions* options = product->GetBundleOptions();
        EXPECT_EQ(options->set, r.bundleSet);
        // The mode is compared only for options that are set; the 0 in the other rows is a filler.
        if (r.bundleSet) {
            EXPECT_EQ(options->mode, r.bundleMode);
        }
    }

    const std::unique_ptr<CProductBase> tolvar3 = Make(Caps(38, 250, 1));
    tolvar3->SetContentVersion(5);
    // At version 5 the product converts from 4 but not from 3, and at version 4 its own version
    // does not count as convertible.
    EXPECT_TRUE(tolvar3->CanConvertContentVersion(4));
    EXPECT_FALSE(tolvar3->CanConvertContentVersion(3));
    tolvar3->SetContentVersion(4);
    EXPECT_FALSE(tolvar3->CanConvertContentVersion(4));
}

TEST(ModelBehaviour, DependencyFiles)
{
    UtilTest::CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    using Kolm::Codec::SampleFormat;
    // One sample file per format type; the peek reads only its sections.
    for (const SampleFormat& format :
         {SampleFormat(1, 0, 1, 0), SampleFormat(2, 0, 1, 0), SampleFormat(3, 0, 2, 12), SampleFormat(4, 0, 2, 5)}) {
        // The same payload is written under three extensions, each time as a vsmp container, so a
        // different answer for the same type can only come from the file name.
        const Kolm::Codec::Fixture::SFixture fixture = Kolm::Codec::Fixture::MakeFixture(format);
        for (const char* ext : {"vsmp", "vsmp3", "vpno"})
            ASSERT_TRUE(UtilTest::WriteContainer(dir.File(wxString::Format(wxT("type%d.%s"), format.type, ext)), "vsmp",
                                                 0, 0, fixture.payload));
    }
    // The right extension around content that is not a container: products that open the file
    // refuse it, products that go by the extension take it.
    ASSERT_TRUE(UtilTest::WriteBytes(dir.File(wxT("text.vsmp")), std::vector<uint8_t>(100, 'x')));

    const struct
    {
        const char* label;
        SCaps caps;
        const char* file;
        // The Tolvar 4 and Dorrin 5 read the format from the file and refuse type 2, so a missing
        // or plain file fails as well. The Dorrin 4 goes by the extension and accepts even
        // missing.vsmp. The Tolvar 3 refuses vsmp3, which the Tolvar 4 takes, and the Quennel 5
        // refuses even type1.vsmp.
        bool supported;
    } rows[] = {
        {"tolvar 4 type 1", Caps(46, 95, 1), "type1.vsmp", true},
        {"tolvar 4 type 2", Caps(46, 95, 1), "type2.vsmp", false},
        {"tolvar 4 type 3", Caps(46, 95, 1), "type3.vsmp3", true},
        {"tolvar 4 type 4", Caps(46, 95, 1), "type4.vsmp", true},
        {"tolvar 4 not a sample", Caps(46, 95, 1), "text.vsmp", false},
        {"tolvar 4 piano extension", Caps(46, 95, 1), "type4.vpno", false},
        {"dorrin 5 type 3", Caps(45, 100, 1), "type3.vsmp", true},
        {"dorrin 5 type 2", Caps(45, 100, 1), "type2.vsmp3", false},
        {"dorrin 5 missing", Caps(45, 100, 1), "missing.vsmp", false},
        {"tolvar 3 by extension", Caps(38, 250, 1), "type2.vsmp", true},
        {"tolvar 3 other extension", Caps(38, 250, 1), "type4.vsmp3", false},
        {"quennel 6 by extension", Caps(41, 250, 1), "text.vsmp", true},
        {"dorrin 4 by extension", Caps(42, 250, 1), "missing.vsmp", true},
        {"mirrel 2 other extension", Caps(44, 90, 1), "type1.vpno", false},
        {"mirrel 2 by extension", Caps(44, 90, 1), "type2.vsmp", true},
        {"quennel 5 takes none", Caps(39, 120, 1), "type1.vsmp", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const std::unique_ptr<CProductBase> product = Make(r.caps);
        EXPECT_EQ(product->IsDependencyFileSupported(Kolm::FileManager::CLocalFile::Create(dir.File(wxString(r.file)))),
                  r.supported);
    }
}

TEST(ModelBehaviour, TolvarThreeLabelsPianoBanksOfSomeKeyboards)
{
    // Two partitions share the name Piano, and Piano (Native) only begins with it. The hook
    // belongs to the first exact match, partition 2 of the command.
    const std::vector<wxString> names = {wxT("Piano (Native)"), wxT("Program"), wxT("Piano"), wxT("Piano")};
    // Variants 3 to 5 get the new labels; 2 and 6 lie just outside that range.
    for (int variant : {2, 3, 5, 6}) {
        SCOPED_TRACE(variant);
        const std::unique_ptr<CProductBase> product = Make(Caps(38, 250, 1, 10, variant));
        CFakeCommand command(names);
        // Has to run before SetInfo. The product attaches its hook to the piano partition here,
        // and the hook acts when information is stored.
        product->OrderPartitions(command);
        EXPECT_EQ(product->GetPartitionByIndex(2)->GetName(), wxString(wxT("Piano")));
        EXPECT_EQ(product->GetPartitionByIndex(1)->GetId(), 3);

        Kolm::Protocol::FileTransfer::SPartInfo info;
        info.name = wxT("Piano");
        // Bank 3 is to become Clav and bank 5 Misc. Bank 4 lies between them and has to keep its
        // label.
        info.banks[3].SetLabel(wxT("Wurl"));
        info.banks[4].SetLabel(wxT("Keep"));
        info.banks[5].SetLabel(wxT("Five"));
        command.GetPartition(2)->SetInfo(info);
        // The same info goes to both partitions. This one still reads Wurl afterwards, so the hook
        // changes the stored copy and not the caller's info.
        command.GetPartition(3)->SetInfo(info);
        const bool labelled = variant >= 3 && variant <= 5;
        const auto& stored = command.GetPartition(2)->GetInfo();
        EXPECT_EQ(stored.banks[3].GetLabel(), wxString(labelled ? wxT("Clav") : wxT("Wurl")));
        EXPECT_EQ(stored.banks[5].GetLabel(), wxString(labelled ? wxT("Misc") : wxT("Five")));
        EXPECT_EQ(stored.banks[4].GetLabel(), wxString(wxT("Keep")));
        // Only the first partition of that name gets the hook.
        EXPECT_EQ(command.GetPartition(3)->GetInfo().banks[3].GetLabel(), wxString(wxT("Wurl")));
        EXPECT_EQ(command.GetPartition(0)->GetPostInfoHook(), nullptr);
    }
}

} // namespace
