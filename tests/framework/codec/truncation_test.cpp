// Sample payloads cut short at every length. A cut file is what a broken
// transfer or a full disk leaves behind; a decode that reports success on it
// hands out a sound with missing strokes as if it were complete. The only
// cuts that may decode are those that leave a well-formed file: a cut right
// before sections a file may lack ("sty", "par", "meta").

#include <set>

#include <gtest/gtest.h>

#include "fixturegen.h"
#include "framework/codec/chunkversion.h"
#include "framework/codec/codecfactory.h"
#include "framework/codec/codecrunner.h"
#include "framework/codec/decoderunner.h"
#include "framework/codec/sectionio.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/rorofile.h"
#include "framework/filesystem/tempfolder.h"
#include "support/threadloop.h"

using namespace Kolm::Codec;
using namespace Kolm::Codec::Util;
using Bytes = std::vector<uint8_t>;

namespace {

// The steps of a decode run, on this thread: format, head sections, every
// stroke the layers name, finish. True when all of them succeed.
bool Decodes(const Bytes& payload)
{
    ROroStreamRef head(payload.data(), payload.size());
    const SampleFormat format = PeekSampleFormat(head);
    if (format.type == 0)
        return false;
    auto decoder = CreateDecoder(format, "Piano_Soft_Bright 1.20");
    if (!decoder)
        return false;
    try {
        SSmpData model;
        decoder->ReadHeadSections(head, model);
        std::set<int32_t> seen;
        for (const SSmpLayer& layer : model.map.layers) {
            if (!seen.insert(layer.strokeId).second)
                continue;
            ROroStreamRef view(payload.data(), payload.size());
            SSmpStroke stroke;
            CSmpStreamMemory samples;
            decoder->DecodeStroke(static_cast<uint32_t>(layer.strokeId), view, stroke, samples);
        }
        ROroStreamRef tail(payload.data(), payload.size());
        decoder->FinishDecode(tail, model);
    } catch (...) {
        return false;
    }
    return true;
}

uint32_t Be(const Bytes& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// Offsets of the section headers from which on the payload holds only
// sections a file may lack: a cut there leaves a complete file.
std::set<size_t> OptionalTails(const Bytes& payload, int type)
{
    const size_t hs = static_cast<size_t>(SectionReader::HeaderSize(type));
    const int idBytes = hs == 9 ? 3 : 4;
    std::vector<std::pair<size_t, uint32_t>> sections;
    for (size_t at = 0; at + hs <= payload.size(); at += hs + Be(payload, at + hs - 4, 4))
        sections.emplace_back(at, Be(payload, at, idBytes));
    std::set<size_t> out;
    for (size_t i = sections.size(); i-- > 0;) {
        const uint32_t id = sections[i].second;
        if (id != kIdSty && id != kIdPar && id != kIdMeta)
            break;
        out.insert(sections[i].first);
    }
    return out;
}

struct SPayload
{
    std::string label;
    SampleFormat format;
    Bytes bytes;
};

// Payloads of each fixture format: the usual stroke set, and a file that
// truly has no layers (which must keep decoding as a success when whole).
std::vector<SPayload> Payloads()
{
    std::vector<SPayload> out;
    for (const SampleFormat& f : Fixture::AllFormats()) {
        out.push_back({Fixture::FormatLabel(f), f, Fixture::MakeFixture(f).payload});
        SSmpData empty;
        Fixture::FillModel(empty, f, {});
        std::vector<Fixture::SFixtureStroke> none;
        out.push_back({Fixture::FormatLabel(f) + " without layers", f, Fixture::WritePayload(f, empty, none)});
    }
    return out;
}

Bytes Cut(const Bytes& whole, size_t length)
{
    return Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
}

} // namespace

TEST(Truncation, OnlyCutsThatLeaveACompleteFileDecode)
{
    for (const SPayload& p : Payloads()) {
        SCOPED_TRACE(p.label);
        ASSERT_TRUE(Decodes(p.bytes));
        const std::set<size_t> complete = OptionalTails(p.bytes, p.format.type);
        // Every format's payload ends with at least one such section.
        ASSERT_FALSE(complete.empty());
        std::set<size_t> decoded;
        for (size_t length = 0; length < p.bytes.size(); ++length) {
            if (Decodes(Cut(p.bytes, length)))
                decoded.insert(length);
        }
        EXPECT_EQ(decoded, complete) << "of " << p.bytes.size() << " bytes";
    }
}

// Through the decode runner, as the program opens a file: a payload cut
// inside its "map" section (the head sections all present, no stroke
// reached) fails with its result text, and one cut inside a stroke fails
// as well.
TEST(Truncation, RunnerReportsCutFiles)
{
    Kolm::FileSystem::CTempFolder folder;
    struct SOwner : INotifyDecode
    {
        std::vector<int> results;
        void OnDecodeDone(int r) override { results.push_back(r); }
    };
    for (const SampleFormat& f : Fixture::AllFormats()) {
        SCOPED_TRACE(Fixture::FormatLabel(f));
        const Bytes whole = Fixture::MakeFixture(f).payload;
        auto stream = Fixture::MemoryStream(whole);
        SectionReader reader(*stream, f.type);
        ASSERT_TRUE(reader.Find(kIdMap));
        const size_t inMap = static_cast<size_t>(reader.Header().bodyStart) + reader.Header().size / 2;
        ASSERT_TRUE(reader.FindNext(kIdStk));
        const size_t inStroke = static_cast<size_t>(reader.Header().bodyStart) + reader.Header().size / 2;
        for (size_t length : {inMap, inStroke, whole.size()}) {
            const wxString path = folder.GetPath() + "/cut.vsmp";
            {
                Kolm::FileStream::CMetaData meta;
                meta.SetType(Kolm::FileStream::SFileType("vsmp"));
                meta.SetVersion(305);
                Kolm::FileStream::ROROFileOutputStream out(path, &meta, 1);
                ASSERT_TRUE(out.IsOk());
                out.Write(whole.data(), length);
                ASSERT_TRUE(out.Close());
            }
            SOwner owner;
            CDecodeBundle decode(path, &owner);
            SSmpData model;
            DecodedStrokeList items;
            int r = decode.Start(model, items);
            if (r == 0) {
                ASSERT_TRUE(TestLoop::RunUntil([&] { return !owner.results.empty(); }));
                r = owner.results[0];
            }
            if (length == whole.size()) {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(items.size(), model.map.layers.size());
            } else {
                EXPECT_NE(r, 0) << "cut at " << length << " of " << whole.size();
                EXPECT_NE(DecodeErrorText(r), "Success");
                EXPECT_TRUE(items.empty());
            }
        }
    }
}
