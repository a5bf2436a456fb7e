/*
 * Answers name clashes and records renames on one copied partition; without a copy, renames do
 * nothing and no name counts as taken.
 */
#include "framework/filemanager/view/lookup.h"

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"

namespace Kolm::FileManager::View {

CLookup::CLookup(ICommandEx* commandEx, int partition) : m_commandEx(commandEx), m_partitionIndex(partition)
{
    if (CPartition* live = m_commandEx ? m_commandEx->GetPartition(m_partitionIndex) : nullptr)
        m_partition = std::make_unique<CPartition>(*live);
}

CLookup::~CLookup() = default;

void CLookup::Rename(const SFileId& file, const wxString& name)
{
    if (m_partition)
        m_partition->RenameFile(file, name);
}

bool CLookup::IsNameInUse(const SFileId& file, const wxString& name)
{
    if (!m_partition)
        return false;
    for (auto it = m_partition->FilesBegin(); it != m_partition->FilesEnd(); ++it) {
        // The file itself is skipped, so keeping its name or changing only its case ("Piano" to
        // "piano") is no clash.
        if (it->first != file && it->second->GetName().CmpNoCase(name) == 0)
            return true;
    }
    return false;
}

} // namespace Kolm::FileManager::View
