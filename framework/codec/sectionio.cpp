/*
 * Finds, checks and writes the sections of a payload, which follow one another as a header and a
 * body. SectionReader walks from header to header by adding the stored size to the body start, so
 * one wrong size would lose every later section. AcceptSection runs that search and checks version
 * and size, leaving the stream at the body. SectionWriter keeps the chain intact by counting the
 * padding in the size it patches at the end.
 */
#include "framework/codec/sectionio.h"

namespace Kolm::Codec {

namespace {
constexpr uint64_t kType1MapLayerCountOffset = 783;
}

SectionReader::SectionReader(ROroStream& stream, int formatType)
    : m_stream(stream), m_type(formatType), m_length(stream.GetLength())
{}

// Id, version and size take 3 + 2 + 4 bytes or 4 + 4 + 4. Zero marks an unknown type, which makes
// ReadHeaderAt and Begin refuse.
int SectionReader::HeaderSize(int formatType)
{
    if (formatType == 1 || formatType == 2)
        return 9;
    if (formatType == 3 || formatType == 4)
        return 12;
    return 0;
}

bool SectionReader::ReadHeaderAt(uint64_t offset)
{
    const int hs = HeaderSize(m_type);
    if (hs == 0 || offset + static_cast<uint64_t>(hs) > m_length)
        return false;
    m_stream.Seek(offset);
    SSectionHeader h;
    if (hs == 9) {
        h.id = m_stream.GetU24();
        h.version = static_cast<int32_t>(m_stream.GetU16());
    } else {
        h.id = m_stream.GetU32();
        h.version = static_cast<int32_t>(m_stream.GetU32());
    }
    h.size = m_stream.GetU32();
    h.bodyStart = offset + static_cast<uint64_t>(hs);
    // Stored only after a full read, so a failed call keeps the previous header.
    m_header = h;
    return true;
}

bool SectionReader::ReadFirst()
{
    m_header = SSectionHeader();
    m_cut = false;
    if (ReadHeaderAt(0))
        return true;
    // An empty payload is not counted as cut.
    m_cut = m_length > 0;
    return false;
}

// The search starts behind the current header, so after ReadFirst the section at offset 0 is
// itself never compared with the id.
bool SectionReader::FindNext(uint32_t id)
{
    for (;;) {
        // Sizes are unsigned and summed in 64 bits: no size can move the
        // search backwards or wrap around.
        const uint64_t next = m_header.bodyStart + m_header.size;
        // Reads past the end would give zeros, and a cut section would then
        // read as a complete one with nothing in it.
        if (next > m_length) {
            m_cut = true;
            return false;
        }
        // Ending exactly on a section boundary means the section is missing, not cut.
        if (next == m_length)
            return false;
        if (!ReadHeaderAt(next)) {
            m_cut = true;
            return false;
        }
        if (m_type == 1 && m_header.id == kIdMap && m_header.version == 8) {
            // This old layout stores a size 3 bytes too large per layer entry.
            m_stream.Seek(m_header.bodyStart + kType1MapLayerCountOffset);
            // Four layers mean 12 bytes too many. The size is corrected whichever id is wanted,
            // because the next header is located from it.
            const uint64_t excess = 3ull * m_stream.GetU24();
            if (excess > m_header.size)
                return false;
            m_header.size -= static_cast<uint32_t>(excess);
            // Reading the count moved the stream, and callers expect it at the body start.
            m_stream.Seek(m_header.bodyStart);
        }
        if (m_header.id == id) {
            if (m_header.bodyStart + m_header.size > m_length) {
                m_cut = true;
                return false;
            }
            return true;
        }
    }
}

uint64_t SectionReader::Remaining() const
{
    uint64_t end = m_header.bodyStart + m_header.size;
    if (end > m_length)
        end = m_length;
    const uint64_t pos = m_stream.Tell();
    return pos >= end ? 0 : end - pos;
}

int AcceptSection(SectionReader& reader, const SChunkVersion* record)
{
    if (record == nullptr)
        return kSectionTypeNotHandled;
    if (!reader.Find(record->id))
        return reader.IsCut() ? kSectionWrongSize : kSectionMissing;
    if (reader.Header().version != record->version)
        return kSectionWrongVersion;
    // A record size of -1 accepts any stored size.
    if (record->size != -1 && reader.Header().size != static_cast<uint32_t>(record->size))
        return kSectionWrongSize;
    return kSectionOk;
}

void SkipPadding(ROroStream& stream, const CodecParamSet& params)
{
    // Boundaries count from the start of the payload, not of the body: with 4-byte words, position
    // 22 moves to 24. The word size must not be zero.
    const uint64_t w = static_cast<uint64_t>(params.bytesPerWord);
    const uint64_t pos = stream.Tell();
    const uint64_t rem = pos % w;
    if (rem != 0)
        stream.Seek(pos + (w - rem));
}

SectionWriter::SectionWriter(ROroStream& stream, const CodecParamSet& params, const SampleFormat& format,
                             const SChunkVersion* record)
    : m_stream(stream), m_params(params), m_format(format), m_record(record)
{}

SectionWriter::~SectionWriter()
{
    if (m_open) {
        try {
            End();
        } catch (...) {
            // Out of memory while padding: nothing more can be done here.
        }
    }
}

bool SectionWriter::Begin()
{
    const int hs = SectionReader::HeaderSize(m_format.type);
    if (hs == 0 || m_record == nullptr)
        return false;
    // Only a provisional value, which End overwrites.
    const uint32_t size = static_cast<uint32_t>(m_record->size);
    if (hs == 9) {
        m_stream.PutU24(m_record->id);
        m_stream.PutU16(static_cast<uint32_t>(m_record->version));
    } else {
        m_stream.PutU32(m_record->id);
        m_stream.PutU32(static_cast<uint32_t>(m_record->version));
    }
    m_stream.PutU32(size);
    m_bodyStart = m_stream.Tell();
    m_open = true;
    return true;
}

void SectionWriter::End()
{
    if (!m_open)
        return;
    // Cleared first, so that if padding throws, the destructor does not run End again.
    m_open = false;
    const uint64_t w = static_cast<uint64_t>(m_params.bytesPerWord);
    while (m_stream.Tell() % w != 0)
        m_stream.PutU8(0);
    // A body from 9 to 14 with 4-byte words is padded to 16 and gets size 7. The size field is the
    // four bytes just before the body.
    const uint64_t end = m_stream.Tell();
    m_stream.Seek(m_bodyStart - 4);
    m_stream.PutU32(static_cast<uint32_t>(end - m_bodyStart));
    // Back to the end, so the next section is appended and does not overwrite this body.
    m_stream.Seek(end);
}

} // namespace Kolm::Codec
