// Whole sample files decoded and encoded by the multi-threaded runners:
// identical bytes whatever the number of workers, one job per distinct
// stroke, results and texts of each failure, and runners deleted while
// their jobs still run.

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <wx/file.h>
#include <wx/filename.h>

#include "fixturegen.h"
#include "framework/codec/codecfactory.h"
#include "framework/codec/decoderunner.h"
#include "framework/codec/encoderunner.h"
#include "framework/codec/samplefile.h"
#include "framework/codec/sectionio.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/rorofile.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/thread/threadbase.h"
#include "support/threadloop.h"

using namespace Kolm::Codec;
using namespace Kolm::Codec::Util;
using Bytes = std::vector<uint8_t>;

namespace {

// Wraps a payload in a container file and returns the path, so the call can stand directly in a
// Decode call. It uses EXPECT because the ASSERT macros cannot be used in a function that returns
// a value; after a failure the test goes on with whatever was written.
wxString WriteContainer(const wxString& path, const Bytes& payload)
{
    Kolm::FileStream::CMetaData meta;
    meta.SetType(Kolm::FileStream::SFileType("vsmp"));
    meta.SetVersion(305);
    Kolm::FileStream::ROROFileOutputStream out(path, &meta, 1);
    EXPECT_TRUE(out.IsOk());
    out.Write(payload.data(), payload.size());
    EXPECT_TRUE(out.Close());
    return path;
}

// A failed read is reported but does not stop the test, so callers also check that the bytes are
// not empty.
Bytes ReadPayload(const wxString& path)
{
    Bytes b;
    ROroInputVeskFile in(path, false);
    EXPECT_TRUE(in.ReadAll(b, int64_t{1} << 30)) << path;
    return b;
}

// Stands in for the owner of a runner and records what it is told. Results are collected in lists
// and not in a single value, so a second notification for the same run becomes visible as a size
// of 2, and silence as an empty list.
struct COwner : INotifyDecode, INotifyEncode, IProgress
{
    std::vector<int> decoded, encoded, progress;
    std::function<void()> onDone;
    void OnDecodeDone(int r) override
    {
        decoded.push_back(r);
        if (onDone)
            onDone();
    }
    void OnEncodeDone(int r) override
    {
        encoded.push_back(r);
        if (onDone)
            onDone();
    }
    void ReportProgress(int p) override { progress.push_back(p); }
    void ReportStatus(const std::string&) override {}
};

// Decodes a file completely with n workers.
int Decode(const wxString& path, int threads, SSmpData& model, DecodedStrokeList& items)
{
    // Declared before the runner and therefore destroyed after it, as the runner holds a pointer
    // to it.
    COwner owner;
    CDecodeBundle dec(path, &owner);
    dec.SetMaxThreads(threads);
    const int r = dec.Start(model, items);
    // A refused start is answered by the return value alone. No notification follows, so waiting
    // for one here would fail.
    if (r != 0)
        return r;
    // The result arrives while the test loop runs. Once it is there, the loop runs on until things
    // have settled, so that a second notification would still be counted below.
    EXPECT_TRUE(TestLoop::RunUntil([&] { return !owner.decoded.empty(); }));
    EXPECT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_EQ(owner.decoded.size(), 1u);
    // -100 marks a run that reported nothing; it differs from the result codes the tests expect.
    return owner.decoded.empty() ? -100 : owner.decoded[0];
}

// The counterpart of Decode, with the same waiting and the same -100. The progress values are
// copied out after the loop has settled; when Start refuses, the caller's list is left untouched.
int Encode(const SampleFormat& target, const wxString& path, int threads, SSmpData& model,
           const DecodedStrokeList& items, std::vector<int>* progress = nullptr)
{
    COwner owner;
    CEncodeBundle enc(target, path, &owner, &owner);
    enc.SetMaxThreads(threads);
    const int r = enc.Start(model, items);
    if (r != 0)
        return r;
    EXPECT_TRUE(TestLoop::RunUntil([&] { return !owner.encoded.empty(); }));
    EXPECT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_EQ(owner.encoded.size(), 1u);
    if (progress != nullptr)
        *progress = owner.progress;
    return owner.encoded.empty() ? -100 : owner.encoded[0];
}

} // namespace

