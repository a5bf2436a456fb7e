/*
 * Holds the local picture of one partition: its info block and its file records, owned by a map
 * keyed by identity, with an optional index from name to record. The index holds plain pointers
 * into the map, so a record must leave the index before it is destroyed. Changes to the records
 * take a new generation number through Touch. The counted operations also adjust the file count
 * and the size words in m_info, until SetInfo replaces the whole block.
 */
#include "framework/filemodel/partition.h"

#include <atomic>
#include <memory>
#include <utility>

namespace Kolm::FileManager {

using Kolm::Protocol::FileTransfer::SPartInfo;

// Flags 0 to 8 index the array, and the four named ones map to fields of their own. Other numbers
// give null, which GetPartInfoFlag reads as false and SetPartInfoFlag ignores.
const bool* PartInfoFlag(const SPartInfo& info, int flag)
{
    if (flag >= 0 && flag < 9)
        return &info.flags[flag];
    switch (flag) {
    case PartFlagKeepDeleted: return &info.cleanFlag;
    case PartFlagDependencies: return &info.dependencyFlag;
    case PartFlagFileCache: return &info.crcFlag;
    case PartFlagChecksumCompare: return &info.tenthByte;
    default: return nullptr;
    }
}

bool* PartInfoFlag(SPartInfo& info, int flag)
{
    // Casting const away is sound because the record came in as non-const.
    return const_cast<bool*>(PartInfoFlag(static_cast<const SPartInfo&>(info), flag));
}

bool GetPartInfoFlag(const SPartInfo& info, int flag)
{
    const bool* value = PartInfoFlag(info, flag);
    return value && *value;
}

void SetPartInfoFlag(SPartInfo& info, int flag, bool value)
{
    if (bool* field = PartInfoFlag(info, flag))
        *field = value;
}

namespace {

CPartition::SFileId IdOf(const CPartition::CFile& file)
{
    return CPartition::SFileId(file.GetPartition(), file.GetBank(), file.GetLocation());
}

// Size words never wrap below zero: a local adjustment that the instrument's
// last word does not cover leaves 0, not four billion blocks.
void Subtract(uint32_t& word, uint32_t amount)
{
    word = word > amount ? word - amount : 0;
}

} // namespace

uint64_t CPartition::NextGeneration()
{
    // Process-wide, so a record made where another one was never takes up its
    // number.
    static std::atomic<uint64_t> next{1};
    // Relaxed order is enough: the numbers must be distinct, but they order no other memory.
    return next.fetch_add(1, std::memory_order_relaxed);
}

void CPartition::Touch()
{
    m_generation = NextGeneration();
}

CPartition::NameKey CPartition::KeyOf(const CFile& file)
{
    // Static, so the text outlives a borrowed key that refers to it. Records without a shared name
    // all get this empty name as their key.
    static const wxString empty;
    const NameKey& name = file.GetSharedName();
    return name ? name : Borrowed(empty);
}

CPartition::CPartition(const CPartition& other)
{
    CopyFrom(other);
}

CPartition& CPartition::operator=(const CPartition& other)
{
    // Clearing first would empty the source when a partition is assigned to itself.
    if (this != &other) {
        ClearFiles();
        CopyFrom(other);
    }
    return *this;
}

CPartition::~CPartition()
{
    ClearFiles();
}

void CPartition::CopyFrom(const CPartition& other)
{
    m_stateValid = other.m_stateValid;
    m_changed = other.m_changed;
    m_inSync = other.m_inSync;
    m_registered = other.m_registered;
    m_fileListStale = other.m_fileListStale;
    m_bankLock = other.m_bankLock;
    m_invalidationEnabled = other.m_invalidationEnabled;
    m_info = other.m_info;
    m_openBegins = other.m_openBegins;
    // Must be set before the records are added, since AddOwned consults it to decide whether a
    // namesake is evicted.
    m_nameClash = other.m_nameClash;
    m_hook = other.m_hook;
    for (const auto& entry : other.m_files)
        AddFile(*entry.second);
}

int CPartition::GetBankLocationCount(int bank) const
{
    if (bank < 0 || bank >= Kolm::Protocol::FileTransfer::kBankSlotCount)
        return 0;
    return m_info.banks[bank].number;
}

int CPartition::GetFile(const SFileId& id, CFile** file) const
{
    CFile* found = Kolm::Protocol::FileTransfer::FileMapFind(m_files, id);
    if (file)
        *file = found;
    return found ? 0 : 1;
}

// The scan compares the records' current names and needs no index. The lookup depends on m_names,
// which is filled only while IsNameIndexed() holds, and finds the one record that the index keeps
// for a name.
int CPartition::GetFile(const wxString& name, CFile** file, bool byScan) const
{
    CFile* found = nullptr;
    if (byScan) {
        for (const auto& entry : m_files) {
            if (entry.second->GetName() == name) {
                found = entry.second.get();
                break;
            }
        }
    } else {
        auto it = m_names.find(Borrowed(name));
        if (it != m_names.end())
            found = it->second;
    }
    if (file)
        *file = found;
    return found ? 0 : 1;
}

void CPartition::SetInfo(const SPartInfo& info)
{
    // Stored before the hook runs, so the hook sees the new info, and local adjustments to the old
    // counts are gone.
    m_info = info;
    Touch();
    if (m_hook)
        m_hook->OnPartitionInfo(m_info);
}

bool CPartition::AddFile(const CFile& file)
{
    const SFileId id = IdOf(file);
    // The identity is checked first, so a copy that is dropped never reaches
    // the name index (where it would dangle) and never evicts a namesake.
    if (m_files.count(id))
        return false;
    return AddOwned(std::unique_ptr<CFile>(new CFile(file)));
}

// The caller must have checked that the identity is free, because the name is indexed before the
// map takes the record. Where names do not clash, a second record of the same name is still
// stored, but the index keeps the first.
bool CPartition::AddOwned(std::unique_ptr<CFile> copy)
{
    Touch();
    if (IsNameIndexed()) {
        NameKey name = KeyOf(*copy);
        auto it = m_names.find(name);
        if (it == m_names.end()) {
            m_names.emplace(std::move(name), copy.get());
        } else if (m_nameClash) {
            CFile* older = it->second;
            // This also erases the older record's index entry, which leaves the iterator invalid;
            // the new entry is therefore written by key.
            RemoveFile(IdOf(*older));
            m_names[name] = copy.get();
        }
    }
    const bool inserted = Kolm::Protocol::FileTransfer::FileMapInsert(m_files, copy.get()).second;
    // Once inserted, the record belongs to the map, so the local pointer lets go; otherwise it
    // deletes the record on return.
    if (inserted)
        copy.release();
    return inserted;
}

void CPartition::UnindexFile(const CFile* file)
{
    auto it = m_names.find(KeyOf(*file));
    // The pointer is compared too, because the entry under this name may belong to a namesake that
    // must stay indexed.
    if (it != m_names.end() && it->second == file) {
        m_names.erase(it);
        return;
    }
    // The file's name may have changed under the index; look for its entry.
    for (it = m_names.begin(); it != m_names.end(); ++it) {
        if (it->second == file) {
            m_names.erase(it);
            return;
        }
    }
}

// A missing record gives 2, not the 1 that the other lookups here return, and DeleteCounted passes
// that code on. The generation stays unchanged then.
int CPartition::RemoveFile(const SFileId& id)
{
    auto it = m_files.find(id);
    if (it == m_files.end())
        return 2;
    Touch();
    // Unindexed while the record still exists: the erase below destroys it, and its name is needed
    // to find the entry.
    UnindexFile(it->second.get());
    m_files.erase(it);
    return 0;
}

void CPartition::ClearFiles()
{
    Touch();
    // The index goes first, since it points into the records.
    m_names.clear();
    m_files.clear();
}

void CPartition::ReplaceFiles(const FileMap& files)
{
    // Given our own map, clearing would destroy the source before it is copied.
    if (&files == &m_files)
        return;
    ClearFiles();
    for (const auto& entry : files)
        AddFile(*entry.second);
}

// Returns the previous records alive, so pointers to them stay good for as long as the caller
// keeps the returned map.
CPartition::FileMap CPartition::ReplaceFiles(FileMap&& files)
{
    FileMap held;
    if (&files == &m_files)
        return held;
    // Moves the old records out of reach of ClearFiles, which then has just the index to empty.
    held.swap(m_files);
    ClearFiles();
    Touch();
    // A listing keyed by its records' own identities (a handler's always is)
    // is taken whole, nodes and all, and only the name index is built: one
    // allocation per file fewer than inserting each record again.
    bool keyed = true;
    for (auto& entry : files)
        if (!entry.second || entry.second->GetFileId() != entry.first) {
            // One null record or one key that differs from its record's identity sends the whole
            // listing down the slower path, where nulls and repeated identities are left out.
            keyed = false;
            break;
        }
    if (keyed) {
        m_files.swap(files);
        IndexNames();
        return held;
    }
    // The records change owner instead of being copied: a listing of many
    // files would otherwise exist twice at its largest moment.
    for (auto& entry : files)
        if (entry.second && !m_files.count(IdOf(*entry.second)))
            AddOwned(std::move(entry.second));
    files.clear();
    return held;
}

void CPartition::IndexNames()
{
    if (!IsNameIndexed())
        return;
    // Example with records 1 "A", 2 "B" and 3 "A": without clashing names all three stay and "A"
    // leads to 1; with them "A" leads to 3 and record 1 is erased.
    m_names.reserve(m_files.size());
    // In identity order, as the records would have been added one by one: the
    // first of a name stays, or where names clash the last, the others going.
    for (auto it = m_files.begin(); it != m_files.end();) {
        CFile* file = it->second.get();
        // Advanced before the erase below, which removes a record already passed and so not the
        // one the iterator has reached.
        ++it;
        auto [named, added] = m_names.emplace(KeyOf(*file), file);
        if (added || !m_nameClash)
            continue;
        CFile* older = named->second;
        // Redirected before the older record is erased, so the index does not point at a destroyed
        // record.
        named->second = file;
        m_files.erase(IdOf(*older));
    }
}

int CPartition::ReplaceFile(const CFile& file, bool add)
{
    m_changed = true;
    // The given record may be one of ours: take a copy before removing it.
    const CFile keep(file);
    // The old record must go first, or AddFile would refuse the new one as a duplicate identity. A
    // missing old record is no error: the call then simply adds.
    RemoveFile(IdOf(keep));
    if (add)
        AddFile(keep);
    return 0;
}

// A refused duplicate returns 1 with the counts untouched.
int CPartition::AddFileCounted(const CFile& file, uint32_t blocks)
{
    if (!AddFile(file))
        return 1;
    Counted(blocks);
    return 0;
}

int CPartition::AddFileCounted(std::unique_ptr<CFile> file, uint32_t blocks)
{
    if (!file || m_files.count(IdOf(*file)) || !AddOwned(std::move(file)))
        return 1;
    Counted(blocks);
    return 0;
}

// Adding a file of 8 blocks to a count of 10 with 100 units free and 50 used gives 11, 92 and 58.
void CPartition::Counted(uint32_t blocks)
{
    ++m_info.state[Kolm::Protocol::FileTransfer::StateFileCount];
    Subtract(m_info.state[Kolm::Protocol::FileTransfer::StateFreeUnits], blocks);
    m_info.state[Kolm::Protocol::FileTransfer::StateUsedUnits] += blocks;
    Unsynced();
}

int CPartition::DeleteCounted(const SFileId& id, uint32_t blocks, bool toFree)
{
    using namespace Kolm::Protocol::FileTransfer;
    // Runs before the lookup, so it takes effect even when the file turns out to be missing and no
    // count changes.
    Unsynced();
    const int r = RemoveFile(id);
    if (r != 0)
        return r;
    Subtract(m_info.state[StateFileCount], 1);
    Subtract(m_info.state[StateUsedUnits], blocks);
    // Deleting 8 blocks with 58 used leaves 50 used. With the keep-deleted flag set and toFree
    // false, the 8 go to the deleted units and the free ones stay as they are; otherwise they
    // become free at once.
    if (!toFree && GetFlag(PartFlagKeepDeleted))
        m_info.state[StateDeletedUnits] += blocks;
    else
        m_info.state[StateFreeUnits] += blocks;
    return 0;
}

int CPartition::DeleteFileCounted(const SFileId& id, uint32_t blocks)
{
    return DeleteCounted(id, blocks, false);
}

int CPartition::DeleteFileToFree(const SFileId& id, uint32_t blocks)
{
    return DeleteCounted(id, blocks, true);
}

int CPartition::ReclaimDeleted(uint32_t blocks)
{
    ReclaimDeletedQuiet(blocks);
    Unsynced();
    return 0;
}

// Does the same arithmetic as ReclaimDeleted and sets m_changed, but does not call Unsynced.
int CPartition::ReclaimDeletedQuiet(uint32_t blocks)
{
    using namespace Kolm::Protocol::FileTransfer;
    Subtract(m_info.state[StateDeletedUnits], blocks);
    m_info.state[StateFreeUnits] += blocks;
    m_changed = true;
    return 0;
}

int CPartition::MoveFile(const SFileId& from, const SFileId& to)
{
    auto it = m_files.find(from);
    if (it == m_files.end())
        return 1;
    Touch();
    // Tested before the check for an occupied target: a file moved onto itself would be found
    // there and taken for a conflict.
    if (from == to) {
        Unsynced();
        return 0;
    }
    if (m_files.count(to)) {
        // Our picture disagrees with the instrument's; read the list again
        // rather than lose either file.
        MarkFileListStale();
        return 1;
    }
    std::unique_ptr<CFile> file = std::move(it->second);
    m_files.erase(it);
    // The identity is changed while the record is outside the map, so key and record agree again
    // on insertion. The record keeps its address, so the name index needs no update.
    file->SetFileId(to);
    m_files.emplace(to, std::move(file));
    Unsynced();
    return 0;
}

int CPartition::SwapFiles(const SFileId& a, const SFileId& b)
{
    auto ia = m_files.find(a);
    auto ib = m_files.find(b);
    if (ia == m_files.end() || ib == m_files.end())
        return 1;
    Touch();
    if (a != b) {
        // The records trade places under fixed keys and then take the identity of their new key.
        // Index entries point at the records themselves and stay right.
        std::swap(ia->second, ib->second);
        ia->second->SetFileId(a);
        ib->second->SetFileId(b);
    }
    Unsynced();
    return 0;
}

int CPartition::RenameFile(const SFileId& id, const wxString& name)
{
    CFile* file = nullptr;
    if (GetFile(id, &file) != 0)
        return 1;
    // An unchanged name counts as success and leaves both the generation and m_changed alone.
    if (file->GetName() == name)
        return 0;
    Touch();
    if (IsNameIndexed()) {
        // Done before the name changes, while the entry can still be found under the old name
        // instead of by a search through the whole index.
        UnindexFile(file);
        file->SetName(name);
        m_names.emplace(KeyOf(*file), file); // keeps another file already indexed under the name
    } else {
        file->SetName(name);
    }
    m_changed = true;
    return 0;
}

int CPartition::SetFileCategory(const SFileId& id, int category)
{
    CFile* file = nullptr;
    if (GetFile(id, &file) != 0)
        return 1;
    Touch();
    // Neither identity nor name changes here, so the map and the index need no work.
    file->SetCategory(category);
    m_changed = true;
    return 0;
}

int CPartition::SetFileDependencies(const SFileId& id, int state, const DepList& dependencies)
{
    CFile* file = nullptr;
    if (GetFile(id, &file) != 0)
        return 1;
    Touch();
    file->SetDependencyState(state);
    file->SetDependencies(dependencies);
    m_changed = true;
    return 0;
}

void CPartition::MarkFileListStale()
{
    // The records are kept and can still be looked up; this only marks them as out of date.
    m_fileListStale = true;
    m_inSync = false;
}

} // namespace Kolm::FileManager
