// Sample codec speed and memory against the flac tool, the same work on
// both sides.
//
//   bench_codec [minutes = 3] [strokes = 100] [rounds = 7] [core = last]
//
// Synthesises 44.1 kHz stereo 16-bit audio (decaying notes with harmonics
// and a little noise) and measures whole processes, each pinned to one core
// with taskset, so that single-threaded work is set against single-threaded
// work:
//  - decode: our codec_tool starts, reads the container, checks its CRC-32,
//    decodes every stroke and writes a 16-bit WAV file; "flac -d" starts,
//    reads the .flac file, decodes it, checks its MD5 and writes a 16-bit
//    WAV file;
//  - encode: codec_tool starts, reads the WAV file, encodes the strokes and
//    writes the container with its CRC-32; "flac -5" starts, reads the WAV
//    file, encodes it and writes the .flac file.
// Ours runs two ways: through the runners with one worker, which hold every
// stroke in memory as a transcoding needs ("runner"), and with the decoder
// or encoder called stroke by stroke on one thread, each stroke's samples
// in the same memory ("stroke by stroke", as flac holds only a frame).
// Both sides write fresh files into the same temporary folder. Ours and flac
// alternate within each round (who goes first alternates too), so a change of
// the machine's load hits both; the medians of the rounds count, with their
// spread (lowest to highest) and the load average of every round. The peak
// resident set of each process comes from the kernel (wait4).
//
// Then, in one process and ours only, the runners with 1, 2 and 8 workers
// (file read or written included), for the speed-up of the stroke jobs.

#include "bench/codec/codecbench.h"
#include "bench/support/stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "framework/codec/decoderunner.h"
#include "framework/codec/encoderunner.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/thread/threadbase.h"

using namespace Kolm::Codec;
using Clock = std::chrono::steady_clock;
using BenchStats::LoadAverage;
using BenchStats::Median;

namespace {

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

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

// "median (lowest to highest)"
std::string Spread(const std::vector<double>& v, const char* format)
{
    if (v.empty())
        return "not run";
    char text[96];
    const std::string f = std::string(format) + " (" + format + " to " + format + ")";
    std::snprintf(text, sizeof text, f.c_str(), Median(v), *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return text;
}

struct SRun
{
    double seconds = -1; // -1 on failure
    long peakKiB = -1;
};

SRun RunTool(const std::vector<std::string>& args)
{
    std::fflush(nullptr);
    SRun run;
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
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        run.seconds = s;
        run.peakKiB = usage.ru_maxrss;
    }
    return run;
}

std::vector<std::string> Pinned(int core, std::vector<std::string> args)
{
    args.insert(args.begin(), {"taskset", "-c", std::to_string(core)});
    return args;
}

long FileSize(const std::string& path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

struct COwner : Util::INotifyDecode, Util::INotifyEncode, Util::IProgress
{
    int decoded = -100, encoded = -100;
    Clock::time_point lastJob;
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
    Util::CEncodeBundle enc(CodecBench::kTarget, path, &owner, &owner);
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

std::string ToolPath()
{
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string self = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    return self.substr(0, self.find_last_of('/') + 1) + "codec_tool";
}

int LastCore()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    int last = 0;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            last = c;
    return last;
}

struct SSide
{
    std::vector<double> seconds;
    std::vector<long> peaks;
};

void Add(SSide& side, const SRun& run)
{
    if (run.seconds > 0) {
        side.seconds.push_back(run.seconds);
        side.peaks.push_back(run.peakKiB);
    }
}

long MedianPeak(const SSide& side)
{
    std::vector<double> v(side.peaks.begin(), side.peaks.end());
    return static_cast<long>(Median(v));
}

} // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int strokes = argc > 2 ? std::atoi(argv[2]) : 100;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
    const int core = argc > 4 ? std::atoi(argv[4]) : LastCore();

