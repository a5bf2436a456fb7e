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
    ROroStreamMemory s;
    CSectionVSMP(model).Write(f, params, s);
    CSectionMap(model).Write(f, params, s);
    s.Seek(0);
    SSmpData back;
    ASSERT_EQ(CSectionMap(back).Read(f, params, s), kSectionOk);
    EXPECT_EQ(back.map.zones.size(), 255u);
    EXPECT_EQ(back.map.layers.size(), 255u);
}

TEST(MapZoneCount, ThreeHundredZonesAreRefusedAndWriteNothing)
{
    const SampleFormat f(4, 0, 2, 5);
    SSmpData model;
    for (int z = 0; z < 300; ++z) {
        SSmpZone zone(z % 128);
        zone.topKey = z % 128;
        model.map.AddZone(zone);
        SSmpLayer layer;
        layer.strokeId = z + 1;
        model.map.AddLayer(layer);
    }

    // The encoder itself.
    CProgress progress;
    CEncode enc(f, SEncodeOptions{14, 0, 0, 2}, progress);
    try {
        enc.BuildHeadSections(model);
        ADD_FAILURE() << "a map of 300 zones was accepted";
    } catch (CSmpEncode::EException e) {
        EXPECT_EQ(e, CSmpEncode::kTooManyZones);
        EXPECT_EQ(Util::EncodeExceptionToResult(e), 10);
    }
    EXPECT_EQ(Util::EncodeResultText(10), "Encoding failed: Too many zones in the map (at most 255)");

    // Through the runner: refused at once, the owner is not called, no file
    // appears and one already at the path keeps its contents.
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
        EXPECT_EQ(bundle.Start(model, none), 10);
    }
    EXPECT_EQ(owner.calls, 0);
    EXPECT_FALSE(wxFileName::FileExists(fresh));
    EXPECT_EQ(wxFileName::GetSize(existing), wxULongLong(4));
}
