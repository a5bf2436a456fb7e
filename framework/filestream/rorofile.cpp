/*
 * Reads and writes containers made of a header and a payload. Version 0 ends with a CRC-16 over
 * header and payload; version 1 keeps a CRC-32 of the payload in its header. The reader can check
 * by a full pass, by a running sum during sequential reads, or from a payload read whole, and all
 * three share m_checkState: 0 unchecked, 1 matched, 2 failed. The writer reserves the header's
 * place and fills it in on Close, when the payload is complete.
 */
#include "framework/filestream/rorofile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <wx/filename.h>

#include "framework/filesystem/filehelpers.h"
#include "shared/crc/crc16.h"
#include "shared/crc/crc32.h"

namespace Kolm::FileStream {
namespace {

constexpr size_t kChunk = 512 * 1024;

// Builds the value byte by byte, so the host's byte order and the alignment of p do not matter.
uint32_t GetLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
        static_cast<uint32_t>(p[3]) << 24;
}

uint16_t GetLE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PutLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

// Starts from a default header, so fewer than SizeV0 bytes leave no half-read fields. The CRC is
// taken only from SizeV1 bytes or more, which is why ReadHeader parses a version-1 header a second
// time.
void SROROHeader::Parse(const uint8_t* b, int count)
{
    *this = SROROHeader();
    if (count < SizeV0)
        return;
    std::memcpy(magic, b, 4);
    headerVersion = GetLE32(b + 4);
    std::memcpy(type, b + 8, 4);
    bank = GetLE16(b + 12);
    // The 16 bits are read as signed: stored bytes FF FF give -1, the value of an unset location.
    location = static_cast<int16_t>(GetLE16(b + 14));
    category = static_cast<int32_t>(GetLE32(b + 16));
    version = static_cast<int32_t>(GetLE32(b + 20));
    if (count >= SizeV1)
        crc = GetLE32(b + 24);
}

void SROROHeader::Serialize(uint8_t* out) const
{
    // Touches HeaderSize() bytes and no more, so a version-0 header fits a buffer of SizeV0 bytes.
    std::memset(out, 0, HeaderSize());
    std::memcpy(out, magic, 4);
    PutLE32(out + 4, headerVersion);
    std::memcpy(out + 8, type, 4);
    PutLE16(out + 12, bank);
    PutLE16(out + 14, static_cast<uint16_t>(location));
    PutLE32(out + 16, static_cast<uint32_t>(category));
    PutLE32(out + 20, static_cast<uint32_t>(version));
    if (headerVersion == 1)
        PutLE32(out + 24, crc);
}

// Reads the shorter version-0 part first, because the version field inside it tells whether more
// header follows. Each kind of failure has its own code, since OpenInputStream uses the code to
// decide whether the file is a container at all.
int ReadHeader(CVeskFileInputStreamBase& stream, SROROHeader& header)
{
    header = SROROHeader();
    const int64_t length = stream.OpenedLength();
    if (length < SROROHeader::MinFileSize)
        return StreamErrTooSmall;
    uint8_t bytes[SROROHeader::SizeV1] = {};
    if (!stream.ReadRaw(0, bytes, SROROHeader::SizeV0))
        return StreamErrRead;
    header.Parse(bytes, SROROHeader::SizeV0);
    if (std::memcmp(header.magic, "MBIN", 4) != 0)
        return StreamErrTag;
    if (header.headerVersion > 1)
        return StreamErrVersion;
    if (header.headerVersion == 1) {
        // A version-1 header longer than the file would leave a negative
        // payload; such a file is refused as too small.
        if (length < SROROHeader::SizeV1)
            return StreamErrTooSmall;
        if (!stream.ReadRaw(0, bytes, SROROHeader::SizeV1))
            return StreamErrRead;
        header.Parse(bytes, SROROHeader::SizeV1);
    }
    return StreamOk;
}

// --- reading ---------------------------------------------------------------

ROROFileInputStream::ROROFileInputStream(const wxString& path, CMetaData* meta, bool lazyCheck,
                                         CVeskFileInputStreamBase* from)
    : CVeskFileInputStreamBase(path, meta ? meta : &m_ownMeta, from)
{
    m_fileLength = OpenedLength();
    if (!CVeskFileInputStreamBase::IsOk()) {
        SetResult(StreamErrFile);
        return;
    }
    const int r = ReadHeader(*this, m_header);
    if (r != StreamOk) {
        SetResult(r);
        return;
    }
    CMetaData* m = Meta();
    // Version 1 brings its CRC-32 along. Version 0 has only a CRC-16, so this stream becomes the
    // hook that works out the CRC-32 when the record is asked for it.
    if (m_header.headerVersion == 1)
        m->SetCRC(m_header.crc);
    else
        m->SetCRCHook(this);
    // File offset up to which the running checksum has taken in the bytes without a gap; tracking
    // starts at the first payload byte.
    m_trackedEnd = m_header.HeaderSize();
    if (m_header.headerVersion != 1) {
        // The version-0 trailer covers the header too.
        uint8_t bytes[SROROHeader::SizeV0];
        // Without the header bytes the running CRC-16 could not match, so the gap flag sends
        // CheckAtEnd to a full pass instead.
        if (ReadRaw(0, bytes, sizeof bytes))
            m_runCrc16.Crc16Append(bytes, sizeof bytes);
        else
            m_trackGap = true;
    }

    // A failed check returns before the name, size and other header values reach the record. With
    // lazyCheck, damage shows only later, such as when reading gets to the payload's end or the
    // CRC is requested.
    if (!lazyCheck && !VerifyPayload()) {
        SetResult(StreamErrChecksum);
        return;
    }
    if (!CVeskFileInputStreamBase::IsOk()) {
        SetResult(StreamError());
        return;
    }

    // A version-0 file of 1000 bytes with a 24-byte header and a 2-byte trailer has a payload of
    // 974 bytes.
    const int64_t size = m_fileLength - m_header.HeaderSize() - m_header.TrailerSize();
    m->SetName(wxFileName(path).GetName());
    m->SetSize(static_cast<int>(size));
    m->SetDate(OpenedDate());
    m->SetBank(m_header.bank);
    m->SetLocation(m_header.location);
    m->SetCategory(m_header.category);
    m->SetVersion(m_header.version);
    char type[5] = {0, 0, 0, 0, 0};
    std::memcpy(type, m_header.type, 4);
    m->SetType(SFileType(type));

    // Read goes on from the current file position, so the stream has to stand on the first payload
    // byte before it is used.
    if (RawSeek(m_header.HeaderSize()) != m_header.HeaderSize() || !CVeskFileInputStreamBase::IsOk())
        SetResult(StreamErrStream);
}

// The metadata may already be gone: it knows the hook is, through the hook's
// life token, and then reads as having none.
ROROFileInputStream::~ROROFileInputStream() = default;

int64_t ROROFileInputStream::PayloadEnd() const
{
    return RawLength() - m_header.TrailerSize();
}

// Cuts the request at the payload's end, so the trailer is not handed out as content, and checks
// the payload once its last byte is read. In a version-0 file of 1000 bytes the payload ends at
// 998: a request for 100 bytes at file offset 950 is cut to 48 and, if they all arrive, starts the
// check.
Stream::IInput& ROROFileInputStream::Read(void* buffer, size_t count)
{
    const size_t asked = count;
    const int64_t pos = RawTell();
    const int64_t end = PayloadEnd();
    const int64_t left = pos < 0 ? 0 : end - pos;
    if (left <= 0)
        count = 0;
    else if (static_cast<uint64_t>(left) < count)
        count = static_cast<size_t>(left);
    CVeskFileInputStreamBase::Read(buffer, count);
    // A matched payload needs no more tracking, and a request for 0 bytes must not set off a
    // check.
    if (m_checkState == 1 || asked == 0 || pos < 0)
        return *this;
    Track(pos, buffer, LastRead());
    if (pos + static_cast<int64_t>(LastRead()) >= end && !CheckAtEnd()) {
        // The bytes of a payload that fails its check are not handed out as
        // its end: the reader sees a short read and the reason.
        ForgetLastRead();
        SetResult(StreamErrChecksum);
    }
    return *this;
}

// Feeds each payload byte to the checksum once and in file order. With m_trackedEnd at 124, a read
// of 50 bytes from offset 100 skips the first 24, adds the other 26 and moves the mark to 150. A
// read that starts beyond the mark sets the gap flag, because a CRC cannot take in the missing
// bytes afterwards.
void ROROFileInputStream::Track(int64_t offset, const void* bytes, size_t count)
{
    if (m_trackGap || count == 0)
        return;
    const int64_t end = offset + static_cast<int64_t>(count);
    if (offset > m_trackedEnd) {
        m_trackGap = true;
        return;
    }
    if (end <= m_trackedEnd)
        return; // read again after a seek back
    const size_t skip = static_cast<size_t>(m_trackedEnd - offset);
    const uint8_t* fresh = static_cast<const uint8_t*>(bytes) + skip;
    if (m_header.headerVersion == 1)
        m_runCrc32.Update(fresh, count - skip);
    else
        m_runCrc16.Crc16Append(fresh, count - skip);
    m_trackedEnd = end;
}

bool ROROFileInputStream::CheckAtEnd()
{
    // An earlier outcome stands: after a failure, each later read that gets to the end fails again
    // without another pass.
    if (m_checkState != 0)
        return m_checkState == 1;
    // The running sum counts only if it covers everything up to the payload's end; after a jump
    // the whole file is read instead.
    if (m_trackGap || m_trackedEnd != PayloadEnd())
        return VerifyPayload();
    bool match = false;
    if (m_header.headerVersion == 1) {
        match = m_runCrc32.GetValue() == m_header.crc;
    } else {
        uint8_t trailer[2];
        const int64_t length = RawLength();
        match = length >= 2 && ReadRaw(length - 2, trailer, 2) && GetLE16(trailer) == m_runCrc16.Crc16Value();
    }
    // A matching version-0 payload still has its CRC-32 worked out when asked.
    m_checkState = match ? 1 : 2;
    return match;
}

// Offsets count from the first payload byte, and the position just past the last one is allowed.
// If the length is unknown (-1), no offset passes the test.
int64_t ROROFileInputStream::SeekI(int64_t offset)
{
    if (offset < 0 || offset > GetLength())
        return -1;
    const int64_t r = RawSeek(m_header.HeaderSize() + offset);
    return r < 0 ? -1 : r - m_header.HeaderSize();
}

int64_t ROROFileInputStream::TellI() const
{
    const int64_t pos = RawTell();
    return pos < 0 ? -1 : pos - m_header.HeaderSize();
}

int64_t ROROFileInputStream::GetLength() const
{
    const int64_t len = RawLength();
    return len < 0 ? -1 : len - m_header.HeaderSize() - m_header.TrailerSize();
}

// Serves both checksums in one pass: the CRC-16 takes everything before the trailer, header
// included, the CRC-32 only what follows the header. The outputs are set only on success, and
// either may be null.
int ROROFileInputStream::ComputeChecksums(int headerSize, int trailerSize, uint16_t* crc16, uint32_t* crc32)
{
    // The check may be requested long after the stream was made, so a file that is no longer open
    // is opened again.
    if (!IsFileOpen() && ReopenFile() != StreamOk)
        return StreamErrOpen;
    const int64_t end = RawLength() - trailerSize;
    if (end < headerSize)
        return StreamErrTooSmall;
    Pryd::SCRC16 c16;
    Pryd::CRC::CCRC32X c32;
    // A small file needs no 512 KiB buffer: listing many of them stays cheap.
    std::vector<uint8_t> buf(static_cast<size_t>(std::max<int64_t>(1, std::min<int64_t>(kChunk, end))));
    for (int64_t at = 0; at < end;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), end - at));
        if (!ReadRaw(at, buf.data(), n))
            return StreamErrRead;
        c16.Crc16Append(buf.data(), n);
        // Only the first chunk holds header bytes. With a 24-byte header and a first chunk of 1000
        // bytes, skip is 24 and the CRC-32 takes 976 bytes; an empty payload adds none.
        if (at + static_cast<int64_t>(n) > headerSize) {
            const int64_t skip = at >= headerSize ? 0 : headerSize - at;
            c32.Update(buf.data() + skip, n - static_cast<size_t>(skip));
        }
        at += static_cast<int64_t>(n);
    }
    if (crc16)
        *crc16 = c16.Crc16Value();
    if (crc32)
        *crc32 = c32.GetValue();
    return StreamOk;
}

