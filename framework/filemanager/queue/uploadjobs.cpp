#include "framework/filemanager/queue/uploadjobs.h"

#include "framework/filesystem/runjournal.h"

namespace Kolm::FileManager::Queue {

CUploadTempFile::~CUploadTempFile()
{
    // The stream first: it must not write its header into a file that is
    // about to go, nor keep it open.
    m_stream.reset();
    // Renamed to its final name or removed: no longer a leftover to clear.
    if (m_moved) {
        Kolm::FileSystem::CRunJournal::ForgetMoved(m_tempFile->GetFullPath());
        return;
    }
    if (m_tempFile->Exists())
        m_tempFile->Remove();
    Kolm::FileSystem::CRunJournal::Forget(m_tempFile->GetFullPath());
}

} // namespace Kolm::FileManager::Queue
