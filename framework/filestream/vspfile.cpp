/*
 * Reads and checks the header and record of a sound file, and sets up the stream for a raw one.
 * The free functions take any input stream and read through ReadBlock, which seeks back
 * afterwards, so none depends on where another left the position. Bank and version lookups need
 * both blocks to be accepted. The stream's constructor sums the bytes first, unless the check is
 * lazy, then runs the same readers on itself and fills the meta data only if both succeed.
 */
#include "framework/filestream/vspfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <wx/filename.h>

#include "framework/filesystem/filehelpers.h"
#include "shared/crc/bytesum.h"

namespace Kolm::FileStream {
namespace {

bool HeaderVersionAccepted(uint16_t v)
{
    return (v >= 0x0423 && v <= 0x0430) || v == 0x0440 || v == 0x0450 || v == 0x0464;
}

bool RecordVersionAccepted(uint16_t v)
{
    // The range starts lower than the header's: 0x0410 is accepted in a record but not in a
    // header.
    return (v >= 0x0407 && v <= 0x0430) || v == 0x0440 || v == 0x0450 || v == 0x0464;
}

// Reads count bytes at offset of the stream and puts the position back.
// Every byte must arrive: a short read is an error, never half a header.
bool ReadBlock(Stream::IInput& in, int64_t offset, uint8_t* out, size_t count)
{
    const int64_t back = in.TellI();
    bool ok = in.SeekI(offset) >= 0;
    if (ok) {
        in.Read(out, count);
        ok = in.LastRead() == count;
    }
    // On a raw file stream this seek also clears the end-of-file state a short read leaves.
    if (back >= 0)
        in.SeekI(back);
    return ok;
}

uint16_t BE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t BE32(const uint8_t* p)
{
    // Widened before shifting: as a plain int, a first byte of 0x80 or more would reach the sign
    // bit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
        p[3];
}

} // namespace

int ReadVspHeader(Stream::IInput& in, SVspHeader& header)
{
    uint8_t b[SVspHeader::Size];
    if (!ReadBlock(in, 0, b, sizeof b))
        return StreamErrRead;
    std::memcpy(header.magic, b, 4);
    header.version = BE16(b + 4);
    header.byteSum = BE32(b + 6);
    // The fields are already filled here, so after a tag or version error they hold what the file
    // had.
    if (std::memcmp(header.magic, "MVSP", 4) != 0)
        return StreamErrTag;
    if (!HeaderVersionAccepted(header.version))
        return StreamErrVersion;
    return StreamOk;
}

int ReadVspRecord(Stream::IInput& in, SVspRecord& record)
{
    uint8_t b[SVspRecord::Size];
    if (!ReadBlock(in, SVspRecord::Offset, b, sizeof b))
        return StreamErrRead;
    record.version = BE16(b);
    record.bank = b[2];
    record.minor = b[4];
    record.locationPlusOne = b[102];
    return RecordVersionAccepted(record.version) ? StreamOk : StreamErrVersion;
}

// Looks at the header alone, so a file that ends before its record still counts as a sound file.
bool IsSoundFile(Stream::IInput& in)
{
    SVspHeader h;
    return ReadVspHeader(in, h) == StreamOk;
}

int ReadVspBank(Stream::IInput& in, int* bank)
{
    SVspHeader h;
    SVspRecord r;
    int result = ReadVspHeader(in, h);
    if (result == StreamOk)
        result = ReadVspRecord(in, r);
    if (result == StreamOk && bank)
        *bank = r.bank;
    return result;
}

int ReadVspVersion(Stream::IInput& in, int* version)
{
    SVspHeader h;
    SVspRecord r;
    int result = ReadVspHeader(in, h);
    if (result == StreamOk)
        result = ReadVspRecord(in, r);
    if (result != StreamOk)
        return result;
    int major = 0;
    // The call writes 0xFFFF to major even when it fails, so the fallback must come after it.
    // Header 0x0450 with minor 3 gives 530; header 0x0430 has no major and with minor 2 gives 820.
    if (!MajorFromBcdVersion(DecodeBcd3(h.version), &major))
        major = 8;
    if (version)
        *version = major * 100 + r.minor * 10;
    return StreamOk;
}

int DecodeBcd3(int value)
{
    return ((value >> 8) & 0xF) * 100 + ((value >> 4) & 0xF) * 10 + (value & 0xF);
}

bool MajorFromBcdVersion(int value, int* major)
{
    int m = 0xFFFF;
    switch (value) {
    case 440: m = 4; break;
    case 450: m = 5; break;
    case 464: m = 6; break;
    default: break;
    }
    if (major)
        *major = m;
    return m != 0xFFFF;
}

CVSPFileInputStream::CVSPFileInputStream(const wxString& path, CMetaData* meta, bool lazyCheck,
                                         CVeskFileInputStreamBase* from)
    : CVeskFileInputStreamBase(path, meta ? meta : &m_ownMeta, from)
{
    m_fileLength = RawLength();
    int result = StreamOk;

    if (!lazyCheck && CVeskFileInputStreamBase::IsOk()) {
        uint8_t hb[SVspHeader::Size];
        if (!ReadRaw(0, hb, sizeof hb)) {
            result = StreamErrHeader;
        } else {
            uint32_t sum = 0;
            std::vector<uint8_t> buf(65536);
            for (int64_t at = SVspHeader::Size; at < m_fileLength && result == StreamOk;) {
                // The last block is cut to what remains: 70000 bytes are summed as 65536 and then
                // 4442.
                const size_t n = static_cast<size_t>(std::min<int64_t>(65536, m_fileLength - at));
                if (!ReadRaw(at, buf.data(), n))
                    result = StreamErrRead;
                sum = Pryd::ByteSum(buf.data(), n, sum);
                at += static_cast<int64_t>(n);
            }
            // Compared before the magic is looked at, so a wrong sum is reported as a checksum
            // error whatever the magic.
            if (result == StreamOk && sum != BE32(hb + 6))
                result = StreamErrChecksum;
        }
    }
    SetResult(result);
    if (result == StreamOk && !CVeskFileInputStreamBase::IsOk()) {
        result = StreamError();
        if (result == StreamOk)
            result = StreamErrStream;
        SetResult(result);
    }
    RawSeek(0);

    if (result == StreamOk) {
        SVspHeader h;
        SVspRecord r;
        // The checks read through the raw file: positions from its start.
        if (ReadVspHeader(*this, h) != StreamOk || ReadVspRecord(*this, r) != StreamOk) {
            SetResult(StreamErrHeader);
        } else {
            CMetaData* m = Meta();
            m->SetName(wxFileName(path).GetName());
            m->SetSize(static_cast<int>(m_fileLength));
            m->SetDate(FileSystem::GetFileModificationTime(path));
            m->SetBank(r.bank);
            // A stored 0 becomes location -1, a stored 1 location 0.
            m->SetLocation(static_cast<int>(r.locationPlusOne) - 1);
            m->SetCategory(-1);
            // The field as a plain number: 0x0440 gives 1088.
            m->SetVersion(h.version);
            m->SetType(TypeSound);
        }
        RawSeek(0);
    }
    if (GetResult() == StreamOk && !CVeskFileInputStreamBase::IsOk())
        SetResult(StreamErrStream);
}

} // namespace Kolm::FileStream