// Decides by a full pass over the file and records the outcome for the other checks. Only an
// earlier match is taken over; after a failure a new call reads the file again.
bool ROROFileInputStream::VerifyPayload()
{
    if (m_checkState == 1)
        return true;
    bool match = false;
    if (m_header.headerVersion == 1) {
        uint32_t c32 = 0;
        match = ComputeChecksums(SROROHeader::SizeV1, 0, nullptr, &c32) == StreamOk && c32 == m_header.crc;
        if (match)
            m_payloadCrc = c32;
    } else {
        uint16_t c16 = 0;
        uint32_t c32 = 0;
        uint8_t trailer[2];
        const int64_t length = RawLength();
        match = ComputeChecksums(SROROHeader::SizeV0, SROROHeader::TrailerV0, &c16, &c32) == StreamOk && length >= 2 &&
            ReadRaw(length - 2, trailer, 2) && GetLE16(trailer) == c16;
        // A payload that does not match its trailer gets no CRC: the value
        // would describe broken content.
        if (match) {
            m_payloadCrc = c32;
            Meta()->SetCRC(c32);
        }
    }
    m_checkState = match ? 1 : 2;
    return match;
}

// Reads the payload in one piece and checks it in the caller's buffer, which saves a second pass
// over the file. count must be the exact payload length. On StreamErrChecksum the buffer is
// already filled, so the result has to be tested before the bytes are used.
int ROROFileInputStream::ReadPayload(uint8_t* buffer, size_t count, bool check)
{
    const int64_t length = GetLength();
    if (length < 0 || static_cast<uint64_t>(length) != count)
        return StreamErrRead;
    if (count > 0 && !ReadRaw(m_header.HeaderSize(), buffer, count))
        return StreamErrRead;
    if (!check || m_checkState == 1)
        return StreamOk;
    Pryd::CRC::CCRC32X c32;
    c32.Update(buffer, count);
    bool match = false;
    if (m_header.headerVersion == 1) {
        match = c32.GetValue() == m_header.crc;
    } else {
        uint8_t head[SROROHeader::SizeV0];
        uint8_t trailer[2];
        Pryd::SCRC16 c16;
        if (ReadRaw(0, head, sizeof head) && ReadRaw(RawLength() - 2, trailer, sizeof trailer)) {
            // The order matters: the trailer's sum runs over the header first and then the
            // payload.
            c16.Crc16Append(head, sizeof head);
            c16.Crc16Append(buffer, count);
            match = GetLE16(trailer) == c16.Crc16Value();
        }
        if (match)
            Meta()->SetCRC(c32.GetValue());
    }
    if (match)
        m_payloadCrc = c32.GetValue();
    m_checkState = match ? 1 : 2;
    return match ? StreamOk : StreamErrChecksum;
}

