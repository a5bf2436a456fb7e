// Format detection, parameter sets, container versions, unit conversions and
// file-name parsing.

#include <cmath>

#include <gtest/gtest.h>

#include "fixturegen.h"
#include "framework/codec/codecfactory.h"
#include "framework/codec/codecparamset.h"
#include "framework/codec/conversions.h"
#include "framework/codec/formatdetect.h"
#include "framework/codec/samplefilename.h"
#include "framework/codec/vm1decode.h"
#include "framework/codec/voidcodec.h"

using namespace Kolm::Codec;

using Fixture::MemoryStream;

// The rows compare addresses, not contents, so the lookup has to hand back the shared set objects
// themselves. For type 4 the set id decides (2 gives B, 0 and 7 give D), type 1 gives C even with
// id 2, and the unknown types 0 and 9 fall back to D.
TEST(ParamSets, SelectionByFormat)
{
    struct Row
    {
        SampleFormat f;
        const CodecParamSet* want;
    };
    const Row rows[] = {
        {SampleFormat(4, 0, 2, 0), &kParamSetB}, {SampleFormat(3, 0, 2, 0), &kParamSetA},
        {SampleFormat(4, 0, 0, 0), &kParamSetD}, {SampleFormat(1, 0, 2, 0), &kParamSetC},
        {SampleFormat(2, 0, 0, 0), &kParamSetC}, {SampleFormat(3, 1, 1, 0), &kParamSetC},
        {SampleFormat(4, 0, 7, 0), &kParamSetD}, {SampleFormat(0, 0, 2, 0), &kParamSetD},
        {SampleFormat(9, 0, 1, 0), &kParamSetD},
    };
    for (const Row& r : rows)
        EXPECT_EQ(&GetCodecParamSet(r.f), r.want) << r.f.type << "/" << r.f.paramSetId;
    EXPECT_DOUBLE_EQ(kParamSetB.minRatioStereo, 2.108108108108108);
    EXPECT_DOUBLE_EQ(kParamSetB.minRatio, 2.0526315789473686);
    EXPECT_DOUBLE_EQ(kParamSetA.minRatio, 2.1333333333333333);
}

TEST(SampleFormats, ContainerVersion)
{
    // Type 1 gives 8 whatever the second argument is. Types 2 to 4 give 100 times the type plus
    // that argument, so type 4 with 12 is 412, and type 0 gives 0.
    EXPECT_EQ(ContainerVersion(SampleFormat(1, 0, 1, 0), 0), 8);
    EXPECT_EQ(ContainerVersion(SampleFormat(1, 0, 1, 0), 55), 8);
    EXPECT_EQ(ContainerVersion(SampleFormat(2, 0, 1, 0), 3), 203);
    EXPECT_EQ(ContainerVersion(SampleFormat(3, 0, 2, 0), 5), 305);
    EXPECT_EQ(ContainerVersion(SampleFormat(4, 0, 2, 0), 12), 412);
    EXPECT_EQ(ContainerVersion(SampleFormat(0, 0, 0, 0), 12), 0);
}

TEST(FormatDetection, EveryTypeFromItsFixture)
{
    for (const SampleFormat& f : Fixture::AllFormats()) {
        const Fixture::SFixture fx = Fixture::MakeFixture(f);
        auto ps = MemoryStream(fx.payload);
        ROroStreamMemory& s = *ps;
        // Starting away from 0 shows that detection finds the head by itself and then puts the
        // caller's position back.
        s.Seek(17);
        SampleFormat got;
        ASSERT_TRUE(DetectSampleFormat(s, got)) << Fixture::FormatLabel(f);
        EXPECT_EQ(got, f) << Fixture::FormatLabel(f);
        EXPECT_EQ(s.Tell(), 17u) << "position restored";
        s.Seek(0);
        EXPECT_EQ(DetectFormatType(s), f.type);
        EXPECT_EQ(PeekSampleFormat(s), f);
    }
}

TEST(FormatDetection, MagicTable)
{
    struct Row
    {
        std::vector<uint8_t> bytes;
        int type;
        const char* label;
    };
    // The byte at offset 7 after VSMP, or at offset 4 after VMS, selects the type; a value between
    // the known ones, such as 35 or 9, gives 0. The short and empty rows must give 0 too, not
    // fail.
    const Row rows[] = {
        {{'V', 'S', 'M', 'P', 0, 0, 0, 40, 0, 0, 0, 4, 0, 2, 0, 5}, 4, "VSMP 40"},
        {{'V', 'S', 'M', 'P', 0, 0, 0, 30, 0, 0, 0, 4, 0, 2, 0, 5}, 3, "VSMP 30"},
        {{'V', 'S', 'M', 'P', 0, 0, 0, 35, 0, 0, 0, 4, 0, 2, 0, 5}, 0, "VSMP 35"},
        {{'V', 'M', 'S', 0, 11, 0, 0, 0, 0}, 2, "VMS 11"},
        {{'V', 'M', 'S', 0, 8, 0, 0, 0, 0}, 1, "VMS 8"},
        {{'V', 'M', 'S', 0, 9, 0, 0, 0, 0}, 0, "VMS 9"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0}, 0, "other"},
        {{'V', 'S'}, 0, "too short"},
        {{}, 0, "empty"},
    };
    for (const Row& r : rows) {
        auto ps = MemoryStream(r.bytes);
        ROroStreamMemory& s = *ps;
        EXPECT_EQ(DetectFormatType(s), r.type) << r.label;
        EXPECT_EQ(s.Tell(), 0u) << r.label;
        const SampleFormat peek = PeekSampleFormat(s);
        // A type 3 magic alone has no map section: not recognised.
        EXPECT_EQ(peek.type, r.type == 3 ? 0 : r.type) << r.label;
        // Both values come from the row's last four bytes as big-endian pairs: 0, 2 is the set and
        // 0, 5 the revision.
        if (r.type == 4) {
            EXPECT_EQ(peek.paramSetId, 2);
            EXPECT_EQ(peek.revision, 5);
        }
    }
}

