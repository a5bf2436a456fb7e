// Lists of sample files converted by the transcoder: progress per file,
// destination names and folders, the result texts of each failure, files
// already converted kept after a failure, and transcoders deleted while
// they run or from their own end report.

#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/file.h>
#include <wx/filename.h>

#include "fixturegen.h"
#include "framework/codec/decoderunner.h"
#include "framework/codec/samplefile.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/rorofile.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/thread/threadbase.h"
#include "support/threadloop.h"
#include "framework/transcode/transcodemulti.h"

using namespace Kolm;
using namespace Kolm::Transcode;
using Codec::SampleFormat;
using Bytes = std::vector<uint8_t>;

namespace {

// Wraps a payload in a container of type "vsmp", version 305, and returns the path so that calls
// can be nested in a list of sources. A failed write is noted by EXPECT and the path still comes
// back, since ASSERT cannot be used in a function that returns a value.
wxString WriteContainer(const wxString& path, const Bytes& payload)
{
    FileStream::CMetaData meta;
    meta.SetType(FileStream::SFileType("vsmp"));
    meta.SetVersion(305);
    FileStream::ROROFileOutputStream out(path, &meta, 1);
    EXPECT_TRUE(out.IsOk());
    out.Write(payload.data(), payload.size());
    EXPECT_TRUE(out.Close());
    return path;
}

// The name's extension need not agree with the format: the callers write several formats under a
// .vsmp3 name, so a conversion that relied on the name would show up.
wxString SampleFile(const wxString& folder, const wxString& name, const SampleFormat& f)
{
    // The flag creates missing parents too and accepts a folder that is already there.
    wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL);
    return WriteContainer(folder + "/" + name, Codec::Fixture::MakeFixture(f).payload);
}

// Keeps what the transcoder reports, in order of arrival, so that tests can compare whole vectors
// and notice a missing or doubled report. The transcoder holds a pointer to its owner, so each
// test declares the owner first and it is destroyed last.
struct COwner : ITranscode
{
    std::vector<int> progress;
    std::vector<int> done;
    std::vector<std::pair<int, wxString>> texts;
    Codec::Util::SEncodeStatistics statistics;
    std::function<void()> onDone;

    void OnDone(int result, const Codec::Util::SEncodeStatistics& s) override
    {
        // Both values are stored before the hook runs. The hook may delete the transcoder, so
        // nothing that belongs to it, the reference s included, is touched afterwards.
        done.push_back(result);
        statistics = s;
        if (onDone)
            onDone();
    }
    void OnProgress(int percent) override { progress.push_back(percent); }
    void OnStatusText(int code, const wxString& text) override { texts.emplace_back(code, text); }
};

// The two application numbers are arbitrary but must match the 77 and 1234 that the first test
// reads back from the converted files.
SConversionSettings Settings(const SampleFormat& target)
{
    SConversionSettings s;
    s.appCode = 77;
    s.buildNumber = 1234;
    s.target = target;
    return s;
}

// Decodes a converted file completely: 0 and its model, or the result.
int DecodeFile(const wxString& path, Codec::SSmpData& model, SampleFormat* format = nullptr)
{
    struct CDone : Codec::Util::INotifyDecode
    {
        // Marks that no report has come yet. The wait below ends when it changes, so a result of 0
        // is noticed as well. If the wait runs out, -100 is returned and the callers' checks for 0
        // fail.
        int result = -100;
        void OnDecodeDone(int r) override { result = r; }
    } done;
    // The listener and the items are declared before the decoder that is given them, so they are
    // destroyed after it.
    Codec::Util::DecodedStrokeList items;
    Codec::Util::CDecodeBundle dec(path, &done);
    const int r = dec.Start(model, items);
    // A start that fails is the final result; no report is waited for.
    if (r != 0)
        return r;
    EXPECT_TRUE(TestLoop::RunUntil([&] { return done.result != -100; }));
    if (format != nullptr)
        *format = dec.GetFormat();
    return done.result;
}

