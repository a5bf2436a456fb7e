// Maps the target format cannot count: types 3 and 4 store the zone count
// in one byte, so a larger map is refused before anything is written.

#include <gtest/gtest.h>
#include <wx/file.h>
#include <wx/filename.h>

#include "fixturegen.h"
#include "framework/codec/codecrunner.h"
#include "framework/codec/encoderunner.h"
#include "framework/codec/sectionmap.h"
#include "framework/codec/sectionvsmp.h"
#include "framework/codec/smpencode.h"
#include "framework/codec/vm1encode.h"
#include "framework/filesystem/tempfolder.h"

using namespace Kolm::Codec;
using namespace Kolm::Codec::VM1;

namespace {

// Writes the model's header and map sections and reads the map back.
int WriteAndReadMap(SSmpData& model, const SampleFormat& f, const CodecParamSet& params, SSmpData& back)
{
    ROroStreamMemory s;
    CSectionVSMP(model).Write(f, params, s);
    CSectionMap(model).Write(f, params, s);
    s.Seek(0);
    return CSectionMap(back).Read(f, params, s);
}

} // namespace

// Types 3 and 4 count zones in one byte: 255 zones are written and read
// back, more are refused before anything is written.
TEST(MapZoneCount, FitsAndRoundTripsUpToTheLimit)
{
    struct SCase
    {
        SampleFormat format;
        size_t zones;
        bool fits;
    };
    const SCase cases[] = {
        {SampleFormat(4, 0, 2, 5), 255, true},   {SampleFormat(4, 0, 2, 5), 256, false},
        {SampleFormat(3, 0, 2, 12), 300, false}, {SampleFormat(3, 1, 2, 5), 0, true},
        {SampleFormat(2, 0, 1, 0), 300, true},   {SampleFormat(1, 0, 1, 0), 1000, true},
    };
    for (const SCase& c : cases) {
        SSmpMap map;
        for (size_t z = 0; z < c.zones; ++z)
            map.AddZone(SSmpZone(static_cast<int32_t>(z % 128)));
        EXPECT_EQ(CSectionMap::Fits(c.format, map), c.fits) << Fixture::FormatLabel(c.format) << " " << c.zones;
    }

    // Each zone's layers are counted in two bytes; a zone is written with
    // its own count, cut to the layers left, so only what is written counts.
    struct SLayerCase
    {
        SampleFormat format;
        std::vector<int32_t> zoneCounts;
        size_t layers;
        bool fits;
        const char* label;
    };
    const SLayerCase layerCases[] = {
        {SampleFormat(4, 0, 2, 5), {65535}, 65535, true, "at the limit"},
        {SampleFormat(4, 0, 2, 5), {65536}, 65536, false, "one beyond"},
        {SampleFormat(3, 0, 2, 12), {2, 65536}, 65538, false, "second zone"},
        {SampleFormat(4, 0, 2, 5), {40000, 40000}, 80000, true, "two zones share them"},
        {SampleFormat(4, 0, 2, 5), {70000}, 100, true, "count beyond the layers held"},
        {SampleFormat(2, 0, 1, 0), {70000}, 70000, true, "three-byte count"},
    };
    for (const SLayerCase& c : layerCases) {
        SSmpMap map;
        for (int32_t n : c.zoneCounts) {
            SSmpZone zone(60);
            zone.layerCount = n;
            map.AddZone(zone);
        }
        map.layers.resize(c.layers);
        EXPECT_EQ(CSectionMap::LayersFit(c.format, map), c.fits) << c.label;
    }

    const SampleFormat f(4, 0, 2, 5);
    const CodecParamSet& params = GetCodecParamSet(f);
    SSmpData model;
    for (int z = 0; z < 255; ++z) {
        SSmpZone zone(z % 128);
        zone.topKey = z % 128;
        model.map.AddZone(zone);
        SSmpLayer layer;
        layer.strokeId = z + 1;
        model.map.AddLayer(layer);
    }
    SSmpData back;
    ASSERT_EQ(WriteAndReadMap(model, f, params, back), kSectionOk);
    EXPECT_EQ(back.map.zones.size(), 255u);
    EXPECT_EQ(back.map.layers.size(), 255u);

    // A zone of as many layers as its count holds, then one more zone.
    SSmpData full;
    for (int z = 0; z < 2; ++z) {
        SSmpZone zone(60 + z);
        zone.topKey = 60 + z;
        full.map.AddZone(zone);
        SSmpLayer layer;
        for (int i = 0; i < (z == 0 ? 65535 : 1); ++i) {
            layer.strokeId = i + 1;
            full.map.AddLayer(layer);
        }
    }
    SSmpData fullBack;
    ASSERT_EQ(WriteAndReadMap(full, f, params, fullBack), kSectionOk);
    ASSERT_EQ(fullBack.map.zones.size(), 2u);
    EXPECT_EQ(fullBack.map.zones[0].layerCount, 65535);
    EXPECT_EQ(fullBack.map.zones[1].layerCount, 1);
    ASSERT_EQ(fullBack.map.layers.size(), 65536u);
    EXPECT_EQ(fullBack.map.layers[65534].strokeId, 65535);
}

