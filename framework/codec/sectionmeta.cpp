/*
 * Reads and writes the meta section, which exists only for types 3 and 4. Read creates the model's
 * record only once the section is accepted. Write either repeats that record and adds filler, or
 * makes a new one from the stream position.
 */
#include "framework/codec/sectionmeta.h"

#include <algorithm>

namespace Kolm::Codec::VM1 {

int CSectionMeta::Read(const SampleFormat& format, const CodecParamSet&, ROroStream& s)
{
    if (format.type != 3 && format.type != 4)
        return kSectionTypeNotHandled;
    SectionReader reader(s, format.type);
    const int r = AcceptSection(reader, SelectChunkVersion(ESection::Meta, format));
    if (r != kSectionOk)
        return r;
    SSmpMeta& m = m_data.CreateMeta();
    m.kind = s.GetU16();
    m.contentLength = s.GetU32();
    m.reserve = s.GetU32();
    return kSectionOk;
}

void CSectionMeta::Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& s)
{
    if (format.type != 3 && format.type != 4)
        return;
    // Taken before the section header is written, so it is the length of the content in front of
    // this section.
    const uint64_t start = s.Tell();
    SectionWriter writer(s, params, format, SelectChunkVersion(ESection::Meta, format));
    if (!writer.Begin())
        return;
    if (const SSmpMeta* m = m_data.GetMeta()) {
        s.PutU16(m->kind);
        s.PutU32(m->contentLength);
        s.PutU32(m->reserve);
        // Summed in 64 bits: two large stored values must not wrap into a
        // small (or negative) filler, nor ask for gigabytes of zeros.
        const int64_t want =
            static_cast<int64_t>(m->contentLength) + static_cast<int64_t>(m->reserve) - static_cast<int64_t>(start);
        // With length 1000, reserve 500 and a start of 1100, 400 zeros follow; content that
        // already reaches 1500 gets none.
        if (want > 0)
            s.PutZeros(std::min<uint64_t>(static_cast<uint64_t>(want), kMaxFiller));
    } else {
        s.PutU16(static_cast<uint32_t>(params.id));
        s.PutU32(static_cast<uint32_t>(start));
        s.PutU32(0);
    }
    writer.End();
}

} // namespace Kolm::Codec::VM1
