#pragma once

#include <cstdint>

#include "framework/filestream/iofilestream.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/streambase.h"
#include "shared/crc/crc16.h"
#include "shared/crc/crc32.h"

namespace Kolm::FileStream {

// Header of a single-file container, all fields little-endian:
//   0 "MBIN" | 4 header version (0 or 1) | 8 type, four bytes zero-padded |
//  12 bank u16 | 14 location s16 | 16 category | 20 file version x100 |
//  version 1 only: 24 CRC-32 of the payload | 28 sixteen zero bytes.
// Version 1 headers are 44 bytes, the payload follows to the end of the file.
// Version 0 headers are 24 bytes, and the file ends with the CRC-16 of all
// bytes before it (u16 little-endian).
struct SROROHeader
{
    static constexpr int SizeV0 = 24;
    static constexpr int SizeV1 = 44;
    static constexpr int TrailerV0 = 2;
    static constexpr int MinFileSize = 26;

    char magic[4] = {0, 0, 0, 0};
    uint32_t headerVersion = 0;
    char type[4] = {0, 0, 0, 0};
    uint16_t bank = 0;
    int16_t location = 0;
    int32_t category = 0;
    int32_t version = 0;
    uint32_t crc = 0;

    int HeaderSize() const { return headerVersion == 1 ? SizeV1 : SizeV0; }
    int TrailerSize() const { return headerVersion == 1 ? 0 : TrailerV0; }
    void Parse(const uint8_t* bytes, int count);
    // Writes HeaderSize() bytes, reserve bytes zero.
    void Serialize(uint8_t* out) const;
};

// Reads and checks the header at the start of the file: 17 when the file is
// too small for a container (or for its version-1 header), 11 on a short
// read, 7 for a wrong magic, 8 for an unknown header version, else 0.
int ReadHeader(CVeskFileInputStreamBase& stream, SROROHeader& header);

// Reads a container: fills the meta data from the header and gives the
// payload, positions counted from its start. The payload is checked against
// its checksum at once, or, with the lazy flag, when its CRC is first needed
// (this stream is then the CRC hook of the meta data) or when a read reaches
// the end of the payload, whichever comes first. A payload that fails its
// check is reported by the read that reaches its end: that read delivers
// nothing (LastRead 0) and the result becomes 3, "Checksum error".
class ROROFileInputStream : public CVeskFileInputStreamBase, public CMetaData::ILazyCRC
{
public:
    // from: a stream whose open file this one takes over (see the base).
    ROROFileInputStream(const wxString& path, CMetaData* meta, bool lazyCheck,
                        CVeskFileInputStreamBase* from = nullptr);
    ~ROROFileInputStream() override;

    int GetKind() const override { return KindContainer; }

    Stream::IInput& Read(void* buffer, size_t count) override;
    // Any offset from 0 to the payload length; returns the new payload
    // position, -1 (nothing moved) outside that range.
    int64_t SeekI(int64_t offset) override;
    int64_t TellI() const override;
    int64_t GetLength() const override; // the payload's length

    int ComputeCRC(uint32_t* crc) override;
    bool VerifyPayload();
    // Reads the whole payload (exactly GetLength() bytes) into `buffer` in
    // one pass over the file and, with `check`, checks it against the stored
    // checksum from the bytes read instead of reading the file again; the
    // check state and CRC end as VerifyPayload leaves them. 0, 11 for a short
    // read, 3 for a checksum that does not match.
    int ReadPayload(uint8_t* buffer, size_t count, bool check);
    const SROROHeader& GetHeader() const { return m_header; }
    // Whether the file's header on disk is still the one this stream read
    // (reserve bytes zero); false when it cannot be read.
    bool HeaderMatchesFile();

private:
    int ComputeChecksums(int headerSize, int trailerSize, uint16_t* crc16, uint32_t* crc32);
    int64_t PayloadEnd() const;
    // Feeds bytes read at a file offset to the running checksum.
    void Track(int64_t offset, const void* bytes, size_t count);
    // At the end of the payload: the check's outcome, from the running
    // checksum when it saw every byte in order, else from a pass of its own.
    bool CheckAtEnd();

    CMetaData m_ownMeta;  // used when the caller gives none
    int m_checkState = 0; // 0 not verified, 1 matching, 2 not matching
    SROROHeader m_header;
    int64_t m_fileLength = 0;
    uint32_t m_payloadCrc = CMetaData::NoCRC;
    // The running checksum of what reads delivered in file order, from the
    // start of the payload (version 1) or of the file (version 0) up to
    // m_trackedEnd; m_trackGap once a read skipped bytes.
    Pryd::CRC::CCRC32X m_runCrc32;
    Pryd::SCRC16 m_runCrc16;
    int64_t m_trackedEnd = 0;
    bool m_trackGap = false;
};

// Writes a container: payload through Write, header (and for version 0 the
// trailer) on Close. The meta data is read at Close and must outlive the
// stream. A file destroyed without Close keeps a zero header and reads as
// "Tag error", never as a valid container.
class ROROFileOutputStream : public Stream::IOutput, public CVeskFileStreamBase
{
public:
    // version 1 selects header version 1, anything else version 0.
    ROROFileOutputStream(const wxString& path, CMetaData* meta, int version);
    ~ROROFileOutputStream() override;

    int GetKind() const override { return KindContainer; }

    bool IsOk() const override;
    Stream::IOutput& Write(const void* buffer, size_t count) override;
    size_t LastWrite() const override { return m_lastWrite; }
    int64_t SeekO(int64_t offset) override;
    int64_t TellO() const override;
    int64_t GetLength() const override; // the whole file, header included
    bool Close() override;
    // The system's cause of the first failed create, write or close of the
    // file (errno); 0 when none failed.
    int GetError() const { return m_file.GetError(); }

private:
    int WriteHeader();
    int AppendTrailer();

    CIOFileStream m_file;
    SROROHeader m_header;
    int m_headerSize;
    CMetaData* m_meta;
    CMetaData m_ownMeta;
    size_t m_lastWrite = 0;
    bool m_writeFailed = false;
    bool m_closed = false;
};

} // namespace Kolm::FileStream