// Each source format is decoded and encoded with 1, 2 and 8 workers, and the files must match byte
// for byte. The order in which jobs finish must therefore not influence the output.
TEST(Runners, SameBytesWithOneTwoAndEightWorkers)
{
    Kolm::FileSystem::CTempFolder folder;
    for (const SampleFormat& source : Fixture::AllFormats()) {
        const Fixture::SFixture fx = Fixture::MakeFixture(source);
        // The same file name is used for every source format, so each turn replaces the file of
        // the one before.
        const wxString in = WriteContainer(folder.GetPath() + "/Piano_Soft_Bright 1.20.vsmp", fx.payload);
        for (const SampleFormat& target : {SampleFormat(4, 0, 2, 5), SampleFormat(3, 0, 2, 12)}) {
            SCOPED_TRACE(Fixture::FormatLabel(source) + " to " + Fixture::FormatLabel(target));
            // Holds the bytes of the run with one worker, which has to stay first in the list of
            // thread counts because the later runs are compared with it.
            Bytes first;
            for (int threads : {1, 2, 8}) {
                SSmpData model;
                DecodedStrokeList items;
                ASSERT_EQ(Decode(in, threads, model, items), 0);
                // One item per distinct stroke, in the order of the layers.
                ASSERT_EQ(items.size(), fx.strokes.size());
                // Comparing item i with layer i works because each layer of the fixture names a
                // stroke of its own. With shared strokes there would be fewer items than layers.
                for (size_t i = 0; i < items.size(); ++i)
                    EXPECT_EQ(items[i].stroke->strokeId, model.map.layers[i].strokeId);
                const wxString out = folder.GetPath() + wxString::Format("/out%d.vsmp", threads);
                std::vector<int> progress;
                ASSERT_EQ(Encode(target, out, threads, model, items, &progress), 0);
                // One progress report per stroke, ending at 100.
                ASSERT_EQ(progress.size(), fx.strokes.size());
                EXPECT_EQ(progress.back(), 100);
                const Bytes bytes = ReadPayload(out);
                ASSERT_FALSE(bytes.empty());
                if (threads == 1)
                    first = bytes;
                else
                    EXPECT_EQ(bytes, first) << threads << " workers";
            }
            // The converted file decodes to the same samples, at the
            // precision each stroke's fit chose (a floor shift of 0 to 2).
            SSmpData again;
            DecodedStrokeList items;
            ASSERT_EQ(Decode(folder.GetPath() + "/out1.vsmp", 2, again, items), 0);
            ASSERT_EQ(items.size(), fx.strokes.size());
            if (source.type >= 3) {
                for (const SDecodedStroke& item : items) {
                    for (const auto& s : fx.strokes) {
                        if (static_cast<int32_t>(s.spec.id) != item.stroke->strokeId)
                            continue;
                        std::vector<int32_t> v(s.samples.size());
                        // The decoded stroke may be longer than the original; the comparison
                        // covers the length of the original.
                        ASSERT_GE(item.samples->GetSize(), v.size());
                        item.samples->LoadAt(v.data(), v.size(), 0);
                        bool same = false;
                        // One shift has to fit the whole stroke; a mix of shifts within it fails.
                        // The right shift rounds down, so -5 becomes -3 for k = 1 and -2 for k =
                        // 2.
                        for (int k = 0; k <= 2 && !same; ++k) {
                            std::vector<int32_t> want = s.samples;
                            for (int32_t& x : want)
                                x >>= k;
                            same = v == want;
                        }
                        EXPECT_TRUE(same) << "stroke " << s.spec.id;
                    }
                }
            }
        }
    }
}