TEST(FormatDetection, Type3VariantFollowsMapVersion)
{
    // Of these map versions only 12 gives variant 0. The revision stays 12 while the map version
    // changes, so it must come from the header and not from the map.
    for (int mapVersion : {12, 14, 13, 21}) {
        std::vector<uint8_t> b = {'V', 'S', 'M', 'P', 0, 0,   0,   30,  0, 0, 0, 4,
                                  0,   2,   0,   12,  0, 'm', 'a', 'p', 0, 0, 0, static_cast<uint8_t>(mapVersion),
                                  0,   0,   0,   0};
        auto ps = MemoryStream(b);
        ROroStreamMemory& s = *ps;
        const SampleFormat f = PeekSampleFormat(s);
        EXPECT_EQ(f.type, 3);
        EXPECT_EQ(f.variant, mapVersion == 12 ? 0 : 1) << mapVersion;
        EXPECT_EQ(f.revision, 12);
    }
}

TEST(CodecFactory, UnknownTypesGetTheDoNothingDecoder)
{
    auto none = CreateDecoder(SampleFormat(), "x");
    // This has to be an ASSERT, since the pointer is dereferenced below.
    ASSERT_NE(dynamic_cast<Void::CDecode*>(none.get()), nullptr);
    ROroStreamMemory s;
    SSmpData model;
    SSmpStroke stroke;
    CSmpStreamMemory out;
    none->ReadHeadSections(s, model);
    none->DecodeStroke(1, s, stroke, out);
    none->FinishDecode(s, model);
    // After all three calls the output is empty, the model has no layers and the stroke still has
    // its initial id of -1.
    EXPECT_EQ(out.GetSize(), 0u);
    EXPECT_EQ(model.map.LayerCount(), 0u);
    EXPECT_EQ(stroke.strokeId, -1);
    for (int t = 1; t <= 4; ++t)
        EXPECT_NE(dynamic_cast<VM1::CDecode*>(CreateDecoder(SampleFormat(t, 0, 1, 0), "x").get()), nullptr);
}

