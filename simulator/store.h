#pragma once

// The simulated instrument's memory: partitions with their banks and files,
// kept in a folder and written atomically after every change, so that a
// killed simulator (or a machine that loses power) leaves either the old or
// the new state of a partition, never half of one.
//
// Folder layout:
//   instrument.txt        content version, partition count
//   p<NN>/partition.txt   kind, geometry, flags, banks, deleted units and
//                         the table of the partition's files (their meta
//                         data and where each one's content lies)
//   p<NN>/c<N>.data       the content of one or more files
// A content file is written once and never changed: it is made durable
// before the table that names it replaces the old table (write beside,
// fsync, rename), so every change of a partition is one atomic step and a
// meta-data change (rename, move, swap, category, dependencies) touches no
// content at all. A content file no table names is what an interrupted
// write left; loading removes it.
//
// A large partition's changes go to p<NN>/changes.txt instead: each change
// is appended there as the table's own lines (a removed file as
// "gone=bank,location", the deleted units as "deleted=N") closed by a line
// "end", and flushed, so that a change costs its own lines rather than the
// whole table. Loading applies the complete changes in order and ignores a
// cut-short last one. Once the changes reach half the table's size, the
// table is written whole again and the changes file removed; each change
// states its results outright, so applying one again changes nothing.
//
// A store of the older layout (one "<bank>.<location>.file" per file, meta
// data and content together) is brought to this one when it is opened: its
// files are linked under content names, the table is written, and only then
// are the old names removed.
//
// Space is counted in erase units as an instrument's flash file system
// counts it: a file takes ceil((size + per-file overhead) / unit size)
// units; deleting a file of a partition with the clean flag turns its units
// into deleted units, which only an erase (clean) makes free again.
//
// Threads: not thread-safe; the instrument serialises every call.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shared/crc/crc32.h"

namespace Sim {

struct SStoredDep
{
    bool flag = false;
    int32_t status = 4;
    int32_t partition = -1;
    int32_t nameHash = 0;
    std::string name;
    int32_t depType = 0;
    int32_t bank = -1;
    int32_t location = -1;
};

struct SStoredFile
{
    int32_t bank = -1;
    int32_t location = -1;
    std::string name;           // 8-bit text
    uint32_t type = 0;          // four-character tag, first character high
    uint32_t version = 0;       // × 100
    uint32_t time = 0xFFFFFFFF; // seconds since 1970; all bits set = none
    int32_t category = -1;
    int32_t extent = 1;
    int32_t fileStatus = 0;
    uint32_t size = 0;
    uint32_t crc = 0; // CRC-32 of the payload
    std::vector<SStoredDep> deps;
    // Where the payload lies: the content file's number and the offset of
    // the payload in it. The store sets both; what a caller passes is not
    // used.
    uint64_t content = 0;
    uint32_t contentOffset = 0;
};

struct SStoredBank
{
    std::string name;
    uint32_t word = 0; // what the bank list reports: the bank's number of locations
};

struct SStoredPartition
{
    std::string name;
    // The key of the partition's kind (see partitionkind.h); empty in a
    // partition written by an older simulator, whose flags, fourth word and
    // bank words were placeholders: the instrument sets them from the kind.
    std::string kind;
    uint32_t unitSize = 4096;
    uint32_t overhead = 256;
    uint32_t alignment = 4;
    uint32_t fourth = 0; // the longest name a file may have
    bool flags[9] = {};
    bool tenth = false;
    bool clean = false;
    bool dependency = false;
    bool crc = true;
    uint32_t capacityUnits = 1024;
    uint32_t reservedUnits = 0; // the state block's fifth count
    uint32_t deletedUnits = 0;
    uint32_t locationsPerBank = 128;
    uint32_t convertToVersion = 0; // files below it can be converted; 0 = none
    std::vector<SStoredBank> banks;
    std::map<std::pair<int32_t, int32_t>, SStoredFile> files; // by {bank, location}

    uint32_t UnitsFor(uint32_t size) const;
    uint32_t UsedUnits() const;
    uint32_t FreeUnits() const; // never below 0
};

class CStore;

// The content of a new file on its way into the store: the bytes go
// straight to a content file as they come, and CStore::Commit makes them a
// file of the partition. Dropped (and its content file removed) unless
// committed.
class CContentWriter
{
public:
    ~CContentWriter();
    CContentWriter(const CContentWriter&) = delete;
    CContentWriter& operator=(const CContentWriter&) = delete;

    bool Append(const void* data, size_t size);
    uint32_t Size() const { return m_size; }
    uint32_t Crc() const { return m_crc.GetValue(); }
    // The first bytes of the content, where a file says its version and links.
    const std::vector<uint8_t>& Head() const { return m_head; }
    static constexpr size_t kHeadBytes = 4096;

private:
    friend class CStore;
    CContentWriter() = default;

    int m_fd = -1;
    std::string m_path;
    int m_partition = -1;
    uint64_t m_content = 0;
    uint32_t m_size = 0;
    Pryd::CRC::CCRC32X m_crc;
    bool m_sync = true;
    uint64_t m_flushedTo = 0; // bytes handed to the disk's writeback so far
    std::vector<uint8_t> m_head;
    bool m_committed = false;
    std::string m_error;
};

// The content of one stored file, open for reading. A file deleted or
// replaced meanwhile stays readable as it was (its content never changes).
class CContentReader
{
public:
    ~CContentReader();
    CContentReader(const CContentReader&) = delete;
    CContentReader& operator=(const CContentReader&) = delete;

    uint32_t Size() const { return m_size; }
    // Reads `size` bytes at `offset` of the payload; false when the content
    // file gives fewer.
    bool Read(uint32_t offset, void* buffer, uint32_t size) const;

private:
    friend class CStore;
    CContentReader() = default;

