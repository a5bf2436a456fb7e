/*
 * Hands the encoder windows of a stroke, shifted to the wanted precision and continued from the
 * loop when positions run past its end. m_position is the stream position of the buffer's first
 * value and m_consumed the number handed out, so their sum is where the next read starts. The
 * stream's information must be set before construction, because the shift is computed there.
 */
#include "framework/codec/strokereader.h"

#include <algorithm>

namespace Kolm::Codec {

StrokeReader::StrokeReader(CSmpStream& stream, size_t bufferSize, const SCodecSettings& settings)
    : m_stream(stream), m_settings(settings), m_precision(settings.precision), m_buffer(bufferSize, 0)
{
    ComputeShift();
}

int32_t StrokeReader::BitLength(int32_t v)
{
    int32_t n = 0;
    if (v == 0)
        return 1;
    // The magnitude bits are counted, then one is added for the sign: 5 has three bits and gives
    // 4. A negative value is shifted down until only sign bits are left: -5, -3, -2, -1 is three
    // steps, also 4.
    if (v > 0) {
        for (uint32_t x = static_cast<uint32_t>(v); x != 0; x >>= 1)
            ++n;
        return n + 1;
    }
    for (int32_t x = v; x != -1; x >>= 1)
        ++n;
    return n + 1;
}

void StrokeReader::ComputeShift()
{
    const SSmpStreamInfo& info = m_stream.GetInfo();
    m_shift = 0;
    if (m_settings.shiftMode == 0) {
        // Values are only ever scaled down: precision 12 with 16-bit samples gives -4. Mode 2
        // measures the peak instead, so with a peak of 1000 (11 bits) nothing is lost.
        m_shift = std::min(0, m_precision - info.bits);
    } else if (m_settings.shiftMode == 2) {
        m_shift = std::min(0, m_precision - BitLength(info.peakSample));
    }
}

size_t StrokeReader::Wrap(size_t x) const
{
    const SSmpStreamInfo& info = m_stream.GetInfo();
    if (info.loopEnd <= info.loopStart || info.loopStart < 0)
        return x;
    const size_t ls = static_cast<size_t>(info.loopStart);
    const size_t len = static_cast<size_t>(info.loopEnd) - ls;
    // For a loop from 100 to 150, position 150 becomes 100 and 170 becomes 120. Without a valid
    // loop positions pass unchanged.
    return x > ls ? ls + (x - ls) % len : x;
}

const int32_t* StrokeReader::Next(size_t n)
{
    n = std::min(n, m_buffer.size());
    // A request that would use up the buffer exactly also reloads.
    if (m_consumed + n < m_filled) {
        const int32_t* p = m_buffer.data() + m_consumed;
        m_consumed += n;
        return p;
    }
    size_t pos = Wrap(m_position + m_consumed);
    m_position = pos;
    m_filled = 0;
    m_consumed = 0;
    size_t got = 0;
    do {
        got = m_stream.LoadAt(m_buffer.data() + m_filled, m_buffer.size() - m_filled, pos);
        int32_t* v = m_buffer.data() + m_filled;
        if (m_shift > 0) {
            const int left = m_shift;
            for (size_t i = 0; i < got; ++i)
                v[i] = static_cast<int32_t>(static_cast<uint32_t>(v[i]) << left);
        } else if (m_shift < 0) {
            const int right = -m_shift;
            for (size_t i = 0; i < got; ++i)
                v[i] >>= right;
        }
        m_filled += got;
        // An unlooped stream ends the loop with got at 0; a looped one goes on from the wrapped
        // position.
        pos = Wrap(pos + got);
    } while (m_filled < n && got != 0);
    if (m_filled < n)
        std::fill(m_buffer.begin() + static_cast<ptrdiff_t>(m_filled), m_buffer.begin() + static_cast<ptrdiff_t>(n), 0);
    // Filled-in zeros count as consumed too, so the position keeps moving past the end.
    m_consumed = n;
    return m_buffer.data();
}

void StrokeReader::Seek(size_t p)
{
    m_stream.SetPos(p);
    m_position = p;
    m_filled = 0;
    m_consumed = 0;
}

void StrokeReader::SetPrecision(int32_t p)
{
    // Values already buffered keep the old shift; Seek drops them.
    if (p < m_stream.GetInfo().bits) {
        m_precision = p;
        ComputeShift();
    }
}

size_t StrokeReader::Position() const
{
    return Wrap(m_position + m_consumed);
}

int32_t StrokeReader::ScaledPeak() const
{
    const SSmpStreamInfo& info = m_stream.GetInfo();
    const int32_t d = m_settings.precision - info.bits;
    if (d >= 0)
        return static_cast<int32_t>(static_cast<uint32_t>(info.peak) << (d & 31));
    // With precision 12 and 14 bits, a peak of 8000 becomes 2000. The limit of 31 keeps the shift
    // defined for a 32-bit value.
    return info.peak >> std::min(31, -d);
}

} // namespace Kolm::Codec
