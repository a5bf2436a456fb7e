#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes small zip archives byte by byte, so that tests can craft what no
// well-behaved writer makes: hostile names, wrong checksums, headers that
// disagree, lying sizes and counts, odd extra fields.
class CRawZip
{
public:
    struct SEntry
    {
        std::string name;
        std::string data;
        std::string extra;
        uint16_t dosTime = 0x6000; // 12:00:00
        uint16_t dosDate = 0x56C1; // 2023-06-01
        bool badCrc = false;
        // Deflated instead of stored.
        bool deflate = false;
        // What only one of the two headers says, when set: the local
        // header's name, the central directory's checksum, the local
        // header's size.
        std::string localName = {};
        bool badCentralCrc = false;
        bool badLocalSize = false;
        // The uncompressed size both headers declare; -1: the data's.
        int64_t declaredSize = -1;
        // In a zip64 archive: the size the local zip64 field declares is one
        // more than the data's; the central header saturates its fields
        // without a zip64 field to hold their values; the sizes follow the
        // data in a zip64 descriptor (flag bit 3).
        bool badZip64LocalSize = false;
        bool missingZip64Field = false;
        bool zip64Descriptor = false;
    };

    void Add(const SEntry& entry) { m_entries.push_back(entry); }
    void Add(const std::string& name, const std::string& data) { Add(SEntry{name, data, {}}); }
    // Entries the end record counts beyond those the directory holds.
    void OverCount(uint16_t extra) { m_overCount = extra; }

    // Sizes, offsets and counts in zip64 fields and records, their 32-bit
    // fields saturated, as archives beyond 4 GiB keep them.
    void Zip64(bool on) { m_zip64 = on; }

    // The archive's bytes as they stand from `base` on: offsets count from
    // the file's start, `base` bytes before the first entry.
    std::string Bytes(uint64_t base = 0) const;
    // Writes the archive behind a hole of `base` bytes (a sparse file, so
    // that offsets beyond 4 GiB cost no disk).
    bool WriteTo(const std::string& path, uint64_t base = 0) const;

    static uint32_t Crc32(const std::string& data);

private:
    std::vector<SEntry> m_entries;
    uint16_t m_overCount = 0;
    bool m_zip64 = false;
};
