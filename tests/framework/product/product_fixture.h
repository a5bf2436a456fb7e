#pragma once

#include <cstdint>
#include <vector>

#include "framework/filemanager/util/util_fixture.h"
#include "shared/crc/crc32.h"

namespace ProductTest {

using UtilTest::CTempDir;
using UtilTest::WriteBytes;

inline void PutLE(std::vector<uint8_t>& out, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A raw sound file: 22-byte header and 103-byte record (big-endian fields).
inline std::vector<uint8_t> SoundFile(uint8_t recordBank, uint8_t locationPlusOne, uint16_t version = 0x0450)
{
    std::vector<uint8_t> out = {'M', 'V', 'S', 'P', static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version)};
    out.resize(22, 0);
    std::vector<uint8_t> record(103, 0);
    record[0] = static_cast<uint8_t>(version >> 8);
    record[1] = static_cast<uint8_t>(version);
    record[2] = recordBank;
    record[4] = 2;
    record[102] = locationPlusOne;
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

// A version-1 single-file container (little-endian header) around a payload.
// The checksum field is left 0: the tests open files without verifying it.
inline std::vector<uint8_t> Container(const char type[4], uint16_t bank, int16_t location, int32_t version,
                                      const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out = {'M', 'B', 'I', 'N'};
    PutLE(out, 1, 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(type[i]));
    PutLE(out, bank, 2);
    PutLE(out, static_cast<uint16_t>(location), 2);
    PutLE(out, 0xFFFFFFFFu, 4); // category
    PutLE(out, static_cast<uint32_t>(version), 4);
    // A true checksum: a lazy reader that reaches the end of the payload checks it.
    PutLE(out, Pryd::CRC::Crc32(payload.data(), payload.size()), 4);
    out.resize(44, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace ProductTest