// Jobs and items are counted per distinct stroke, not per layer. Two extra layers that reuse
// strokes must raise the layer count by 2 and leave the item count as it was, also after encoding
// and decoding once more.
TEST(Runners, SharedStrokesAndEmptyFiles)
{
    Kolm::FileSystem::CTempFolder folder;
    const SampleFormat f(4, 0, 2, 5);
    Fixture::SFixture fx = Fixture::MakeFixture(f);
    // Two more layers naming strokes that other layers name already.
    std::vector<Fixture::SStrokeSpec> specs;
    for (const auto& s : fx.strokes)
        specs.push_back(s.spec);
    // Appending an element of the vector to itself is well defined, even when the vector has to
    // grow for it.
    specs.push_back(specs[0]);
    specs.push_back(specs[2]);
    SSmpData model;
    Fixture::FillModel(model, f, specs);
    // The payload is written from the extended model but with the original strokes, so the extra
    // layers refer to data that is stored once.
    std::vector<Fixture::SFixtureStroke> strokes = fx.strokes;
    const wxString in = WriteContainer(folder.GetPath() + "/shared.vsmp", Fixture::WritePayload(f, model, strokes));
    {
        SSmpData m;
        DecodedStrokeList items;
        ASSERT_EQ(Decode(in, 8, m, items), 0);
        EXPECT_EQ(m.map.LayerCount(), specs.size());
        EXPECT_EQ(items.size(), fx.strokes.size());
        ASSERT_EQ(Encode(f, folder.GetPath() + "/shared-out.vsmp", 8, m, items), 0);
        SSmpData back;
        DecodedStrokeList again;
        ASSERT_EQ(Decode(folder.GetPath() + "/shared-out.vsmp", 2, back, again), 0);
        EXPECT_EQ(back.map.LayerCount(), specs.size());
        EXPECT_EQ(again.size(), fx.strokes.size());
    }
    // A model without layers: no jobs, the run still ends, nothing decoded.
    {
        SSmpData empty;
        Fixture::FillModel(empty, f, {});
        std::vector<Fixture::SFixtureStroke> none;
        const wxString path = WriteContainer(folder.GetPath() + "/empty.vsmp", Fixture::WritePayload(f, empty, none));
        SSmpData m;
        DecodedStrokeList items;
        EXPECT_EQ(Decode(path, 2, m, items), 0);
        EXPECT_TRUE(items.empty());
        // Encoding without strokes also has to end with a notification and leave a file with
        // content.
        EXPECT_EQ(Encode(f, folder.GetPath() + "/empty-out.vsmp", 2, m, items), 0);
        EXPECT_FALSE(ReadPayload(folder.GetPath() + "/empty-out.vsmp").empty());
    }
}

