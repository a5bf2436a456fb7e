#pragma once

#include "framework/filemanager/queue/jobqueue.h"

namespace Kolm::FileManager {

class CFileManager;

// Opened first by every appending command: decides whether the jobs join the
// running (or locked) queue, resets the last-error text and holds back the
// readiness result while the command builds its jobs into the temporary list.
class CJobBatch
{
public:
    explicit CJobBatch(CFileManager& manager);

    bool append = false;
    CJobQueue list; // without progress accounting; deletes what is left
    int result = 0;
};

} // namespace Kolm::FileManager