    wxInitializer init;
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    {
        Kolm::FileSystem::CTempFolder folder;
        const std::string dir = folder.GetPath().ToStdString();
        const std::string tool = ToolPath();
        // Cut to what the strokes hold, so that both sides code the same samples.
        const size_t used = static_cast<size_t>(minutes * 60.0 * CodecBench::kRate) / static_cast<size_t>(strokes) *
            static_cast<size_t>(strokes);
        std::vector<int16_t> pcm = CodecBench::Synthesize(used);
        const double audio = static_cast<double>(used) / CodecBench::kRate;
        const std::string wav = dir + "/bench.wav", ours = dir + "/bench.vsmp4", flac = dir + "/bench.flac";
        const std::string oursWav = dir + "/ours.wav", flacWav = dir + "/flac.wav";
        const std::string oursOut = dir + "/out.vsmp4", flacOut = dir + "/out.flac";
        const std::string strokeArg = std::to_string(strokes);
        CodecBench::WriteWav(wav, pcm);
        const double pcmBytes = static_cast<double>(pcm.size()) * 2.0;
        std::vector<int16_t>().swap(pcm);

        std::printf("audio: %.1f s of 44.1 kHz stereo 16-bit in %d strokes (%.2f MB of PCM)\n", audio, strokes,
                    pcmBytes / 1e6);
        std::printf("machine: %ld cores online; every timed process pinned to core %d (taskset)\n",
                    sysconf(_SC_NPROCESSORS_ONLN), core);
        if (RunTool({tool, "encode", wav, ours, strokeArg}).seconds < 0 ||
            RunTool({"flac", "-5", "-s", "-f", "-o", flac, wav}).seconds < 0) {
            std::printf("the first encode failed (codec_tool %s, flac on the PATH?)\n", tool.c_str());
            return 1;
        }
        const double payload = static_cast<double>(FileSize(ours) - 44);
        std::printf("container %ld bytes (payload %.1f%% of the PCM), flac file %ld bytes (%.1f%%)\n", FileSize(ours),
                    100.0 * payload / pcmBytes, FileSize(flac), 100.0 * static_cast<double>(FileSize(flac)) / pcmBytes);

        // Ours two ways (runner, stroke by stroke) and flac, in turns whose
        // order rotates from round to round.
        SSide decOurs, decStream, decFlac, encOurs, encStream, encFlac;
        std::vector<double> decRatio, decStreamRatio, encRatio, encStreamRatio, loads;
        for (int r = 0; r < rounds; ++r) {
            loads.push_back(LoadAverage());
            // Fresh output files on both sides.
            for (const std::string* f : {&oursWav, &flacWav, &oursOut, &flacOut})
                std::remove(f->c_str());
            const std::vector<std::vector<std::string>> decodes = {
                {tool, "decode", ours, oursWav, "1"},
                {tool, "decode-stream", ours, oursWav},
                {"flac", "-d", "-s", "-f", "-o", flacWav, flac},
            };
            const std::vector<std::vector<std::string>> encodes = {
                {tool, "encode", wav, oursOut, strokeArg, "1"},
                {tool, "encode-stream", wav, oursOut, strokeArg},
                {"flac", "-5", "-s", "-f", "-o", flacOut, wav},
            };
            SRun d[3], e[3];
            for (int k = 0; k < 3; ++k) {
                const int which = (k + r) % 3;
                d[which] = RunTool(Pinned(core, decodes[static_cast<size_t>(which)]));
            }
            for (int k = 0; k < 3; ++k) {
                const int which = (k + r) % 3;
                e[which] = RunTool(Pinned(core, encodes[static_cast<size_t>(which)]));
            }
            Add(decOurs, d[0]);
            Add(decStream, d[1]);
            Add(decFlac, d[2]);
            Add(encOurs, e[0]);
            Add(encStream, e[1]);
            Add(encFlac, e[2]);
            auto ratio = [](std::vector<double>& to, const SRun& a, const SRun& b) {
                if (a.seconds > 0 && b.seconds > 0)
                    to.push_back(a.seconds / b.seconds);
            };
            ratio(decRatio, d[0], d[2]);
            ratio(decStreamRatio, d[1], d[2]);
            ratio(encRatio, e[0], e[2]);
            ratio(encStreamRatio, e[1], e[2]);
        }
        std::printf("%d rounds, load average (1 min) at each: %s\n", rounds, Joined(loads, "%.1f").c_str());
        std::printf("whole processes, seconds as median (lowest to highest):\n");
        std::printf("  decode  flac -d %s\n", Spread(decFlac.seconds, "%.3f").c_str());
        std::printf("          ours, runner           %s; ours / flac per round %s (goal at most 0.70); rounds %s\n",
                    Spread(decOurs.seconds, "%.3f").c_str(), Spread(decRatio, "%.2f").c_str(),
                    Joined(decRatio, "%.2f").c_str());
        std::printf("          ours, stroke by stroke %s; ours / flac per round %s; rounds %s\n",
                    Spread(decStream.seconds, "%.3f").c_str(), Spread(decStreamRatio, "%.2f").c_str(),
                    Joined(decStreamRatio, "%.2f").c_str());
        std::printf("  encode  flac -5 %s\n", Spread(encFlac.seconds, "%.3f").c_str());
        std::printf("          ours, runner           %s; ours / flac per round %s (goal at most 1.00); rounds %s\n",
                    Spread(encOurs.seconds, "%.3f").c_str(), Spread(encRatio, "%.2f").c_str(),
                    Joined(encRatio, "%.2f").c_str());
        std::printf("          ours, stroke by stroke %s; ours / flac per round %s; rounds %s\n",
                    Spread(encStream.seconds, "%.3f").c_str(), Spread(encStreamRatio, "%.2f").c_str(),
                    Joined(encStreamRatio, "%.2f").c_str());

        const SRun idle = RunTool({tool, "idle"});
        const double goal = (payload + pcmBytes) / 1024.0;
        std::printf("peak resident set, median of the rounds (idle codec_tool %ld KiB):\n", idle.peakKiB);
        std::printf("  decode  runner %ld KiB, %.0f KiB above idle = %.2f of payload + 16-bit samples (%.0f KiB; "
                    "goal at most 1.20); stroke by stroke %ld KiB; flac -d %ld KiB\n",
                    MedianPeak(decOurs), static_cast<double>(MedianPeak(decOurs) - idle.peakKiB),
                    static_cast<double>(MedianPeak(decOurs) - idle.peakKiB) / goal, goal, MedianPeak(decStream),
                    MedianPeak(decFlac));
        std::printf("  encode  runner %ld KiB; stroke by stroke %ld KiB; flac -5 %ld KiB\n", MedianPeak(encOurs),
                    MedianPeak(encStream), MedianPeak(encFlac));

        // Ours alone in one process: how the stroke jobs scale.
        std::vector<double> decT[3], encT[3], decJ[3], encJ[3], runLoads[3];
        const int workers[3] = {1, 2, 8};
        for (int r = 0; r < rounds; ++r) {
            for (int w = 0; w < 3; ++w) {
                // Every run starts from fresh memory, as a transcoding does.
                malloc_trim(0);
                runLoads[w].push_back(LoadAverage());
                SSmpData m;
                Util::DecodedStrokeList items;
                const STimes d = RunnerDecode(ours, workers[w], m, items);
                const STimes e = RunnerEncode(oursOut, workers[w], m, items);
                if (d.whole > 0) {
                    decT[w].push_back(d.whole);
                    decJ[w].push_back(d.jobs);
                }
                if (e.whole > 0) {
                    encT[w].push_back(e.whole);
                    encJ[w].push_back(e.jobs);
                }
            }
        }
        std::printf("runners in one process, unpinned (file read or written included, no process start, no WAV; "
                    "seconds as median (lowest to highest); in brackets the stroke jobs alone):\n");
        const double d1 = Median(decT[0]), e1 = Median(encT[0]), dj1 = Median(decJ[0]), ej1 = Median(encJ[0]);
        for (int w = 0; w < 3; ++w) {
            std::printf("  %d worker(s), load average %s:\n", workers[w], Joined(runLoads[w], "%.1f").c_str());
            std::printf("    decode %s, speed-up %.2f [jobs %.2f]\n", Spread(decT[w], "%.3f").c_str(),
                        d1 / Median(decT[w]), dj1 / Median(decJ[w]));
            std::printf("    encode %s, speed-up %.2f [jobs %.2f]\n", Spread(encT[w], "%.3f").c_str(),
                        e1 / Median(encT[w]), ej1 / Median(encJ[w]));
        }
    }
    Kolm::Thread::CThreadBase::WaitForWorkers(5000);
    wxEventLoopBase::SetActive(nullptr);
    return 0;
}
