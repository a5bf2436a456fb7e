// Sample codec speed and memory, against the flac tool on the same PCM in
// the same run.
//
//   bench_codec [minutes = 3] [strokes = 100] [rounds = 5]
//
// Synthesises 44.1 kHz stereo 16-bit audio (decaying notes with harmonics
// and a little noise), splits it into looped strokes and measures:
//  - encoding and decoding on one thread (the stroke coder called directly),
//    in times real time, against "flac -5" and "flac -d" on a WAV of the
//    same PCM;
//  - whole files through the multi-threaded runners with 1, 2 and 8 workers
//    (container read or written included), against flac timed again in
//    each round, and the speed-up;
//  - the peak memory (maximum resident set) of a process that decodes the
//    file with the runner and encodes it again, against an idle process.
// Ours and the reference alternate within each round, so that a change of
// the machine's load hits both; the median of the rounds counts, and every
// figure carries the load average of its rounds. Everything is removed at
// the end.

#include "bench/support/stats.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "framework/codec/codecfactory.h"
#include "framework/codec/decoderunner.h"
#include "framework/codec/encoderunner.h"
#include "framework/codec/vm1encode.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/rorofile.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/thread/threadbase.h"

using namespace Kolm::Codec;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 44100;
const SampleFormat kTarget(4, 0, 2, 5);

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

using BenchStats::LoadAverage;
using BenchStats::Median;

std::string Joined(const std::vector<double>& v, const char* format)
{
    std::string out;
    char item[32];
    for (double x : v) {
        std::snprintf(item, sizeof item, format, x);
        out += (out.empty() ? "" : " ") + std::string(item);
    }
    return out;
}

std::string LoadList(const std::vector<double>& v)
{
    return Joined(v, "%.1f");
}

std::string RatioList(const std::vector<double>& v)
{
    return Joined(v, "%.2f");
}

std::vector<int16_t> Synthesize(size_t frames)
{
    std::vector<int16_t> pcm(frames * 2);
    uint32_t rng = 12345;
    const double notes[] = {110.0, 146.8, 164.8, 196.0, 220.0, 261.6, 293.7, 329.6, 392.0, 440.0};
    const size_t noteLength = kRate / 2;
    for (size_t f = 0; f < frames; ++f) {
        const size_t n = f / noteLength;
        const double t = static_cast<double>(f % noteLength) / kRate;
        const double freq = notes[(n * 7) % 10];
        const double env = std::exp(-3.0 * t);
        for (int c = 0; c < 2; ++c) {
            double v = 0.0;
            for (int h = 1; h <= 4; ++h)
                v += std::sin(2.0 * M_PI * freq * h * (c ? 1.003 : 1.0) * t) / (h * h);
            rng = rng * 1664525u + 1013904223u;
            const double noise = ((rng >> 9) & 0xFFFF) / 32768.0 - 1.0;
            pcm[f * 2 + static_cast<size_t>(c)] = static_cast<int16_t>(std::lround(12000.0 * env * v + 20.0 * noise));
        }
    }
    return pcm;
}

struct SStrokeSource
{
    SSmpStroke stroke;
    std::shared_ptr<CSmpStreamMemory> samples;
};