// Returns at the first end report, so it cannot tell whether a second one follows. Tests that care
// run the loop until it settles and then compare the whole done vector.
bool RunToEnd(COwner& owner)
{
    return TestLoop::RunUntil([&] { return !owner.done.empty(); });
}

} // namespace

// Converts three lists, one per target type, and decodes each output again to see that it holds
// the wanted format.
TEST(Transcode, ListsConvertWithProgressPerFile)
{
    FileSystem::CTempFolder folder;
    struct SCase
    {
        SampleFormat target;
        int files;
        std::vector<int> progress;
        const char* ext;
    };
    // The expected steps are the whole part of 100 / files, added once per file: three files give
    // 33, 66, 99 and never reach 100, while four give 25, 50, 75, 100.
    const SCase cases[] = {
        {SampleFormat(4, 0, 2, 5), 3, {33, 66, 99}, "vsmp4"},
        {SampleFormat(3, 0, 2, 12), 4, {25, 50, 75, 100}, "vsmp3"},
        {SampleFormat(2, 0, 1, 0), 1, {100}, "vsmp"},
    };
    const std::vector<SampleFormat> sources = Codec::Fixture::AllFormats();
    // Counts on across the cases, so the eight sources take successive formats from the list,
    // starting over when it is used up.
    int n = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.ext);
        std::vector<wxString> paths;
        for (int i = 0; i < c.files; ++i) {
            const SampleFormat& f = sources[static_cast<size_t>(n++) % sources.size()];
            // n has already been raised here, so the first source lies in src1. The folders differ
            // but the file name is the same, which makes the outputs compete for one name.
            paths.push_back(SampleFile(folder.GetPath() + wxString::Format("/src%d", n), "Cello.vsmp3", f));
        }
        COwner owner;
        CTranscodeMulti t(&owner, Settings(c.target), paths, 0);
        ASSERT_EQ(t.Start(), 0);
        // A second Start during the run is refused with 4 and must not disturb it: the progress
        // and end report checked below are those of a single run.
        EXPECT_EQ(t.Start(), 4);
        EXPECT_EQ(t.GetResultText(4), "Busy");
        ASSERT_TRUE(RunToEnd(owner));
        // Lets late reports arrive, so that a second end report would be seen in the comparison
        // that follows.
        ASSERT_TRUE(TestLoop::RunUntilSettled());
        EXPECT_EQ(owner.done, std::vector<int>{0});
        EXPECT_EQ(t.GetResultText(0), "Success");
        EXPECT_EQ(owner.progress, c.progress);
        EXPECT_GT(owner.statistics.rawBytes, 0u);
        // Same names, distinct destinations, in the order of the sources.
        const std::vector<wxString>& out = t.GetDestinationPaths();
        ASSERT_EQ(out.size(), paths.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const wxFileName fn(out[i]);
            EXPECT_EQ(fn.GetFullName(), wxString("Cello.") + c.ext);
            EXPECT_TRUE(fn.FileExists());
            // Comparing each path with those before it covers every pair once.
            for (size_t j = 0; j < i; ++j)
                EXPECT_NE(out[i], out[j]);
            Codec::SSmpData model;
            SampleFormat got;
            ASSERT_EQ(DecodeFile(out[i], model, &got), 0);
            EXPECT_EQ(got.type, c.target.type);
            // The type 2 output is left out of this check; for types 3 and 4 the application code
            // and build number come back in these two model fields.
            if (c.target.type >= 3) {
                // The header records the converting application.
                EXPECT_EQ(model.noNormalise, 77);
                EXPECT_EQ(model.number3, 1234);
            }
        }
    }
}