// Writes the parsed header out again and compares it with the bytes now in the file, which shows a
// header replaced since the stream was opened. A failed read counts as a mismatch.
bool ROROFileInputStream::HeaderMatchesFile()
{
    uint8_t now[SROROHeader::SizeV1];
    uint8_t then[SROROHeader::SizeV1];
    const int size = m_header.HeaderSize();
    if (!ReadRaw(0, now, size_t(size)))
        return false;
    m_header.Serialize(then);
    return std::memcmp(now, then, size_t(size)) == 0;
}

int ROROFileInputStream::ComputeCRC(uint32_t* crc)
{
    uint32_t value = CMetaData::NoCRC;
    int result = StreamOk;
    // A match does not prove that m_payloadCrc is set: the running check of a version-0 file
    // compares only the CRC-16. The CRC-32 is therefore computed afresh here.
    if (m_checkState == 1) {
        result = ComputeChecksums(m_header.HeaderSize(), m_header.TrailerSize(), nullptr, &value);
        if (result != StreamOk)
            value = CMetaData::NoCRC;
    } else if (VerifyPayload()) {
        value = m_payloadCrc;
    } else {
        result = StreamErrChecksum;
    }
    if (crc)
        *crc = value;
    return result;
}

// --- writing ---------------------------------------------------------------

