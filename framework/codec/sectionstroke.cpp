/*
 * Reads and writes one stroke section: a header of fixed size for the type, optional padding, then
 * the coded blocks. Read walks the stroke sections until the wanted id turns up, fills the stroke,
 * stream info and layout, and leaves the stream at the coded data. Write works out where the data
 * will land before it writes the header, because the header holds absolute word addresses. The two
 * directions use different constructors, and Write does nothing without the blocks that the
 * writing one supplies.
 */
#include "framework/codec/sectionstroke.h"

#include <cmath>
#include <cstdlib>

#include "framework/codec/conversions.h"

namespace Kolm::Codec::VM1 {

namespace {
constexpr uint32_t kNoRelease = 0x800000;
}

// The fields shared by the types take 51 bytes, which is the whole of type 2. Type 1 adds 36
// zeros, and types 3 and 4 add 45 more bytes. Write uses this size to compute addresses, so it
// must equal the bytes really put.
int StrokeHeaderSize(int formatType)
{
    switch (formatType) {
    case 1: return 87;
    case 2: return 51;
    case 3:
    case 4: return 96;
    default: return 0;
    }
}

CSectionStroke::CSectionStroke(uint32_t wantedId, SSmpStroke& stroke, SSmpStreamInfo& info, SStrokeLayout& layout,
                               CLayerRegistry* registry)
    : m_wantedId(wantedId), m_stroke(stroke), m_info(info), m_layout(layout), m_registry(registry)
{}

CSectionStroke::CSectionStroke(SSmpStroke& stroke, SSmpStreamInfo& info, SStrokeLayout& layout,
                               ROroStreamMemory& blocks, const SStrokeWriteParams& writeParams)
    : m_stroke(stroke), m_info(info), m_layout(layout), m_blocks(&blocks), m_writeParams(writeParams)
{}

int CSectionStroke::Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& s)
{
    const SChunkVersion* rec = SelectChunkVersion(ESection::Stk, format);
    if (rec == nullptr)
        return kSectionTypeNotHandled;
    SectionReader reader(s, format.type);
    if (!reader.ReadFirst())
        return reader.IsCut() ? kSectionWrongSize : kSectionMissing;
    bool any = false;
    bool found = false;
    while (reader.FindNext(kIdStk)) {
        any = true;
        if (s.GetU32() == m_wantedId) {
            found = true;
            break;
        }
    }
    // Tells a file that has strokes, but not this one, from a file with none.
    if (!found)
        return any ? kSectionStrokeNotFound : kSectionMissing;
    if (reader.Header().version != rec->version)
        return kSectionWrongVersion;
    // The search consumed the id, which is also the first field of the body, so go back and read
    // the header from its start.
    s.Seek(reader.Header().bodyStart);

    const bool old = format.type == 1 || format.type == 2;
    m_stroke.strokeId = static_cast<int32_t>(s.GetU32());
    m_stroke.strokeByte = static_cast<int32_t>(s.GetU8());
    m_stroke.rootKey = static_cast<int32_t>(s.GetU8());
    if (old && m_registry != nullptr)
        m_registry->SetRootKey(m_stroke.strokeId, m_stroke.rootKey);
    m_info.rate = static_cast<int32_t>(s.GetU16());
    m_info.channels = static_cast<int32_t>(s.GetU8());
    // The header gives none of these for the stream info; the positions and the peak go to the
    // layout instead.
    m_info.bits = m_info.split = m_info.loopStart = m_info.loopEnd = m_info.peak = 0;
    // Write folds the tune into the sample rate, so a stroke read back starts at zero.
    m_stroke.tune = 0;
    m_layout.gainMantissa = static_cast<int32_t>(s.GetU24());
    m_layout.gainExponent = static_cast<int32_t>(s.GetU8());
    m_layout.peak = old ? static_cast<int32_t>(s.GetU24()) : s.GetI24();
    s.GetU16();
    m_layout.dataStart = s.GetU32();
    const uint32_t coefAt22 = s.GetU24();
    s.GetU16();
    m_layout.split = s.GetU32();
    s.GetU24();
    s.GetU16();
    m_layout.loopStart = s.GetU32();
    const uint32_t coefAt40 = s.GetU24();
    s.GetU16();
    m_layout.loopEnd = s.GetU32();
    s.GetU16();
    // The coefficient has two slots, at byte 22 and byte 40 of the body. Type 1 is read from the
    // first and the other types from the second.
    const uint32_t coef = format.type == 1 ? coefAt22 : coefAt40;
    m_stroke.hasRelease = coef != kNoRelease;
    if (old) {
        m_stroke.releaseTime = static_cast<float>(CoefToReleaseTime(static_cast<int32_t>(coef), kReleaseRate));
    } else {
        if (rec->version == 11) {
            m_stroke.extraValue = s.GetU32();
            m_stroke.extraByte = static_cast<uint8_t>(s.GetU8());
        }
        s.GetU8();
        s.GetF32(); // the level is taken from the gain fields instead
        s.GetU8();
        m_stroke.releaseTime = s.GetF32();
        s.GetU8();
        s.GetU16();
        s.GetU8();
        for (int i = 0; i < 4; ++i)
            s.GetU32();
        m_layout.extra = static_cast<int32_t>(s.GetU32());
        m_layout.shift = static_cast<int32_t>(s.GetU8());
    }
    // No loop is stored as equal start and end positions.
    m_stroke.looped = m_layout.loopStart != m_layout.loopEnd;
    m_stroke.level = static_cast<float>(
        20.0 * std::log10(Mantissa24ToDouble(m_layout.gainMantissa, m_layout.gainExponent - 10)) + 18.0);
    // The address counts words from the start of the stream: word 100 with 3-byte words is byte
    // 300. Widening first keeps the product from wrapping at 32 bits.
    s.Seek(static_cast<uint64_t>(m_layout.dataStart) * static_cast<uint64_t>(params.bytesPerWord));
    return kSectionOk;
}

