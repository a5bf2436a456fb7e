#include "framework/filemanager/localfile.h"

#include "framework/filestream/openstream.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager {

CLocalFilePtr CLocalFile::Create(const wxString& path)
{
    CLocalFile* file = new CLocalFile(path);
    file->m_refs = 1;
    return CLocalFilePtr(file);
}

CLocalFile::~CLocalFile() = default;

void CLocalFile::Open()
{
    m_meta = std::make_unique<Kolm::FileStream::CMetaData>();
    // With no current product (a refused connection) nothing is converted.
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    Kolm::FileStream::IConvert* converter =
        product ? product->GetConverter() : &Kolm::FileStream::IConvert::GetDefault();
    std::unique_ptr<Kolm::FileStream::CVeskFileInputStreamBase> stream;
    m_status = Kolm::FileStream::OpenInputStream(GetFullPath(), stream, m_meta.get(), converter, true);
    // Only the meta data is kept; the stream (and with it any open handle) goes.
    // A CRC hook the stream installed detaches when the stream is destroyed.
    stream.reset();
}

Kolm::FileStream::CMetaData* CLocalFile::GetMetaData(int* status)
{
    if (!m_meta)
        Open();
    if (status)
        *status = m_status;
    return m_meta.get();
}

CLocalFilePtr::CLocalFilePtr()
{
    // One shared empty file for every default handle. It is kept for the whole
    // run (reachable from here), so handles released at exit stay harmless.
    static CLocalFile* const empty = new CLocalFile(wxString());
    m_file = empty;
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
