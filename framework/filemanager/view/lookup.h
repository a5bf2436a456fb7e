#pragma once

#include <memory>

#include "framework/filemanager/view/idlgrename.h"

namespace Kolm::FileManager {
class CPartition;
class ICommandEx;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::View {

// The rename dialog's name service over a private copy of one partition,
// taken when the object is made: renames answered in earlier dialogs of the
// same command are seen by later ones, and nothing reaches the instrument.
class CLookup final : public IDlgRename
{
public:
    CLookup(ICommandEx* commandEx, int partition);
    ~CLookup();
    CLookup(const CLookup&) = delete;
    CLookup& operator=(const CLookup&) = delete;

    void Rename(const SFileId& file, const wxString& name) override;
    // Names compare without regard to case.
    bool IsNameInUse(const SFileId& file, const wxString& name) override;

private:
    ICommandEx* m_commandEx;
    int m_partitionIndex;
    std::unique_ptr<CPartition> m_partition; // null when there was none to copy
};

} // namespace Kolm::FileManager::View