// With 1 as the last argument the output goes to a subfolder beside each source, named after the
// target's extension. The second half checks that one folder that cannot be made stops the whole
// list.
TEST(Transcode, PerSourceFolderAndFolderFailure)
{
    FileSystem::CTempFolder folder;
    const wxString d = folder.GetPath() + "/D";
    const wxString src = SampleFile(d, "Cello.vsmp3", SampleFormat(3, 0, 2, 12));
    {
        COwner owner;
        CTranscodeMulti t(&owner, Settings(SampleFormat(4, 0, 2, 5)), {src}, 1);
        ASSERT_EQ(t.Start(), 0);
        ASSERT_TRUE(RunToEnd(owner));
        EXPECT_EQ(owner.done, std::vector<int>{0});
        ASSERT_EQ(t.GetDestinationPaths().size(), 1u);
        EXPECT_EQ(t.GetDestinationPaths()[0], d + "/vsmp4/Cello.vsmp4");
        EXPECT_TRUE(wxFileName::FileExists(d + "/vsmp4/Cello.vsmp4"));
    }
    // The destination folder's name is taken by a file.
    const wxString e = folder.GetPath() + "/E";
    const wxString other = SampleFile(e, "Horn.vsmp", SampleFormat(2, 0, 1, 0));
    {
        // The inner scope closes the empty file before the transcoder tries to create a folder of
        // that name.
        wxFile blocker(e + "/vsmp3", wxFile::write);
    }
    COwner owner;
    // The folder for the first source could be made; the one for the second cannot.
    CTranscodeMulti t(&owner, Settings(SampleFormat(3, 0, 2, 12)), {src, other}, 1);
    EXPECT_EQ(t.Start(), 1);
    EXPECT_EQ(t.GetResultText(1), "File error");
    // The text is there as soon as Start returns, with no turn of the loop. The failure is told by
    // the return value and this text, not by an end report.
    ASSERT_EQ(owner.texts.size(), 1u);
    EXPECT_EQ(owner.texts[0].first, 1);
    EXPECT_EQ(owner.texts[0].second, "Unable to create folder '" + e + "/vsmp3'");
    ASSERT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_TRUE(owner.done.empty());
    // The first source was not converted either, although nothing blocked its own folder.
    EXPECT_FALSE(wxFileName::FileExists(d + "/vsmp3/Cello.vsmp3"));
}

