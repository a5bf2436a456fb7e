/*
 * Makes a repeatable stereo signal, stores it as a 16-bit WAV and hands it back cut into equal
 * strokes. The CStrokeFile constructor finds the samples and fixes the stroke length; FillModel
 * and Read then derive ids and keys from the same index, so model and strokes agree. ReadStrokes
 * gathers the strokes in one block, while a streaming caller calls Read itself with one reused
 * stream. Peak memory comes from the kernel and can be left for another process in a text file.
 */
#include "bench/codec/codecbench.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/codec/pageblock.h"

namespace CodecBench {

using namespace Kolm::Codec;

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
            // The harmonics sum to at most 1 + 1/4 + 1/9 + 1/16, about 1.42, so values stay below
            // 17,180 and fit 16 bits.
            pcm[f * 2 + static_cast<size_t>(c)] = static_cast<int16_t>(std::lround(12000.0 * env * v + 20.0 * noise));
        }
    }
    return pcm;
}

// Where the samples of a 16-bit stereo WAV begin, and their count.
bool FindWavData(FILE* f, size_t& values)
{
    uint8_t riff[12];
    if (std::fread(riff, 1, 12, f) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    for (;;) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, f) != 8)
            return false;
        const uint32_t size = static_cast<uint32_t>(chunk[4]) | static_cast<uint32_t>(chunk[5]) << 8 |
            static_cast<uint32_t>(chunk[6]) << 16 | static_cast<uint32_t>(chunk[7]) << 24;
        if (std::memcmp(chunk, "data", 4) == 0) {
            // Both channels counted; the file is left at the first sample, where the constructor
            // takes its offset.
            values = size / 2;
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes is skipped with 6, or the next
        // header would be read a byte off.
        if (std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0)
            return false;
    }
}

CStrokeFile::CStrokeFile(const std::string& wav, int count) : m_count(count)
{
    m_file = std::fopen(wav.c_str(), "rb");
    size_t values = 0;
    if (m_file == nullptr || count < 1 || !FindWavData(m_file, values)) {
        if (m_file != nullptr)
            std::fclose(m_file);
        m_file = nullptr;
        return;
    }
    m_dataStart = std::ftell(m_file);
    // Whole frames per stroke, times two channels: 2,000,006 values in 100 strokes give 10,000
    // frames or 20,000 values each, and the last 3 frames go unused.
    m_values = values / 2 / static_cast<size_t>(count) * 2;
    m_pcm.resize(m_values);
    m_wide.resize(m_values);
}

CStrokeFile::~CStrokeFile()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

void CStrokeFile::FillModel(SSmpData& model) const
{
    model.noNormalise = 1; // as a transcode does
    model.sampleVersion = 5;
    // Ids count from 1; keys run from 20 to 119 and repeat, so strokes 0 and 100 share key 20.
    // Read must use the same formulas.
    for (int i = 0; i < m_count; ++i) {
        SSmpZone z(20 + i % 100);
        z.topKey = z.rootKey;
        model.map.AddZone(z);
        SSmpLayer l;
        l.strokeId = i + 1;
        model.map.AddLayer(l);
    }
}

// Seeks by index, so the order of calls is free. A failed read returns before the record or the
// stream is touched.
bool CStrokeFile::Read(int i, SSmpStroke& stroke, CSmpStreamMemory& samples)
{
    const size_t n = m_values;
    if (m_file == nullptr ||
        std::fseek(m_file, m_dataStart + static_cast<long>(static_cast<size_t>(i) * n * 2), SEEK_SET) != 0 ||
        std::fread(m_pcm.data(), sizeof(int16_t), n, m_file) != n)
        return false;
    stroke = SSmpStroke();
    stroke.strokeId = i + 1;
    stroke.rootKey = 20 + i % 100;
    stroke.looped = true;
    int32_t peak = 0;
    for (size_t j = 0; j < n; ++j) {
        m_wide[j] = m_pcm[j];
        // Keeps the sign, and the first of equals: 5, -9, 9 gives -9.
        if (std::abs(m_wide[j]) > std::abs(peak))
            peak = m_wide[j];
    }
    samples.Clear();
    samples.Append(m_wide.data(), n);
    SSmpStreamInfo info;
    info.rate = kRate;
    info.channels = 2;
    info.bits = 16;
    // Worked out in frames, then doubled, to land on a left-channel value: 20,000 values give a
    // split at 2000 and a loop from 15,000.
    info.split = static_cast<int32_t>(n / 2 / 10 * 2);
    info.loopStart = static_cast<int32_t>(n / 2 * 3 / 4 * 2);
    info.loopEnd = static_cast<int32_t>(n);
    info.peak = peak;
    info.peakSample = peak;
    samples.SetInfo(info);
    return true;
}

Util::DecodedStrokeList ReadStrokes(const std::string& wav, int count, SSmpData& model)
{
    Util::DecodedStrokeList out;
    CStrokeFile file(wav, count);
    if (!file.IsOpen())
        return out;
    const size_t n = file.StrokeValues();
    file.FillModel(model);
    // The strokes side by side in one block, as a decode leaves them.
    auto block = std::make_shared<CPageBlock>();
    if (!block->Resize(n * static_cast<size_t>(count) * sizeof(int16_t)))
        return out;
    block->Prefault();
    for (int i = 0; i < count; ++i) {
        auto stroke = std::make_shared<SSmpStroke>();
        auto samples = std::make_shared<CSmpStreamMemory>(1);
        samples->UseRoom(block, static_cast<int16_t*>(block->Data()) + static_cast<size_t>(i) * n, n);
        // One failed read drops the strokes gathered so far, though the model is already filled.
        if (!file.Read(i, *stroke, *samples))
            return Util::DecodedStrokeList();
        Util::SDecodedStroke item;
        item.stroke = std::move(stroke);
        item.samples = std::move(samples);
        out.push_back(std::move(item));
    }
    return out;
}

// The length is a fixed 44 bytes, so a caller can write a header for 0 values first and overwrite
// it once the count is known.
bool WriteWavHeader(FILE* f, size_t values)
{
    const uint32_t data = static_cast<uint32_t>(values * 2);
    uint8_t h[44];
    auto u32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto u16 = [&](int at, uint32_t v) {
        h[at] = static_cast<uint8_t>(v);
        h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(h, "RIFF", 4);
    u32(4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    u32(16, 16);
    u16(20, 1);
    u16(22, 2);
    u32(24, kRate);
    u32(28, kRate * 4);
    u16(32, 4);
    u16(34, 16);
    std::memcpy(h + 36, "data", 4);
    u32(40, data);
    return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& pcm)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = WriteWavHeader(f, pcm.size());
    ok = ok && std::fwrite(pcm.data(), 2, pcm.size(), f) == pcm.size();
    // Closes even after a failed write, and counts its result because buffered data may fail only
    // then.
    return std::fclose(f) == 0 && ok;
}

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

void WritePeakReport(const char* path)
{
    FILE* f = std::fopen(path, "w");
    if (f != nullptr) {
        std::fprintf(f, "%ld\n", PeakRssKiB());
        std::fclose(f);
    }
}

// Gives -1 when the file cannot be opened or does not start with a number, and also when the
// writer recorded -1.
long ReadPeakReport(const std::string& path)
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

} // namespace CodecBench
