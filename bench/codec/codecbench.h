#pragma once

// What the codec benchmark and its tool share: the synthesised audio, the
// split into strokes, WAV files and the peak-memory report.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/codec/codecrunner.h"
#include "framework/codec/sampleformat.h"
#include "framework/codec/smpdata.h"

namespace CodecBench {

constexpr int kRate = 44100;
// The format a transcoding for the newest instruments writes.
const Kolm::Codec::SampleFormat kTarget(4, 0, 2, 5);

// Interleaved stereo 16-bit audio: decaying notes with harmonics and a
// little noise.
std::vector<int16_t> Synthesize(size_t frames);

// A 16-bit stereo WAV (written by WriteWav or the flac tool) read as `count`
// looped stereo strokes of equal length (split at a tenth, loop from three
// quarters to the end), with one zone and layer each in the model, as a
// transcoding gets them from a decode: side by side in one block. Empty when
// the file cannot be read.
Kolm::Codec::Util::DecodedStrokeList ReadStrokes(const std::string& wav, int count, Kolm::Codec::SSmpData& model);

// A 16-bit stereo WAV (written by WriteWav or the flac tool) as `count`
// looped stereo strokes of equal length: split at a tenth, loop from three
// quarters to the end.
class CStrokeFile
{
public:
    CStrokeFile(const std::string& wav, int count);
    ~CStrokeFile();
    CStrokeFile(const CStrokeFile&) = delete;
    CStrokeFile& operator=(const CStrokeFile&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    size_t StrokeValues() const { return m_values; }
    // One zone and layer per stroke, as a transcoding's model has them.
    void FillModel(Kolm::Codec::SSmpData& model) const;
    // Stroke i's record, and its samples in place of what the stream held.
    bool Read(int i, Kolm::Codec::SSmpStroke& stroke, Kolm::Codec::CSmpStreamMemory& samples);

private:
    FILE* m_file = nullptr;
    long m_dataStart = 0;
    int m_count = 0;
    size_t m_values = 0; // per stroke, both channels
    std::vector<int16_t> m_pcm;
    std::vector<int32_t> m_wide;
};

// A 44.1 kHz 16-bit stereo WAV header for `values` samples (both channels
// counted).
bool WriteWavHeader(FILE* f, size_t values);
bool WriteWav(const std::string& path, const std::vector<int16_t>& pcm);

// The process's peak resident set in KiB, from the kernel's own record.
long PeakRssKiB();
void WritePeakReport(const char* path);
long ReadPeakReport(const std::string& path);

} // namespace CodecBench
