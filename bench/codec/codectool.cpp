// The codec's side of the whole-process comparison with the flac tool: a
// small program that does what "flac -d" and "flac -5" do, with our codec.
//
//   codec_tool decode IN.vsmp4 OUT.wav [workers = 1] [report]
//       reads the container, checks its checksum, decodes every stroke with
//       the decode runner (which holds every stroke, as a transcoding needs)
//       and writes the samples as a 16-bit stereo WAV (the strokes one after
//       the other, as the encode split them);
//   codec_tool decode-stream IN.vsmp4 OUT.wav
//       the same work with the decoder called stroke by stroke on this
//       thread, each stroke written before the next is decoded into the
//       same memory (as a player or an export would);
//   codec_tool encode IN.wav OUT.vsmp4 [strokes = 100] [workers = 1] [report]
//       reads a 16-bit stereo WAV as looped strokes (held in memory as a
//       decode leaves them) and encodes them with the encode runner into a
//       container file with its checksum;
//   codec_tool encode-stream IN.wav OUT.vsmp4 [strokes = 100]
//       the same work with the encoder called stroke by stroke on this
//       thread, each stroke read from the WAV into the same memory just
//       before it is encoded;
//   codec_tool synth OUT.wav [minutes = 3] [strokes = 100]
//       writes the benchmark's synthesised audio, cut to what the strokes
//       hold;
//   codec_tool idle [report]
//       starts the toolkit and does nothing (the baseline of the peak).
//
// With a report path the program writes its peak resident set (KiB) there.
// Exit status 0 on success.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "bench/codec/codecbench.h"
#include "framework/codec/codecfactory.h"
#include "framework/codec/decoderunner.h"
#include "framework/codec/formatdetect.h"
#include "framework/codec/samplefile.h"
#include "framework/codec/encoderunner.h"
#include "framework/thread/threadbase.h"

using namespace Kolm::Codec;

namespace {

struct COwner : Util::INotifyDecode, Util::INotifyEncode, Util::IProgress
{
    int decoded = -100, encoded = -100;
    void OnDecodeDone(int r) override { decoded = r; }
    void OnEncodeDone(int r) override { encoded = r; }
    void ReportProgress(int) override {}
    void ReportStatus(const std::string&) override {}
};

void Pump(const std::function<bool()>& done)
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!done()) {
        loop->DispatchTimeout(1);
        wxTheApp->ProcessPendingEvents();
    }
}

// The decoded strokes as one 16-bit WAV, written in pieces through one
// small buffer.
bool WriteWav(const char* path, const Util::DecodedStrokeList& items)
{
    size_t values = 0;
    for (const Util::SDecodedStroke& item : items)
        values += item.samples->GetSize();
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    bool ok = CodecBench::WriteWavHeader(f, values);
    std::vector<int32_t> wide(65536);
    std::vector<int16_t> narrow(wide.size());
    for (const Util::SDecodedStroke& item : items) {
        const CSmpStream& s = *item.samples;
        // Values held in 16 bits are written where they lie.
        const auto* memory = dynamic_cast<const CSmpStreamMemory*>(&s);
        if (const int16_t* values = memory != nullptr ? memory->NarrowValues() : nullptr) {
            ok = ok && std::fwrite(values, sizeof(int16_t), s.GetSize(), f) == s.GetSize();
            continue;
        }
        for (size_t at = 0; ok && at < s.GetSize();) {
            const size_t n = s.LoadAt(wide.data(), wide.size(), at);
            for (size_t i = 0; i < n; ++i)
                narrow[i] = static_cast<int16_t>(wide[i]);
            ok = std::fwrite(narrow.data(), sizeof(int16_t), n, f) == n;
            at += n;
        }
    }
    return std::fclose(f) == 0 && ok;
}

int Decode(const char* in, const char* out, int workers)
{
    SSmpData model;
    Util::DecodedStrokeList items;
    COwner owner;
    {
        Util::CDecodeBundle dec(in, &owner);
        dec.SetMaxThreads(workers);
        if (dec.Start(model, items) != 0)
            return 1;
        Pump([&] { return owner.decoded != -100; });
    }
    if (owner.decoded != 0)
        return 1;
    return WriteWav(out, items) ? 0 : 1;
}

int Encode(const char* in, const char* out, int strokes, int workers)
{
    SSmpData model;
    Util::DecodedStrokeList items = CodecBench::ReadStrokes(in, strokes, model);
    if (items.empty())
        return 1;
    COwner owner;
    Util::CEncodeBundle enc(CodecBench::kTarget, out, &owner, &owner);
    enc.SetMaxThreads(workers);
    if (enc.Start(model, items) != 0)
        return 1;
    Pump([&] { return owner.encoded != -100; });
    return owner.encoded == 0 ? 0 : 1;
}

