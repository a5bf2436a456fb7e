#pragma once

#include <cstdint>

#include <wx/file.h>
#include <wx/string.h>

namespace Kolm::FileStream {

// One file opened for reading and writing (created or emptied), so that a
// writer can read its payload back before it closes. Owns and closes the file.
class CIOFileStream
{
public:
    CIOFileStream() = default;
    CIOFileStream(const CIOFileStream&) = delete;
    CIOFileStream& operator=(const CIOFileStream&) = delete;
    ~CIOFileStream() { Close(); }

    bool Create(const wxString& path);
    bool IsOpened() const { return m_file.IsOpened(); }
    // Bytes actually transferred; 0 on error.
    size_t Read(void* buffer, size_t count);
    size_t Write(const void* buffer, size_t count);
    int64_t Seek(int64_t offset); // from the start; -1 on failure
    int64_t SeekEnd();
    int64_t Tell() const;
    int64_t Length() const;
    bool Close();
    // The system's error number of the first create, write or close that
    // failed (ENOSPC for a full disk); 0 when none did.
    int GetError() const { return m_error; }

private:
    void NoteError(int error)
    {
        if (m_error == 0)
            m_error = error;
    }

    wxFile m_file;
    int m_error = 0;
};

} // namespace Kolm::FileStream