// Each block provokes one failure and pins its code. Codes 2, 3 and 16 are told apart by how far
// reading gets: no usable container, no known sample format, a bad head section.
TEST(Runners, DecodeFailures)
{
    Kolm::FileSystem::CTempFolder folder;
    const SampleFormat f(3, 0, 2, 12);
    const Fixture::SFixture fx = Fixture::MakeFixture(f);
    SSmpData model;
    DecodedStrokeList items;
    // Not a container, or missing.
    const wxString plain = folder.GetPath() + "/plain.vsmp";
    {
        // The inner scope closes the file before the decoder opens it.
        wxFile file(plain, wxFile::write);
        file.Write(fx.payload.data(), fx.payload.size());
    }
    EXPECT_EQ(Decode(plain, 2, model, items), 2);
    EXPECT_EQ(Decode(folder.GetPath() + "/none.vsmp", 2, model, items), 2);
    // A container that holds no sample file.
    EXPECT_EQ(Decode(WriteContainer(folder.GetPath() + "/text.vsmp", Bytes{'h', 'e', 'l', 'l', 'o'}), 2, model, items),
              3);
    // A broken "hdr" section.
    {
        Bytes broken = fx.payload;
        auto s = Fixture::MemoryStream(broken);
        SectionReader r(*s, 3);
        ASSERT_TRUE(r.Find(kIdHdr));
        // The section's version lies five bytes before its body; 99 makes the header reader give
        // up.
        broken[static_cast<size_t>(r.Header().bodyStart) - 5] = 99;
        SSmpData m;
        EXPECT_EQ(Decode(WriteContainer(folder.GetPath() + "/hdr.vsmp", broken), 2, m, items), 16);
        EXPECT_EQ(DecodeErrorText(16), "Decode failed due to unknown error");
    }
    // One stroke's blocks cut short: the run ends with 1 after the other
    // jobs, and nothing is handed out.
    {
        Bytes broken = fx.payload;
        auto s = Fixture::MemoryStream(broken);
        SectionReader r(*s, 3);
        ASSERT_TRUE(r.Find(kIdStk));
        // The stroke's data start points past the payload.
        const size_t dataStart = static_cast<size_t>(r.Header().bodyStart) + 4 + 1 + 1 + 2 + 1 + 3 + 1 + 3 + 2;
        broken[dataStart] = 0x7F;
        SSmpData m;
        DecodedStrokeList out;
        // Eight workers let the other strokes decode alongside the broken one, and still the list
        // must stay empty.
        EXPECT_EQ(Decode(WriteContainer(folder.GetPath() + "/stroke.vsmp", broken), 8, m, out), 1);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(DecodeErrorText(1), "Decode failed");
    }
    // Covers the first three calls, which shared this list.
    EXPECT_TRUE(items.empty());
}

// The decoded items are shared by all blocks of this test. A block that changes them has to
// restore them, since the encode at the end expects success.
TEST(Runners, EncodeFailuresRemoveTheirFile)
{
    Kolm::FileSystem::CTempFolder folder;
    const SampleFormat f(4, 0, 2, 5);
    const Fixture::SFixture fx = Fixture::MakeFixture(f);
    const wxString in = WriteContainer(folder.GetPath() + "/in.vsmp", fx.payload);
    SSmpData model;
    DecodedStrokeList items;
    ASSERT_EQ(Decode(in, 2, model, items), 0);

    // No such folder: Start refuses, the owner hears nothing.
    {
        COwner owner;
        CEncodeBundle enc(f, folder.GetPath() + "/missing/out.vsmp", &owner, &owner);
        // The refusal comes from Start itself. The loop is still run, to show that no late
        // notification follows.
        EXPECT_EQ(enc.Start(model, items), 2);
        ASSERT_TRUE(TestLoop::RunUntilSettled());
        EXPECT_TRUE(owner.encoded.empty());
        EXPECT_EQ(EncodeResultText(2), "Encoding failed: Unable to open file");
    }
    // A stroke whose split point is too short before its middle segment.
    {
        const wxString out = folder.GetPath() + "/loop.vsmp";
        SSmpStreamInfo info = items[0].samples->GetInfo();
        const SSmpStreamInfo saved = info;
        // The split is counted in single values, so this places it 10 frames in.
        info.split = 10 * info.channels;
        items[0].samples->SetInfo(info);
        const bool looped = items[0].stroke->looped;
        // The stroke is marked as looped whatever it was before, so that its loop settings are
        // sure to matter.
        items[0].stroke->looped = true;
        EXPECT_EQ(Encode(f, out, 2, model, items), 9);
        EXPECT_FALSE(wxFileName::FileExists(out));
        EXPECT_EQ(EncodeResultText(9), "Encoding failed: Invalid loop settings");
        // The untouched info goes back before the next block encodes the same items.
        items[0].samples->SetInfo(saved);
        items[0].stroke->looped = looped;
    }
    // The disk fills while the file is written: no truncated file with a
    // valid checksum stays behind.
    {
        const wxString out = folder.GetPath() + "/full.vsmp";
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Writing past the size limit raises SIGXFSZ, which by default ends the process. Ignored,
        // the write fails with an error instead, and that is what the encoder has to handle. This
        // must come before the limit is lowered.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
        // set again without special rights.
        small.rlim_cur = 2000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int r = Encode(f, out, 2, model, items);
        // The limit holds for the whole process, so it is lifted before anything else writes,
        // including the checks below when they report.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(r, 1);
        EXPECT_FALSE(wxFileName::FileExists(out));
    }
    // And after all that, the same items still encode.
    EXPECT_EQ(Encode(f, folder.GetPath() + "/ok.vsmp", 2, model, items), 0);
}