TEST(Transcode, FailuresEndTheListAndKeepWhatWasConverted)
{
    FileSystem::CTempFolder folder;
    const wxString good = SampleFile(folder.GetPath() + "/a", "One.vsmp3", SampleFormat(3, 0, 2, 12));
    const wxString good2 = SampleFile(folder.GetPath() + "/b", "Three.vsmp3", SampleFormat(3, 1, 2, 5));
    // The container is valid and its payload is not, so the failure comes from recognising the
    // samples rather than from opening the file.
    const wxString text = WriteContainer(folder.GetPath() + "/Two.vsmp3", Bytes{'t', 'e', 'x', 't'});
    const SConversionSettings s = Settings(SampleFormat(4, 0, 2, 5));

    // The second of three is no sample file.
    {
        COwner owner;
        CTranscodeMulti t(&owner, s, {good, text, good2}, 0);
        // Start succeeds because the first file is good; the bad second one shows in the end
        // report alone.
        ASSERT_EQ(t.Start(), 0);
        ASSERT_TRUE(RunToEnd(owner));
        ASSERT_TRUE(TestLoop::RunUntilSettled());
        // One of three files was finished, hence a single step of 33.
        EXPECT_EQ(owner.progress, std::vector<int>{33});
        EXPECT_EQ(owner.done, std::vector<int>{2});
        EXPECT_EQ(t.GetResultText(2), "Decode error: File format not recognized");
        EXPECT_TRUE(wxFileName::FileExists(t.GetDestinationPaths()[0]));
        // The third destination is already listed, though its conversion was never reached.
        EXPECT_FALSE(wxFileName::FileExists(t.GetDestinationPaths()[2]));
    }
    // The first cannot be opened: Start says so and the owner hears nothing.
    {
        COwner owner;
        CTranscodeMulti t(&owner, s, {folder.GetPath() + "/none.vsmp3", good}, 0);
        EXPECT_EQ(t.Start(), 2);
        EXPECT_EQ(t.GetResultText(2), "Decode error: Unable to open input file");
        ASSERT_TRUE(TestLoop::RunUntilSettled());
        EXPECT_TRUE(owner.done.empty());
        EXPECT_TRUE(owner.progress.empty());
    }
    // A stroke whose blocks are cut short.
    {
        Codec::Fixture::SFixture fx = Codec::Fixture::MakeFixture(SampleFormat(3, 0, 2, 12));
        // Two thirds of the payload remain, enough for Start to succeed but not for the decode to
        // finish.
        fx.payload.resize(fx.payload.size() * 2 / 3);
        const wxString cut = WriteContainer(folder.GetPath() + "/Cut.vsmp3", fx.payload);
        COwner owner;
        CTranscodeMulti t(&owner, s, {good, cut}, 0);
        ASSERT_EQ(t.Start(), 0);
        ASSERT_TRUE(RunToEnd(owner));
        EXPECT_EQ(owner.done, std::vector<int>{2});
        EXPECT_TRUE(t.GetResultText(2).StartsWith("Decode error: Decode"));
    }
    // The destination cannot be written (a folder stands in its place).
    {
        // For this source and the last argument 1, this is the very path of the output file. The
        // parents are created with it, so the subfolder itself is no obstacle.
        wxFileName::Mkdir(folder.GetPath() + "/a/vsmp4/One.vsmp4", 0700, wxPATH_MKDIR_FULL);
        COwner owner;
        CTranscodeMulti t(&owner, s, {good}, 1);
        ASSERT_EQ(t.Start(), 0);
        ASSERT_TRUE(RunToEnd(owner));
        EXPECT_EQ(owner.done, std::vector<int>{3});
        EXPECT_EQ(t.GetResultText(3), "Encode error: Encoding failed: Unable to open file");
        // The clean-up after a failed encode must not take away a folder it did not create.
        EXPECT_TRUE(wxDir::Exists(folder.GetPath() + "/a/vsmp4/One.vsmp4"));
    }
    // An encode that fails while running: a split point too short before
    // the stroke's middle segment. Its partly written file is removed.
    {
        const SampleFormat f(4, 0, 2, 5);
        std::vector<Codec::Fixture::SStrokeSpec> specs(1);
        specs[0].id = 2;
        specs[0].frames = 1000;
        specs[0].looped = true;
        // The split lies 10 frames in and the loop starts at 500 of 1000. The file must still
        // decode, because the result expected below is 3 for encoding and not 2 for decoding.
        specs[0].splitFrames = 10;
        specs[0].loopStartFrames = 500;
        std::vector<Codec::Fixture::SFixtureStroke> strokes(1);
        strokes[0].spec = specs[0];
        strokes[0].samples = Codec::Fixture::Synthesize(specs[0], 3);
        Codec::SSmpData model;
        Codec::Fixture::FillModel(model, f, specs);
        const wxString bad =
            WriteContainer(folder.GetPath() + "/Split.vsmp4", Codec::Fixture::WritePayload(f, model, strokes));
        COwner owner;
        CTranscodeMulti t(&owner, s, {bad}, 0);
        ASSERT_EQ(t.Start(), 0);
        ASSERT_TRUE(RunToEnd(owner));
        EXPECT_EQ(owner.done, std::vector<int>{3});
        EXPECT_EQ(t.GetResultText(3), "Encode error: Encoding failed: Invalid loop settings");
        EXPECT_FALSE(wxFileName::FileExists(t.GetDestinationPaths()[0]));
    }
    // A type without an extension of its own falls back to that of type 3.
    EXPECT_EQ(CTranscodeMulti::ExtensionFor(9), "vsmp3");
}

