// Reads containers written by the program with nothing but the byte layout:
// little-endian header fields, "MBIN", the header version, the CRC-32 of the
// payload at offset 24 (version 1) and zero reserve bytes, or the CRC-16 of
// everything before it in the last two bytes (version 0). The checksums come
// from zlib and from a bit-by-bit CRC-16, not from the program's own code.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

#include "fixtures.h"
#include "framework/filestream/rorofile.h"

using namespace Kolm::FileStream;

namespace {

uint32_t LE32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t BitwiseCrc16(const uint8_t* p, size_t n)
{
    uint16_t r = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        r ^= static_cast<uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            r = (r & 0x8000) ? static_cast<uint16_t>((r << 1) ^ 0x1021) : static_cast<uint16_t>(r << 1);
    }
    return r;
}

} // namespace

TEST(IndependentReader, EveryWrittenContainerFollowsTheLayout)
{
    Sandbox box;
    std::mt19937 rng(11);
    const size_t sizes[] = {0, 1, 63, 4096, 600000}; // the last spans two read chunks
    for (int version : {0, 1}) {
        for (size_t size : sizes) {
            SCOPED_TRACE(testing::Message() << "version " << version << " size " << size);
            Bytes payload(size);
            for (auto& b : payload)
                b = static_cast<uint8_t>(rng());
            CMetaData meta(300, -2, "", CMetaData::NoCRC, -1, TypePedal, wxDateTime(), 451, 0x30002);
            {
                ROROFileOutputStream out(box.Path("f"), &meta, version);
                out.Write(payload.data(), payload.size());
                ASSERT_TRUE(out.Close());
            }
            const Bytes f = box.Read("f");
            const size_t header = version == 1 ? 44 : 24;
            ASSERT_EQ(f.size(), header + size + (version == 1 ? 0 : 2));
            EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "MBIN");
            EXPECT_EQ(LE32(f, 4), static_cast<uint32_t>(version));
            EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "vpdl");
            EXPECT_EQ(f[12] | f[13] << 8, 300);
            EXPECT_EQ(static_cast<int16_t>(f[14] | f[15] << 8), -2);
            EXPECT_EQ(LE32(f, 16), 0x30002u);
            EXPECT_EQ(LE32(f, 20), 451u);
            if (version == 1) {
                uLong crc = crc32_z(0, payload.data(), payload.size());
                if (crc == 0xFFFFFFFFu)
                    crc = 0;
                EXPECT_EQ(LE32(f, 24), crc);
                for (size_t i = 28; i < 44; ++i)
                    EXPECT_EQ(f[i], 0) << "reserve byte " << i;
                EXPECT_TRUE(std::equal(payload.begin(), payload.end(), f.begin() + 44));
            } else {
                const uint16_t crc = BitwiseCrc16(f.data(), f.size() - 2);
                EXPECT_EQ(f[f.size() - 2] | f[f.size() - 1] << 8, crc);
                EXPECT_TRUE(std::equal(payload.begin(), payload.end(), f.begin() + 24));
            }
        }
    }
}
