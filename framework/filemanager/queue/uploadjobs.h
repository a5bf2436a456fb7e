#pragma once

// The upload jobs: one fetches an instrument file into a temporary file of a
// local folder, the other into a stream the caller provides.

#include <memory>
#include <set>

#include <wx/string.h>

#include "framework/filemodel/localfile.h"
#include "framework/filemanager/queue/entry.h"
#include "framework/filestream/rorofile.h"
#include "framework/filestream/stream.h"
#include "framework/protocol/filetransfer/file.h"

namespace Kolm::FileManager::Queue {

class CUploadBase : public CBlockBase, public CEntry
{
public:
    using CFile = Kolm::Protocol::FileTransfer::CFile;

    CUploadBase(int type, const SFileId& id, int32_t blocks) : CBlockBase(blocks), CEntry(type, id) {}
    // Where the upload's bytes go; null before the job runs (temporary file).
    virtual Kolm::Stream::IOutput* GetOutput() = 0;

    // The instrument file's record, filled by the file-transfer handler.
    CFile* GetRecord() const { return m_record.get(); }
    void SetRecord(std::unique_ptr<CFile> record) { m_record = std::move(record); }

protected:
    std::unique_ptr<CFile> m_record;
};

// The final paths the jobs of one upload request have written so far.
using UploadedPaths = std::shared_ptr<std::set<wxString>>;

// The folder an upload request writes into, shared by its jobs.
using UploadFolder = std::shared_ptr<const wxString>;

// An upload into a temporary file (".entry_<location>.temp" in its folder);
// the job processor gives the file its final name when the upload has
// succeeded. A job that goes without that leaves no temporary file behind,
// whether it ran, failed, was cancelled or never ran.
class CUploadTempFile : public CUploadBase
{
public:
    CUploadTempFile(const SFileId& id, UploadFolder folder, int32_t blocks,
                    UploadedPaths written = std::make_shared<std::set<wxString>>())
        : CUploadBase(JobUploadTempFile, id, blocks), m_folder(std::move(folder)), m_written(std::move(written))
    {}
    ~CUploadTempFile() override;

    Kolm::Stream::IOutput* GetOutput() override { return m_stream.get(); }
    // Made when first asked for, once the job runs: a whole instrument's
    // request queues near 100,000 jobs in one turn of the window.
    const CLocalFilePtr& GetTempFile();
    void SetStream(std::unique_ptr<Kolm::FileStream::ROROFileOutputStream> stream) { m_stream = std::move(stream); }
    // Why a write into the temporary file failed (errno); 0 when none did.
    int GetWriteError() const { return m_stream ? m_stream->GetError() : 0; }
    // Shared by the jobs of one request: a file of the request never
    // replaces another file of the same request.
    std::set<wxString>& Written() const { return *m_written; }
    // The temporary file has been renamed to its final name.
    void SetMoved() { m_moved = true; }

private:
    wxString TempPath() const;

    UploadFolder m_folder;
    CLocalFilePtr m_tempFile;
    bool m_made = false; // m_tempFile has been made
    bool m_moved = false;
    std::unique_ptr<Kolm::FileStream::ROROFileOutputStream> m_stream;
    UploadedPaths m_written;
};

// An upload into the caller's stream, which must outlive the job.
class CUploadStream : public CUploadBase
{
public:
    CUploadStream(const SFileId& id, std::unique_ptr<CFile> record, Kolm::Stream::IOutput* stream, int32_t blocks)
        : CUploadBase(JobUploadStream, id, blocks), m_stream(stream)
    {
        m_record = std::move(record);
    }

    Kolm::Stream::IOutput* GetOutput() override { return m_stream; }

private:
    Kolm::Stream::IOutput* m_stream; // not owned
};

} // namespace Kolm::FileManager::Queue