ROROFileOutputStream::ROROFileOutputStream(const wxString& path, CMetaData* meta, int version)
    : CVeskFileStreamBase(path), m_meta(meta ? meta : &m_ownMeta)
{
    // Any version other than 1 is written as version 0.
    m_header.headerVersion = version == 1 ? 1 : 0;
    m_headerSize = m_header.HeaderSize();
    // Payload writing begins behind the header's place. Until Close fills that place it holds no
    // "MBIN" tag, so an unfinished file is not taken for a container.
    if (m_file.Create(path) && m_file.Seek(m_headerSize) == m_headerSize)
        SetResult(StreamOk);
    else
        SetResult(StreamErrFile);
}

ROROFileOutputStream::~ROROFileOutputStream() = default;

bool ROROFileOutputStream::IsOk() const
{
    return m_file.IsOpened();
}

Stream::IOutput& ROROFileOutputStream::Write(const void* buffer, size_t count)
{
    m_lastWrite = 0;
    if (!m_file.IsOpened() || count == 0)
        return *this;
    m_lastWrite = m_file.Write(buffer, count);
    // The failure sticks even if later writes succeed, because Close must not put a header on a
    // payload with a hole in it.
    if (m_lastWrite != count)
        m_writeFailed = true;
    return *this;
}

int64_t ROROFileOutputStream::SeekO(int64_t offset)
{
    if (offset < 0)
        return -1;
    const int64_t r = m_file.Seek(m_headerSize + offset);
    return r < 0 ? -1 : r - m_headerSize;
}

int64_t ROROFileOutputStream::TellO() const
{
    const int64_t r = m_file.Tell();
    return r < 0 ? -1 : r - m_headerSize;
}

