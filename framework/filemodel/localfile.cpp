/*
 * Keeps one stream and one meta data object for a path, makes them on demand, and lets the
 * descriptor close between uses. GetMetaData and GetStream lead to Open when nothing usable is
 * held, while EnsureOpen resumes a closed stream. After an opening without checking, the file sits
 * in front of the stream's own checksum hook, so ComputeCRC passes the request on. m_status
 * carries the latest result through all of this, and a non-zero one stops EnsureOpen from
 * reopening. Handles share the file through m_refs.
 */
#include "framework/filemodel/localfile.h"

#include <atomic>

#include "framework/filemodel/apptexts.h"
#include "framework/filestream/convert.h"
#include "framework/filestream/openstream.h"
#include "framework/filestream/rorofile.h"
#include "framework/filestream/streamresult.h"

namespace Kolm::FileManager {

using Kolm::FileStream::StreamResultText;

namespace {

std::atomic<CLocalFile::ConverterSource> g_converterSource{nullptr};

// The identity and state of what a path holds; st_nlink 0 when it cannot be had.
struct stat StatOf(const wxString& path)
{
    struct stat st = {};
    if (::stat(path.fn_str(), &st) != 0)
        st.st_nlink = 0;
    return st;
}

// An unknown state on either side counts as different, so a failed stat leads to a fresh opening.
// The change time also shows a rewrite whose modification time was set back.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_nlink != 0 && b.st_nlink != 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
        a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
        a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

void CLocalFile::SetConverterSource(ConverterSource source)
{
    g_converterSource.store(source);
}

CLocalFilePtr CLocalFile::Create(const wxString& path)
{
    CLocalFile* file = new CLocalFile(path);
    // The handle made below takes over this count without raising it; left at 0, the last Release
    // would reach -1 and not delete the file.
    file->m_refs = 1;
    return CLocalFilePtr(file);
}

CLocalFile::~CLocalFile()
{
    Drop();
}

bool CLocalFile::IsFileOpen() const
{
    return m_stream && m_stream->IsFileOpen();
}

// Expects stream and meta data to be gone already: replacing m_meta under a living stream would
// break the stream's reference to it.
void CLocalFile::Open(bool lazy)
{
    m_errorText = wxT("No error");
    m_opened = {};
    // Taken before the opening, so a file replaced in between differs in VerifyInPlace instead of
    // passing for the one that was read.
    if (lazy)
        m_opened = StatOf(GetFullPath());
    m_meta = std::make_unique<Kolm::FileStream::CMetaData>();
    // With no current product (a refused connection) nothing is converted.
    const ConverterSource source = g_converterSource.load();
    Kolm::FileStream::IConvert* converter = source ? source() : nullptr;
    if (!converter)
        converter = &Kolm::FileStream::IConvert::GetDefault();
    m_status = Kolm::FileStream::OpenInputStream(GetFullPath(), m_stream, m_meta.get(), converter, lazy);
    if (m_status != 0) {
        m_errorText = StreamResultText(m_status);
        // A stream that failed to open is never read; it keeps no descriptor.
        if (IsFileOpen())
            m_stream->CloseFile();
        return;
    }
    if (lazy) {
        m_streamHook = m_meta->GetCRCHook();
        m_meta->SetCRCHook(this);
    } else {
        m_verified = true;
        m_streamHook = nullptr;
        m_meta->SetCRCHook(nullptr);
    }
}

void CLocalFile::Drop()
{
    if (IsFileOpen())
        m_stream->CloseFile();
    // The stream goes before the meta data it refers to, and the hook pointer is cleared because
    // it dies with the stream.
    m_stream.reset();
    m_meta.reset();
    m_streamHook = nullptr;
    m_opened = {};
}

// True means the question is settled here, not that the checksum is good: a bad payload or a
// failed seek also returns true, with the error in m_status.
bool CLocalFile::VerifyInPlace()
{
    auto* container = dynamic_cast<Kolm::FileStream::ROROFileInputStream*>(m_stream.get());
    // A file changed since it was opened is read afresh, header and all.
    if (!container || m_status != 0 || !SameFile(m_opened, StatOf(GetFullPath())) || EnsureOpen() != 0 ||
        !container->HeaderMatchesFile())
        return false;
    if (!container->VerifyPayload()) {
        // As an opening with checking fails: the stream keeps no descriptor.
        m_status = Kolm::FileStream::StreamErrChecksum;
        m_errorText = StreamResultText(m_status);
        m_stream->CloseFile();
        return true;
    }
    // Checking the payload moves the read position, so the stream is set back for the reader that
    // follows.
    if (container->SeekI(0) != 0) {
        m_status = Kolm::FileStream::StreamErrSeek;
        m_errorText = StreamResultText(m_status);
        return true;
    }
    m_verified = true;
    m_streamHook = nullptr;
    m_meta->SetCRCHook(nullptr);
    return true;
}

int CLocalFile::EnsureOpen()
{
    // A stream whose last step failed is not reopened; its error is returned again.
    if (m_stream && !m_stream->IsFileOpen() && m_status == 0) {
        m_status = m_stream->ReopenFile();
        if (m_status != 0)
            m_errorText = StreamResultText(m_status);
    }
    return m_status;
}

Kolm::FileStream::CMetaData* CLocalFile::GetMetaData(int* status)
{
    if (!m_meta) {
        Open(true);
        if (IsFileOpen())
            m_stream->CloseFile();
    }
    if (status)
        *status = m_status;
    return m_meta.get();
}

Kolm::FileStream::CVeskFileInputStreamBase* CLocalFile::GetStream(int* status, bool lazy)
{
    // A file listed and checked before its transfer was opened without
    // checking: opening it afresh would read its header and meta data again.
    if (!m_stream || (!m_verified && !lazy && !VerifyInPlace())) {
        Drop();
        Open(lazy);
    }
    // After a failed check in place m_status is non-zero, so this hands out that error and leaves
    // the descriptor closed.
    const int result = EnsureOpen();
    if (status)
        *status = result;
    return m_stream.get();
}

void CLocalFile::Close()
{
    if (IsFileOpen())
        m_stream->CloseFile();
}

int CLocalFile::ComputeCRC(uint32_t* crc)
{
    if (crc)
        *crc = Kolm::FileStream::CMetaData::NoCRC;
    // Without a hook there is nothing left to compute: *crc stays NoCRC and the last status is the
    // answer.
    if (!m_streamHook)
        return m_status;
    // Remembered so that a closed file is closed again afterwards, while a reader in mid-stream
    // keeps its descriptor.
    const bool wasOpen = IsFileOpen();
    const int r = EnsureOpen();
    if (r != 0)
        return r;
    m_status = m_streamHook->ComputeCRC(crc);
    if (m_status == 0)
        m_verified = true;
    else
        m_errorText = StreamResultText(m_status);
    if (!wasOpen && IsFileOpen())
        m_stream->CloseFile();
    return m_status;
}

bool CLocalFile::Remove()
{
    Drop();
    m_status = 1;
    m_errorText = wxT("No error");
    m_verified = false;
    return Kolm::FileSystem::CFile::Remove();
}

wxString CLocalFile::GetOpenErrorMessage() const
{
    wxString text = wxT("Unable to open file ") + GetFullName() + wxT(": ") + m_errorText;
    if (m_status == Kolm::FileStream::StreamErrVersion)
        text += wxT("\n\nPlease make sure that you are running the latest version of ") + AppDisplayName() +
            wxT(", and try again.\n\nSoftware updates are found at ") + MakerWebAddress() + wxT(".");
    return text;
}

CLocalFilePtr::CLocalFilePtr()
{
    // One shared empty file for every default handle. It is kept for the whole
    // run (reachable from here), so handles released at exit stay harmless.
    static CLocalFile* const empty = new CLocalFile(wxString());
    m_file = empty;
    // This 1 is the static pointer's own share: the first default handle raises it to 2, and
    // releasing that handle brings it back to 1, not 0.
    if (m_file->m_refs < 1)
        m_file->m_refs = 1;
    ++m_file->m_refs;
}

CLocalFilePtr::CLocalFilePtr(CLocalFile* file) : m_file(file) {}

CLocalFilePtr::CLocalFilePtr(const CLocalFilePtr& other) : m_file(other.m_file)
{
    ++m_file->m_refs;
}

CLocalFilePtr& CLocalFilePtr::operator=(const CLocalFilePtr& other)
{
    // Raised before the release: assigning a sole handle to itself goes from 1 to 2 and back to 1,
    // where the other order would delete the file first.
    ++other.m_file->m_refs;
    Release();
    m_file = other.m_file;
    return *this;
}

CLocalFilePtr::~CLocalFilePtr()
{
    Release();
}

void CLocalFilePtr::Release()
{
    if (--m_file->m_refs == 0)
        delete m_file;
}

} // namespace Kolm::FileManager