void CSectionStroke::Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& s)
{
    const SChunkVersion* rec = SelectChunkVersion(ESection::Stk, format);
    // Taken before Begin, because the data address is counted from the start of the section, with
    // both headers added.
    const uint64_t sectionStart = s.Tell();
    SectionWriter writer(s, params, format, rec);
    if (m_blocks == nullptr || !writer.Begin())
        return;
    const bool old = format.type == 1 || format.type == 2;
    const uint64_t bpw = static_cast<uint64_t>(params.bytesPerWord);
    const uint64_t align = static_cast<uint64_t>(params.alignWords > 0 ? params.alignWords : 1);
    const uint64_t dataStart =
        (sectionStart + static_cast<uint64_t>(SectionReader::HeaderSize(format.type) + StrokeHeaderSize(format.type))) /
        bpw;
    // Padding puts the loop start on an alignment boundary. With align 8, loop start 5 and data at
    // word 100, 105 % 8 is 1, so 7 words are added and the loop starts at word 112. The outer
    // modulo turns a full 8 into 0.
    const uint64_t padWords = (align - (m_layout.loopStart + dataStart) % align) % align;
    const uint64_t base = dataStart + padWords;

    // The header has no tune field, so the tune becomes a change of rate: -1200 cents turns 44100
    // into 22050.
    const int32_t rate = static_cast<int32_t>(m_info.rate * std::pow(2.0, m_stroke.tune / 1200.0));
    const int64_t gain = DbToGain24(m_stroke.level);
    double x = 1.0;
    if (m_writeParams.normalise) {
        // A silent file has peak 0, and 1 stands in for it to avoid dividing by zero. A peak of
        // 16384 gives a factor of 0.5.
        const int32_t peak = m_writeParams.globalPeak == 0 ? 1 : m_writeParams.globalPeak;
        x = 8192.0 / std::fabs(static_cast<double>(peak));
    }
    int32_t mantissa = 0, exponent = 0;
    SplitMantissa24(x, mantissa, exponent);
    // Multiplied in 64 bits, since the product of two 24-bit factors does not fit in 32.
    int64_t gainMantissa = (static_cast<int64_t>(mantissa) * gain) >> 23;
    int32_t gainExponent = exponent - m_info.bits - m_layout.shift + 24;
    // A loud level or a quiet file peak would overflow the 24-bit field:
    // halve the mantissa and raise the exponent, which keeps the gain.
    while (gainMantissa >= (int64_t{1} << 24)) {
        // For example, 25165824 becomes 12582912 in one pass, with the exponent one higher.
        gainMantissa >>= 1;
        ++gainExponent;
    }
    // The low 24 bits of the constant equal kNoRelease, the pattern that Read tests for.
    const uint32_t coef = m_stroke.hasRelease
        ? static_cast<uint32_t>(ReleaseTimeToCoef(m_stroke.releaseTime, kReleaseRate))
        : 0xFF800000u;
    // Types 1 and 2 read this field back without a sign, so they get the magnitude.
    const uint32_t peak = old ? static_cast<uint32_t>(std::llabs(static_cast<long long>(m_layout.peak)))
                              : static_cast<uint32_t>(m_layout.peak);

    s.PutU32(static_cast<uint32_t>(m_stroke.strokeId));
    s.PutU8(static_cast<uint32_t>(m_stroke.strokeByte));
    s.PutU8(static_cast<uint32_t>(m_stroke.rootKey));
    s.PutU16(static_cast<uint32_t>(rate));
    s.PutU8(static_cast<uint32_t>(m_info.channels));
    s.PutU24(static_cast<uint32_t>(gainMantissa));
    s.PutU8(static_cast<uint32_t>(gainExponent));
    s.PutU24(peak);
    s.PutU16(0);
    // The layout's positions count from the first coded word; adding base makes them absolute,
    // padding included.
    s.PutU32(static_cast<uint32_t>(base + m_layout.dataStart));
    // Type 1 carries the coefficient in both slots, the other types only in the second.
    s.PutU24(format.type == 1 ? coef : kNoRelease);
    s.PutU16(0);
    s.PutU32(static_cast<uint32_t>(base + m_layout.split));
    s.PutU24(kNoRelease);
    s.PutU16(0);
    s.PutU32(static_cast<uint32_t>(base + m_layout.loopStart));
    s.PutU24(coef);
    s.PutU16(0);
    s.PutU32(static_cast<uint32_t>(base + m_layout.loopEnd));
    s.PutU16(0);
    if (format.type == 1) {
        s.PutZeros(36);
    } else if (!old) {
        const bool v11 = rec->version == 11;
        if (v11) {
            s.PutU32(m_stroke.extraValue);
            s.PutU8(m_stroke.extraByte);
        }
        s.PutU8(0);
        s.PutF32(m_stroke.level);
        s.PutU8(0);
        s.PutF32(m_stroke.releaseTime);
        s.PutU8(0);
        s.PutU16(0);
        s.PutU8(0);
        s.PutZeros(16);
        s.PutU32(0);
        // Read takes its shift from this byte. It is 0 because the shift is already subtracted
        // from the gain exponent above.
        s.PutU8(0);
        // Version 11 has five extra bytes earlier on, so five fewer zeros bring both forms to 96
        // bytes.
        s.PutZeros(v11 ? 5 : 10);
    }
    s.PutZeros(padWords * bpw);
    const uint64_t n = m_blocks->GetLength();
    s.PutBytes(m_blocks->Data(), static_cast<size_t>(n));
    writer.End();
}

} // namespace Kolm::Codec::VM1
