#include "framework/filemanager/queue/uploadjobs.h"

#include <string>

#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/runjournal.h"

namespace Kolm::FileManager::Queue {

wxString CUploadTempFile::TempPath() const
{
    // Without the formatting of wxString's <<: each took a large buffer of
    // its own, seconds for a whole backup's near 100,000 files.
    return *m_folder + "/.entry_" + std::to_string(GetFileId().location) + ".temp";
}

const CLocalFilePtr& CUploadTempFile::GetTempFile()
{
    if (!m_made) {
        m_tempFile = CLocalFile::Create(TempPath());
        m_made = true;
    }
    return m_tempFile;
}

CUploadTempFile::~CUploadTempFile()
{
    // A job that never ran still clears what lies at its temporary path.
    if (!m_made) {
        const wxString path = TempPath();
        if (Kolm::FileSystem::LocalFileExists(path))
            Kolm::FileSystem::DeleteLocalFile(path);
        Kolm::FileSystem::CRunJournal::Forget(path);
        return;
    }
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
