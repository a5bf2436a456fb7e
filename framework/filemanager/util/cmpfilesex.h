#pragma once

#include "framework/filemodel/command.h"

namespace Kolm::FileManager::Util {

// Lets a caller of the file comparison decide, file by file, whether the
// comparison counts: a file for which it does not count is downloaded
// whatever the instrument holds.
class ICmpFilesEx
{
public:
    virtual ~ICmpFilesEx() = default;
    // The instrument file matched to a local file; all -1 for a new file.
    virtual bool Counts(const SFileId& matched) = 0;
};

// The comparison of CmpFiles: it always counts.
class CCmpFilesEx : public ICmpFilesEx
{
public:
    bool Counts(const SFileId&) override { return true; }
};

} // namespace Kolm::FileManager::Util
