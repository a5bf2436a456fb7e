// The byte stream, section framing and search, and the section bodies with
// their conversions and bounds.

#include <cmath>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "fixturegen.h"
#include "framework/codec/conversions.h"
#include "framework/codec/sectioncategory.h"
#include "framework/codec/sectioncommon.h"
#include "framework/codec/sectionmap.h"
#include "framework/codec/sectionmeta.h"
#include "framework/codec/sectionpreset.h"
#include "framework/codec/sectionprogram.h"
#include "framework/codec/sectionstroke.h"
#include "framework/codec/sectionvsmp.h"

using namespace Kolm::Codec;
using namespace Kolm::Codec::VM1;
using Bytes = std::vector<uint8_t>;

namespace {

// The four arguments are type, variant, parameter set and revision, and later formats in the tests
// vary one of them at a time. kType3 and kType3v1 differ in the variant alone, which is enough to
// change the stroke section's version and field offsets.
const SampleFormat kType1(1, 0, 1, 0);
const SampleFormat kType2(2, 0, 1, 0);
const SampleFormat kType3(3, 0, 2, 12);
const SampleFormat kType3v1(3, 1, 2, 12);
const SampleFormat kType4(4, 0, 2, 5);

// Takes the whole format, so a test that reads or writes under an unhandled type passes either
// this result for a handled format or the one looked up for the odd format itself.
const CodecParamSet& P(const SampleFormat& f)
{
    return GetCodecParamSet(f);
}

// The writer starts at offset 0 of a fresh stream. Sections whose content depends on their
// absolute position, the meta and stroke ones, are therefore tested with their own streams and
// leading zeros instead.
Bytes Written(const std::function<void(ROroStream&)>& write)
{
    ROroStreamMemory s;
    write(s);
    return s.CopyData();
}

// Has no bounds check: the caller must make sure that at + 3 lies inside b.
uint32_t BE32(const Bytes& b, size_t at)
{
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A section framed by hand: header for the type, body, zero padding.
Bytes Frame(const SampleFormat& f, uint32_t id, uint32_t version, Bytes body)
{
    // The header counts towards the alignment, so it is header plus body that ends on a word
    // boundary. A 5-byte body of type 4 gives 5 + 12 = 17, is padded by 3 bytes to 20, and the
    // size field then says 8. The body is taken by value, so the padding never reaches the
    // caller's copy.
    const size_t w = static_cast<size_t>(P(f).bytesPerWord);
    const size_t hs = f.type <= 2 ? 9 : 12;
    Bytes out;
    while ((body.size() + hs) % w != 0)
        body.push_back(0);
    // Emits the low n bytes of v, highest byte first. Types 1 and 2 use 3 bytes for the id and 2
    // for the version, the others 4 and 4; the size takes 4 bytes in both headers.
    auto put = [&out](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(id, hs == 9 ? 3 : 4);
    put(version, hs == 9 ? 2 : 4);
    put(static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Builds the section that opens the payloads in these tests. A default model is enough because the
// body holds the format's parameter set and revision, not sample data.
Bytes Magic(const SampleFormat& f)
{
    SSmpData m;
    return Written([&](ROroStream& s) { CSectionVSMP(m).Write(f, P(f), s); });
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The body of the first section with this id in a payload.
Bytes BodyOf(const Bytes& payload, const SampleFormat& f, uint32_t id)
{
    // The result includes the padding, since the size field counts it, and bodyStart is an offset
    // from the start of the payload. An id that is not found and a section with no body both give
    // an empty vector.
    auto s = Kolm::Codec::Fixture::MemoryStream(payload);
    SectionReader r(*s, f.type);
    if (!r.Find(id))
        return {};
    return Bytes(payload.begin() + static_cast<ptrdiff_t>(r.Header().bodyStart),
                 payload.begin() + static_cast<ptrdiff_t>(r.Header().bodyStart + r.Header().size));
}

// Opens a new stream for each call, so one payload can be handed to several readers in any order.
// The returned int is the section result code, and the model keeps whatever the reader stored,
// also after an error.
template <typename Section> int ReadOne(const Bytes& payload, const SampleFormat& f, SSmpData& model)
{
    auto s = Kolm::Codec::Fixture::MemoryStream(payload);
    return Section(model).Read(f, P(f), *s);
}

} // namespace

TEST(ByteStream, WindowedReadWriteSeekAndEnd)
{
    // 3000 values of 3 bytes make 9000 bytes, enough to go beyond the first window and to test
    // values at known offsets.
    ROroStreamMemory s;
    for (uint32_t i = 0; i < 3000; ++i)
        s.PutU24(i);
    // Patch a value that straddles the first window edge, as the section
    // writer patches sizes.
    s.Seek(4094);
    // The four bytes land at 4094 to 4097, two on each side of offset 4096. They overwrite parts
    // of values 1364 and 1365, which is why the later checks read other values.
    s.PutU32(0xA1B2C3D4);
    // Moving to the end and asking for the length shows that a patch in the middle neither cuts
    // nor extends the stream.
    s.Seek(9000);
    EXPECT_EQ(s.GetLength(), 9000u);
    s.Seek(4094);
    EXPECT_EQ(s.GetU32(), 0xA1B2C3D4u);
    s.Seek(3 * 2999);
    EXPECT_EQ(s.GetU24(), 2999u);
    s.Seek(3 * 1000);
    EXPECT_EQ(s.GetU24(), 1000u);
    s.Seek(3 * 5);
    EXPECT_EQ(s.GetI24(), 5);
    // Past the end: zeros, and the position still moves.
    s.Seek(8998);
    // The last value, 2999, is 0x000BB7, so bytes 8998 and 8999 are 0B and B7. The two bytes
    // beyond the end read as zero, which gives 0x0BB70000.
    EXPECT_EQ(s.GetU32(), 0x0BB70000u);
    EXPECT_EQ(s.Tell(), 9002u);
    EXPECT_EQ(s.GetU8(), 0u);
    s.Seek(0);
    // Three FF bytes written in two pieces must come back as -1, so the 24-bit read has to extend
    // the sign from bit 23.
    s.PutU8(0xFF);
    s.PutU16(0xFFFF);
    s.Seek(0);
    EXPECT_EQ(s.GetI24(), -1);
    s.Seek(0);
    // Reading the float back as an integer pins the stored form to big-endian IEEE 754: sign 1,
    // exponent 127 and the top mantissa bit give 0xBFC00000.
    s.PutF32(-1.5f);
    s.Seek(0);
    EXPECT_EQ(s.GetU32(), 0xBFC00000u);
    s.Seek(0);
    EXPECT_EQ(s.GetF32(), -1.5f);
}

TEST(SectionFraming, PaddingAndSizeField)
{
    // Type 4 "cat": 8 bytes, 4-byte words, no padding.
    SSmpData m;
    m.CreateCategory().category = 5;
    Bytes b = Written([&](ROroStream& s) { CSectionCategory(m).Write(kType4, P(kType4), s); });
    // The 12-byte header and the 8-byte body make 20, already a multiple of 4. The size field
    // therefore stays 8, and the category is the first body byte.
    EXPECT_EQ(b, (Bytes{0, 'c', 'a', 't', 0, 0, 0, 7, 0, 0, 0, 8, 5, 0, 0, 0, 0, 0, 0, 0}));
    // Type 3 magic with 3-byte words: 4 bytes padded to 6.
    const SampleFormat set1(3, 0, 1, 12);
    b = Written([&](ROroStream& s) { CSectionVSMP(m).Write(set1, P(set1), s); });
    EXPECT_EQ(b, (Bytes{'V', 'S', 'M', 'P', 0, 0, 0, 30, 0, 0, 0, 6, 0, 1, 0, 12, 0, 0}));
    auto in = Kolm::Codec::Fixture::MemoryStream(b);
    // The reader must accept a magic body of 6 bytes here although it uses 4, because the size
    // field includes the two padding bytes.
    EXPECT_EQ(CSectionVSMP(m).Read(set1, P(set1), *in), kSectionOk);
    // Type 1 "hdr": 9-byte header, 18-byte body.
    b = Written([&](ROroStream& s) { CSectionCommon(m).Write(kType1, P(kType1), s); });
    ASSERT_EQ(b.size(), 27u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 9), (Bytes{'h', 'd', 'r', 0, 8, 0, 0, 0, 18}));
    // A body writer that throws still leaves a patched, padded section.
    ROroStreamMemory s;
    try {
        // The writer lives inside the try block, so unwinding destroys it before the catch runs,
        // and that is what completes the section. One byte was written, so 12 + 1 is padded to 16
        // and the size becomes 4.
        SectionWriter w(s, P(kType4), kType4, SelectChunkVersion(ESection::Hdr, kType4));
        w.Begin();
        s.PutU8(1);
        throw 7;
    } catch (int) {}
    EXPECT_EQ(s.CopyData(), (Bytes{0, 'h', 'd', 'r', 0, 0, 0, 11, 0, 0, 0, 4, 1, 0, 0, 0}));
    // Unknown format types write no header.
    EXPECT_TRUE(Written([&](ROroStream& o) { CSectionCommon(m).Write(SampleFormat(), P(kType4), o); }).empty());
}

TEST(SectionSearch, OrderUnknownIdsAndBrokenSizes)
{
    // Non-default values in both sections let the loop below prove that a result of 0 also means
    // the model was filled.
    SSmpData src;
    src.number1 = 77;
    src.map.globalTune = 100;
    const Bytes hdr = Written([&](ROroStream& s) { CSectionCommon(src).Write(kType4, P(kType4), s); });
    const Bytes map = Written([&](ROroStream& s) { CSectionMap(src).Write(kType4, P(kType4), s); });
    // Five bytes are padded to 8, so a search that skips this section must go by the size in its
    // header.
    const Bytes unknown = Frame(kType4, 0x7A7A7A7A, 3, {1, 2, 3, 4, 5});
    struct Row
    {
        const char* label;
        Bytes payload;
        // Result codes in these tests: 0 read, 1 type not handled, 2 version or format not
        // accepted, 3 section not found, 4 wrong size or data cut short, 5 no stroke with that id.
        int hdr;
        int map;
        int others; // "sty" and "cat", absent from every payload
    };
    // A size past the end is a payload cut short: the sections after it are
    // not missing, they are lost, and the section readers say wrong size.
    const Row rows[] = {
        {"unknown section between", Cat({Magic(kType4), hdr, unknown, map}), 0, 0, 3},
        {"map before hdr", Cat({Magic(kType4), map, hdr}), 0, 0, 3},
        {"only the magic", Magic(kType4), 3, 3, 3},
        {"size 0 at the end", Cat({Magic(kType4), Frame(kType4, 0x7A, 1, {})}), 3, 3, 3},
        {"size past the end", Cat({Magic(kType4), Bytes{0, 'z', 'z', 'z', 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0}, hdr}), 4,
         4, 4},
        {"hdr cut short", Cat({Magic(kType4), Bytes(hdr.begin(), hdr.end() - 4)}), 4, 4, 4},
        {"header cut short", Cat({Magic(kType4), hdr, Bytes(map.begin(), map.begin() + 7)}), 0, 4, 4},
        {"hdr of a wrong version", Cat({Magic(kType4), Frame(kType4, 0x686472, 10, Bytes(109)), map}), 2, 0, 3},
        {"empty payload", Bytes(), 3, 3, 3},
    };
    // The row with size 0xFFFFFFF0 has its body at offset 28, and the sum in 32 bits would wrap
    // round to 12, back inside the payload. The end must be computed wider for the result to be 4.
    // In the row with the cut header, hdr still reads as 0 because it is found before the damage.
    // A wrong hdr version does not stop the search for the map.
    for (const Row& r : rows) {
        SSmpData m;
        EXPECT_EQ(ReadOne<CSectionCommon>(r.payload, kType4, m), r.hdr) << r.label;
        EXPECT_EQ(ReadOne<CSectionMap>(r.payload, kType4, m), r.map) << r.label;
        EXPECT_EQ(ReadOne<CSectionPreset>(r.payload, kType4, m), r.others) << r.label;
        EXPECT_EQ(ReadOne<CSectionCategory>(r.payload, kType4, m), r.others) << r.label;
        // The value is compared only where the row expects success, as a failed read promises
        // nothing about it here.
        if (r.hdr == 0) {
            EXPECT_EQ(m.number1, 77) << r.label;
        }
        if (r.map == 0) {
            EXPECT_EQ(m.map.globalTune, 100) << r.label;
        }
    }
}

TEST(SectionSearch, Type1MapVersion8SizeIsCorrected)
{
    const Kolm::Codec::Fixture::SFixture fx = Kolm::Codec::Fixture::MakeFixture(kType1);
    auto s = Kolm::Codec::Fixture::MemoryStream(fx.payload);
    SectionReader r(*s, 1);
    ASSERT_TRUE(r.Find(kIdMap));
    // Steps back from the body over the 9-byte header: id at 0, version at 3, size at 5. Adding 4
    // thus reaches the low byte of the version, and adding 5 the size.
    const size_t at = static_cast<size_t>(r.Header().bodyStart) - 9;
    const uint32_t layers = static_cast<uint32_t>(fx.strokes.size());
    // The old layout: version 8, a size 3 bytes per layer too large.
    Bytes old = fx.payload;
    old[at + 4] = 8;
    // The body itself is left alone, so the enlarged size points 3 * layers bytes into the
    // sections that follow. Reading the program and stroke succeeds only if the map's size is
    // corrected before the search moves on.
    const uint32_t size = BE32(old, at + 5) + 3 * layers;
    for (int i = 0; i < 4; ++i)
        old[at + 5 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (24 - 8 * i));
    SSmpData m;
    EXPECT_EQ(ReadOne<CSectionMap>(old, kType1, m), 0);
    EXPECT_EQ(m.map.LayerCount(), layers);
    EXPECT_EQ(ReadOne<CSectionPreset>(old, kType1, m), 0);
    EXPECT_EQ(ReadOne<CSectionProgram>(old, kType1, m), 0);
    SSmpStroke stroke;
    SSmpStreamInfo info;
    SStrokeLayout layout;
    auto in = Kolm::Codec::Fixture::MemoryStream(old);
    // This constructor form is the one for reading: it takes the id of the wanted stroke and fills
    // stroke, info and layout, which the caller owns.
    EXPECT_EQ(CSectionStroke(fx.strokes[0].spec.id, stroke, info, layout).Read(kType1, P(kType1), *in), 0);
    EXPECT_EQ(stroke.rootKey, fx.strokes[0].spec.rootKey);
    // Version 9 with the same size gets no correction: what follows is lost.
    Bytes v9 = old;
    v9[at + 4] = 9;
    EXPECT_NE(ReadOne<CSectionProgram>(v9, kType1, m), 0);
}

TEST(CategorySection, Type2FoldingAndTexts)
{
    struct Row
    {
        int cat;
        int sub;
        int wantCat;
        int wantSub;
    };
    // Writing folds categories 16, 17 and 18 to 14, 7 and 12. The first two lose their subcategory
    // here while 18/3 keeps its 3. Category 10 keeps subcategory 8 but turns 3, 5 and 7 into 0,
    // and 3/5 passes through untouched.
    const Row rows[] = {{17, 2, 7, 0},  {10, 5, 10, 0}, {10, 8, 10, 8}, {16, 4, 14, 0},
                        {18, 3, 12, 3}, {10, 3, 10, 0}, {10, 7, 10, 0}, {3, 5, 3, 5}};
    for (const Row& r : rows) {
        SSmpData m;
        SSmpCategory& c = m.CreateCategory();
        c.category = r.cat;
        c.subCategory = static_cast<uint8_t>(r.sub);
        c.text1 = std::string(70, 'x');
        const Bytes b = Written([&](ROroStream& s) { CSectionCategory(m).Write(kType2, P(kType2), s); });
        // Offset 9 is the first body byte after the short header. Category, subcategory and three
        // more bytes come first, so the length of text1 sits at 9 + 5 = 14.
        EXPECT_EQ(b[9], r.wantCat) << r.cat << "/" << r.sub;
        EXPECT_EQ(b[10], r.wantSub) << r.cat << "/" << r.sub;
        EXPECT_EQ(b[14], 64) << "texts are cut to 64";
    }
    // Reading takes texts up to 255 bytes and the bytes unchanged.
    Bytes body = {16, 9, 1, 2, 3, 200};
    body.insert(body.end(), 200, 'a');
    body.push_back(2);
    body.push_back('o');
    body.push_back('k');
    SSmpData m;
    ASSERT_EQ(ReadOne<CSectionCategory>(Cat({Magic(kType2), Frame(kType2, kIdCat, 5, body)}), kType2, m), 0);
    EXPECT_EQ(m.GetCategory()->category, 16);
    EXPECT_EQ(m.GetCategory()->subCategory, 9);
    EXPECT_EQ(m.GetCategory()->byte3, 3);
    EXPECT_EQ(m.GetCategory()->text1, std::string(200, 'a'));
    EXPECT_EQ(m.GetCategory()->text2, "ok");
    // Type 1 has no category section: category 14 without searching.
    SSmpData t1;
    EXPECT_EQ(ReadOne<CSectionCategory>(Bytes(), kType1, t1), 0);
    EXPECT_EQ(t1.GetCategory()->category, 14);
}

TEST(CommonSection, NamesAndVersionsFromFileNames)
{
    SSmpData m;
    m.name1 = std::string(40, 'N');
    m.name2 = "Caf\xE9 Noir";
    const Bytes b = Written([&](ROroStream& s) { CSectionCommon(m).Write(kType4, P(kType4), s); });
    // The first name occupies body bytes 10 to 42, a field of 33 bytes: at most 32 characters and
    // a closing zero. The second name starts at 43, and its byte 0xE9, outside ASCII, is stored as
    // an underscore.
    const Bytes name1(b.begin() + 12 + 10, b.begin() + 12 + 43);
    EXPECT_EQ(name1, Cat({Bytes(32, 'N'), Bytes{0}}));
    EXPECT_EQ(std::string(b.begin() + 12 + 43, b.begin() + 12 + 52), "Caf_ Noir");
    SSmpData back;
    ASSERT_EQ(ReadOne<CSectionCommon>(Cat({Magic(kType4), b}), kType4, back), 0);
    EXPECT_EQ(back.name1, std::string(32, 'N'));
    EXPECT_EQ(back.name2, "Caf_ Noir");

    // Type 2 with version 0 takes the version from the file name only.
    SSmpData t2;
    t2.name1 = "Stored";
    const Bytes p2 =
        Cat({Magic(kType2), Written([&](ROroStream& s) { CSectionCommon(t2).Write(kType2, P(kType2), s); })});
    SSmpData r2;
    auto s2 = Kolm::Codec::Fixture::MemoryStream(p2);
    // The file name supplies the version, with 2.5 giving 50, but must not replace the stored
    // name.
    ASSERT_EQ(CSectionCommon(r2, "Strings_Soft 2.5").Read(kType2, P(kType2), *s2), 0);
    EXPECT_EQ(r2.sampleVersion, 50);
    EXPECT_EQ(r2.name1, "Stored");
    // Type 1 takes names and version from the file name and clears flag 0.
    SSmpData t1;
    const Bytes p1 =
        Cat({Magic(kType1), Written([&](ROroStream& s) { CSectionCommon(t1).Write(kType1, P(kType1), s); })});
    SSmpData r1;
    // Set beforehand so that the check for 0 shows the read clearing the flag, not merely leaving
    // a default in place.
    r1.flags = 1;
    auto s1 = Kolm::Codec::Fixture::MemoryStream(p1);
    CLayerRegistry registry;
    // Besides splitting "Cello_v3" into name and version 30, reading the header opens the registry
    // passed in. The registry belongs to the caller and must outlive the section object.
    ASSERT_EQ(CSectionCommon(r1, "Cello_v3", &registry).Read(kType1, P(kType1), *s1), 0);
    EXPECT_EQ(r1.name1, "Cello");
    EXPECT_EQ(r1.name2, " ");
    EXPECT_EQ(r1.name3, "");
    EXPECT_EQ(r1.sampleVersion, 30);
    EXPECT_EQ(r1.flags, 0);
    EXPECT_TRUE(registry.IsOpen());
}

TEST(MapSection, Version12BottomKeysAndVersion21Block)
{
    SSmpData m;
    const int roots[] = {40, 80, 60};
    const int tops[] = {50, 127, 70};
    for (int i = 0; i < 3; ++i) {
        SSmpZone z(roots[i]);
        z.topKey = tops[i];
        // A bottom key of 99 fits none of these zones. Its absence after reading shows that the
        // bottom keys are worked out from the neighbours.
        z.bottomKey = 99;
        m.map.AddZone(z);
    }
    const Bytes p = Cat({Magic(kType3), Written([&](ROroStream& s) { CSectionMap(m).Write(kType3, P(kType3), s); })});
    SSmpData r;
    ASSERT_EQ(ReadOne<CSectionMap>(p, kType3, r), 0);
    ASSERT_EQ(r.map.ZoneCount(), 3u);
    // The zones come back from high to low. Each bottom key is one above the top key of the next
    // lower zone, so 70 gives 71 and 50 gives 51, and the lowest zone reaches down to 0.
    EXPECT_EQ(r.map.zones[0].rootKey, 80);
    EXPECT_EQ(r.map.zones[0].bottomKey, 71);
    EXPECT_EQ(r.map.zones[1].bottomKey, 51);
    EXPECT_EQ(r.map.zones[2].bottomKey, 0);

    // The global block of version 21 is written in the order it is read.
    SSmpData g;
    // Distinct values make a swapped pair visible. Values 3, 4, 6 and 8 are then overwritten
    // because they take two bytes each in the section, while the others are stored in one.
    for (int n = 1; n <= 15; ++n)
        g.map.GlobalValue(n) = 0x10 + n;
    g.map.GlobalValue(3) = 0x0303;
    g.map.GlobalValue(4) = 0x0404;
    g.map.GlobalValue(6) = 0x0606;
    g.map.GlobalValue(8) = 0x0808;
    const Bytes body =
        BodyOf(Cat({Magic(kType4), Written([&](ROroStream& s) { CSectionMap(g).Write(kType4, P(kType4), s); })}),
               kType4, kIdMap);
    // The block starts after 6 + 1280 = 1286 bytes. It holds values 1 to 13 in 17 bytes: nine
    // single bytes and four pairs. Value 14 lies between the block and the zones, and value 15 in
    // the trailer.
    const size_t at = 6 + 128 * 10;
    EXPECT_EQ(Bytes(body.begin() + at, body.begin() + at + 17),
              (Bytes{0x11, 0x12, 3, 3, 4, 4, 0x15, 6, 6, 0x17, 8, 8, 0x19, 0x1A, 0x1B, 0x1C, 0x1D}));

    // Without the trailer, value 15 keeps its default.
    Bytes cut = body;
    // Adds up to 1318, just past the zone count, which is 0 in this map. The cut therefore keeps
    // value 14 and drops the trailer. Changing a field before the zones means changing this sum
    // and the one for zoneAt in the next test.
    const size_t zones = at + 17 + 12 + 2 + 1;
    cut.resize(zones);
    SSmpData t;
    ASSERT_EQ(ReadOne<CSectionMap>(Cat({Magic(kType4), Frame(kType4, kIdMap, 21, cut)}), kType4, t), 0);
    EXPECT_EQ(t.map.GlobalValue(15), 0);
    EXPECT_EQ(t.map.GlobalValue(14), 0x1E);
    SSmpData full;
    ASSERT_EQ(ReadOne<CSectionMap>(Cat({Magic(kType4), Frame(kType4, kIdMap, 21, body)}), kType4, full), 0);
    EXPECT_EQ(full.map.GlobalValue(15), 0x1F);
}

TEST(MapSection, CountsThatCannotFitAreRefused)
{
    // Type 2: a layer count of 16777215 in a map with room for none.
    SSmpData m;
    Bytes body =
        BodyOf(Cat({Magic(kType2), Written([&](ROroStream& s) { CSectionMap(m).Write(kType2, P(kType2), s); })}),
               kType2, kIdMap);
    // Offsets 783 to 785 hold the 24-bit layer count of an empty type 2 map. The count has to be
    // checked against the bytes left before layers are added, as the unchanged LayerCount shows.
    body[783] = body[784] = body[785] = 0xFF;
    SSmpData r;
    EXPECT_EQ(ReadOne<CSectionMap>(Cat({Magic(kType2), Frame(kType2, kIdMap, 10, body)}), kType2, r), 4);
    EXPECT_EQ(r.map.LayerCount(), 0u);

    // Type 4: one zone claiming 65535 layers, and 255 zones in a short body.
    SSmpData z;
    z.map.AddZone(SSmpZone(60));
    Bytes b4 = BodyOf(Cat({Magic(kType4), Written([&](ROroStream& s) { CSectionMap(z).Write(kType4, P(kType4), s); })}),
                      kType4, kIdMap);
    // Offset 1317 is the zone count, and the assertion guards this sum against a layout change.
    // The first zone starts one byte later, with its 16-bit layer count at bytes 6 and 7, hence
    // the + 7 and + 8 below.
    const size_t zoneAt = 6 + 128 * 10 + 17 + 12 + 2;
    ASSERT_EQ(b4[zoneAt], 1);
    Bytes many = b4;
    many[zoneAt + 7] = many[zoneAt + 8] = 0xFF;
    SSmpData r4;
    EXPECT_EQ(ReadOne<CSectionMap>(Cat({Magic(kType4), Frame(kType4, kIdMap, 21, many)}), kType4, r4), 4);
    Bytes zones = b4;
    zones[zoneAt] = 255;
    EXPECT_EQ(ReadOne<CSectionMap>(Cat({Magic(kType4), Frame(kType4, kIdMap, 21, zones)}), kType4, r4), 4);
    // Versions outside the accepted ranges.
    EXPECT_EQ(ReadOne<CSectionMap>(Cat({Magic(kType4), Frame(kType4, kIdMap, 22, b4)}), kType4, r4), 2);
    // The body is the well-formed b4 throughout these last checks, so the version or the type
    // alone decides the result.
    EXPECT_EQ(ReadOne<CSectionMap>(Cat({Magic(kType4), Frame(kType4, kIdMap, 11, b4)}), kType4, r4), 2);
    EXPECT_EQ(ReadOne<CSectionMap>(Cat({Magic(kType4), Frame(kType4, kIdMap, 21, b4)}), SampleFormat(5, 0, 0, 0), r4),
              1);
}

TEST(PresetSection, ConversionsBetweenLayouts)
{
    ParamRecord p;
    LegacyToParams({2, 3, 0, 1, 1, 2, 0, 0, 0}, p);
    // Starts from the defaults and changes the listed entries, so the comparison also fails if the
    // conversion touches any other parameter.
    ParamRecord want;
    InitParams(want);
    want[1] = 75;
    want[2] = 0;
    want[3] = 62;
    want[4] = 32;
    want[10] = 0;
    want[12] = 41;
    want[14] = 3;
    want[16] = 87;
    EXPECT_EQ(p, want);
    SSmpPreset preset;
    ParamsToLegacy(p, preset);
    EXPECT_EQ(preset.legacy, (std::array<int32_t, 9>{2, 3, 0, 1, 1, 2, 0, 0, 0}));
    // Every legacy value survives the way there and back.
    for (int l0 = 0; l0 < 3; ++l0)
        for (int l1 = 0; l1 < 4; ++l1)
            for (int l4 = 0; l4 < 3; ++l4)
                for (int l5 = 0; l5 < 3; ++l5) {
                    // Walks through 3 * 4 * 3 * 3 = 108 combinations. The remaining positions stay
                    // at 0, 1, 0, 0, 0, so this loop says nothing about other values there.
                    const std::array<int32_t, 9> l = {l0, l1, 0, 1, l4, l5, 0, 0, 0};
                    LegacyToParams(l, p);
                    ParamsToLegacy(p, preset);
                    EXPECT_EQ(preset.legacy, l);
                }

    struct Row
    {
        int p10;
        int p11;
        int p12;
        int p14;
        int mode;
        std::array<int32_t, 3> g3;
    };
    // g3 starts at p12 and rises in steps of 8 times p14, capped at 127. For p12 = 90 and p14 = 2
    // that is 90, 106, 122, and for 120 with p14 = 3 the second and third entries both stop at
    // 127.
    const Row rows[] = {
        {0, 0, 127, 0, 6, {127, 127, 127}}, {7, 0, 100, 0, 5, {100, 100, 100}}, {7, 1, 100, 1, 4, {100, 108, 116}},
        {0, 0, 90, 2, 2, {90, 106, 122}},   {0, 1, 90, 0, 1, {90, 90, 90}},     {0, 5, 90, 0, 0, {90, 90, 90}},
        {6, 0, 120, 3, 3, {120, 127, 127}}, {3, 0, 10, 0, 1, {10, 10, 10}},
    };
    for (const Row& r : rows) {
        // The record is shared by all rows, so it must go back to the defaults before the row's
        // own values are set.
        InitParams(p);
        p[10] = r.p10;
        p[11] = r.p11;
        p[12] = r.p12;
        p[14] = r.p14;
        p[4] = 100;
        p[2] = 0;
        p[3] = 33;
        SSmpPreset out;
        InitPreset(out);
        ParamsToPreset(p, out);
        EXPECT_EQ(out.mode, r.mode) << r.p10 << "/" << r.p11 << "/" << r.p12;
        EXPECT_EQ(out.g3, r.g3) << r.p12 << "/" << r.p14;
        // The preset keeps the complete parameter record next to the values derived from it.
        EXPECT_EQ(out.q, p);
        EXPECT_EQ(out.d1, 3);
        EXPECT_EQ(out.d0, 1);
        EXPECT_EQ(out.g1, (std::array<int32_t, 3>{33, 33, 33}));
    }
}

TEST(PresetSection, Type4BodiesByRevision)
{
    SSmpData m;
    // f3 and h1 lie behind the cut made below and v1 before it, so the same model shows both what
    // is lost and what survives.
    SSmpPreset& p = m.CreatePreset();
    p.f3 = true;
    p.h1 = {1, 2, 3};
    p.v1 = 9;
    // Revision 3 writes an empty body.
    const SampleFormat rev3(4, 0, 2, 3);
    EXPECT_TRUE(BodyOf(Cat({Magic(rev3), Written([&](ROroStream& s) { CSectionPreset(m).Write(rev3, P(rev3), s); })}),
                       rev3, kIdSty)
                    .empty());
    // A full body that ends right after F2: F3 false, H zeros.
    const Bytes body =
        BodyOf(Cat({Magic(kType4), Written([&](ROroStream& s) { CSectionPreset(m).Write(kType4, P(kType4), s); })}),
               kType4, kIdSty);
    // The sum is 91 bytes, the end of F2. Frame then pads by one zero byte, because 91 + 12 is one
    // short of a multiple of 4.
    const size_t f2 = 6 + 37 + 36 + 9 + 3;
    Bytes cut(body.begin(), body.begin() + static_cast<ptrdiff_t>(f2));
    SSmpData r;
    // Kept as a named object, unlike in ReadOne, because PresetFormat is asked for after the read.
    CSectionPreset reader(r);
    const Bytes payload = Cat({Magic(kType4), Frame(kType4, kIdSty, 17, cut)});
    auto s = Kolm::Codec::Fixture::MemoryStream(payload);
    ASSERT_EQ(reader.Read(kType4, P(kType4), *s), 0);
    EXPECT_EQ(reader.PresetFormat(), 4);
    EXPECT_FALSE(r.GetPreset()->f3);
    EXPECT_EQ(r.GetPreset()->h1, (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(r.GetPreset()->v1, 9);
    SSmpData whole;
    ASSERT_EQ(ReadOne<CSectionPreset>(Cat({Magic(kType4), Frame(kType4, kIdSty, 17, body)}), kType4, whole), 0);
    EXPECT_TRUE(whole.GetPreset()->f3);
    EXPECT_EQ(whole.GetPreset()->h1, (std::array<int32_t, 3>{1, 2, 3}));
}

TEST(ProgramSection, BlockBounds)
{
    // Builds a body from a 33-byte name, six 24-bit values 1 to 6, a 24-bit block length n and
    // then the bytes really present. Passing n and have separately lets a row claim more than it
    // holds.
    auto body = [](uint32_t n, size_t have) {
        Bytes b(33, 0);
        b[0] = 'p';
        for (int i = 0; i < 6; ++i) {
            b.push_back(0);
            b.push_back(0);
            b.push_back(static_cast<uint8_t>(i + 1));
        }
        b.push_back(static_cast<uint8_t>(n >> 16));
        b.push_back(static_cast<uint8_t>(n >> 8));
        b.push_back(static_cast<uint8_t>(n));
        b.insert(b.end(), have, 0x5A);
        return b;
    };
    struct Row
    {
        const char* label;
        uint32_t n;
        size_t have;
        int result;
        size_t block;
    };
    // 1048577 is one more than 2 to the power of 20. In both rows that expect 4, the block must
    // stay empty instead of holding a part of the data.
    const Row rows[] = {
        {"block read", 5, 5, 0, 5},
        {"over the limit", 1048577, 16, 4, 0},
        {"longer than the section", 1000, 10, 4, 0},
        {"empty block", 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SSmpData m;
        EXPECT_EQ(
            ReadOne<CSectionProgram>(Cat({Magic(kType1), Frame(kType1, kIdPar, 9, body(r.n, r.have))}), kType1, m),
            r.result)
            << r.label;
        // The program exists and its name and values are filled even when the block is refused,
        // since they are read ahead of it. A caller must go by the result code, not by HasProgram.
        ASSERT_TRUE(m.HasProgram()) << r.label;
        EXPECT_EQ(m.GetProgram()->block.size(), r.block) << r.label;
        EXPECT_EQ(m.GetProgram()->values[5], 6) << r.label;
        EXPECT_EQ(m.GetProgram()->name[0], 'p') << r.label;
    }
    // Types 3 and 4 carry no program; other types are not handled.
    SSmpData m;
    EXPECT_EQ(ReadOne<CSectionProgram>(Bytes(), kType4, m), 0);
    EXPECT_FALSE(m.HasProgram());
    EXPECT_EQ(ReadOne<CSectionProgram>(Bytes(), SampleFormat(), m), 1);
}

TEST(MetaSection, FillerIsComputedWideAndBounded)
{
    // The filler depends on where the section starts in the stream, so the zeros put it at a
    // chosen offset and are cut off again before returning. The cast is there because the section
    // takes a non-const model even for writing.
    auto writeAt = [](uint64_t offset, const SSmpData& m) {
        ROroStreamMemory s;
        s.PutZeros(offset);
        CSectionMeta(const_cast<SSmpData&>(m)).Write(kType4, P(kType4), s);
        const Bytes all = s.CopyData();
        return Bytes(all.begin() + static_cast<ptrdiff_t>(offset), all.end());
    };
    SSmpData m;
    SSmpMeta& meta = m.CreateMeta();
    meta.contentLength = 5000;
    meta.reserve = 1000;
    Bytes b = writeAt(4000, m);
    // The filler is contentLength + reserve - offset, here 5000 + 1000 - 4000 = 2000. With the 10
    // fixed bytes and the 12-byte header that makes 2022, so two bytes of padding follow.
    EXPECT_EQ(BE32(b, 8), 10u + 2000u + 2u) << "2000 zeros, padded to words";
    // Two huge stored values: bounded, not wrapped.
    meta.contentLength = 0xFFFFFFFFu;
    meta.reserve = 0xFFFFFFFFu;
    b = writeAt(4000, m);
    EXPECT_EQ(BE32(b, 8), 10u + CSectionMeta::kMaxFiller + 2u);
    // Here 100 + 0 - 4000 is below zero and must give no filler. An unsigned subtraction without a
    // check would turn it into a huge number. What remains is 10 bytes plus 2 of padding.
    meta.contentLength = 100;
    meta.reserve = 0;
    EXPECT_EQ(BE32(writeAt(4000, m), 8), 12u);
    // Without a meta record: kind = parameter-set id, content length = offset.
    SSmpData none;
    b = writeAt(4000, none);
    // The ten bytes are a 16-bit kind, the 32-bit content length 0x0FA0 = 4000 and a 32-bit
    // reserve of 0.
    EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 22), (Bytes{0, 2, 0, 0, 0x0F, 0xA0, 0, 0, 0, 0}));
    SSmpData r;
    ASSERT_EQ(ReadOne<CSectionMeta>(Cat({Magic(kType4), b}), kType4, r), 0);
    EXPECT_EQ(r.GetMeta()->kind, 2u);
    EXPECT_EQ(r.GetMeta()->contentLength, 4000u);
}

TEST(StrokeSection, HeaderLayoutAndAlignment)
{
    SSmpStroke stroke;
    stroke.strokeId = 4;
    stroke.level = -6.0f;
    stroke.releaseTime = 1.25f;
    stroke.hasRelease = true;
    SSmpStreamInfo info;
    info.rate = 32000;
    info.channels = 1;
    info.bits = 14;
    SStrokeLayout layout;
    // Split and loop points are given in words relative to the start of the stroke's data. The
    // section stores them as absolute word positions in the stream.
    layout.split = 3;
    layout.loopStart = 10;
    layout.loopEnd = 20;
    ROroStreamMemory blocks;
    blocks.PutU32(0x800020);
    for (const SampleFormat& f : {kType3, kType3v1}) {
        ROroStreamMemory s;
        // Forty bytes ahead make the positions depend on a real offset, and leave exactly the room
        // that the magic and a filler section need later.
        s.PutZeros(40);
        CSectionStroke(stroke, info, layout, blocks, SStrokeWriteParams()).Write(f, P(f), s);
        const Bytes b = s.CopyData();
        const size_t body = 40 + 12;
        // Variant 1 has five more bytes in front of the level, so the offset moves from 52 to 57.
        const size_t levelAt = body + (f.variant == 1 ? 57 : 52);
        float level;
        const uint32_t bits = BE32(b, levelAt);
        std::memcpy(&level, &bits, 4);
        EXPECT_EQ(level, -6.0f) << f.variant;
        // With alignment 32 the absolute loop start is a multiple of 32.
        const uint32_t dataStart = BE32(b, body + 18);
        const uint32_t loopStart = BE32(b, body + 36);
        EXPECT_EQ(loopStart % 32, 0u);
        EXPECT_EQ(loopStart - dataStart, 10u);
        EXPECT_EQ(BE32(b, body + 27) - dataStart, 3u);
        // Body end is byte 52 + 96 = 148, word 37. The loop would start at word 47, so 17 zero
        // words are inserted: data starts at 54 and the loop at 64. The outer % 32 keeps an
        // already aligned loop from getting 32 extra words.
        EXPECT_EQ(dataStart, static_cast<uint32_t>(body + 96) / 4 + (32 - ((body + 96) / 4 + 10) % 32) % 32);
        EXPECT_EQ(BE32(b, dataStart * 4), 0x800020u) << "the blocks follow the zero words";
        // Read back: the 40 bytes before the section become the magic and a
        // filler section of an unknown id.
        SSmpStroke rs;
        SSmpStreamInfo ri;
        SStrokeLayout rl;
        Bytes withMagic = b;
        const Bytes head = Cat({Magic(f), Frame(f, 0x7A7A7A, 1, Bytes(12))});
        ASSERT_EQ(head.size(), 40u);
        std::copy(head.begin(), head.end(), withMagic.begin());
        auto rin = Kolm::Codec::Fixture::MemoryStream(withMagic);
        ASSERT_EQ(CSectionStroke(4, rs, ri, rl).Read(f, P(f), *rin), 0);
        // A successful read leaves the stream at the first block, so the sample data can be
        // decoded from there without another seek.
        EXPECT_EQ(rin->Tell(), static_cast<uint64_t>(dataStart) * 4);
        // Reading returns the absolute position, 64 here, not the relative 10 that was passed for
        // writing. A caller who writes the layout again must first subtract the data start.
        EXPECT_EQ(rl.loopStart, loopStart);
        EXPECT_TRUE(rs.looped);
        EXPECT_TRUE(rs.hasRelease);
        EXPECT_EQ(rs.releaseTime, 1.25f);
        EXPECT_EQ(ri.rate, 32000);
        // The stream is reused without a rewind, so a read may not depend on the position the
        // previous one left behind.
        EXPECT_EQ(CSectionStroke(5, rs, ri, rl).Read(f, P(f), *rin), 5) << "no stroke 5";
        EXPECT_EQ(CSectionStroke(4, rs, ri, rl).Read(f.variant ? kType3 : kType3v1, P(f), *rin), 2);
    }
}

TEST(MagicSection, ReadResults)
{
    struct Row
    {
        const char* label;
        Bytes payload;
        SampleFormat format;
        int result;
    };
    // The magic must match the format in version, parameter set and body size. Type 3 writes
    // version 30 and type 4 version 40, so one read as the other gives 2. The eight-byte body has
    // the right version but double the expected size, and gives 4.
    const Row rows[] = {
        {"type 4", Magic(kType4), kType4, 0},
        {"type 1", Magic(kType1), kType1, 0},
        {"type 2 read as type 1", Magic(kType2), kType1, 2},
        {"other parameter set", Magic(kType4), SampleFormat(4, 0, 1, 5), 2},
        {"type 3 magic read as type 4", Magic(kType3), kType4, 2},
        {"another first section", Frame(kType4, kIdHdr, 11, Bytes(4)), kType4, 3},
        {"wrong body size", Frame(kType4, kIdVSMP, 40, Bytes{0, 2, 0, 5, 0, 0, 0, 0}), kType4, 4},
        {"empty payload", Bytes(), kType4, 3},
        {"unknown type", Magic(kType4), SampleFormat(7, 0, 2, 0), 1},
    };
    for (const Row& r : rows) {
        SSmpData m;
        auto s = Kolm::Codec::Fixture::MemoryStream(r.payload);
        // The parameter set is looked up even for the unknown type 7, so that lookup has to return
        // a usable reference before the section can answer 1.
        EXPECT_EQ(CSectionVSMP(m).Read(r.format, P(r.format), *s), r.result) << r.label;
    }
}
