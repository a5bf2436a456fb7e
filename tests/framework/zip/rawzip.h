#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes small zip archives byte by byte (stored entries only), so that tests
// can craft what no well-behaved writer makes: hostile names, wrong
// checksums, odd extra fields.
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
    };

    void Add(const SEntry& entry) { m_entries.push_back(entry); }
    void Add(const std::string& name, const std::string& data) { Add(SEntry{name, data, {}}); }

    std::string Bytes() const;
    bool WriteTo(const std::string& path) const;

    static uint32_t Crc32(const std::string& data);

private:
    std::vector<SEntry> m_entries;
};