    int m_fd = -1;
    uint64_t m_base = 0;
    uint32_t m_size = 0;
};

class CStore
{
public:
    // Opens (loads) the store in `dir`; an empty or missing folder gives an
    // empty store. Leftovers of an interrupted write are removed, and a store
    // of the older layout is brought to this one.
    bool Open(const std::string& dir, std::string& error);
    bool IsEmpty() const { return m_partitions.empty(); }

    size_t PartitionCount() const { return m_partitions.size(); }
    SStoredPartition* GetPartition(int index);
    const SStoredPartition* GetPartition(int index) const;

    uint32_t GetContentVersion() const { return m_contentVersion; }
    bool SetContentVersion(uint32_t version);

    // Adds a partition at the end and writes it.
    bool AddPartition(const SStoredPartition& partition);
    // Between these, writes are not flushed one by one and the store is not
    // marked complete: a new store is filled with many files in one go, then
    // flushed once. A store whose filling was interrupted is refilled.
    void BeginFill() { m_filling = true; }
    bool EndFill();
    // Rewrites a partition's description (geometry, banks, deleted units)
    // and its table of files.
    bool SavePartition(int index);

    // A new content file for a file of the partition, or null (LastError).
    std::unique_ptr<CContentWriter> NewContent(int partition);
    // Makes the written content the file `meta` names (replacing a file at
    // the same key); its size and CRC are those of the content.
    bool Commit(int partition, const SStoredFile& meta, CContentWriter& content);
    // Writes a new file (replacing one at the same key) with its payload.
    bool WriteFile(int partition, const SStoredFile& meta, const std::vector<uint8_t>& payload);
    // Changes only the meta data of an existing file; its content stays.
    bool UpdateMeta(int partition, const SStoredFile& meta);
    // A new file at meta's key with the content of the file at {bank,
    // location}; the two share the content, which never changes.
    bool CopyFile(int partition, int32_t bank, int32_t location, const SStoredFile& meta);
    // The content of a file, or null when it is not there.
    std::unique_ptr<CContentReader> OpenContent(int partition, int32_t bank, int32_t location) const;
    bool ReadPayload(int partition, int32_t bank, int32_t location, std::vector<uint8_t>& payload) const;
    // Removes a file; its units become deleted units (clean flag) or free.
    bool DeleteFile(int partition, int32_t bank, int32_t location);
    // Moves a file to a free key.
    bool MoveFile(int partition, int32_t bank, int32_t location, int32_t toBank, int32_t toLocation);
    // Exchanges the files of two keys; either may be empty, not both.
    bool SwapFiles(int partition, int32_t bankA, int32_t locationA, int32_t bankB, int32_t locationB);
    // Removes every file and all deleted space.
    bool Format(int partition);
    // Frees up to `units` deleted units.
    bool EraseDeleted(int partition, uint32_t units);

    // A copy of the store's folder as it is now, in the new folder `dir`,
    // made of hard links where the file system takes them: the store never
    // changes a file in place, so the copy keeps this state.
    bool KeepCopy(const std::string& dir, std::string& error) const;
    // Brings the store back to a copy KeepCopy made: the store's own files
    // go, the copy's come back, and the store is opened again.
    bool RestoreCopy(const std::string& dir, std::string& error);
    // Removes a copy KeepCopy made.
    static void RemoveCopy(const std::string& dir);

    // Partitions of at least `files` files keep their changes in a changes
    // file beside their table (see above); smaller ones rewrite the table.
    void SetChangesFrom(size_t files) { m_changesFrom = files; }

    const std::string& LastError() const { return m_error; }
    // Changes with every change of a partition's table (saved, or made while
    // filling), so that what is derived from the tables knows when to
    // derive it again.
    uint64_t Revision() const { return m_revision; }

private:
    std::string PartitionDir(int index) const;
    std::string ContentPath(int partition, uint64_t content) const;
    bool SaveInstrument();
    bool WritePartition(int index, bool sync);
    // Saves one change of a partition's table, given as the lines that say
    // it: appended to the changes file where the partition is large enough,
    // else (or when the changes have grown to half the table) by writing
    // the whole table.
    bool SaveChange(int index, const std::string& lines);
    // Applies a changes file's complete changes to `p`; the bytes they take.
    static size_t ApplyChanges(const std::string& text, SStoredPartition& p);
    // Removes what an interrupted fill left in a store not marked complete.
    void RemoveUnfinished();
    bool LoadPartition(int index, const std::string& dir);
    // Reads the files of a partition of the older layout and brings it to
    // this one.
    bool LoadOlderFiles(int index, const std::string& dir, SStoredPartition& p);
    // Removes the content files that no file of the partition names any more.
    void RemoveUnusedContent(int partition, const std::set<uint64_t>& candidates);
    // Puts the file at its bank and location and saves the partition's table;
    // on failure the table is as it was. Content that only the replaced file
    // used is removed.
    bool PlaceFile(int partition, SStoredPartition& p, const SStoredFile& f);
    bool Fail(const std::string& text);

    std::string m_dir;
    std::vector<SStoredPartition> m_partitions;
    std::vector<bool> m_unsaved;          // partitions whose table a fill has not written yet
    std::vector<uint64_t> m_tableBytes;   // of each partition's table as last written or read
    std::vector<uint64_t> m_changesBytes; // of each partition's changes file that count
    size_t m_changesFrom = 4096;
    uint32_t m_contentVersion = 0;
    uint64_t m_nextContent = 1;
    bool m_filling = false;
    uint64_t m_revision = 0;
    std::string m_error;
};

// Writes `data` to `path` through a temporary file beside it: write, fsync,
// rename, fsync of the folder. Without `sync` the two fsyncs are left out.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string& error, bool sync = true);

} // namespace Sim
