#pragma once

#include <cstdint>

#include "framework/filestream/streambase.h"

namespace Kolm::FileStream {

// Sound files ("MVSP"), all fields big-endian. A 22-byte header (magic,
// BCD format version, byte sum of every byte from offset 22 on) and a
// 103-byte record at offset 22 (record version, bank, minor version digit,
// location + 1 at record offset 102).
struct SVspHeader
{
    static constexpr int Size = 22;
    char magic[4];
    uint16_t version;
    uint32_t byteSum;
};

struct SVspRecord
{
    static constexpr int Offset = 22;
    static constexpr int Size = 103;
    uint16_t version;
    uint8_t bank;
    uint8_t minor;
    uint8_t locationPlusOne;
};

// A raw sound file; positions count from the start of the file. The byte sum
// is checked at once unless the lazy flag is set.
class CVSPFileInputStream : public CVeskFileInputStreamBase
{
public:
    CVSPFileInputStream(const wxString& path, CMetaData* meta, bool lazyCheck,
                        CVeskFileInputStreamBase* from = nullptr);
    int GetKind() const override { return KindSound; }

private:
    CMetaData m_ownMeta;
    int64_t m_fileLength = 0;
};

// Reads and checks the header or record at the start of any input stream
// (a raw file or a container's payload); the stream position is kept.
// Results: 0, 7 (magic), 8 (version), 11 (too short to hold it).
int ReadVspHeader(Stream::IInput& in, SVspHeader& header);
int ReadVspRecord(Stream::IInput& in, SVspRecord& record);

bool IsSoundFile(Stream::IInput& in);
int ReadVspBank(Stream::IInput& in, int* bank);
// major x 100 + minor digit x 10 (major 8 when the header's version has no
// major of its own).
int ReadVspVersion(Stream::IInput& in, int* version);

// The low 12 bits as three decimal digits (0x0464 gives 464).
int DecodeBcd3(int value);
// 440 gives 4, 450 gives 5, 464 gives 6; others false with 0xFFFF.
bool MajorFromBcdVersion(int value, int* major);

} // namespace Kolm::FileStream
