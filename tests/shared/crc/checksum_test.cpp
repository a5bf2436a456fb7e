/*
 * Checks the CRC-16, CRC-32 and byte sum code against fixed values and independent references: a
 * plain bit-by-bit loop for CRC-16 and zlib for CRC-32. The CRC-16 implementations are called
 * through one function signature, so they all face the same lengths. Fixed seeds keep the random
 * data the same from run to run. Paths that depend on the processor join the list only after their
 * availability check.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "shared/crc/bytesum.h"
#include "shared/crc/crc16.h"
#include "shared/crc/crc16_paths.h"
#include "shared/crc/crc32.h"

using Pryd::SCRC16;
using Pryd::CRC::CCRC32X;
using Pryd::CRC::Crc32;

namespace {

// Copies the characters without a terminating zero, which would change the checksum.
std::vector<uint8_t> Bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

// The CRC-16 one bit at a time, straight from its definition.
uint16_t Crc16BitByBit(uint16_t reg, const uint8_t* p, size_t n)
{
    // The register's top bit is compared with each message bit, highest first. From 0xFFFF, a
    // first bit of 0 differs, so the register becomes 0xFFFE ^ 0x1021 = 0xEFDF. There is no final
    // XOR, so a result can be passed back in as reg to continue.
    for (size_t i = 0; i < n; ++i) {
        for (int b = 7; b >= 0; --b) {
            const bool top = ((reg >> 15) ^ (p[i] >> b)) & 1;
            // The shift is done in int, so the cast drops the bit that moved past bit 15.
            reg = static_cast<uint16_t>(reg << 1);
            if (top)
                reg ^= 0x1021;
        }
    }
    return reg;
}

} // namespace

TEST(Crc16, PublishedAndKnownValues)
{
    struct Case
    {
        const char* label;
        std::vector<uint8_t> data;
        uint16_t crc;
    };
    const Case cases[] = {
        {"empty", {}, 0xFFFF},
        {"check string", Bytes("123456789"), 0x29B1},
        {"frame header", {0, 0, 0, 0x12, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}, 0x47D3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SCRC16().Crc16Update(c.data.data(), c.data.size()).Crc16Value(), c.crc) << c.label;
}

TEST(Crc16, AppendContinuesAndUpdateRestarts)
{
    const std::string s = "123456789";
    SCRC16 crc;
    // No Update comes first, so this also requires a new object to start at 0xFFFF.
    crc.Crc16Append(s.data(), 4).Crc16Append(s.data() + 4, 5);
    EXPECT_EQ(crc.Crc16Value(), 0x29B1);
    // A second Update starts again from 0xFFFF instead of continuing.
    crc.Crc16Update(s.data(), s.size());
    EXPECT_EQ(crc.Crc16Value(), 0x29B1);
}

TEST(Crc16, EveryPathMatchesBitByBitAtAnyLengthAlignmentAndRegister)
{
    using Fn = uint16_t (*)(uint16_t, const uint8_t*, size_t);
    struct Path
    {
        const char* label;
        Fn fn;
    };
    std::vector<Path> paths = {
        {"bytewise", Pryd::Crc16Paths::Bytewise},
        {"sliced", Pryd::Crc16Paths::Sliced},
        {"public",
         [](uint16_t reg, const uint8_t* p, size_t n) {
             SCRC16 c;
             // The starting register is set directly and followed by Append, because Update would
             // reset it to 0xFFFF.
             c.m_reg = reg;
             return c.Crc16Append(p, n).Crc16Value();
         }},
    };
    if (Pryd::Crc16Paths::ClmulAvailable())
        paths.push_back({"clmul", Pryd::Crc16Paths::Clmul});
    else
        std::cout << "carry-less multiply not available here; that path is not checked\n";
    if (Pryd::Crc16Paths::ClmulWideAvailable())
        paths.push_back({"clmul wide", Pryd::Crc16Paths::ClmulWide});
    else
        std::cout << "512-bit carry-less multiply not available here; that path is not checked\n";

    std::mt19937 rng(16);
    // The 32 spare bytes leave room for the longest run, 5000 bytes, at the largest offset, 31.
    std::vector<uint8_t> buf(5000 + 32);
    for (auto& b : buf)
        b = static_cast<uint8_t>(rng());
    // Every length around the block and step sizes, then random ones.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    // Around the wide path's block, step and hand-over sizes.
    for (size_t n = 500; n <= 1100; ++n)
        lengths.push_back(n);
    for (int i = 0; i < 200; ++i)
        lengths.push_back(rng() % 5000);
    // The remainder above never exceeds 4999, so the full length is added by hand.
    lengths.push_back(5000);
    for (const Path& path : paths) {
        for (size_t len : lengths) {
            const size_t offset = rng() % 32; // odd and even starts alike
            // Lengths divisible by three use the normal start value. The others use a random
            // register, as if earlier data had already been processed.
            const uint16_t reg = (len % 3 == 0) ? 0xFFFF : static_cast<uint16_t>(rng());
            const uint8_t* p = buf.data() + offset;
            ASSERT_EQ(path.fn(reg, p, len), Crc16BitByBit(reg, p, len))
                << path.label << ": length " << len << " offset " << offset << " register " << reg;
        }
    }
}

TEST(Crc16, AppendSplitAtEveryPointMatchesOnePass)
{
    std::mt19937 rng(3);
    std::vector<uint8_t> buf(300);
    for (auto& b : buf)
        b = static_cast<uint8_t>(rng());
    // 300 bytes: both pieces cross the sizes where the loops change.
    for (size_t offset : {size_t(0), size_t(1), size_t(7)}) {
        const uint8_t* p = buf.data() + offset;
        const size_t n = buf.size() - offset;
        const uint16_t whole = Crc16BitByBit(0xFFFF, p, n);
        ASSERT_EQ(SCRC16().Crc16Update(p, n).Crc16Value(), whole);
        // Cuts at 0 and n make one piece empty, which must leave the register unchanged.
        for (size_t cut = 0; cut <= n; ++cut) {
            SCRC16 c;
            c.Crc16Append(p, cut).Crc16Append(p + cut, n - cut);
            ASSERT_EQ(c.Crc16Value(), whole) << "offset " << offset << " cut at " << cut;
        }
    }
}

TEST(Crc32, PublishedValuesAndEdgeRule)
{
    // Appending the register's four bytes (little-endian) drives it to 0,
    // the one register whose published CRC-32 is 0xFFFFFFFF.
    std::vector<uint8_t> forced = Bytes("123456789");
    // The published value is the complement of the register, so this recovers 0x340BC6D9. Each
    // appended byte equals the register's low byte, which selects table entry 0 and leaves a plain
    // shift: 0x00340BC6, 0x0000340B, 0x00000034, then 0.
    const uint32_t reg = ~0xCBF43926u;
    for (int i = 0; i < 4; ++i)
        forced.push_back(static_cast<uint8_t>(reg >> (8 * i)));
    // Confirms with zlib that the built input really reaches the special value before Crc32 is
    // tested on it.
    ASSERT_EQ(crc32(0, forced.data(), static_cast<uInt>(forced.size())), 0xFFFFFFFFu);

    struct Case
    {
        const char* label;
        std::vector<uint8_t> data;
        uint32_t crc;
    };
    // In the last case Crc32 must return 0 where zlib gives 0xFFFFFFFF, so its result there equals
    // that of empty input.
    const Case cases[] = {
        {"empty", {}, 0},
        {"check string", Bytes("123456789"), 0xCBF43926u},
        {"published 0xFFFFFFFF", forced, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Crc32(c.data.data(), c.data.size()), c.crc) << c.label;
}

TEST(Crc32, IncrementalMatchesZlibAtEveryLengthAndAlignment)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> buf(4096 + 16);
    for (auto& b : buf)
        b = static_cast<uint8_t>(rng());
    for (size_t offset = 0; offset < 9; ++offset) {
        for (size_t len : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(63), size_t(4096)}) {
            const uint8_t* p = buf.data() + offset;
            const uint32_t ref = crc32(0, p, static_cast<uInt>(len));
            CCRC32X c;
            // For length 1 this piece is empty and the value must still be 0; for length 7 the
            // split is 2 and 5.
            c.Update(p, len / 3);
            c.Update(p, 0); // a zero length changes nothing
            // Reading the value halfway must not disturb the running state, since the next Update
            // continues from it.
            EXPECT_EQ(c.GetValue(), crc32(0, p, static_cast<uInt>(len / 3)));
            c.Update(p + len / 3, len - len / 3);
            EXPECT_EQ(c.GetValue(), ref) << "offset " << offset << " length " << len;
            EXPECT_EQ(Crc32(p, len), ref);
        }
    }
}

TEST(Crc32, TablesHoldTheStandardEntries)
{
    EXPECT_EQ(Pryd::CRC::Crc32Table()[1], 0x77073096u);
    // Entry 3 is the XOR of entries 1 and 2: 0x1021 ^ 0x2042 = 0x3063.
    EXPECT_EQ(Pryd::Crc16Table()[3], 0x3063);
}

TEST(ByteSum, CountsUnsignedBytesAndWraps)
{
    const uint8_t ff[] = {0xFF, 0xFF, 0x01};
    // Bytes taken as signed would add up to -1 here instead of 255 + 255 + 1 = 511.
    EXPECT_EQ(Pryd::ByteSum(ff, 3, 0), 511u);
    // The third argument is the starting sum, and this case lands on the largest value that does
    // not wrap.
    EXPECT_EQ(Pryd::ByteSum(ff, 1, 0xFFFFFF00u), 0xFFFFFFFFu);
    EXPECT_EQ(Pryd::ByteSum(ff, 2, 0xFFFFFF01u), 0xFFu); // wraps modulo 2^32
    EXPECT_EQ(Pryd::ByteSum(ff, 0, 42), 42u);
}
