#include "framework/filemanager/util/depwalker.h"

#include "framework/filemanager/model/commandex.h"
#include "framework/filemanager/model/partition.h"
#include "framework/filemanager/util/depinfo.h"

namespace Kolm::FileManager::Util {

namespace {

constexpr int StatusNone = 3;

} // namespace

int CDepWalker::GetDependencies(const CFile& file, std::vector<SDepSpec>& found, std::vector<SDepSpec>& missing) const
{
    const int count = m_command->GetPartitionCount();
    for (const SDepSpec& dep : file.GetDependencies()) {
        if (dep.status == StatusNone) {
            found.push_back(dep);
            continue;
        }
        // Unsigned, so -1 is outside too.
        if (static_cast<unsigned>(dep.partition) >= static_cast<unsigned>(count))
            return 2;
        CPartition* partition = m_command->GetPartition(dep.partition);
        const CDepInfo info(m_command, dep, partition != nullptr ? partition->GetName() : wxString(), wxString());
        if (info.FindTarget(nullptr))
            found.push_back(dep);
        else
            missing.push_back(dep);
    }
    return 0;
}

int CDepWalker::GetUsers(const SFileId& id, std::vector<SFileId>& users) const
{
    const int count = m_command->GetPartitionCount();
    if (id.partition < 0 || id.partition >= count)
        return 2;
    CPartition* own = m_command->GetPartition(id.partition);
    CFile* target = nullptr;
    if (own == nullptr || own->GetFile(id, &target) != 0 || target == nullptr)
        return 2;
    const wxString name = target->GetName();

    for (int index = 0; index < count; ++index) {
        CPartition* partition = m_command->GetPartition(index);
        if (partition == nullptr || !partition->GetFlag(PartFlagDependencies))
            continue;
        for (auto it = partition->FilesBegin(); it != partition->FilesEnd(); ++it) {
            CFile* file = it->second.get();
            if (file->GetDependencyState() != Kolm::Protocol::FileTransfer::DependenciesRead)
                continue;
            for (const SDepSpec& dep : file->GetDependencies()) {
                if (dep.status == StatusNone || dep.partition != id.partition)
                    continue;
                if (CDepInfo(m_command, dep, partition->GetName(), wxString()).GetText() == name) {
                    users.push_back(it->first);
                    break;
                }
            }
        }
    }
    return 0;
}

} // namespace Kolm::FileManager::Util
