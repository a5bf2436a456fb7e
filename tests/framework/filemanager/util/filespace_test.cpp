/*
 * Checks that a file's size plus overhead is rounded up to whole blocks.
 */
#include <gtest/gtest.h>

#include "framework/filemanager/util/filespace.h"

using Kolm::FileManager::Util::SpaceOnInstrument;

TEST(SpaceOnInstrument, IsSizeAndOverheadInWholeBlocks)
{
    // In the last case 0xFFFFFFFF + 64 is 0x10000003F, rounded up to 0x100010000; a 32-bit sum
    // would wrap to 63 and give one block.
    struct
    {
        const char* label;
        uint32_t size, overhead, block;
        uint64_t expected;
    } const cases[] = {
        {"no block size takes nothing", 1000, 64, 0, 0},
        {"empty file takes its overhead's block", 0, 64, 4096, 4096},
        {"exactly one block", 4032, 64, 4096, 4096},
        {"one byte over is a second block", 4033, 64, 4096, 8192},
        {"no overhead", 1, 0, 512, 512},
        {"near 4 GiB goes past 32 bits", 0xFFFFFFFFu, 64, 65536, 0x100010000ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpaceOnInstrument(c.size, c.overhead, c.block), c.expected) << c.label;
}
