/*
 * Reads a local file's meta data and stream on demand and shares the file through counted handles.
 * GetMetaData and GetStream both go through Open, which creates the meta data and the stream
 * together; the descriptor can then be closed and reopened by EnsureOpen without parsing again.
 * After a lazy open this object stands in as the meta data's CRC hook, so that ComputeCRC can
 * reopen the file before the stream's own hook reads it. Drop ends the life of both objects and of
 * the raw pointers handed out to them.
 */
#include "framework/filemanager/model/localfile.h"

#include <atomic>

#include "framework/filemanager/model/apptexts.h"
#include "framework/filestream/convert.h"
#include "framework/filestream/openstream.h"
#include "framework/filestream/streamresult.h"

namespace Kolm::FileManager {

using Kolm::FileStream::StreamResultText;

namespace {

// Null until SetConverterSource is called. It is read at each Open, so a change does not touch
// meta data already loaded.
std::atomic<CLocalFile::ConverterSource> g_converterSource{nullptr};

} // namespace

void CLocalFile::SetConverterSource(ConverterSource source)
{
    g_converterSource.store(source);
}

CLocalFilePtr CLocalFile::Create(const wxString& path)
{
    CLocalFile* file = new CLocalFile(path);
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

void CLocalFile::Open(bool lazy)
{
    m_errorText = wxT("No error");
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
        // The stream's hook needs an open descriptor, so it is kept aside and called through
        // ComputeCRC, which sees to that.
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
    // The stream was opened with a raw pointer to the meta data, so it goes first, while that
    // object still exists.
    m_stream.reset();
    m_meta.reset();
    m_streamHook = nullptr;
}

int CLocalFile::EnsureOpen()
{
    // Reopens only after an earlier success. A failed reopen leaves a non-zero status, which
    // blocks further attempts until Open runs again.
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
        // Only the descriptor is given up; the stream object stays, ready for EnsureOpen.
        if (IsFileOpen())
            m_stream->CloseFile();
    }
    if (status)
        *status = m_status;
    return m_meta.get();
}

Kolm::FileStream::CVeskFileInputStreamBase* CLocalFile::GetStream(int* status, bool lazy)
{
    // After GetMetaData, a lazy request reuses the stream, while a non-lazy one drops it and opens
    // again unless ComputeCRC has succeeded. That drop invalidates meta data pointers obtained
    // earlier.
    if (!m_stream || (!m_verified && !lazy)) {
        Drop();
        Open(lazy);
    }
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
    // Set first, so each early return leaves a defined value.
    if (crc)
        *crc = Kolm::FileStream::CMetaData::NoCRC;
    if (!m_streamHook)
        return m_status;
    const bool wasOpen = IsFileOpen();
    const int r = EnsureOpen();
    if (r != 0)
        return r;
    m_status = m_streamHook->ComputeCRC(crc);
    if (m_status == 0)
        m_verified = true;
    else
        m_errorText = StreamResultText(m_status);
    // Leaves the descriptor as it was found: closed again only if this call opened it.
    if (!wasOpen && IsFileOpen())
        m_stream->CloseFile();
    return m_status;
}

bool CLocalFile::Remove()
{
    // Closes the descriptor before deletion, since an open file can block its removal on Windows.
    Drop();
    m_status = 1;
    m_errorText = wxT("No error");
    // A new file may later appear under the same path; it must not inherit the old check.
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
    // The first default handle takes the count from 0 to 1 for the static pointer, then to 2 for
    // itself. Releases bring it back to 1, never to 0.
    if (m_file->m_refs < 1)
        m_file->m_refs = 1;
    ++m_file->m_refs;
}

// Does not raise the count: Create has already set it to 1 for this handle.
CLocalFilePtr::CLocalFilePtr(CLocalFile* file) : m_file(file) {}

CLocalFilePtr::CLocalFilePtr(const CLocalFilePtr& other) : m_file(other.m_file)
{
    ++m_file->m_refs;
}

CLocalFilePtr& CLocalFilePtr::operator=(const CLocalFilePtr& other)
{
    // Raised before the release so that self-assignment of a sole handle goes 1, 2, 1 and does not
    // delete the file.
    ++other.m_file->m_refs;
    Release();
    m_file = other.m_file;
    return *this;
}

CLocalFilePtr::~CLocalFilePtr()
{
    Release();
}

// Leaves m_file as it is, so the caller must replace the pointer or be going away itself.
void CLocalFilePtr::Release()
{
    if (--m_file->m_refs == 0)
        delete m_file;
}

} // namespace Kolm::FileManager
