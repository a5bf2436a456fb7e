#pragma once

#include <memory>

#include <wx/string.h>

#include "framework/filestream/metadata.h"
#include "framework/filesystem/file.h"

namespace Kolm::FileManager {

class CLocalFilePtr;

// A file on the computer as the file manager sees it: a path plus the
// instrument meta data the stream layer reads from it. Nothing is read when it
// is created; the meta data is read once, on first request, and converted to
// the current product's layout. Shared through CLocalFilePtr.
//
// GUI thread only: the reference count is a plain integer.
class CLocalFile : public Kolm::FileSystem::CFile
{
public:
    static CLocalFilePtr Create(const wxString& path);
    ~CLocalFile() override;

    // The meta data, read at the first call. A failed read leaves default meta
    // data and its non-zero stream result, and is not retried.
    Kolm::FileStream::CMetaData* GetMetaData(int* status = nullptr);
    int GetStatus() const { return m_status; }

private:
    friend class CLocalFilePtr;
    explicit CLocalFile(const wxString& path) : Kolm::FileSystem::CFile(path) {}
    void Open();

    std::unique_ptr<Kolm::FileStream::CMetaData> m_meta;
    int m_status = 1; // nothing read yet
    int m_refs = 0;
};

// A counted handle to a local file; never null. A default handle refers to one
// shared empty file that releasing handles never deletes.
class CLocalFilePtr
{
public:
    CLocalFilePtr();
    CLocalFilePtr(const CLocalFilePtr& other);
    CLocalFilePtr& operator=(const CLocalFilePtr& other);
    ~CLocalFilePtr();

    CLocalFile* operator->() const { return m_file; }
    CLocalFile& operator*() const { return *m_file; }
    CLocalFile* Get() const { return m_file; }

private:
    friend class CLocalFile;
    explicit CLocalFilePtr(CLocalFile* file); // takes over a count already raised
    void Release();

    CLocalFile* m_file;
};

} // namespace Kolm::FileManager