std::vector<SStrokeSource> Split(const std::vector<int16_t>& pcm, int count, SSmpData& model)
{
    const size_t frames = pcm.size() / 2;
    const size_t per = frames / static_cast<size_t>(count);
    std::vector<SStrokeSource> out;
    model.noNormalise = 1; // as a transcode does
    model.sampleVersion = 5;
    for (int i = 0; i < count; ++i) {
        SStrokeSource s;
        s.stroke.strokeId = i + 1;
        s.stroke.rootKey = 20 + i % 100;
        s.stroke.looped = true;
        const size_t n = per * 2;
        s.samples = std::make_shared<CSmpStreamMemory>(n);
        int32_t peak = 0;
        for (size_t j = 0; j < n; ++j) {
            const int32_t v = pcm[static_cast<size_t>(i) * per * 2 + j];
            s.samples->StoreAt(j, &v, 1);
            if (std::abs(v) > std::abs(peak))
                peak = v;
        }
        SSmpStreamInfo info;
        info.rate = kRate;
        info.channels = 2;
        info.bits = 16;
        info.split = static_cast<int32_t>(per / 10 * 2);
        info.loopStart = static_cast<int32_t>(per * 3 / 4 * 2);
        info.loopEnd = static_cast<int32_t>(n);
        info.peak = peak;
        info.peakSample = peak;
        s.samples->SetInfo(info);
        SSmpZone z(s.stroke.rootKey);
        z.topKey = s.stroke.rootKey;
        model.map.AddZone(z);
        SSmpLayer l;
        l.strokeId = s.stroke.strokeId;
        model.map.AddLayer(l);
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<uint8_t> EncodeDirect(SSmpData& model, std::vector<SStrokeSource>& strokes)
{
    CProgress progress;
    VM1::CEncode enc(kTarget, SEncodeOptions{14, 0, 0, 2}, progress);
    enc.BuildHeadSections(model);
    for (SStrokeSource& s : strokes)
        enc.EncodeStroke(s.stroke, *s.samples);
    ROroStreamMemory out;
    enc.WriteSampleFile(out);
    return out.CopyData();
}

size_t DecodeDirect(const std::vector<uint8_t>& payload)
{
    ROroStreamRef in(payload.data(), payload.size());
    auto dec = CreateDecoder(kTarget, "bench");
    SSmpData model;
    dec->ReadHeadSections(in, model);
    size_t values = 0;
    for (const SSmpLayer& l : model.map.layers) {
        ROroStreamRef view(payload.data(), payload.size());
        SSmpStroke stroke;
        CSmpStreamMemory out(16384);
        dec->DecodeStroke(static_cast<uint32_t>(l.strokeId), view, stroke, out);
        values += out.GetSize();
    }
    dec->FinishDecode(in, model);
    return values;
}

void WriteContainer(const wxString& path, const std::vector<uint8_t>& payload)
{
    Kolm::FileStream::CMetaData meta;
    meta.SetType(Kolm::FileStream::SFileType("vsmp"));
    meta.SetVersion(405);
    Kolm::FileStream::ROROFileOutputStream out(path, &meta, 1);
    out.Write(payload.data(), payload.size());
    out.Close();
}

void WriteWav(const std::string& path, const std::vector<int16_t>& pcm)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
}

// Runs a program; wall seconds, or -1 on failure.
double RunTool(const std::vector<std::string>& args)
{
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    const double s = Seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1.0;
}

struct COwner : Util::INotifyDecode, Util::INotifyEncode, Util::IProgress
{
    int decoded = -100, encoded = -100;
    Clock::time_point lastJob; // the last stroke job's end, as the runner reports it
    void OnDecodeDone(int r) override
    {
        decoded = r;
        lastJob = Clock::now();
    }
    void OnEncodeDone(int r) override { encoded = r; }
    void ReportProgress(int p) override
    {
        if (p == 100)
            lastJob = Clock::now();
    }
    void ReportStatus(const std::string&) override {}
};

// Seconds of the stroke jobs alone (from the end of Start to the last job's
// end), without the serial steps of reading or writing the file.
struct STimes
{
    double whole = -1;
    double jobs = -1;
};

void Pump(const std::function<bool()>& done)
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!done()) {
        loop->DispatchTimeout(1);
        wxTheApp->ProcessPendingEvents();
    }
}

STimes RunnerDecode(const wxString& path, int workers, SSmpData& model, Util::DecodedStrokeList& items)
{
    COwner owner;
    STimes t;
    const auto start = Clock::now();
    Util::CDecodeBundle dec(path, &owner);
    dec.SetMaxThreads(workers);
    if (dec.Start(model, items) != 0)
        return t;
    const auto jobs = Clock::now();
    Pump([&] { return owner.decoded != -100; });
    if (owner.decoded == 0) {
        t.whole = Seconds(start);
        t.jobs = std::chrono::duration<double>(owner.lastJob - jobs).count();
    }
    return t;
}

STimes RunnerEncode(const wxString& path, int workers, SSmpData& model, const Util::DecodedStrokeList& items)
{
    COwner owner;
    STimes t;
    const auto start = Clock::now();
    Util::CEncodeBundle enc(kTarget, path, &owner, &owner);
    enc.SetMaxThreads(workers);
    if (enc.Start(model, items) != 0)
        return t;
    const auto jobs = Clock::now();
    Pump([&] { return owner.encoded != -100; });
    if (owner.encoded == 0) {
        t.whole = Seconds(start);
        t.jobs = std::chrono::duration<double>(owner.lastJob - jobs).count();
    }
    return t;
}