// Counts the whole file with the header's place, unlike SeekO and TellO, which count from the
// start of the payload.
int64_t ROROFileOutputStream::GetLength() const
{
    return m_file.Length();
}

// Takes the values from the record at closing time, so changes made to it while the payload was
// written still count. Version 1 also needs the CRC-32: when the record yields none, the payload
// is read back from the file.
int ROROFileOutputStream::WriteHeader()
{
    int result = StreamOk;
    const SFileType type = m_meta->GetType();
    std::memcpy(m_header.magic, "MBIN", 4);
    std::memcpy(m_header.type, type.text, 4);
    // Only the low 16 bits are stored: an unset bank of -1 becomes 65535.
    m_header.bank = static_cast<uint16_t>(m_meta->GetBank() & 0xFFFF);
    m_header.location = static_cast<int16_t>(m_meta->GetLocation() & 0xFFFF);
    m_header.category = m_meta->GetCategory();
    m_header.version = m_meta->GetVersion();
    if (m_header.headerVersion == 1) {
        // A CRC the caller already knows is written as it is.
        uint32_t crc = m_meta->GetCRC();
        if (crc == CMetaData::NoCRC) {
            Pryd::CRC::CCRC32X c32;
            std::vector<uint8_t> buf(kChunk);
            const int64_t end = m_file.Length();
            // The offset doubles as the error mark: -1 from a failed seek or a short read ends the
            // loop and becomes StreamErrStream below.
            int64_t at = m_file.Seek(SROROHeader::SizeV1);
            while (at >= 0 && at < end) {
                const size_t want = static_cast<size_t>(std::min<int64_t>(kChunk, end - at));
                const size_t got = m_file.Read(buf.data(), want);
                if (got != want) {
                    at = -1;
                    break;
                }
                c32.Update(buf.data(), got);
                at += static_cast<int64_t>(got);
            }
            if (at < 0) {
                result = StreamErrStream;
                crc = 0;
            } else {
                crc = c32.GetValue();
            }
        }
        m_header.crc = crc;
    }
    uint8_t bytes[SROROHeader::SizeV1];
    m_header.Serialize(bytes);
    if (m_file.Seek(0) != 0)
        return StreamErrSeek;
    if (m_file.Write(bytes, m_headerSize) != static_cast<size_t>(m_headerSize))
        return StreamErrWrite;
    return result;
}

// Has to run after WriteHeader, since the CRC-16 covers the header bytes as they stand in the
// file.
int ROROFileOutputStream::AppendTrailer()
{
    const int64_t end = m_file.Length();
    if (end < 0 || m_file.Seek(0) != 0)
        return StreamErrStream;
    Pryd::SCRC16 c16;
    std::vector<uint8_t> buf(kChunk);
    for (int64_t at = 0; at < end;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(kChunk, end - at));
        if (m_file.Read(buf.data(), want) != want)
            return StreamErrRead;
        c16.Crc16Append(buf.data(), want);
        at += static_cast<int64_t>(want);
    }
    uint8_t trailer[2];
    PutLE16(trailer, c16.Crc16Value());
    // The end must still be where the sum stopped, so that the trailer directly follows the last
    // byte it covers.
    if (m_file.SeekEnd() != end || m_file.Write(trailer, 2) != 2)
        return StreamErrWrite;
    return StreamOk;
}

// Completes the file in a fixed order: header, version-0 trailer, close, time stamp. The
// destructor does not do this, so the owner has to call Close to get a valid container. A repeated
// call reports the first outcome and writes nothing.
bool ROROFileOutputStream::Close()
{
    if (m_closed)
        return GetResult() == StreamOk;
    if (!m_file.IsOpened())
        return false;
    m_closed = true;

    // A payload that was not written whole gets no header: the file then
    // reads as "Tag error" instead of a valid container with missing bytes.
    if (m_writeFailed) {
        m_file.Close();
        SetResult(StreamErrWrite);
        return false;
    }
    int result = WriteHeader();
    if (result == StreamOk && m_header.headerVersion != 1)
        result = AppendTrailer();
    // The file is closed whatever happened before, but an earlier error is kept, as it is nearer
    // to the cause.
    if (!m_file.Close() && result == StreamOk)
        result = StreamErrClose;
    SetResult(result);
    if (result != StreamOk)
        return false;

    // The cleared date (0) is no date: such a file keeps the time it was written.
    const wxDateTime date = m_meta->GetDate();
    // The times are set after the close, because writing to the file would change them again.
    if (CMetaData::IsRealDate(date))
        FileSystem::SetFileTimes(GetPath(), date, date, date);
    return true;
}

} // namespace Kolm::FileStream
