/*
 * Works out whether the target of a dependency entry exists among the instrument's records and
 * which text stands for the entry. The static functions take the command and the entry directly,
 * so code that checks many links needs no object; the members of the same name pass on the stored
 * pair. A lookup first checks the partition index, then searches by name or by place, as the
 * entry's type says. Returned records are pointers into the live partitions and are not owned
 * here.
 */
#include "framework/filemanager/util/depinfo.h"

#include <cstring>

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/util/knownnametable.h"
#include "framework/filemodel/partition.h"
#include "framework/filesystem/cp1252.h"

namespace Kolm::FileManager::Util {

namespace {

// FindTarget searches only for entries marked present, and GetText shows a status outside these
// three, such as 2, as an error.
enum { StatusPresent = 0, StatusMissing = 1, StatusNone = 3 };
enum { ByName = 0, ByLocation = 1 };

} // namespace

CDepInfo::CDepInfo(ICommandEx* command, const SDepSpec& dep, const wxString& partitionName, const wxString& noun)
    : m_command(command), m_dep(dep), m_partitionName(partitionName), m_noun(noun)
{}

void CDepInfo::AssignName(const SDepSpec& dep, wxString& name)
{
    // The wire gives 128 bytes; a name that fills them has no room for its
    // terminator, so the last byte is never read.
    constexpr size_t most = Pryd::Protocol::FileTransfer::kDepNameSize - 1;
    const size_t length = strnlen(dep.name, most);
    // Plain ASCII, which the code page leaves as it is, is written into the
    // text's own room; anything else goes through the code-page converter.
    wchar_t wide[most];
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(dep.name[i]);
        if (byte >= 0x80) {
            // The characters gathered so far are dropped; the converter starts again from the
            // first byte.
            name = Kolm::FileSystem::FromCP1252(dep.name, length);
            return;
        }
        wide[i] = wchar_t(byte);
    }
    name.assign(wide, length);
}

bool CDepInfo::SameDependency(const SDepSpec& a, const SDepSpec& b)
{
    // The name hash takes no part in the comparison. At most 127 bytes of the names are compared,
    // the same limit as in AssignName, and bytes after a terminating zero do not count.
    return a.status == b.status && a.partition == b.partition && a.depType == b.depType && a.bank == b.bank &&
        a.location == b.location && std::strncmp(a.name, b.name, Pryd::Protocol::FileTransfer::kDepNameSize - 1) == 0;
}

wxString CDepInfo::NameOf(const SDepSpec& dep)
{
    wxString name;
    AssignName(dep, name);
    return name;
}

bool CDepInfo::IsValid() const
{
    return m_dep.status != StatusNone;
}

int CDepInfo::GetPartitionIndex() const
{
    return m_dep.partition;
}

CPartition* CDepInfo::GetPartition() const
{
    return PartitionOf(m_command, m_dep);
}

CPartition* CDepInfo::PartitionOf(ICommandEx* command, const SDepSpec& dep)
{
    // Callers may pass a null command or an index such as -1; both end as null here, before the
    // command is asked for a record.
    if (command == nullptr || dep.partition < 0 || dep.partition >= command->GetPartitionCount())
        return nullptr;
    return command->GetPartition(dep.partition);
}

bool CDepInfo::FindTarget(CFile** target) const
{
    CFile* found = FindTarget(m_command, m_dep);
    if (target != nullptr)
        *target = found;
    return found != nullptr;
}

CDepInfo::CFile* CDepInfo::FindTarget(ICommandEx* command, const SDepSpec& dep)
{
    // The recorded status decides first: an entry marked missing is not searched for, even if a
    // file of that name is there.
    if (dep.status != StatusPresent)
        return nullptr;
    CPartition* partition = PartitionOf(command, dep);
    if (partition == nullptr)
        return nullptr;
    CFile* found = nullptr;
    if (dep.depType == ByName) {
        // One text per thread, its room kept: a fresh one per link would be
        // an allocation for every link of a large list at each search key.
        thread_local wxString name;
        AssignName(dep, name);
        if (partition->GetFile(name, &found, false) != 0)
            found = nullptr;
    } else if (dep.depType == ByLocation) {
        const Kolm::Protocol::FileTransfer::SFileId id(dep.partition, dep.bank, dep.location);
        // A failed lookup counts as no target, whatever it left in the pointer. An entry of
        // another type reaches the return with the initial null.
        if (partition->GetFile(id, &found) != 0)
            found = nullptr;
    }
    return found;
}

bool CDepInfo::IsTargetValid() const
{
    CFile* target = nullptr;
    // The first test guards the dereference in the second. Only one further level is checked: the
    // target's links must find their files, but the links of those files are not followed.
    return FindTarget(&target) && LinksFound(m_command, *target);
}

bool CDepInfo::LinksFound(ICommandEx* command, const CFile& file)
{
    // A file without links passes, as nothing in it can be missing.
    for (const SDepSpec& dep : file.GetDependencies())
        if (dep.status != StatusNone && FindTarget(command, dep) == nullptr)
            return false;
    return true;
}

bool CDepInfo::TargetHasDependencies() const
{
    return TargetHasDependencies(m_command, m_dep);
}

// Only the partition matters, not the target: an entry marked missing still gives true when its
// partition records dependencies.
bool CDepInfo::TargetHasDependencies(ICommandEx* command, const SDepSpec& dep)
{
    if (dep.status == StatusNone || dep.partition == -1)
        return false;
    CPartition* partition = PartitionOf(command, dep);
    return partition != nullptr && partition->GetFlag(PartFlagDependencies);
}

wxString CDepInfo::GetText() const
{
    const int status = m_dep.status;
    if (m_dep.depType != ByName && m_dep.depType != ByLocation)
        return wxString::Format("ERROR: Unknown dep type: %d", m_dep.depType);
    if (status == StatusNone)
        return "(No " + m_noun + ")";
    if (status != StatusPresent && status != StatusMissing)
        return wxString::Format("ERROR: Status %d", status);

    if (m_dep.depType == ByName) {
        if (status == StatusPresent)
            return NameOf(m_dep);
        // A missing name is looked up by its hash. A partition without a name map, or a hash
        // without a known name, ends as "(Unknown)".
        int map = -1;
        if (KnownNameTable::GetMapIndex(m_partitionName, &map)) {
            const std::string name = KnownNameTable::GetInstance()->GetName(map, static_cast<uint32_t>(m_dep.nameHash));
            if (!name.empty())
                return Kolm::FileSystem::FromCP1252(name);
        }
        return "(Unknown)";
    }

    // Bank and location are stored from zero and shown from one, so bank 0, location 4 reads "(1:5
    // is empty)". The text also serves an entry marked present whose place holds no file.
    const wxString empty = wxString::Format("(%d:%d is empty)", m_dep.bank + 1, m_dep.location + 1);
    if (status == StatusPresent) {
        CPartition* partition = GetPartition();
        CFile* file = nullptr;
        const Kolm::Protocol::FileTransfer::SFileId id(m_dep.partition, m_dep.bank, m_dep.location);
        if (partition != nullptr && partition->GetFile(id, &file) == 0 && file != nullptr)
            return file->GetName();
    }
    return empty;
}

} // namespace Kolm::FileManager::Util
