#include "framework/filestream/iofilestream.h"

#include <fcntl.h>
#include <unistd.h>

#include <wx/log.h>

namespace Kolm {
namespace FileStream {

bool CIOFileStream::Create(const wxString& path)
{
    Close();
    const int fd = ::open(path.fn_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    m_file.Attach(fd);
    return true;
}

size_t CIOFileStream::Read(void* buffer, size_t count)
{
    wxLogNull quiet;
    const ssize_t n = m_file.Read(buffer, count);
    return n == wxInvalidOffset || n < 0 ? 0 : static_cast<size_t>(n);
}

size_t CIOFileStream::Write(const void* buffer, size_t count)
{
    wxLogNull quiet;
    return m_file.Write(buffer, count);
}

int64_t CIOFileStream::Seek(int64_t offset)
{
    wxLogNull quiet;
    if (offset < 0 || !m_file.IsOpened())
        return -1;
    const wxFileOffset r = m_file.Seek(offset, wxFromStart);
    return r == wxInvalidOffset ? -1 : r;
}

int64_t CIOFileStream::SeekEnd()
{
    wxLogNull quiet;
    const wxFileOffset r = m_file.SeekEnd();
    return r == wxInvalidOffset ? -1 : r;
}

int64_t CIOFileStream::Tell() const
{
    wxLogNull quiet;
    const wxFileOffset r = m_file.Tell();
    return r == wxInvalidOffset ? -1 : r;
}

int64_t CIOFileStream::Length() const
{
    wxLogNull quiet;
    const wxFileOffset r = m_file.Length();
    return r == wxInvalidOffset ? -1 : r;
}

bool CIOFileStream::Close()
{
    if (!m_file.IsOpened())
        return true;
    wxLogNull quiet;
    return m_file.Close();
}

} // namespace FileStream
} // namespace Kolm
