#include "framework/filestream/streambase.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/log.h>

#include "framework/filesystem/filehelpers.h"

namespace Kolm::FileStream {

std::unique_ptr<wxFileInputStream> OpenQuietly(const wxString& path)
{
    wxLogNull quiet;
    auto file = std::make_unique<wxFileInputStream>(path);
    if (!file->GetFile() || !file->GetFile()->IsOpened())
        return nullptr;
    return file;
}

CVeskFileStreamBase::CVeskFileStreamBase(const wxString& path) : m_path(path), m_result(StreamErrInternal) {}

CVeskFileInputStreamBase::CVeskFileInputStreamBase(const wxString& path, CMetaData* meta)
    : CVeskFileStreamBase(path), m_file(OpenQuietly(path)), m_meta(meta)
{
    SetResult(StreamOk);
}

CVeskFileInputStreamBase::CVeskFileInputStreamBase(const wxString& path, CMetaData* meta,
                                                   CVeskFileInputStreamBase* from)
    : CVeskFileStreamBase(path), m_file(TakeRewound(from)), m_meta(meta)
{
    if (!m_file) {
        m_file = OpenQuietly(path);
    } else if (from->m_looked) {
        // The same open file: what was seen of it still holds.
        m_looked = true;
        m_regular = from->m_regular;
        m_openedLength = from->m_openedLength;
        m_openedDate = from->m_openedDate;
    }
    SetResult(StreamOk);
}

std::unique_ptr<wxFileInputStream> CVeskFileInputStreamBase::TakeRewound(CVeskFileInputStreamBase* from)
{
    if (!from || !from->IsFileOpen())
        return nullptr;
    std::unique_ptr<wxFileInputStream> file = std::move(from->m_file);
    // A read that stopped at the end only leaves the stream at EOF; any
    // other error and a fresh open decides. The toolkit's seek asks the
    // position and the length first: it is only asked for when needed.
    if (file->GetLastError() == wxSTREAM_EOF)
        file->Reset();
    if (!file->IsOk() || (file->TellI() != 0 && SeekFile(*file, 0) != 0))
        return nullptr;
    return file;
}

wxFileOffset CVeskFileInputStreamBase::SeekFile(wxFileInputStream& stream, int64_t offset)
{
    // The toolkit's stream seek asks the position, the length and the kind
    // of the file before it moves (six calls into the system where one
    // does), to spare the move and to handle data put back, which these
    // streams never have. It moves the file and clears an end-of-file
    // state, as this does.
    if (stream.GetLastError() == wxSTREAM_EOF)
        stream.Reset();
    return stream.GetFile()->Seek(offset, wxFromStart);
}

CVeskFileInputStreamBase::~CVeskFileInputStreamBase() = default;

bool CVeskFileInputStreamBase::IsOk() const
{
    return m_file && m_file->IsOk() && GetResult() == StreamOk;
}

Stream::IInput& CVeskFileInputStreamBase::Read(void* buffer, size_t count)
{
    m_lastRead = 0;
    if (m_file && count) {
        m_file->Read(buffer, count);
        m_lastRead = m_file->LastRead();
    }
    return *this;
}

size_t CVeskFileInputStreamBase::LastRead() const
{
    return m_lastRead;
}

int64_t CVeskFileInputStreamBase::SeekI(int64_t offset)
{
    if (!m_file || offset < 0)
        return -1;
    const wxFileOffset r = SeekFile(*m_file, offset);
    return r == wxInvalidOffset ? -1 : static_cast<int64_t>(r);
}

int64_t CVeskFileInputStreamBase::TellI() const
{
    if (!m_file)
        return -1;
    const wxFileOffset r = m_file->TellI();
    return r == wxInvalidOffset ? -1 : static_cast<int64_t>(r);
}

int64_t CVeskFileInputStreamBase::GetLength() const
{
    if (!m_file)
        return -1;
    const wxFileOffset r = m_file->GetLength();
    return r == wxInvalidOffset ? -1 : static_cast<int64_t>(r);
}

void CVeskFileInputStreamBase::LookAtOpened() const
{
    if (m_looked)
        return;
    m_looked = true;
    struct stat st = {};
    if (!m_file || !m_file->GetFile() || ::fstat(m_file->GetFile()->fd(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    m_regular = true;
    m_openedLength = static_cast<int64_t>(st.st_size);
    m_openedDate = FileSystem::DateOfFileTime(st.st_mtime);
}

int64_t CVeskFileInputStreamBase::OpenedLength() const
{
    LookAtOpened();
    return m_regular ? m_openedLength : RawLength();
}

wxDateTime CVeskFileInputStreamBase::OpenedDate() const
{
    LookAtOpened();
    return m_regular ? m_openedDate : FileSystem::GetFileModificationTime(GetPath());
}

int CVeskFileInputStreamBase::StreamError() const
{
    if (GetResult() != StreamOk)
        return GetResult();
    if (!m_file)
        return StreamErrGeneric;
    switch (m_file->GetLastError()) {
    case wxSTREAM_NO_ERROR: return StreamOk;
    case wxSTREAM_EOF: return StreamErrEOF;
    case wxSTREAM_READ_ERROR: return StreamErrRead;
    default: return StreamErrGeneric;
    }
}

int CVeskFileInputStreamBase::CloseFile()
{
    if (!m_file)
        return StreamOk;
    // The raw file position: a container's own TellI counts from its payload,
    // but ReopenFile seeks the raw file.
    m_savedPos = CVeskFileInputStreamBase::TellI();
    wxFile* f = m_file->GetFile();
    const bool closed = !f || !f->IsOpened() || f->Close();
    m_file.reset();
    return closed ? StreamOk : StreamErrClose;
}

bool CVeskFileInputStreamBase::IsFileOpen() const
{
    return m_file && m_file->GetFile() && m_file->GetFile()->IsOpened();
}

int CVeskFileInputStreamBase::ReopenFile()
{
    if (IsFileOpen())
        return StreamOk;
    m_file = OpenQuietly(GetPath());
    if (!m_file)
        return StreamErrOpen;
    if (m_savedPos < 0 || SeekFile(*m_file, m_savedPos) != m_savedPos)
        return StreamErrSeek;
    return StreamOk;
}

bool CVeskFileInputStreamBase::ReadRaw(int64_t offset, void* buffer, size_t count)
{
    if (!m_file || m_file->GetFile() == nullptr || offset < 0)
        return false;
    // Straight from the file at the offset: the stream's position and state
    // stay as they were, and the buffer is not cleared first (the toolkit's
    // stream read clears it, which costs as much as the read itself).
    const int fd = m_file->GetFile()->fd();
    auto* to = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t got = ::pread(fd, to, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        count -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

} // namespace Kolm::FileStream
