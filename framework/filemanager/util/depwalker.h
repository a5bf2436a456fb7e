#pragma once

#include <vector>

#include "framework/protocol/filetransfer/file.h"

namespace Kolm::FileManager {
class ICommandEx;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Util {

// Resolves the dependencies of instrument files against the file manager's
// partition records, in both directions.
//
// User-interface thread only; reads the live partition records.
class CDepWalker
{
public:
    using CFile = Kolm::Protocol::FileTransfer::CFile;
    using SDepSpec = Kolm::Protocol::FileTransfer::SDepSpec;
    using SFileId = Kolm::Protocol::FileTransfer::SFileId;

    explicit CDepWalker(ICommandEx* command) : m_command(command) {}

    // Appends, in list order, what needs nothing or is present to `found`
    // and what is missing to `missing`: 0, or 2 at the first dependency on a
    // partition the instrument does not have (the lists keep what came
    // before).
    int GetDependencies(const CFile& file, std::vector<SDepSpec>& found, std::vector<SDepSpec>& missing) const;
    // Appends every file whose dependencies (already read) name the file by
    // its name: 0, or 2 when the file is not in its partition record.
    int GetUsers(const SFileId& id, std::vector<SFileId>& users) const;

private:
    ICommandEx* m_command;
};

} // namespace Kolm::FileManager::Util
