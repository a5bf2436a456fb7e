#pragma once

#include <cstdint>

#include "framework/codec/chunkversion.h"
#include "framework/codec/codecparamset.h"
#include "framework/codec/orostream.h"
#include "framework/codec/sampleformat.h"

namespace Kolm::Codec {

// Reader results shared by every section.
enum ESectionResult {
    kSectionOk = 0,
    kSectionTypeNotHandled = 1,
    kSectionWrongVersion = 2,
    kSectionMissing = 3,
    kSectionWrongSize = 4,
    kSectionStrokeNotFound = 5,
};

struct SSectionHeader
{
    uint32_t id = 0;
    int32_t version = 0;
    uint32_t size = 0xFFFFFFFFu;
    uint64_t bodyStart = 0;
};

// Locates sections by id. The magic section is at offset 0; every other
// section is found by walking the headers from there.
class SectionReader
{
public:
    SectionReader(ROroStream& stream, int formatType);

    static int HeaderSize(int formatType);

    // Reads the header at offset 0 as the current header.
    bool ReadFirst();
    // Walks on from the current header until one with this id; the stream is
    // then at its body start. A section whose body runs past the end of the
    // payload is never found: the search stops there and reports a cut.
    bool FindNext(uint32_t id);
    // A fresh search from the start of the payload.
    bool Find(uint32_t id) { return ReadFirst() && FindNext(id); }
    // True when the last search ended because the payload ends inside a
    // header or a body: the data was cut short, no section is missing.
    bool IsCut() const { return m_cut; }

    const SSectionHeader& Header() const { return m_header; }
    uint64_t PayloadLength() const { return m_length; }
    // Bytes of the current body from the stream position to its end, never
    // more than the payload still holds.
    uint64_t Remaining() const;
    ROroStream& Stream() { return m_stream; }

private:
    bool ReadHeaderAt(uint64_t offset);

    ROroStream& m_stream;
    int m_type;
    SSectionHeader m_header;
    uint64_t m_length;
    bool m_cut = false;
};

// Searches the section and checks it against its version record: 0 when it
// can be read, else the reader result (a payload cut short inside a header or
// body gives the wrong-size result, not the missing one).
int AcceptSection(SectionReader& reader, const SChunkVersion* record);

// Moves the stream on to the next word boundary of the payload.
void SkipPadding(ROroStream& stream, const CodecParamSet& params);

// Writes one section header, then pads the body and patches its size when the
// body is done (also when the body writer throws).
class SectionWriter
{
public:
    SectionWriter(ROroStream& stream, const CodecParamSet& params, const SampleFormat& format,
                  const SChunkVersion* record);
    SectionWriter(const SectionWriter&) = delete;
    SectionWriter& operator=(const SectionWriter&) = delete;
    ~SectionWriter();

    // False when the format has no such section; nothing is written then.
    bool Begin();
    void End();

private:
    ROroStream& m_stream;
    const CodecParamSet& m_params;
    SampleFormat m_format;
    const SChunkVersion* m_record;
    uint64_t m_bodyStart = 0;
    bool m_open = false;
};

} // namespace Kolm::Codec
