#pragma once

#include <cstdint>

#include <wx/filename.h>

namespace Kolm::FileSystem {

// A path on the local disk. Base of the file manager's local file; not the
// transfer layer's file record.
class CFile
{
public:
    CFile() = default;
    explicit CFile(const wxString& path) : m_name(path) {}
    CFile(const CFile&) = default;
    CFile& operator=(const CFile&) = default;
    virtual ~CFile() = default;

    // Deletes the file from disk.
    virtual bool Remove();

    bool Exists() const;
    wxString GetExt() const { return m_name.GetExt(); }
    wxString GetName() const { return m_name.GetName(); }
    wxString GetFullName() const { return m_name.GetFullName(); }
    wxString GetFullPath() const { return m_name.GetFullPath(); }
    const wxFileName& GetFileName() const { return m_name; }
    // The low 32 bits of the size; 0 when the file cannot be read.
    uint32_t GetSize() const;

protected:
    wxFileName m_name;
};

} // namespace Kolm::FileSystem