TEST(Conversions, AgainstTheFormulas)
{
    // Unity gain is 2^20 = 1048576, and 20 dB is a factor of ten. For -6 dB, 10^-0.3 * 1048576 is
    // about 525532.9, which rounds to 525533.
    EXPECT_EQ(DbToGain24(0.0), 1048576);
    EXPECT_EQ(DbToGain24(-6.0), 525533);
    EXPECT_EQ(DbToGain24(6.0), static_cast<int32_t>(std::pow(10.0, 0.3) * 1048576.0 + 0.5));
    EXPECT_DOUBLE_EQ(Gain24ToDb(1048576), 0.0);
    // Rounding to a whole gain step shifts the level by less than 0.00001 dB here, hence the
    // tolerance.
    EXPECT_NEAR(Gain24ToDb(525533), -6.0, 1e-5);
    EXPECT_TRUE(std::isinf(Gain24ToDb(0)));

    struct Cents
    {
        int cents;
        int semi;
    };
    // A semitone is 256 units, so one cent is 2.56. The result is cut toward zero: 1 gives 2, and
    // -1 gives -2 where a floor would give -3.
    for (const Cents& c : {Cents{100, 256}, Cents{-150, -384}, Cents{1, 2}, Cents{0, 0}, Cents{-1, -2}}) {
        EXPECT_EQ(CentsToSemitone88(c.cents), c.semi) << c.cents;
    }
    struct Semi
    {
        int v;
        int cents;
    };
    // The way back rounds to the nearest cent: 2 units are 0.78 cents and give 1, while 1 unit is
    // 0.39 and gives 0.
    for (const Semi& s : {Semi{256, 100}, Semi{-384, -150}, Semi{3, 1}, Semi{2, 1}, Semi{-2, -1}, Semi{1, 0}}) {
        EXPECT_EQ(Semitone88ToCents(s.v), s.cents) << s.v;
    }
    // Cutting loses less than one unit, about 0.39 cents, so rounding to the nearest cent restores
    // the input exactly.
    for (int cents = -2400; cents <= 2400; cents += 7)
        EXPECT_EQ(Semitone88ToCents(CentsToSemitone88(cents)), cents);

    // Zero and negative times both give -2^23, the full-scale coefficient; the cast lets it be
    // compared as a bit pattern.
    EXPECT_EQ(static_cast<uint32_t>(ReleaseTimeToCoef(0.0, kReleaseRate)), 0xFF800000u);
    EXPECT_EQ(static_cast<uint32_t>(ReleaseTimeToCoef(-1.0, kReleaseRate)), 0xFF800000u);
    EXPECT_EQ(CoefToReleaseTime(0x800000, kReleaseRate), 0.0);
    const int32_t oneSecond = ReleaseTimeToCoef(1.0, kReleaseRate);
    EXPECT_EQ(oneSecond, static_cast<int32_t>(-8388608.0 * std::pow(0.01, 1.0 / 21700.0)));
    // The coefficient was cut toward zero, and a smaller magnitude means a faster decay, so the
    // time comes back slightly under one second. The cut is below one step out of the roughly 1780
    // that separate the value from full scale, so the error stays well under 1%.
    const double back = CoefToReleaseTime(oneSecond, kReleaseRate);
    EXPECT_LT(back, 1.0);
    EXPECT_GT(back, 0.99);

    // The argument n gives 2^(n-1). At 32 the result is negative, matching bit 31 read as a signed
    // 32-bit value.
    EXPECT_EQ(PowerOfTwo(14), 8192.0);
    EXPECT_EQ(PowerOfTwo(1), 1.0);
    EXPECT_EQ(PowerOfTwo(32), -2147483648.0);

    struct Split
    {
        double x;
        int m;
        int e;
    };
    // The value is m / 2^23 * 2^e with the magnitude of m / 2^23 in [0.5, 1), except for zero. For
    // example, -3.0 is -0.75 * 2^2, so m is -6291456 and e is 2.
    for (const Split& s : {Split{1.0, 4194304, 1}, Split{0.75, 6291456, 0}, Split{0.0, 0, 0}, Split{-3.0, -6291456, 2},
                           Split{0.125, 4194304, -2}}) {
        // Starting at -1 proves that both outputs are written even for 0.0, where the expected
        // values are zeros.
        int32_t m = -1, e = -1;
        SplitMantissa24(s.x, m, e);
        EXPECT_EQ(m, s.m) << s.x;
        EXPECT_EQ(e, s.e) << s.x;
        EXPECT_DOUBLE_EQ(Mantissa24ToDouble(m, e), s.x);
    }
    int32_t m = 1, e = 1;
    SplitMantissa24(INFINITY, m, e);
    EXPECT_EQ(m, 0);
}

TEST(SampleFileNames, NormaliseAndParse)
{
    // A name with a single part before _v gets a blank second part. Folder and extension are
    // dropped, and _x3 is not taken for a version, so that name stays as it is.
    std::string n = "Cello_v3";
    NormalizeSampleFileName(n);
    EXPECT_EQ(n, "Cello_ _v3");
    n = "/some/dir/Horn_v2.VSMP4";
    NormalizeSampleFileName(n);
    EXPECT_EQ(n, "Horn_ _v2");
    n = "Viola_x3";
    NormalizeSampleFileName(n);
    EXPECT_EQ(n, "Viola_x3");

    struct Row
    {
        const char* name;
        const char* p1;
        const char* p2;
        const char* p3;
        int major;
        int minor;
    };
    // With two parts the second goes to p3 and p2 keeps its preset; with four parts the whole name
    // stays in p1. A single digit counts as tenths, so 2.5 gives minor 50. A v stands for major 1:
    // v3 gives 1 and 30, while vx sets only the major and stays in the text.
    const Row rows[] = {
        {"Cello_v3", "Cello", " ", "", 1, 30},
        {"Strings_Soft 2.5", "Strings", "-", "Soft", 2, 50},
        {"Brass", "Brass", "-", "-", -1, -1},
        {"Piano_Soft_Bright 1.20", "Piano", "Soft", "Bright", 1, 20},
        {"A_B_C_D", "A_B_C_D", "-", "-", -1, -1},
        {"Pad_Warm_Wide.vsmp", "Pad", "Warm", "Wide", -1, -1},
        {"Bass_Fat_Long vx", "Bass", "Fat", "Long vx", 1, -1},
    };
    for (const Row& r : rows) {
        // The presets show which outputs the parser leaves alone, as for Brass, where only p1
        // changes. It returns true even then.
        std::string p1 = "-", p2 = "-", p3 = "-";
        int major = -1, minor = -1;
        EXPECT_TRUE(ParseSampleFileName(r.name, p1, p2, p3, major, minor));
        EXPECT_EQ(p1, r.p1) << r.name;
        EXPECT_EQ(p2, r.p2) << r.name;
        EXPECT_EQ(p3, r.p3) << r.name;
        EXPECT_EQ(major, r.major) << r.name;
        EXPECT_EQ(minor, r.minor) << r.name;
    }
}
