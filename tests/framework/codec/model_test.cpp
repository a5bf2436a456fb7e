// The sample model, the layer registry, sample streams, the stroke reader and
// the encoder statistics.

#include <algorithm>
#include <array>
#include <thread>
#include <utility>
#include <vector>

#include <climits>

#include <gtest/gtest.h>

#include "framework/codec/layerregistry.h"
#include "framework/codec/progress.h"
#include "framework/codec/smpdata.h"
#include "framework/codec/smpstream.h"
#include "framework/codec/strokereader.h"

using namespace Kolm::Codec;

// A freshly built SSmpData has an identity key map in keyA and keyD and none of its four optional
// records. The create methods return a record already filled with its defaults. Those defaults are
// pinned here number by number, so a changed default in the model needs a matching change in this
// test.
TEST(SampleModel, DefaultsAndRecords)
{
    SSmpData m;
    for (int k = 0; k < 128; ++k) {
        EXPECT_EQ(m.map.keyA[static_cast<size_t>(k)], k);
        EXPECT_EQ(m.map.keyD[static_cast<size_t>(k)], k);
    }
    // GlobalValue is asked with numbers from 1 to 15, not from 0; 10 to 13 start at 2 and the
    // others at 0.
    for (int n = 1; n <= 15; ++n)
        EXPECT_EQ(m.map.GlobalValue(n), n >= 10 && n <= 13 ? 2 : 0) << n;
    EXPECT_FALSE(m.HasCategory() || m.HasProgram() || m.HasPreset() || m.HasMeta());
    EXPECT_EQ(m.CreateCategory().category, 14);
    // The 3 is written through the pointer first, so that a second create which merely returned
    // the existing record would show 3 instead of the default 14.
    m.GetCategory()->category = 3;
    EXPECT_EQ(m.CreateCategory().category, 14) << "creating replaces";
    const SSmpProgram& p = m.CreateProgram();
    // Reading the array as a C string relies on a zero directly after the text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.name.data())), "unnamed");
    EXPECT_EQ(p.values, (std::array<int32_t, 6>{0, 0, -1, -1, 0, 0}));
    const SSmpPreset& preset = m.CreatePreset();
    EXPECT_EQ(preset.mode, 6);
    EXPECT_EQ(preset.p[6], 59);
    EXPECT_EQ(preset.q[8], 30);
    EXPECT_EQ(preset.p[12], 127);

    struct Row
    {
        int flags;
        int format;
        int want;
    };
    // The format lives in bits 1 and 2 of the flags: formats 1, 2, 3 and 4 give 6, 4, 2 and 0
    // there, and the other bits stay. For example 7 with format 2 keeps bit 0 and becomes 1 + 4 =
    // 5, while 9 with format 0 keeps bits 0 and 3 and stays 9.
    for (const Row& r : {Row{7, 2, 5}, Row{7, 4, 1}, Row{0, 1, 6}, Row{1, 3, 3}, Row{9, 0, 9}}) {
        m.flags = r.flags;
        m.SetPresetFormat(r.format);
        EXPECT_EQ(m.flags, r.want) << r.flags << "/" << r.format;
    }
    m.SetFlag0(true);
    EXPECT_TRUE(m.GetFlag0());
    m.SetNoNormaliseAndNumber3(1, 77);
    EXPECT_EQ(m.noNormalise, 1);
    EXPECT_EQ(m.number3, 77);
}

// Layers lie in one flat list, and a zone knows its own only by layerCount. AddLayer counts the
// new layer for the zone added last, so zones and layers have to be added interleaved, each zone
// before its layers. ZoneOfLayer goes the other way and finds the zone from the running sum of the
// counts.
TEST(SampleModel, ZonesAndLayers)
{
    SSmpMap map;
    map.AddLayer(SSmpLayer());
    EXPECT_EQ(map.LayerCount(), 1u);
    EXPECT_EQ(map.ZoneCount(), 0u) << "a layer without zones changes no zone";
    // With these counts layers 0 and 1 belong to the zone with root key 10 and layers 2 to 4 to
    // the one with 30. The zone with 20 owns none, so the lookup has to step over it: layer 2 must
    // give 30, not 20.
    const int counts[] = {2, 0, 3};
    SSmpMap m;
    for (int i = 0; i < 3; ++i) {
        SSmpZone z(10 * (i + 1));
        m.AddZone(z);
        for (int l = 0; l < counts[i]; ++l)
            m.AddLayer(SSmpLayer());
    }
    EXPECT_EQ(m.zones[0].layerCount, 2);
    EXPECT_EQ(m.zones[1].layerCount, 0);
    EXPECT_EQ(m.zones[2].layerCount, 3);
    EXPECT_EQ(m.ZoneOfLayer(1).rootKey, 10);
    EXPECT_EQ(m.ZoneOfLayer(2).rootKey, 30);
    EXPECT_EQ(m.ZoneOfLayer(3).rootKey, 30);
    // Five layers exist, so index 5 is the first one past the end. The lookup answers with a
    // zeroed zone instead of failing.
    const SSmpZone beyond = m.ZoneOfLayer(5);
    EXPECT_EQ(beyond.rootKey, 0);
    EXPECT_EQ(beyond.topKey, 0);
    EXPECT_EQ(beyond.mode, 0);
}

