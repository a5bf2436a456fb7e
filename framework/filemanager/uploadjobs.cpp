#include "framework/filemanager/uploadjobs.h"

namespace Kolm::FileManager::Queue {

CUploadTempFile::~CUploadTempFile()
{
    // The stream first: it must not write its header into a file that is
    // about to go, nor keep it open.
    m_stream.reset();
    if (m_tempFile->Exists())
        m_tempFile->Remove();
}

} // namespace Kolm::FileManager::Queue
