/*
 * Recognises a sample payload by its leading tag and version and reports type 1 to 4, or 0 for
 * none. DetectFormatType picks the type the section reader is set up with; DetectSampleFormat then
 * fills in the rest from the sections, and both put the stream back where it was. ContainerVersion
 * turns a format into a version number.
 */
#include "framework/codec/formatdetect.h"

#include "framework/codec/chunkversion.h"
#include "framework/codec/sectionio.h"

namespace Kolm::Codec {

int DetectFormatType(ROroStream& stream)
{
    const uint64_t pos = stream.Tell();
    const uint32_t four = stream.GetU32();
    stream.Seek(pos);
    if (four == kIdVSMP) {
        stream.Seek(pos + 4);
        const uint32_t version = stream.GetU32();
        stream.Seek(pos);
        return version == 40 ? 4 : (version == 30 ? 3 : 0);
    }
    // The shorter tag has three bytes and a 16-bit version, so the same position is read again.
    const uint32_t three = stream.GetU24();
    stream.Seek(pos);
    if (three == kIdVMS) {
        stream.Seek(pos + 3);
        const uint32_t version = stream.GetU16();
        stream.Seek(pos);
        return version == 11 ? 2 : (version == 8 ? 1 : 0);
    }
    return 0;
}

bool DetectSampleFormat(ROroStream& stream, SampleFormat& out)
{
    out.Clear();
    const uint64_t pos = stream.Tell();
    stream.Seek(0);
    const int t = DetectFormatType(stream);
    SectionReader reader(stream, t);
    bool ok = false;
    if (reader.ReadFirst()) {
        const SSectionHeader h = reader.Header();
        if (h.id == kIdVSMP && (h.version == 40 || h.version == 30)) {
            out.type = h.version == 40 ? 4 : 3;
            out.paramSetId = static_cast<int32_t>(stream.GetU16());
            out.revision = static_cast<int32_t>(stream.GetU16());
            out.variant = 0;
            ok = true;
            if (out.type == 3) {
                // Type 3 needs its map section to tell the variants apart; without one the
                // detection fails.
                ok = reader.FindNext(kIdMap);
                if (ok)
                    out.variant = reader.Header().version == 12 ? 0 : 1;
            }
        } else if (h.id == kIdVMS && (h.version == 11 || h.version == 8)) {
            out = SampleFormat(h.version == 11 ? 2 : 1, 0, 1, 0);
            ok = true;
        }
    }
    stream.Seek(pos);
    return ok;
}

SampleFormat PeekSampleFormat(ROroStream& payload)
{
    SampleFormat f;
    // A failed detection may have set some fields already, for instance type 3 without a map.
    if (!DetectSampleFormat(payload, f))
        f.Clear();
    return f;
}

int32_t ContainerVersion(const SampleFormat& format, int32_t sampleVersion)
{
    switch (format.type) {
    case 1: return 8;
    case 2:
    case 3:
    // Type 3 with sample version 7 gives 307.
    case 4: return format.type * 100 + sampleVersion;
    default: return 0;
    }
}

} // namespace Kolm::Codec
