/*
 * Reads and writes the opening section that identifies a file. Read demands that it comes first
 * and checks id, version and size against the record for the format; for types 3 and 4 the
 * parameter set must match too. Write puts the parameter set id and the revision for those types
 * and no body fields for the others.
 */
#include "framework/codec/sectionvsmp.h"

namespace Kolm::Codec::VM1 {

int CSectionVSMP::Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream)
{
    const SChunkVersion* rec = SelectChunkVersion(ESection::Magic, format);
    if (rec == nullptr)
        return kSectionTypeNotHandled;
    SectionReader reader(stream, format.type);
    if (!reader.ReadFirst() || reader.Header().id != rec->id)
        return kSectionMissing;
    if (reader.Header().version != rec->version)
        return kSectionWrongVersion;
    if (format.type == 3 || format.type == 4) {
        // Another parameter set is reported as a wrong version. The revision that follows is
        // consumed but not compared.
        if (static_cast<int32_t>(stream.GetU16()) != format.paramSetId)
            return kSectionWrongVersion;
        stream.GetU16();
    }
    // The writer pads the 4-byte body to whole words, so 3-byte words give
    // 6; both sizes are this program's own output.
    const uint32_t w = static_cast<uint32_t>(params.bytesPerWord);
    const uint32_t size = static_cast<uint32_t>(rec->size);
    // Rounds up to whole words: 4 bytes stay 4 with 2-byte or 4-byte words, and become 6 with
    // 3-byte words.
    const uint32_t padded = (size + w - 1) / w * w;
    if (reader.Header().size != size && reader.Header().size != padded)
        return kSectionWrongSize;
    return kSectionOk;
}

void CSectionVSMP::Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream)
{
    SectionWriter writer(stream, params, format, SelectChunkVersion(ESection::Magic, format));
    if (!writer.Begin())
        return;
    if (format.type == 3 || format.type == 4) {
        stream.PutU16(static_cast<uint32_t>(params.id));
        stream.PutU16(static_cast<uint32_t>(format.revision));
    }
    writer.End();
}

} // namespace Kolm::Codec::VM1