// A type 2 source keeps one zone per layer and may hold more than the one
// byte of a type 4 map counts: the conversion fails with its own text and
// leaves no output file.
TEST(Transcode, MapWithMoreZonesThanTheTargetCountsIsRefused)
{
    FileSystem::CTempFolder folder;
    const SampleFormat source(2, 0, 1, 0);
    std::vector<Codec::Fixture::SStrokeSpec> specs(1);
    specs[0].id = 4;
    std::vector<Codec::Fixture::SFixtureStroke> strokes(1);
    strokes[0].spec = specs[0];
    strokes[0].samples = Codec::Fixture::Synthesize(specs[0], 5);
    Codec::SSmpData model;
    Codec::Fixture::FillModel(model, source, specs);
    // Copies the first layer until there are 300, giving each copy the current count as its split,
    // so no two copies share a value.
    while (model.map.layers.size() < 300) {
        Codec::SSmpLayer layer = model.map.layers[0];
        layer.split = static_cast<int32_t>(model.map.layers.size());
        model.map.AddLayer(layer);
    }
    const wxString path =
        WriteContainer(folder.GetPath() + "/Many.vsmp", Codec::Fixture::WritePayload(source, model, strokes));
    Codec::SSmpData decoded;
    // Shows that the source itself is readable and holds 300 zones, so the failure below must come
    // from the target's limit of 255.
    ASSERT_EQ(DecodeFile(path, decoded), 0);
    ASSERT_EQ(decoded.map.zones.size(), 300u);

    COwner owner;
    CTranscodeMulti t(&owner, Settings(SampleFormat(4, 0, 2, 5)), {path}, 0);
    ASSERT_EQ(t.Start(), 0);
    ASSERT_TRUE(RunToEnd(owner));
    EXPECT_EQ(owner.done, std::vector<int>{3});
    EXPECT_EQ(t.GetResultText(3), "Encode error: Encoding failed: Too many zones in the map (at most 255)");
    ASSERT_EQ(t.GetDestinationPaths().size(), 1u);
    EXPECT_FALSE(wxFileName::FileExists(t.GetDestinationPaths()[0]));
}

// Deletes the transcoder right after Start, after one, two and three progress reports, and from
// inside its own end report. In each case the owner must hear nothing more.
TEST(Transcode, DeletedWhileRunningOrFromItsReport)
{
    FileSystem::CTempFolder folder;
    std::vector<wxString> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(SampleFile(folder.GetPath() + wxString::Format("/s%d", i), "Pad.vsmp3",
                                   Codec::Fixture::AllFormats()[static_cast<size_t>(i)]));
    const SConversionSettings s = Settings(SampleFormat(4, 0, 2, 5));
    for (size_t reached : {0, 1, 2, 3}) {
        COwner owner;
        auto t = std::make_unique<CTranscodeMulti>(&owner, s, paths, 0);
        ASSERT_EQ(t->Start(), 0);
        if (reached > 0) {
            // The end report also stops the wait, so a list that failed early does not hold the
            // test until the timeout.
            ASSERT_TRUE(TestLoop::RunUntil([&] { return owner.progress.size() >= reached || !owner.done.empty(); }));
        }
        // Whatever stage it reached (without a wait: the first decode),
        // nothing reaches the owner once it is deleted.
        const size_t done = owner.done.size();
        const size_t progress = owner.progress.size();
        t.reset();
        ASSERT_TRUE(TestLoop::RunUntilSettled());
        EXPECT_EQ(owner.done.size(), done) << reached;
        EXPECT_EQ(owner.progress.size(), progress) << reached;
        if (reached == 0) {
            // The loop has not turned since Start, so an end report here would mean that Start had
            // called the owner directly.
            EXPECT_EQ(done, 0u);
        }
    }
    // The owner deletes the transcoder from its end report.
    COwner owner;
    auto t = std::make_unique<CTranscodeMulti>(&owner, s, paths, 0);
    // The reset runs inside the transcoder's own call to OnDone, so the transcoder must not use
    // its members once that call returns.
    owner.onDone = [&] { t.reset(); };
    ASSERT_EQ(t->Start(), 0);
    ASSERT_TRUE(RunToEnd(owner));
    EXPECT_EQ(t, nullptr);
    ASSERT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_EQ(owner.done, std::vector<int>{0});

    // An empty list ends at once, once.
    COwner empty;
    // No file means no failure: Start returns 0 and the owner gets one end report with result 0.
    CTranscodeMulti none(&empty, s, {}, 0);
    ASSERT_EQ(none.Start(), 0);
    ASSERT_TRUE(RunToEnd(empty));
    ASSERT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_EQ(empty.done, std::vector<int>{0});
    // Transcoders deleted in mid-run must not leave workers behind.
    EXPECT_TRUE(Thread::CThreadBase::WaitForWorkers(5000));
}
