#pragma once

#include "framework/filemodel/localfile.h"
#include "framework/filemanager/queue/jobs.h"

namespace Kolm::FileManager {

// A queued download with the local file it sends. The file's stream is closed
// when the job goes, run or not, so that a long queue holds no open files.
class CDownloadJob : public Queue::CDownload
{
public:
    CDownloadJob(const SFileId& id, const CLocalFilePtr& file, int32_t blocks)
        : Queue::CDownload(id, blocks), m_file(file)
    {}
    ~CDownloadJob() override { m_file->Close(); }

    const CLocalFilePtr& GetLocalFile() const { return m_file; }
    // 4 when the file takes its location and the next three.
    int extent = 1;

private:
    CLocalFilePtr m_file;
};

} // namespace Kolm::FileManager