// Entries are added with their top key first and get their root key later, by id. CompleteZones
// then turns each entry into one zone holding one layer and works out the bottom key from the
// other entries, so it must come after the last SetRootKey.
TEST(LayerRegistry, ZoneCompletion)
{
    CLayerRegistry r;
    r.Open();
    // The type 1 entries come out with mode 1 under this setting, while the type 2 entries carry
    // the mode given to AddType2.
    r.SetZoneMode(2);
    r.AddType1(1, 70);
    r.AddType2(2, 50, 0);
    r.AddType1(3, 127);
    r.AddType2(4, 30, 2);
    r.SetRootKey(1, 60);
    r.SetRootKey(2, 40);
    r.SetRootKey(3, 80);
    r.SetRootKey(4, 40);
    // No entry has the id 99. The call adds nothing, as the zone count of 4 below shows.
    r.SetRootKey(99, 1);
    SSmpData m;
    r.CompleteZones(m);
    ASSERT_EQ(m.map.ZoneCount(), 4u);
    // A zone starts one key above the top of the zone whose root key is next below its own: root
    // 60 sits above root 40 with top 50 and starts at 51, root 80 sits above root 60 with top 70
    // and starts at 71. The two zones with root 40 have nothing below them and start at 1.
    const int bottoms[] = {51, 1, 71, 1};
    const int modes[] = {1, 0, 1, 2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.map.zones[i].bottomKey, bottoms[i]) << i;
        EXPECT_EQ(m.map.zones[i].mode, modes[i]) << i;
        EXPECT_EQ(m.map.zones[i].layerCount, 1);
    }
    // Equal root keys are not below each other.
    EXPECT_EQ(m.map.zones[1].rootKey, m.map.zones[3].rootKey);
    // Two registries are independent (one per decoder or encoder).
    CLayerRegistry other;
    // The first registry is still open and holds four entries at this point, so shared state
    // between the two would show up here.
    other.Open();
    EXPECT_TRUE(other.Entries().empty());
    r.Close();
    EXPECT_TRUE(r.Entries().empty());
    EXPECT_FALSE(r.IsOpen());
    SSmpMap zones;
    SSmpZone a(60);
    a.mode = 2;
    SSmpZone b(40);
    b.mode = 1;
    zones.AddZone(a);
    zones.AddZone(b);
    // The modes 2 and 1 give 1. Changing the second zone's mode to 3 gives 0, and so does a map
    // without zones.
    EXPECT_EQ(ZoneModeByte(zones), 1);
    zones.zones[1].mode = 3;
    EXPECT_EQ(ZoneModeByte(zones), 0);
    EXPECT_EQ(ZoneModeByte(SSmpMap()), 0);
}

