#pragma once

#include <cstdint>
#include <memory>

#include <wx/datetime.h>
#include <wx/string.h>
#include <wx/wfstream.h>

#include "framework/filestream/metadata.h"
#include "framework/filestream/stream.h"
#include "framework/filestream/streamresult.h"

namespace Kolm::FileStream {

// Kinds of local file streams, as GetKind reports them.
enum EStreamKind : int {
    KindPlain = 0,
    KindContainer = 1,
    KindSound = 2,
};

// Path and result code of a local file stream. The code starts at 6
// ("Internal error") until the derived stream has set itself up.
class CVeskFileStreamBase
{
public:
    explicit CVeskFileStreamBase(const wxString& path);
    virtual ~CVeskFileStreamBase() = default;

    virtual int GetKind() const = 0;
    int GetResult() const { return m_result; }
    wxString GetPath() const { return m_path; }

protected:
    void SetResult(int code) { m_result = code; }

private:
    wxString m_path;
    int m_result;
};

// Reads a local file through the toolkit's file stream. The meta data belongs
// to the caller and must outlive the stream. Opening never shows a message:
// a file that cannot be opened shows only in IsOk and the result code.
//
// The operating-system file can be closed between uses (CloseFile) and opened
// again at the same position (ReopenFile), so an owner of many streams need
// not hold many open files.
class CVeskFileInputStreamBase : public Stream::IInput, public CVeskFileStreamBase
{
public:
    CVeskFileInputStreamBase(const wxString& path, CMetaData* meta);
    // Takes over the file that stream opened, at its start, instead of
    // opening the path again; opens it as above when that stream holds no
    // file or cannot go back to the start. A file read once to learn its
    // kind is then opened only once.
    CVeskFileInputStreamBase(const wxString& path, CMetaData* meta, CVeskFileInputStreamBase* from);
    ~CVeskFileInputStreamBase() override;

    bool IsOk() const override;
    Stream::IInput& Read(void* buffer, size_t count) override;
    size_t LastRead() const override;
    int64_t SeekI(int64_t offset) override; // from the start of the file
    int64_t TellI() const override;
    int64_t GetLength() const override;

    // The result code when set, else the file stream's state as a code.
    int StreamError() const;

    // Raw access to the file, whatever the derived stream's positions mean.
    // ReadRaw reads exactly count bytes at an absolute offset and returns to
    // the position it had; false on a short read or a failed seek.
    bool ReadRaw(int64_t offset, void* buffer, size_t count);
    int64_t RawLength() const { return CVeskFileInputStreamBase::GetLength(); }
    int64_t RawTell() const { return CVeskFileInputStreamBase::TellI(); }
    int64_t RawSeek(int64_t offset) { return CVeskFileInputStreamBase::SeekI(offset); }
    int CloseFile();
    bool IsFileOpen() const;
    int ReopenFile();
    // The length and modification date of the file as opened, from one look
    // at the open file (a regular file's; any other asks its length and the
    // path's date as RawLength and the path do). A file read in many streams
    // costs a question less each time.
    int64_t OpenedLength() const;
    wxDateTime OpenedDate() const;

protected:
    CMetaData* Meta() const { return m_meta; }
    // The last Read counts as having delivered nothing.
    void ForgetLastRead() { m_lastRead = 0; }
    // The open file stream; null while the file is closed.
    wxFileInputStream* File() const { return m_file.get(); }

private:
    // The open file of that stream, rewound, or null.
    static std::unique_ptr<wxFileInputStream> TakeRewound(CVeskFileInputStreamBase* from);
    // Moves the open file to an offset from its start: the new offset, or
    // wxInvalidOffset.
    static wxFileOffset SeekFile(wxFileInputStream& stream, int64_t offset);

    std::unique_ptr<wxFileInputStream> m_file;
    int64_t m_savedPos = 0;
    CMetaData* m_meta;
    size_t m_lastRead = 0;
    // What one look at the open file gave: asked once, when first needed.
    void LookAtOpened() const;
    mutable bool m_looked = false, m_regular = false;
    mutable int64_t m_openedLength = -1;
    mutable wxDateTime m_openedDate;
};

// Opens a file stream for reading without the toolkit's error messages.
std::unique_ptr<wxFileInputStream> OpenQuietly(const wxString& path);

} // namespace Kolm::FileStream
