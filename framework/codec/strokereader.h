#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/codec/codecsettings.h"
#include "framework/codec/smpstream.h"

namespace Kolm::Codec {

// Reads a stroke for the encoder: scales values to the precision and wraps
// positions past the loop start back into the loop. One thread only.
class StrokeReader
{
public:
    StrokeReader(CSmpStream& stream, size_t bufferSize, const SCodecSettings& settings);

    // The next n values (n <= buffer size); missing values read as 0. The
    // pointer stays valid until the next call.
    const int32_t* Next(size_t n);
    void Seek(size_t p);
    // Lowers the precision; a precision at or above the stream's bits is ignored.
    void SetPrecision(int32_t p);
    size_t Position() const;
    int32_t ScaledPeak() const;

    int32_t Precision() const { return m_precision; }
    int32_t Shift() const { return m_shift; }

    // Signed bit length of a value, sign bit included (0 gives 1).
    static int32_t BitLength(int32_t v);

private:
    void ComputeShift();
    size_t Wrap(size_t x) const;

    CSmpStream& m_stream;
    SCodecSettings m_settings;
    int32_t m_precision;
    int32_t m_shift = 0;
    std::vector<int32_t> m_buffer;
    size_t m_filled = 0;
    size_t m_consumed = 0;
    size_t m_position = 0;
};

} // namespace Kolm::Codec
