/*
 * Moves the sample header between the stream and the model, with one field layout for type 1, one
 * for type 2 and one shared by types 3 and 4. The fields are read by position, so each case in
 * Write must keep the order and widths of its counterpart in Read. Where the stored header lacks a
 * name or version, Read asks ParseSampleFileName to get it from m_baseName.
 */
#include "framework/codec/sectioncommon.h"

#include "framework/codec/samplefilename.h"

namespace Kolm::Codec::VM1 {

namespace {
// Marks a name part that the parser did not set, since the parser leaves such outputs as they
// were.
const char kPlaceholder[] = "XXXXXXXX";
}

int CSectionCommon::Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream)
{
    if (format.type < 1 || format.type > 4)
        return kSectionTypeNotHandled;
    SectionReader reader(stream, format.type);
    const int r = AcceptSection(reader, SelectChunkVersion(ESection::Hdr, format));
    if (r != kSectionOk)
        return r;
    SSmpData& d = m_data;
    // Opened only once the section is accepted, and before case 1 hands over its zone mode.
    if ((format.type == 1 || format.type == 2) && m_registry != nullptr)
        m_registry->Open();
    switch (format.type) {
    case 1: {
        d.number0 = static_cast<int32_t>(stream.GetU24());
        d.number1 = static_cast<int32_t>(stream.GetU24());
        // Read only to move the stream on; Write puts zeros in this field.
        stream.GetU24();
        const int32_t zoneMode = static_cast<int32_t>(stream.GetU8());
        if (m_registry != nullptr)
            m_registry->SetZoneMode(zoneMode);
        stream.GetU16();
        stream.GetU24();
        stream.GetU24();
        // For Kick_Soft_Hall v3 the parser gives Kick, Soft and Hall with minor 30, which becomes
        // sampleVersion. Parts still holding the marker leave the model's names alone, and a minor
        // of -1 leaves its version alone.
        std::string p1 = kPlaceholder, p2 = kPlaceholder, p3 = kPlaceholder;
        int major = -1, minor = -1;
        if (ParseSampleFileName(m_baseName, p1, p2, p3, major, minor)) {
            if (p1 != kPlaceholder)
                d.name1 = p1;
            if (p2 != kPlaceholder)
                d.name2 = p2;
            if (p3 != kPlaceholder)
                d.name3 = p3;
            if (minor != -1)
                d.sampleVersion = minor;
        }
        // This layout stores no flags that are read, so flag 0 is set explicitly.
        d.SetFlag0(false);
        break;
    }
    case 2: {
        d.number0 = static_cast<int32_t>(stream.GetU24());
        d.number1 = static_cast<int32_t>(stream.GetU24());
        d.sampleVersion = static_cast<int32_t>(stream.GetU24());
        d.flags = static_cast<int32_t>(stream.GetU8());
        stream.GetU16();
        d.name1 = ReadName33(stream);
        d.name2 = ReadName33(stream);
        d.name3 = ReadName33(stream);
        // A stored version of 0 makes the file name the source. The names were already read from
        // the stream, so the parsed ones go to a scratch header and are dropped.
        if (d.sampleVersion == 0) {
            SSmpHeader scratch;
            int major = -1;
            if (ParseSampleFileName(m_baseName, scratch.name1, scratch.name2, scratch.name3, major,
                                    scratch.sampleVersion) &&
                scratch.sampleVersion != d.sampleVersion)
                d.sampleVersion = scratch.sampleVersion;
        }
        break;
    }
    default:
        d.noNormalise = static_cast<int32_t>(stream.GetU8());
        d.number3 = static_cast<int32_t>(stream.GetU16());
        d.number1 = static_cast<int32_t>(stream.GetU24());
        d.sampleVersion = static_cast<int32_t>(stream.GetU24());
        d.flags = static_cast<int32_t>(stream.GetU8());
        d.name1 = ReadName33(stream);
        d.name2 = ReadName33(stream);
        d.name3 = ReadName33(stream);
        break;
    }
    SkipPadding(stream, params);
    return kSectionOk;
}

void CSectionCommon::Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream)
{
    // Begin refuses types outside 1 to 4, so the default case below is reached only by types 3 and
    // 4.
    SectionWriter writer(stream, params, format, SelectChunkVersion(ESection::Hdr, format));
    if (!writer.Begin())
        return;
    const SSmpData& d = m_data;
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    switch (format.type) {
    case 1:
        stream.PutU24(u(d.number0));
        stream.PutU24(u(d.number1));
        stream.PutU24(0);
        // The zone mode is worked out from the map here, while Read passes it to the registry.
        stream.PutU8(u(ZoneModeByte(d.map)));
        stream.PutU16(0);
        stream.PutU24(0);
        stream.PutU24(0);
        break;
    case 2:
        stream.PutU24(u(d.number0));
        stream.PutU24(u(d.number1));
        stream.PutU24(u(d.sampleVersion));
        stream.PutU8(u(d.flags));
        stream.PutU16(0);
        WriteName33(stream, d.name1);
        WriteName33(stream, d.name2);
        WriteName33(stream, d.name3);
        break;
    default:
        stream.PutU8(u(d.noNormalise));
        stream.PutU16(u(d.number3));
        stream.PutU24(u(d.number1));
        stream.PutU24(u(d.sampleVersion));
        stream.PutU8(u(d.flags));
        WriteName33(stream, d.name1);
        WriteName33(stream, d.name2);
        WriteName33(stream, d.name3);
        break;
    }
    writer.End();
}

} // namespace Kolm::Codec::VM1