// Positioned calls such as LoadAt and StoreAt take their own index, while Load and Append work at
// the stream's position and move it on. Writing past the end makes the stream longer; reading past
// the end returns fewer values.
TEST(SampleStreams, MemoryStreamOperations)
{
    CSmpStreamMemory s;
    s.Push(1);
    s.Push(2);
    EXPECT_EQ(s.GetSize(), 2u);
    s.At(600000) = 9; // grows past the initial room, keeping the values
    EXPECT_EQ(s.GetSize(), 600001u);
    int32_t v[3] = {0, 0, 0};
    EXPECT_EQ(s.LoadAt(v, 3, 0), 3u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    // Three values are asked for but only index 600000 is left, so the count is 1. From the size
    // itself onwards the count is 0.
    EXPECT_EQ(s.LoadAt(v, 3, 600000), 1u);
    EXPECT_EQ(v[0], 9);
    EXPECT_EQ(s.LoadAt(v, 3, 600001), 0u);
    EXPECT_EQ(s.LoadAt(v, 3, 900000), 0u);
    const int32_t more[2] = {7, 8};
    // Append writes at the position, not at the end: 7 and 8 replace the values at 1 and 2, and
    // the position moves to 3. The size stays 600001.
    s.SetPos(1);
    s.Append(more, 2);
    EXPECT_EQ(s.GetPos(), 3u);
    // The store begins beyond the end, so the size becomes 700000 + 2.
    s.StoreAt(700000, more, 2);
    EXPECT_EQ(s.GetSize(), 700002u);
    s.SetPos(0);
    EXPECT_EQ(s.Load(v, 3), 3u);
    EXPECT_EQ(v[2], 8);
    EXPECT_EQ(s.GetPos(), 3u);
    EXPECT_EQ(*s.Data(700001), 8);
}

// Values are held in 16 bits until one does not fit; every value reads
// back as it was stored whichever width holds it, through every way of
// storing, and in a room given by the owner of a block as in one of its own.
TEST(SampleStreams, ValuesReadBackAtEveryWidthAndInAGivenRoom)
{
    struct Case
    {
        const char* label;
        std::vector<int32_t> first, second; // appended, then stored at 1
        bool narrow;                        // held in 16 bits at the end
    };
    // The 16-bit range is -32768 to 32767. The first case holds both ends of it and stays narrow;
    // 32768 and -32769 are the nearest values outside it on either side. The cases also differ in
    // when the stream has to widen: during StoreAt in the second, during the first Append in the
    // third and fourth.
    const Case cases[] = {
        {"16-bit values", {-32768, 32767, 0, -1}, {5, -5}, true},
        {"one wider value appended", {1, 2, 3}, {4, 32768}, false},
        {"one wider value first", {-32769, 2}, {1}, false},
        {"wrapping extremes", {INT32_MIN, INT32_MAX}, {7}, false},
    };
    for (const Case& c : cases) {
        for (int given = 0; given < 2; ++given) {
            SCOPED_TRACE(std::string(c.label) + (given ? ", given room" : ""));
            CSmpStreamMemory s(1);
            // The block is longer than the 4 values given to the stream and is filled with a
            // pattern instead of zeros, so a place read back without having been stored differs
            // from the expected values.
            auto block = std::make_shared<std::vector<int16_t>>(8, int16_t{0x5A5A});
            if (given)
                s.UseRoom(block, block->data(), 4); // outgrown by the second store below
            // The same steps on a plain vector.
            std::vector<int32_t> want;
            // Mirrors a store on the plain vector: it grows when the values reach past the end,
            // fills a gap with 0, then overwrites from the given index.
            auto store = [&](size_t at, const std::vector<int32_t>& v) {
                want.resize(std::max(want.size(), at + v.size()), 0);
                std::copy(v.begin(), v.end(), want.begin() + static_cast<ptrdiff_t>(at));
            };
            s.Append(c.first.data(), c.first.size());
            store(0, c.first);
            s.StoreAt(1, c.second.data(), c.second.size());
            store(1, c.second);
            // In every case the second array ends at or before the end of the first, so this value
            // lands at index first.size(). In the 16-bit case it is the fifth value, one more than
            // the given room holds.
            s.Push(11);
            store(c.first.size(), {11});
            std::vector<int32_t> back(s.GetSize());
            ASSERT_EQ(s.LoadAt(back.data(), back.size(), 0), want.size());
            EXPECT_EQ(back, want);
            // NarrowValues returns a pointer while 16 bits hold the values and null once the
            // stream has widened.
            EXPECT_EQ(s.NarrowValues() != nullptr, c.narrow);
            s.ShrinkToFit();
            std::vector<int32_t> shrunk(s.GetSize());
            s.LoadAt(shrunk.data(), shrunk.size(), 0);
            EXPECT_EQ(shrunk, want);
            // A 32-bit place handed out widens the stream and keeps the values.
            s.At(0) = 70000;
            want[0] = 70000;
            s.LoadAt(back.data(), back.size(), 0);
            EXPECT_EQ(back, want);
            EXPECT_EQ(s.NarrowValues(), nullptr);
        }
    }

    // Filled within a given room, the values lie in it.
    auto block = std::make_shared<std::vector<int16_t>>(6, int16_t{0});
    CSmpStreamMemory s(1);
    // The room starts two places into the block and ends one before its last, so a write outside
    // it would change one of the surrounding zeros.
    s.UseRoom(block, block->data() + 2, 3);
    const int32_t v[3] = {-3, 4, 300};
    s.Append(v, 3);
    s.ShrinkToFit();
    EXPECT_EQ(*block, (std::vector<int16_t>{0, 0, -3, 4, 300, 0}));
    // The three values fill the room exactly, and ShrinkToFit must leave them there rather than
    // move them into storage of the stream's own.
    EXPECT_EQ(s.NarrowValues(), block->data() + 2);
}

// Reserving keeps what the stream holds, at sizes below and above the one
// whose pages are mapped at once, and the reserved room fills to the end.
TEST(SampleStreams, ReserveKeepsValuesAndFillsToTheEnd)
{
    for (size_t room : {size_t{10}, size_t{16383}, size_t{16385}, size_t{300001}}) {
        SCOPED_TRACE(room);
        CSmpStreamMemory s(4);
        const int32_t first[3] = {-5, 6, 7};
        s.Append(first, 3);
        s.Reserve(room);
        s.Reserve(2); // less than held: nothing changes
        EXPECT_EQ(s.GetSize(), 3u);
        // Together with the three values already held this fills the reserved room exactly, for
        // example 3 + 7 for a room of 10.
        std::vector<int32_t> rest(room > 3 ? room - 3 : 0);
        // The values pass the 16-bit range at i = 10923, where 3 * i + 1 is 32770. The room of 10
        // therefore stays narrow, and the larger ones have to widen in the middle of the Append
        // while keeping the reserved length usable.
        for (size_t i = 0; i < rest.size(); ++i)
            rest[i] = static_cast<int32_t>(i * 3 + 1);
        s.Append(rest.data(), rest.size());
        ASSERT_EQ(s.GetSize(), std::max<size_t>(room, 3));
        std::vector<int32_t> back(s.GetSize());
        ASSERT_EQ(s.LoadAt(back.data(), back.size(), 0), back.size());
        EXPECT_EQ(std::vector<int32_t>(back.begin(), back.begin() + 3), std::vector<int32_t>(first, first + 3));
        EXPECT_EQ(std::vector<int32_t>(back.begin() + 3, back.end()), rest);
    }
}

namespace {

// A bridge over an interleaved stereo vector. loopEnd counts single values, so two frames give 4,
// whereas ReadSource is asked in frames and copies twice as many floats. It copies from the start
// on each call and relies on the vector holding at least frames * 2 floats.
class CSineBridge : public CSmpStreamBridge
{
public:
    std::vector<float> source;
    SSmpStreamInfo GetSourceInfo() override
    {
        SSmpStreamInfo i;
        i.channels = 2;
        i.bits = 16;
        i.loopEnd = static_cast<int32_t>(source.size());
        i.rate = 48000;
        return i;
    }
    void ReadSource(float* buffer, size_t frames) override
    {
        std::copy(source.begin(), source.begin() + static_cast<ptrdiff_t>(frames * 2), buffer);
    }
};

} // namespace

TEST(SampleStreams, BridgeFillAndPeakScan)
{
    double scale = 0;
    const float tie[] = {0.5f, -0.5f};
    // 0.5 * 32767 is 16383.5, cut to 16383. Both values have the same magnitude and the first one
    // wins, which keeps the sign positive.
    EXPECT_EQ(CSmpStreamBridge::PeakScan(tie, 2, 16, scale), 16383);
    EXPECT_EQ(scale, 32767.0);
    const float neg[] = {0.25f, -0.75f};
    // The peak keeps its sign and is cut towards zero: -0.75 * 32767 is -24575.25 and gives
    // -24575, where rounding down would give -24576.
    EXPECT_EQ(CSmpStreamBridge::PeakScan(neg, 2, 16, scale), -24575);

    CSineBridge b;
    b.source = {0.0f, 0.5f, -1.0f, 0.25f};
    b.Fill();
    EXPECT_EQ(b.GetSize(), 4u);
    EXPECT_EQ(*b.Data(1), 16383);
    EXPECT_EQ(*b.Data(2), -32767);
    EXPECT_EQ(b.GetInfo().peak, -32767);
    EXPECT_EQ(b.GetInfo().peakSample, -32767);
    EXPECT_EQ(b.GetInfo().rate, 48000);
}

namespace {

// Builds a stream in which each value equals its index, so a value read back tells where it came
// from. The peak is taken as given and not measured, which lets a test claim a peak of 40000 for
// ten small values.
std::unique_ptr<CSmpStreamMemory> Ramp(int n, int loopStart, int loopEnd, int bits, int peakSample)
{
    auto s = std::make_unique<CSmpStreamMemory>();
    for (int i = 0; i < n; ++i)
        s->Push(i);
    SSmpStreamInfo info;
    info.loopStart = loopStart;
    info.loopEnd = loopEnd;
    info.bits = bits;
    info.peakSample = peakSample;
    info.peak = peakSample;
    s->SetInfo(info);
    return s;
}

} // namespace

// The loop end is exclusive: a reader that reaches it goes on at the loop start, and its position
// is kept wrapped. The second half covers the shift, which is fixed from the settings and the
// stream's info, and is applied to the values as they are read.
TEST(StrokeReaderTest, LoopWrapAndShift)
{
    SCodecSettings noShift;
    noShift.SetCodecPrecision(24);
    auto s = Ramp(150, 100, 150, 16, 149);
    StrokeReader r(*s, 64, noShift);
    EXPECT_EQ(r.Shift(), 0);
    r.Seek(140);
    const int32_t* v = r.Next(40);
    // 140..149, then the loop again from 100.
    EXPECT_EQ(v[0], 140);
    // Ten values run up to 149, the other thirty are 100 to 129, and the next read starts at 130.
    EXPECT_EQ(v[9], 149);
    EXPECT_EQ(v[10], 100);
    EXPECT_EQ(v[39], 129);
    EXPECT_EQ(r.Position(), 130u);
    r.Seek(0);
    r.Next(60);
    r.Next(60);
    r.Next(50);
    EXPECT_EQ(r.Position(), 120u) << "170 wraps to 120";
    r.Seek(0);
    r.Next(50);
    r.Next(50);
    r.Next(50);
    // Landing exactly on the loop end already counts as wrapped, since 150 is not a position
    // inside the loop.
    EXPECT_EQ(r.Position(), 100u) << "150 wraps to 100";

    struct Row
    {
        int mode;
        int precision;
        int bits;
        int peakSample;
        int shift;
    };
    // Mode 0 takes the codec precision minus the stream's bits, 14 - 16 = -2. Mode 2 uses the bit
    // length of the peak sample instead, 14 - 17 = -3 for 40000. A positive result becomes 0, as
    // in the 12-bit row, and mode 1 gives 0 even with a large peak.
    const Row rows[] = {
        {2, 14, 16, 40000, -3}, {2, 14, 16, -1, 0}, {2, 14, 16, 0, 0},     {2, 14, 16, -40000, -3},
        {0, 14, 16, 0, -2},     {0, 14, 12, 0, 0},  {1, 14, 16, 40000, 0},
    };
    for (const Row& row : rows) {
        SCodecSettings set;
        set.SetCodecPrecision(row.precision);
        set.SetCodecShiftMode(row.mode);
        auto st = Ramp(10, 0, 0, row.bits, row.peakSample);
        EXPECT_EQ(StrokeReader(*st, 16, set).Shift(), row.shift) << row.mode << "/" << row.peakSample;
    }
    // The length includes a sign bit: 40000 needs 16 bits and the sign. Negative numbers count as
    // in two's complement, so -1 fits in 1 bit and -2 takes 2.
    EXPECT_EQ(StrokeReader::BitLength(40000), 17);
    EXPECT_EQ(StrokeReader::BitLength(-1), 1);
    EXPECT_EQ(StrokeReader::BitLength(-2), 2);

    // Values are shifted as they are read; missing values read as 0.
    SCodecSettings mode0;
    mode0.SetCodecPrecision(14);
    mode0.SetCodecShiftMode(0);
    auto big = Ramp(8, 0, 8, 16, 7);
    *big->Data(5) = -64;
    StrokeReader sr(*big, 16, mode0);
    const int32_t* got = sr.Next(10);
    // The shift here is 14 - 16 = -2, so 4 becomes 1, -64 becomes -16 and 7 becomes 1.
    EXPECT_EQ(got[4], 1);
    EXPECT_EQ(got[5], -16);
    EXPECT_EQ(got[7], 1);
    // The loop end is 0, so there is no loop to go on with, and the two values past the fourth
    // come back as 0.
    auto noLoop = Ramp(4, 0, 0, 14, 3);
    StrokeReader tail(*noLoop, 16, noShift);
    const int32_t* t = tail.Next(6);
    EXPECT_EQ(t[3], 3);
    EXPECT_EQ(t[4], 0);
    EXPECT_EQ(t[5], 0);
}

TEST(StrokeReaderTest, PrecisionAndScaledPeak)
{
    SCodecSettings set;
    set.SetCodecPrecision(14);
    set.SetCodecShiftMode(0);
    auto s = Ramp(4, 0, 0, 14, 100);
    StrokeReader r(*s, 8, set);
    r.SetPrecision(16);
    EXPECT_EQ(r.Precision(), 14) << "at or above the stream's bits is ignored";
    auto s16 = Ramp(4, 0, 0, 16, 100);
    StrokeReader r16(*s16, 8, set);
    EXPECT_EQ(r16.Shift(), -2);
    // The shift follows the new precision, 12 - 16 = -4, but the scaled peak stays tied to the
    // codec precision of the settings; with 12 it would be 100 >> 4 = 6.
    r16.SetPrecision(12);
    EXPECT_EQ(r16.Precision(), 12);
    EXPECT_EQ(r16.Shift(), -4);
    EXPECT_EQ(r16.ScaledPeak(), 25) << "100 >> 2 at codec precision 14";
    SCodecSettings wide;
    wide.SetCodecPrecision(18);
    // Above the stream's 16 bits the peak is scaled up: 100 << 2.
    EXPECT_EQ(StrokeReader(*s16, 8, wide).ScaledPeak(), 400);
}

TEST(Progress, StatisticsAcrossThreads)
{
    using Orders = std::array<uint32_t, CProgress::kOrders>;
    using Widths = std::array<uint32_t, CProgress::kWidths>;
    // One segment's counts: n blocks of one order and one width.
    const auto counts = [](int order, int width, uint32_t n) {
        std::pair<Orders, Widths> c{};
        c.first[size_t(order)] = n;
        c.second[size_t(width - 1)] = n;
        return c;
    };
    CProgress p;
    double lo, hi;
    auto c = counts(0, 4, 1);
    p.AddBlocks(2.0, 2.0, c.first, c.second);
    p.GetRatioRange(lo, hi);
    EXPECT_EQ(lo, 2.0);
    EXPECT_EQ(hi, 2.0) << "a segment's one ratio is both ends of its range";
    c = counts(1, 4, 2);
    p.AddBlocks(1.5, 3.0, c.first, c.second);
    p.GetRatioRange(lo, hi);
    EXPECT_EQ(lo, 1.5);
    EXPECT_EQ(hi, 3.0);
    c = counts(7, 15, 1);
    p.AddBlocks(2.5, 2.8, c.first, c.second); // inside the range: only counted
    p.GetRatioRange(lo, hi);
    EXPECT_EQ(lo, 1.5);
    EXPECT_EQ(hi, 3.0);
    Widths widths;
    Orders orders;
    // The returned counts equal the last used slot plus one: width 15 sits in slot 14, order 7 in
    // slot 7.
    EXPECT_EQ(p.GetWidthCounts(widths), 15);
    EXPECT_EQ(p.GetOrderCounts(orders), 8);
    // Width 4 came from the first two segments, with 1 and 2 blocks.
    EXPECT_EQ(widths[3], 3u);
    EXPECT_EQ(widths[14], 1u);
    EXPECT_EQ(orders[0], 1u);
    EXPECT_EQ(orders[1], 2u);
    EXPECT_EQ(orders[7], 1u);
    // With no raw bytes counted yet the percentage is 0 rather than a division by zero.
    EXPECT_EQ(p.CodedPercent(), 0.0);
    EXPECT_EQ(p.AddCoded(50), 50u);
    p.AddRaw(200);
    EXPECT_EQ(p.CodedPercent(), 25.0);

    // Stroke threads report at once.
    p.Reset();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&p, &counts, t] {
            for (int i = 0; i < 1000; ++i) {
                p.AddRaw(2);
                const auto one = counts(i % 8, 1 + i % 15, 1);
                p.AddBlocks(1.0 + t, 1.0 + t, one.first, one.second);
            }
        });
    // The totals are compared after the joins, when no thread adds to them any more: 8 * 1000 * 2
    // raw bytes and 8 * 1000 blocks. The ratios run from 1.0 + 0 to 1.0 + 7. Without the Reset the
    // four earlier blocks would make the total 8004.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(p.RawBytes(), 16000u);
    p.GetOrderCounts(orders);
    uint32_t total = 0;
    for (uint32_t n : orders)
        total += n;
    EXPECT_EQ(total, 8000u);
    p.GetRatioRange(lo, hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 8.0);
}