// One stroke's values as a 16-bit WAV's samples.
bool WriteValues(FILE* f, const CSmpStream& s, std::vector<int32_t>& wide, std::vector<int16_t>& narrow)
{
    const auto* memory = dynamic_cast<const CSmpStreamMemory*>(&s);
    if (const int16_t* values = memory != nullptr ? memory->NarrowValues() : nullptr)
        return std::fwrite(values, sizeof(int16_t), s.GetSize(), f) == s.GetSize();
    for (size_t at = 0; at < s.GetSize();) {
        const size_t n = s.LoadAt(wide.data(), wide.size(), at);
        for (size_t i = 0; i < n; ++i)
            narrow[i] = static_cast<int16_t>(wide[i]);
        if (std::fwrite(narrow.data(), sizeof(int16_t), n, f) != n)
            return false;
        at += n;
    }
    return true;
}

int DecodeStream(const char* in, const char* out)
{
    Util::CPayloadBytes payload;
    {
        Util::ROroInputVeskFile file(in, false);
        if (!file.ReadAll(payload, int64_t{1} << 31) || payload.empty())
            return 1;
    }
    ROroStreamRef head(payload.data(), payload.size(), Util::CPayloadBytes::kSlack);
    const SampleFormat format = PeekSampleFormat(head);
    if (format.type == 0)
        return 1;
    auto decoder = CreateDecoder(format, "bench");
    SSmpData model;
    FILE* f = std::fopen(out, "wb");
    if (f == nullptr)
        return 1;
    bool ok = false;
    try {
        decoder->ReadHeadSections(head, model);
        // The WAV's length is known once every stroke is decoded: its header
        // is written last.
        ok = CodecBench::WriteWavHeader(f, 0);
        std::vector<int32_t> wide(65536);
        std::vector<int16_t> narrow(wide.size());
        CSmpStreamMemory samples(1);
        size_t values = 0;
        std::set<int32_t> seen;
        for (const SSmpLayer& layer : model.map.layers) {
            if (!ok || !seen.insert(layer.strokeId).second)
                continue;
            ROroStreamRef view(payload.data(), payload.size(), Util::CPayloadBytes::kSlack);
            SSmpStroke stroke;
            samples.Clear();
            decoder->DecodeStroke(static_cast<uint32_t>(layer.strokeId), view, stroke, samples);
            ok = WriteValues(f, samples, wide, narrow);
            values += samples.GetSize();
        }
        decoder->FinishDecode(head, model);
        ok = ok && std::fseek(f, 0, SEEK_SET) == 0 && CodecBench::WriteWavHeader(f, values);
    } catch (...) {
        ok = false;
    }
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

int EncodeStream(const char* in, const char* out, int strokes)
{
    SSmpData model;
    CodecBench::CStrokeFile source(in, strokes);
    if (!source.IsOpen())
        return 1;
    source.FillModel(model);
    CProgress progress;
    auto encoder = CreateEncoder(CodecBench::kTarget, SEncodeOptions{14, 0, 0, 2}, progress);
    Kolm::FileStream::CMetaData meta;
    meta.SetType(Kolm::FileStream::SFileType("vsmp"));
    meta.SetBank(-1);
    meta.SetLocation(-1);
    meta.SetCategory(14 << 16);
    meta.SetVersion(ContainerVersion(CodecBench::kTarget, model.sampleVersion));
    try {
        encoder->BuildHeadSections(model);
        CSmpStreamMemory samples(source.StrokeValues());
        for (int i = 0; i < strokes; ++i) {
            SSmpStroke stroke;
            if (!source.Read(i, stroke, samples))
                return 1;
            encoder->EncodeStroke(stroke, samples);
        }
        Util::ROroOutputVeskFile file(out, meta);
        if (!file.IsOpen())
            return 1;
        encoder->WriteSampleFile(file);
        return file.Finish() ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    wxInitializer init;
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    int r = 2;
    const char* report = nullptr;
    if (mode == "decode" && argc >= 4) {
        r = Decode(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 1);
        report = argc > 5 ? argv[5] : nullptr;
    } else if (mode == "encode" && argc >= 4) {
        r = Encode(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 100, argc > 5 ? std::atoi(argv[5]) : 1);
        report = argc > 6 ? argv[6] : nullptr;
    } else if (mode == "decode-stream" && argc >= 4) {
        r = DecodeStream(argv[2], argv[3]);
    } else if (mode == "encode-stream" && argc >= 4) {
        r = EncodeStream(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 100);
    } else if (mode == "synth" && argc >= 3) {
        const double minutes = argc > 3 ? std::atof(argv[3]) : 3.0;
        const size_t strokes = static_cast<size_t>(std::max(1, argc > 4 ? std::atoi(argv[4]) : 100));
        const size_t frames = static_cast<size_t>(minutes * 60.0 * CodecBench::kRate) / strokes * strokes;
        r = CodecBench::WriteWav(argv[2], CodecBench::Synthesize(frames)) ? 0 : 1;
    } else if (mode == "idle") {
        r = 0;
        report = argc > 2 ? argv[2] : nullptr;
    }
    Kolm::Thread::CThreadBase::WaitForWorkers(5000);
    wxEventLoopBase::SetActive(nullptr);
    if (report != nullptr)
        CodecBench::WritePeakReport(report);
    return r;
}
