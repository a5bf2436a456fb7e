#pragma once

#include <sys/stat.h>

#include <memory>

#include <wx/string.h>

#include "framework/filestream/metadata.h"
#include "framework/filestream/streambase.h"
#include "framework/filesystem/file.h"

namespace Kolm::FileStream {
class IConvert;
}

namespace Kolm::FileManager {

class CLocalFilePtr;

// A file on the computer as the file manager sees it: a path plus the
// instrument meta data and the input stream the stream layer makes for it.
// Nothing is read when it is created. The operating-system file is closed
// whenever nobody reads it, so long lists of local files hold no open
// descriptors; its read position survives a close. The checksum may be left
// unchecked at open time and worked out when the meta data's CRC is asked for.
//
// GUI thread only: the reference count is a plain integer.
class CLocalFile : public Kolm::FileSystem::CFile, public Kolm::FileStream::CMetaData::ILazyCRC
{
public:
    static CLocalFilePtr Create(const wxString& path);

    // Answers the converter of the connected instrument's product, or null
    // when no product is current. The product model installs it, since it
    // sits above this class; until then files are read with the default one.
    using ConverterSource = Kolm::FileStream::IConvert* (*)();
    static void SetConverterSource(ConverterSource source);
    ~CLocalFile() override;

    // Drops stream and meta data, resets the state and deletes the file.
    bool Remove() override;

    // The meta data, read at the first call without checking the checksum;
    // the operating-system file is closed again. A failed read leaves default
    // meta data and its non-zero stream result, and is not retried. The
    // pointer stays valid until the file is dropped (a GetStream that opens
    // afresh, Remove, destruction).
    Kolm::FileStream::CMetaData* GetMetaData(int* status = nullptr);
    // The input stream, opened, resumed at its read position, or (when a
    // verified stream is asked for and the checksum is not yet verified)
    // opened afresh with checking; a container opened without checking whose
    // file is still the one opened is checked where it is instead, and left
    // at its payload's start. lazy = true: the checksum may stay unverified.
    // May be null when the file cannot be opened.
    Kolm::FileStream::CVeskFileInputStreamBase* GetStream(int* status = nullptr, bool lazy = false);
    // Closes the operating-system file if open; the stream and its position stay.
    void Close();
    // The stream the latest open made and that open's result, without
    // opening the file again: null (status 1) before anything was read.
    Kolm::FileStream::CVeskFileInputStreamBase* GetOpenedStream(int* status) const
    {
        if (status)
            *status = m_status;
        return m_stream.get();
    }

    // Stream result code of the last open, reopen or checksum computation
    // (1 before anything was read).
    int GetStatus() const { return m_status; }
    wxString GetErrorText() const { return m_errorText; }
    // "Unable to open file <name.ext>: <error>", with advice for a file of an
    // unsupported version.
    wxString GetOpenErrorMessage() const;
    bool IsChecksumVerified() const { return m_verified; }
    // Whether the operating-system file is open now.
    bool IsFileOpen() const;

    // Called by the meta data when its CRC is asked for and still unknown.
    int ComputeCRC(uint32_t* crc) override;

private:
    friend class CLocalFilePtr;
    explicit CLocalFile(const wxString& path) : Kolm::FileSystem::CFile(path) {}
    void Open(bool lazy);
    void Drop();
    int EnsureOpen();
    // Checks the payload of the container stream opened without checking,
    // when the file on disk is still the one it was opened from; false when
    // it must be opened afresh.
    bool VerifyInPlace();

    // Declared before the stream: the stream refers to it while it is destroyed.
    std::unique_ptr<Kolm::FileStream::CMetaData> m_meta;
    std::unique_ptr<Kolm::FileStream::CVeskFileInputStreamBase> m_stream;
    int m_status = 1; // nothing read yet
    wxString m_errorText = wxT("No error");
    bool m_verified = false;
    int m_refs = 0;
    // The hook the stream installed when opened without checking; this file
    // sits in front of it. Lives as long as the stream.
    Kolm::FileStream::CMetaData::ILazyCRC* m_streamHook = nullptr;
    // What the path held when the stream was opened without checking
    // (st_nlink 0: unknown).
    struct stat m_opened = {};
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
