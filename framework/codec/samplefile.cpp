#include "framework/codec/samplefile.h"

#include <algorithm>

namespace Kolm {
namespace Codec {
namespace Util {

ROroInputVeskFile::ROroInputVeskFile(const wxString& path, bool lazyCheck) : m_in(path, &m_meta, lazyCheck) {}

bool ROroInputVeskFile::ReadAll(std::vector<uint8_t>& bytes, int64_t maxLength)
{
    bytes.clear();
    if (!IsOpen())
        return false;
    const int64_t length = PayloadLength();
    if (length < 0 || length > maxLength)
        return false;
    bytes.resize(static_cast<size_t>(length));
    if (length == 0)
        return true;
    m_in.SeekI(0);
    m_in.Read(bytes.data(), bytes.size());
    return m_in.LastRead() == bytes.size();
}

ROroOutputVeskFile::ROroOutputVeskFile(const wxString& path, const FileStream::CMetaData& meta)
    : m_meta(meta), m_out(path, &m_meta, 1)
{
}

// Without Finish the container is never closed, so an unfinished file keeps
// a zero header and never reads as a valid sample file.
ROroOutputVeskFile::~ROroOutputVeskFile() = default;

void ROroOutputVeskFile::WriteAt(const uint8_t* bytes, size_t n, uint64_t offset)
{
    if (m_error || n == 0)
        return;
    if (m_out.SeekO(static_cast<int64_t>(offset)) != static_cast<int64_t>(offset)) {
        m_error = true;
        return;
    }
    m_out.Write(bytes, n);
    if (m_out.LastWrite() != n) {
        m_error = true;
        return;
    }
    m_end = std::max(m_end, offset + n);
}

bool ROroOutputVeskFile::Finish()
{
    if (m_finished)
        return false;
    Flush();
    m_finished = true;
    if (m_error || !m_out.IsOk())
        return false;
    return m_out.Close();
}

} // namespace Util
} // namespace Codec
} // namespace Kolm
