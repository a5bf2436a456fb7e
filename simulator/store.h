#pragma once

// The simulated instrument's memory: partitions with their banks and files,
// kept in a folder and written atomically after every change, so that a
// killed simulator leaves either the old or the new state of a file, never
// half of one.
//
// Folder layout:
//   instrument.txt                 content version, partition count
//   p<NN>/partition.txt            kind, geometry, flags, banks, deleted units
//   p<NN>/<bank>.<location>.file   one instrument file: meta data + payload
// A file's bank and location are its name, so a move is one rename.
//
// Space is counted in erase units as an instrument's flash file system
// counts it: a file takes ceil((size + per-file overhead) / unit size)
// units; deleting a file of a partition with the clean flag turns its units
// into deleted units, which only an erase (clean) makes free again.
//
// Threads: not thread-safe; the instrument serialises every call.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

class CStore
{
public:
    // Opens (loads) the store in `dir`; an empty or missing folder gives an
    // empty store. Leftovers of an interrupted write are removed.
    bool Open(const std::string& dir, std::string& error);
    bool IsEmpty() const { return m_partitions.empty(); }
    const std::string& GetDir() const { return m_dir; }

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
    // Rewrites a partition's description (geometry, banks, deleted units).
    bool SavePartition(int index);

    // Writes a new file (replacing one at the same key) with its payload.
    bool WriteFile(int partition, const SStoredFile& meta, const std::vector<uint8_t>& payload);
    // Rewrites only the meta data of an existing file.
    bool UpdateMeta(int partition, const SStoredFile& meta);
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

    const std::string& LastError() const { return m_error; }

private:
    std::string PartitionDir(int index) const;
    std::string FilePath(int partition, int32_t bank, int32_t location) const;
    bool SaveInstrument();
    // Removes what an interrupted fill left in a store not marked complete.
    void RemoveUnfinished();
    bool LoadPartition(int index, const std::string& dir);
    bool Fail(const std::string& text);

    std::string m_dir;
    std::vector<SStoredPartition> m_partitions;
    uint32_t m_contentVersion = 0;
    bool m_filling = false;
    std::string m_error;
};

// Writes `data` to `path` through a temporary file beside it: write, fsync,
// rename, fsync of the folder. Without `sync` the two fsyncs are left out.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string& error, bool sync = true);

} // namespace Sim