// A runner may be destroyed between Start and the end of its jobs. Its owner must then hear
// nothing, no items may appear, and an unfinished output file must be gone. Five rounds give the
// threads a chance to be caught at different points.
TEST(Runners, DeletedWhileJobsRun)
{
    Kolm::FileSystem::CTempFolder folder;
    const SampleFormat f(4, 0, 2, 5);
    const Fixture::SFixture fx = Fixture::MakeFixture(f);
    const wxString in = WriteContainer(folder.GetPath() + "/in.vsmp", fx.payload);
    for (int round = 0; round < 5; ++round) {
        COwner owner;
        SSmpData model;
        DecodedStrokeList items;
        {
            // The runner dies at the end of this scope, before the test loop has run. The owner,
            // the model and the item list lie in the outer scope and outlive the jobs that are
            // still finishing.
            auto dec = std::make_unique<CDecodeBundle>(in, &owner);
            ASSERT_EQ(dec->Start(model, items), 0);
        }
        ASSERT_TRUE(TestLoop::RunUntilSettled());
        EXPECT_TRUE(owner.decoded.empty());
        EXPECT_TRUE(items.empty());

        ASSERT_EQ(Decode(in, 2, model, items), 0);
        const wxString out = folder.GetPath() + "/gone.vsmp";
        {
            auto enc = std::make_unique<CEncodeBundle>(f, out, &owner, &owner);
            ASSERT_EQ(enc->Start(model, items), 0);
            items.clear(); // the jobs keep their strokes
        }
        ASSERT_TRUE(TestLoop::RunUntilSettled());
        EXPECT_TRUE(owner.encoded.empty());
        EXPECT_FALSE(wxFileName::FileExists(out));
    }
    // The wait is bounded, so a worker that hangs fails the test instead of blocking it.
    EXPECT_TRUE(Kolm::Thread::CThreadBase::WaitForWorkers(5000));
}

namespace {

// A job whose thread cannot be created.
class CNoThread final : public Kolm::Thread::CThreadBase
{
protected:
    int32_t DoWork() override { return 0; }
    // Reports that no thread could be created, so DoWork is not reached through a thread.
    bool CreateThread() override { return false; }
};

// Opens and reads the file as the base class does but hands out jobs that cannot start.
// DecodeFinish returns 0, so the failure seen by the test cannot come from there.
class CNoThreadsDecode final : public CDecodeMultiThreaded
{
public:
    using CDecodeMultiThreaded::CDecodeMultiThreaded;

protected:
    Kolm::Thread::CThreadBase* CreateJob(int) override { return new CNoThread; }
    int DecodeFinish(SSmpData&) override { return 0; }
};

} // namespace

TEST(Runners, FailedStartReportsOnce)
{
    Kolm::FileSystem::CTempFolder folder;
    const Fixture::SFixture fx = Fixture::MakeFixture(SampleFormat(4, 0, 2, 5));
    const wxString in = WriteContainer(folder.GetPath() + "/in.vsmp", fx.payload);
    COwner owner;
    SSmpData model;
    DecodedStrokeList items;
    CNoThreadsDecode dec(in, &owner);
    // The failure is given back by Start, and that is its one report; a notification on top of it
    // would make the owner handle the same failure twice.
    EXPECT_EQ(dec.Start(model, items), 1);
    // The stop that follows the start failure settles after 50 ms; nothing
    // reaches the owner then either.
    ASSERT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_TRUE(owner.decoded.empty());
    EXPECT_TRUE(items.empty());
}
