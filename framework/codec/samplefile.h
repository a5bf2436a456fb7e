#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/string.h>

#include "framework/codec/orostream.h"
#include "framework/codec/pageblock.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/rorofile.h"

namespace Kolm::Codec::Util {

// A payload in memory, followed by kSlack zero bytes that readers may load
// (whole words near the end) without a check. Its bytes are not cleared
// before they are read into.
class CPayloadBytes
{
public:
    static constexpr size_t kSlack = 16;

    // Room for n bytes; false when it cannot be had.
    bool Allocate(size_t n);
    uint8_t* data() { return static_cast<uint8_t*>(m_bytes.Data()); }
    const uint8_t* data() const { return static_cast<const uint8_t*>(m_bytes.Data()); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    CPageBlock m_bytes;
    size_t m_size = 0;
};

// A sample file opened through its container for reading the payload.
class ROroInputVeskFile
{
public:
    // lazyCheck: the payload's checksum is checked only when its CRC is
    // asked for (a peek); otherwise the payload is checked as it is read, and
    // a damaged file reads as nothing.
    ROroInputVeskFile(const wxString& path, bool lazyCheck);

    bool IsOpen() const { return m_in.IsOk(); }
    int64_t PayloadLength() const { return m_in.GetLength(); }
    // The whole payload, read once (and checked from memory); false when it
    // is longer than `maxLength`, a read comes up short or the check fails.
    bool ReadAll(CPayloadBytes& bytes, int64_t maxLength);
    bool ReadAll(std::vector<uint8_t>& bytes, int64_t maxLength);

private:
    FileStream::CMetaData m_meta;
    FileStream::ROROFileInputStream m_in;
    bool m_check;
};

// A sample payload written into a container file (header version 1). The
// payload is assembled in memory in fixed chunks, not cleared first (the section writers patch sizes behind them; chunks never move, so
// growing costs no copies) and
// written by Finish, with its checksum computed from
// memory instead of reading the file back. Without a successful Finish the
// container never gets its header and checksum, and the caller deletes it.
class ROroOutputVeskFile final : public ROroStream
{
public:
    ROroOutputVeskFile(const wxString& path, const FileStream::CMetaData& meta);
    ~ROroOutputVeskFile() override;

    bool IsOpen() const { return m_out.IsOk(); }
    // Flushes the window and closes the container; true when every byte
    // reached the file and the header and checksum were written.
    bool Finish();

protected:
    uint64_t StoreLength() override { return m_end; }
    void WriteAt(const uint8_t* bytes, size_t n, uint64_t offset) override;
    size_t ReadAt(uint64_t, size_t, uint8_t*) override { return 0; }

private:
    FileStream::CMetaData m_meta;
    FileStream::ROROFileOutputStream m_out;
    static constexpr size_t kChunk = CPageBlock::kLargePage;
    std::vector<std::unique_ptr<CPageBlock>> m_chunks;
    uint8_t* Chunk(size_t index) const { return static_cast<uint8_t*>(m_chunks[index]->Data()); }
    // The chunk of an offset exists; false (and the error set) when the
    // memory cannot be had.
    bool Room(uint64_t offset);
    uint64_t m_end = 0;
    bool m_error = false;
    bool m_finished = false;
};

} // namespace Kolm::Codec::Util
