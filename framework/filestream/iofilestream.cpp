/*
 * Wraps one read-write file so that failures come back as return values: reads give 0 and
 * positions -1, while create, write and close also keep the first system error number. Create has
 * to succeed before the transfers can move any bytes.
 */
#include "framework/filestream/iofilestream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <wx/log.h>

namespace Kolm::FileStream {

bool CIOFileStream::Create(const wxString& path)
{
    Close();
    const int fd = ::open(path.fn_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        NoteError(errno);
        return false;
    }
    m_file.Attach(fd);
    return true;
}

size_t CIOFileStream::Read(void* buffer, size_t count)
{
    wxLogNull quiet;
    const ssize_t n = m_file.Read(buffer, count);
    // An error must not reach the cast: -1 as a size_t would look like a huge byte count.
    return n == wxInvalidOffset || n < 0 ? 0 : static_cast<size_t>(n);
}

size_t CIOFileStream::Write(const void* buffer, size_t count)
{
    // The rest of a short write is tried again: a full disk first takes what
    // fits and tells its cause only at the next write.
    const auto* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count && m_file.IsOpened()) {
        const ssize_t n = ::write(m_file.fd(), bytes + done, count - done);
        // A signal that interrupts the call before a byte is written is no failure, so the same
        // range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so EIO stands in for it; going on would loop without
            // progress.
            NoteError(n < 0 ? errno : EIO);
            break;
        }
        done += size_t(n);
    }
    return done;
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
    if (m_file.Close())
        return true;
    NoteError(m_file.GetLastError());
    return false;
}

} // namespace Kolm::FileStream
