#include "framework/codec/samplefile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "shared/crc/crc32.h"

namespace Kolm::Codec::Util {

bool CPayloadBytes::Allocate(size_t n)
{
    m_size = 0;
    if (!m_bytes.Resize(n + kSlack))
        return false;
    m_bytes.Prefault();
    m_size = n;
    std::memset(data() + n, 0, kSlack);
    return true;
}

// Opened without the check: ReadAll checks the bytes it has read, so the
// file is read once instead of twice.
ROroInputVeskFile::ROroInputVeskFile(const wxString& path, bool lazyCheck)
    : m_in(path, &m_meta, true), m_check(!lazyCheck)
{}

bool ROroInputVeskFile::ReadAll(CPayloadBytes& bytes, int64_t maxLength)
{
    if (!IsOpen())
        return false;
    const int64_t length = PayloadLength();
    if (length < 0 || length > maxLength || !bytes.Allocate(static_cast<size_t>(length)))
        return false;
    return m_in.ReadPayload(bytes.data(), bytes.size(), m_check) == FileStream::StreamOk;
}

bool ROroInputVeskFile::ReadAll(std::vector<uint8_t>& bytes, int64_t maxLength)
{
    bytes.clear();
    CPayloadBytes payload;
    if (!ReadAll(payload, maxLength))
        return false;
    bytes.assign(payload.data(), payload.data() + payload.size());
    return true;
}

ROroOutputVeskFile::ROroOutputVeskFile(const wxString& path, const FileStream::CMetaData& meta)
    : m_meta(meta), m_out(path, &m_meta, 1)
{}

// Without Finish the container is never closed, so an unfinished file keeps
// a zero header and never reads as a valid sample file.
ROroOutputVeskFile::~ROroOutputVeskFile() = default;

void ROroOutputVeskFile::WriteAt(const uint8_t* bytes, size_t n, uint64_t offset)
{
    if (m_error || n == 0)
        return;
    // Bytes are written in order (or patched behind the end); a write past
    // the end leaves zeros in the gap, as a file would.
    while (m_end < offset && !m_error) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(offset - m_end, kChunk - m_end % kChunk));
        if (!Room(m_end))
            return;
        std::memset(Chunk(static_cast<size_t>(m_end / kChunk)) + m_end % kChunk, 0, k);
        m_end += k;
    }
    while (n > 0) {
        if (!Room(offset))
            return;
        const size_t at = static_cast<size_t>(offset % kChunk);
        const size_t k = std::min(n, kChunk - at);
        std::memcpy(Chunk(static_cast<size_t>(offset / kChunk)) + at, bytes, k);
        bytes += k;
        n -= k;
        offset += k;
        m_end = std::max(m_end, offset);
    }
}

bool ROroOutputVeskFile::Room(uint64_t offset)
{
    const size_t index = static_cast<size_t>(offset / kChunk);
    try {
        while (m_chunks.size() <= index) {
            auto chunk = std::make_unique<CPageBlock>();
            if (!chunk->Resize(kChunk))
                throw std::bad_alloc();
            chunk->Prefault();
            m_chunks.push_back(std::move(chunk));
        }
    } catch (const std::bad_alloc&) {
        m_error = true;
        return false;
    }
    return true;
}

bool ROroOutputVeskFile::Finish()
{
    if (m_finished)
        return false;
    Flush();
    m_finished = true;
    if (m_error || !m_out.IsOk())
        return false;
    Pryd::CRC::CCRC32X crc;
    for (uint64_t at = 0; at < m_end; at += kChunk)
        crc.Update(Chunk(static_cast<size_t>(at / kChunk)),
                   static_cast<size_t>(std::min<uint64_t>(kChunk, m_end - at)));
    m_meta.SetCRC(crc.GetValue());
    for (uint64_t at = 0; at < m_end; at += kChunk) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(kChunk, m_end - at));
        m_out.Write(Chunk(static_cast<size_t>(at / kChunk)), k);
        if (m_out.LastWrite() != k)
            return false;
    }
    m_chunks.clear();
    return m_out.Close();
}

} // namespace Kolm::Codec::Util