// The process's peak resident set in KiB, from the kernel's own record.
long PeakRssKiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

void Report(const char* path)
{
    FILE* f = std::fopen(path, "w");
    if (f != nullptr) {
        std::fprintf(f, "%ld\n", PeakRssKiB());
        std::fclose(f);
    }
}

long ReadReport(const std::string& path)
{
    long kib = -1;
    FILE* f = std::fopen(path.c_str(), "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%ld", &kib) != 1)
            kib = -1;
        std::fclose(f);
    }
    return kib;
}

// Child mode: decode a file with the runner and encode it again, then
// write the peak resident set (measured inside the new program, so nothing
// of the parent's memory counts).
int PeakChild(const char* in, const char* out, const char* report)
{
    wxInitializer init;
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    int r = 0;
    {
        SSmpData model;
        Util::DecodedStrokeList items;
        if (RunnerDecode(in, 8, model, items).whole < 0 || RunnerEncode(out, 8, model, items).whole < 0)
            r = 1;
    }
    Kolm::Thread::CThreadBase::WaitForWorkers(5000);
    wxEventLoopBase::SetActive(nullptr);
    Report(report);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--peak") == 0)
        return argc > 4 ? PeakChild(argv[2], argv[3], argv[4]) : 2;
    if (argc > 2 && std::strcmp(argv[1], "--idle") == 0) {
        wxInitializer init;
        Report(argv[2]);
        return 0;
    }
    const double minutes = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int strokes = argc > 2 ? std::atoi(argv[2]) : 100;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    wxInitializer init;
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    {
        Kolm::FileSystem::CTempFolder folder;
        const std::string dir = folder.GetPath().ToStdString();
        const size_t frames = static_cast<size_t>(minutes * 60.0 * kRate);
        const std::vector<int16_t> pcm = Synthesize(frames);
        SSmpData model;
        std::vector<SStrokeSource> sources = Split(pcm, strokes, model);
        const double audio = static_cast<double>(sources.size() * (frames / static_cast<size_t>(strokes))) / kRate;
        std::printf("audio: %.1f s of 44.1 kHz stereo in %d strokes, %d rounds (medians count)\n", audio, strokes,
                    rounds);

        const wxString file = wxString(dir) + "/bench.vsmp4";
        const std::string wav = dir + "/bench.wav", flacFile = dir + "/bench.flac", back = dir + "/back.wav";
        WriteWav(wav, pcm);
        std::vector<double> enc1, dec1, flacEnc, flacDec, encRatio, decRatio, loads;
        std::vector<uint8_t> payload;
        for (int r = 0; r < rounds; ++r) {
            loads.push_back(LoadAverage());
            auto t = Clock::now();
            payload = EncodeDirect(model, sources);
            enc1.push_back(Seconds(t));
            const double e = RunTool({"flac", "-5", "-s", "-f", "-o", flacFile, wav});
            t = Clock::now();
            DecodeDirect(payload);
            dec1.push_back(Seconds(t));
            const double d = RunTool({"flac", "-d", "-s", "-f", "-o", back, flacFile});
            if (e > 0 && d > 0) {
                flacEnc.push_back(e);
                flacDec.push_back(d);
                encRatio.push_back(e / enc1.back());
                decRatio.push_back(d / dec1.back());
            }
        }
        WriteContainer(file, payload);
        std::printf("payload %zu bytes (%.1f%% of the 16-bit PCM)\n", payload.size(),
                    100.0 * static_cast<double>(payload.size()) / (static_cast<double>(pcm.size()) * 2.0));
        std::printf("load average during the rounds: %s\n", LoadList(loads).c_str());
        std::printf("one thread:  encode %7.1fx real time   decode %7.1fx real time\n", audio / Median(enc1),
                    audio / Median(dec1));
        if (!flacEnc.empty()) {
            std::printf("flac:        encode %7.1fx real time   decode %7.1fx real time  (-5 / -d, wall time)\n",
                        audio / Median(flacEnc), audio / Median(flacDec));
            std::printf("ours against flac, median of the rounds' ratios: encode %.2f (%s), decode %.2f (%s; goal "
                        "1.3)\n",
                        Median(encRatio), RatioList(encRatio).c_str(), Median(decRatio), RatioList(decRatio).c_str());
        } else {
            std::printf("flac: not run\n");
        }

        // Each round times flac once more, so that every worker count is set
        // against the reference of its own round; flac decodes and encodes
        // on one thread.
        std::vector<double> decT[3], encT[3], decJ[3], encJ[3], decFlac[3], encFlac[3], runLoads[3];
        const int workers[3] = {1, 2, 8};
        for (int r = 0; r < rounds; ++r) {
            const double fe = RunTool({"flac", "-5", "-s", "-f", "-o", flacFile, wav});
            const double fd = RunTool({"flac", "-d", "-s", "-f", "-o", back, flacFile});
            for (int w = 0; w < 3; ++w) {
                // Every run starts from fresh memory, as a transcoding does:
                // the previous run's freed streams would otherwise be reused
                // by the next one and spare it their page faults.
                malloc_trim(0);
                runLoads[w].push_back(LoadAverage());
                SSmpData m;
                Util::DecodedStrokeList items;
                const STimes d = RunnerDecode(file, workers[w], m, items);
                const STimes e = RunnerEncode(wxString(dir) + "/out.vsmp4", workers[w], m, items);
                if (d.whole > 0) {
                    decT[w].push_back(d.whole);
                    decJ[w].push_back(d.jobs);
                    if (fd > 0)
                        decFlac[w].push_back(fd / d.whole);
                }
                if (e.whole > 0) {
                    encT[w].push_back(e.whole);
                    encJ[w].push_back(e.jobs);
                    if (fe > 0)
                        encFlac[w].push_back(fe / e.whole);
                }
            }
        }
        std::printf("runners (whole files, file read or written included; in brackets the stroke jobs alone; "
                    "medians; against flac on one thread, the median of the rounds' ratios):\n");
        const double d1 = Median(decT[0]), e1 = Median(encT[0]), dj1 = Median(decJ[0]), ej1 = Median(encJ[0]);
        auto against = [](const std::vector<double>& ratios) {
            if (ratios.empty())
                return std::string("flac not run");
            char median[32];
            std::snprintf(median, sizeof median, "%.2f", Median(ratios));
            return std::string(median) + " of flac (" + RatioList(ratios) + ")";
        };
        for (int w = 0; w < 3; ++w) {
            const double dw = Median(decT[w]), ew = Median(encT[w]), djw = Median(decJ[w]), ejw = Median(encJ[w]);
            std::printf("  %d worker(s), load average %s:\n", workers[w], LoadList(runLoads[w]).c_str());
            std::printf("    decode %7.1fx real time, %s, speed-up %.2f = %.2f of linear [jobs %.2f = %.2f]\n",
                        audio / dw, against(decFlac[w]).c_str(), d1 / dw, d1 / dw / workers[w], dj1 / djw,
                        dj1 / djw / workers[w]);
            std::printf("    encode %7.1fx real time, %s, speed-up %.2f = %.2f of linear [jobs %.2f = %.2f]\n",
                        audio / ew, against(encFlac[w]).c_str(), e1 / ew, e1 / ew / workers[w], ej1 / ejw,
                        ej1 / ejw / workers[w]);
        }

        long idle = 0, peak = 0;
        const std::string self = "/proc/self/exe";
        char exe[4096] = {};
        const ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
        if (n > 0) {
            RunTool({exe, "--idle", dir + "/idle.txt"});
            const double ok = RunTool({exe, "--peak", file.ToStdString(), dir + "/peak.vsmp4", dir + "/peak.txt"});
            idle = ReadReport(dir + "/idle.txt");
            peak = ReadReport(dir + "/peak.txt");
            const double fileKiB = static_cast<double>(payload.size()) / 1024.0;
            std::printf("peak memory, decode + encode of the %d-stroke file (%.0f KiB; decoded samples %.0f KiB): "
                        "%ld KiB (idle process %ld KiB; %.1f times the file's size above idle)%s\n",
                        strokes, fileKiB, static_cast<double>(pcm.size()) * 4.0 / 1024.0, peak, idle,
                        static_cast<double>(peak - idle) / fileKiB, ok > 0 ? "" : " FAILED");
        }
    }
    Kolm::Thread::CThreadBase::WaitForWorkers(5000);
    wxEventLoopBase::SetActive(nullptr);
    return 0;
}