namespace {

// The encoder refuses the model with `exception` and result `result`; the
// runner does so at once without calling its owner, no file appears and one
// already at the path keeps its contents.
void ExpectRefusedAndNothingWritten(SSmpData& model, CSmpEncode::EException exception, int result, const char* text)
{
    const SampleFormat f(4, 0, 2, 5);
    CProgress progress;
    CEncode enc(f, SEncodeOptions{14, 0, 0, 2}, progress);
    try {
        enc.BuildHeadSections(model);
        ADD_FAILURE() << "the map was accepted";
    } catch (CSmpEncode::EException e) {
        EXPECT_EQ(e, exception);
        EXPECT_EQ(Util::EncodeExceptionToResult(e), result);
    }
    EXPECT_EQ(Util::EncodeResultText(result), text);

    struct COwner : Util::INotifyEncode, Util::IProgress
    {
        int calls = 0;
        void OnEncodeDone(int) override { ++calls; }
        void ReportProgress(int) override {}
        void ReportStatus(const std::string&) override {}
    } owner;
    Kolm::FileSystem::CTempFolder folder;
    const wxString fresh = folder.GetPath() + "/new.vsmp4";
    const wxString existing = folder.GetPath() + "/old.vsmp4";
    {
        wxFile old(existing, wxFile::write);
        ASSERT_TRUE(old.Write("keep", 4));
    }
    Util::DecodedStrokeList none;
    for (const wxString& path : {fresh, existing}) {
        Util::CEncodeBundle bundle(f, path, &owner, &owner);
        EXPECT_EQ(bundle.Start(model, none), result);
    }
    EXPECT_EQ(owner.calls, 0);
    EXPECT_FALSE(wxFileName::FileExists(fresh));
    EXPECT_EQ(wxFileName::GetSize(existing), wxULongLong(4));
}

} // namespace

TEST(MapZoneCount, ThreeHundredZonesAreRefusedAndWriteNothing)
{
    SSmpData model;
    for (int z = 0; z < 300; ++z) {
        SSmpZone zone(z % 128);
        zone.topKey = z % 128;
        model.map.AddZone(zone);
        SSmpLayer layer;
        layer.strokeId = z + 1;
        model.map.AddLayer(layer);
    }
    ExpectRefusedAndNothingWritten(model, CSmpEncode::kTooManyZones, 10,
                                   "Encoding failed: Too many zones in the map (at most 255)");
}

// One zone of 65536 layers of a single stroke: the two-byte count would wrap
// and the layers beyond it be read as zones.
TEST(MapZoneCount, ZoneWithMoreLayersThanItsCountIsRefusedAndWritesNothing)
{
    SSmpData model;
    SSmpZone zone(60);
    zone.topKey = 127;
    model.map.AddZone(zone);
    SSmpLayer layer;
    layer.strokeId = 1;
    for (int i = 0; i < 65536; ++i)
        model.map.AddLayer(layer);
    ExpectRefusedAndNothingWritten(model, CSmpEncode::kTooManyLayers, 11,
                                   "Encoding failed: Too many layers in a zone (at most 65535)");
}
