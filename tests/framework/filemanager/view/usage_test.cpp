// The usage texts, shares and indicator geometry of a partition page.

#include <gtest/gtest.h>

#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/usage.h"

namespace {

using Kolm::FileManager::View::ComputeUsage;
using Kolm::FileManager::View::GetUsageBarParts;
using Kolm::FileManager::View::GetUsageCircleFreeAngle;
using Kolm::FileManager::View::ResetUsage;
using Kolm::FileManager::View::SUsage;
using Kolm::Protocol::FileTransfer::SPartInfo;

// Builds a partition whose usage is counted in files. Bank sizes fill the slots from 0 up and
// bankCount grows with them; the number of banks is not checked against the slots available.
SPartInfo Counted(const wxString& name, std::initializer_list<int> banks)
{
    SPartInfo info;
    info.name = name;
    // This flag is what separates the two modes here: Sized leaves it unset and gets its usage in
    // bytes.
    Kolm::FileManager::SetPartInfoFlag(info, 12, true);
    for (int locations : banks)
        info.banks[info.bankCount++].number = locations;
    return info;
}

// Builds a partition measured in units of unit bytes; a unit is either free, used or deleted.
SPartInfo Sized(uint32_t unit, uint32_t free, uint32_t used, uint32_t deleted)
{
    SPartInfo info;
    info.name = "Sample";
    info.eraseUnitSize = unit;
    info.state[Kolm::Protocol::FileTransfer::StateFreeUnits] = free;
    info.state[Kolm::Protocol::FileTransfer::StateUsedUnits] = used;
    info.state[Kolm::Protocol::FileTransfer::StateDeletedUnits] = deleted;
    return info;
}

TEST(Usage, CountModeCountsFilesAgainstTheLocationsOfEveryBank)
{
    SPartInfo info = Counted("Program", {50, 50, 28});
    // A bank slot above the bank count holds stale words that must not count.
    info.banks[3].number = 1000;
    // 50 + 50 + 28 makes 128 locations, and 32 of them are 25 percent. Had the fourth slot
    // counted, the text would say 1128.
    const SUsage compact = ComputeUsage(info, 32, true);
    EXPECT_EQ(compact.text, "32 / 128 used");
    EXPECT_EQ(compact.tooltip, "32 / 128 used");
    EXPECT_DOUBLE_EQ(compact.freePercent, 75.0);
    EXPECT_DOUBLE_EQ(compact.deletedPercent, 0.0);
    EXPECT_DOUBLE_EQ(compact.usedPercent, 25.0);
    EXPECT_FALSE(compact.canClean);
    // The wide form names the partition and writes the slash without blanks.
    EXPECT_EQ(ComputeUsage(info, 32, false).text, "Program partition: 32/128 used.");
}

TEST(Usage, CountModeEdgesNeverLeaveZeroToHundred)
{
    struct Case
    {
        std::initializer_list<int> banks;
        size_t files;
        const char* text;
        double used;
    };
    // 1 of 3 is 33.3 percent and is cut to 33; 25 of 10 would be 250 and is held at 100. The text
    // keeps the real numbers even then.
    const Case cases[] = {
        {{3}, 1, "1 / 3 used", 33.0},      // truncated
        {{10}, 25, "25 / 10 used", 100.0}, // more files than locations
        {{0, 0}, 0, "-- / -- used", 0.0},  // banks without locations
        {{}, 4, "-- / -- used", 0.0},
    };
    for (const Case& c : cases) {
        const SUsage usage = ComputeUsage(Counted("Piano", c.banks), c.files, true);
        EXPECT_EQ(usage.text, c.text);
        EXPECT_DOUBLE_EQ(usage.usedPercent, c.used) << c.text;
        // A text that begins with a dash marks a partition without locations. Its free share is 0
        // too, not the 100 that subtraction would give.
        EXPECT_DOUBLE_EQ(usage.freePercent, c.text[0] == '-' ? 0.0 : 100.0 - c.used) << c.text;
    }
    // Without locations the name is left out as well, although the partition is called "Piano".
    EXPECT_EQ(ComputeUsage(Counted("Piano", {}), 0, false).text, "Partition: --/-- used.");
}

TEST(Usage, SizeModeShowsDeletedSpaceAsFree)
{
    // In units of 4096 bytes, 5120 used units are 20 MB. The 2560 free and 1280 deleted units
    // together are the 15 MB shown as free, 5 MB of them deleted.
    const SUsage usage = ComputeUsage(Sized(4096, 2560, 5120, 1280), 3, true);
    EXPECT_EQ(usage.text, "20.0 MB used, 15.0 MB free");
    EXPECT_EQ(usage.tooltip, "20.0 MB used, 15.0 MB free (of which 5.0 MB deleted)");
    // Unlike the text, the shares keep free and deleted apart. Of 8960 units in all they are about
    // 28.6 and 14.3 percent, with 57.1 used.
    EXPECT_NEAR(usage.freePercent, 100.0 * 2560 / 8960, 1e-4);
    EXPECT_NEAR(usage.deletedPercent, 100.0 * 1280 / 8960, 1e-4);
    EXPECT_NEAR(usage.usedPercent, 100.0 * 5120 / 8960, 1e-4);
    EXPECT_TRUE(usage.canClean);

    const SUsage wide = ComputeUsage(Sized(4096, 2560, 5120, 1280), 3, false);
    EXPECT_EQ(wide.text, "Sample partition: 20.0 MB used, 15.0 MB available.");
    EXPECT_EQ(wide.tooltip, "Sample partition: 20.0 MB used, 15.0 MB available (of which 5.0 MB deleted).");
}

TEST(Usage, SizeModeScaleAndEmptyPartitions)
{
    struct Case
    {
        SPartInfo info;
        const char* text;
        const char* tooltip;
    };
    // The scale follows the size of the whole partition, not the single figures: 511 + 512 units
    // of 1024 bytes stay below one MiB, one unit more reaches it, and half a megabyte is then
    // written as 0.5 MB.
    const Case cases[] = {
        // Nothing deleted: the tooltip still names the deleted share.
        {Sized(1024, 1024, 1024, 0), "1.0 MB used, 1.0 MB free", "1.0 MB used, 1.0 MB free (of which 0.0 MB deleted)"},
        // Just under one MiB in all: kilobytes.
        {Sized(1024, 511, 512, 0), "512.0 KB used, 511.0 KB free",
         "512.0 KB used, 511.0 KB free (of which 0.0 KB deleted)"},
        // Exactly one MiB: megabytes.
        {Sized(1024, 512, 512, 0), "0.5 MB used, 0.5 MB free", "0.5 MB used, 0.5 MB free (of which 0.0 MB deleted)"},
        // No units at all: the dash text, in the scale of a small partition.
        {Sized(4096, 0, 0, 0), "-- KB used, -- KB free", "-- KB used, -- KB free"},
    };
    for (const Case& c : cases) {
        const SUsage usage = ComputeUsage(c.info, 0, true);
        EXPECT_EQ(usage.text, c.text);
        EXPECT_EQ(usage.tooltip, c.tooltip);
    }
    const SUsage empty = ComputeUsage(Sized(4096, 0, 0, 0), 0, true);
    EXPECT_EQ(empty.freePercent + empty.deletedPercent + empty.usedPercent, 0.0);
    // With a unit size of 0 the partition has no size, so the share is 0 and not the third that
    // the unit counts suggest.
    EXPECT_EQ(ComputeUsage(Sized(0, 10, 10, 10), 0, true).usedPercent, 0.0);
}

TEST(Usage, ResetTexts)
{
    // The first argument picks counted or sized texts, the second the compact or the wide form.
    EXPECT_EQ(ResetUsage(false, true).text, "-- MB used, -- MB free");
    EXPECT_EQ(ResetUsage(false, false).text, "Partition: -- MB used, -- MB available.");
    EXPECT_EQ(ResetUsage(true, true).text, "-- / -- used");
    EXPECT_EQ(ResetUsage(true, false).text, "Partition: --/-- used.");
    EXPECT_EQ(ResetUsage(true, true).usedPercent, 0.0);
}

TEST(Usage, BarParts)
{
    struct Case
    {
        double free, deleted, used;
        int width;
        int usedWidth, freeStart;
        bool drawFree;
    };
    // The used width is cut to whole pixels: 0.5 percent of 350 is 1.75 and gives 1, 40 percent
    // gives 140. The free part normally starts where the used part ends. It is not drawn when
    // nothing is free, nor when all shares are 0.
    const Case cases[] = {
        {99.5, 0, 0.5, 350, 1, 2, true}, // a one-pixel used part: the free part starts at 2
        {50, 10, 40, 350, 140, 140, true}, {100, 0, 0, 350, 0, 0, true},
        {0, 0, 100, 350, 350, 350, false}, {0, 0, 0, 350, 0, 0, false},
    };
    for (const Case& c : cases) {
        const auto parts = GetUsageBarParts(c.free, c.deleted, c.used, c.width);
        EXPECT_EQ(parts.usedWidth, c.usedWidth) << c.used;
        EXPECT_EQ(parts.freeStart, c.freeStart) << c.used;
        EXPECT_EQ(parts.drawFree, c.drawFree) << c.used;
    }
}

TEST(Usage, CircleAngleIsNotRoundedToWholeDegrees)
{
    // Free and deleted space share the angle: 75 + 0 and 60 + 15 both give 270 of 360 degrees. 99
    // percent gives 356.4, which whole degrees would lose. All shares at 0 give 0.
    EXPECT_DOUBLE_EQ(GetUsageCircleFreeAngle(75, 0, 25), 270.0);
    EXPECT_DOUBLE_EQ(GetUsageCircleFreeAngle(60, 15, 25), 270.0);
    EXPECT_DOUBLE_EQ(GetUsageCircleFreeAngle(99, 0, 1), 356.4);
    EXPECT_DOUBLE_EQ(GetUsageCircleFreeAngle(0, 0, 100), 0.0);
    EXPECT_DOUBLE_EQ(GetUsageCircleFreeAngle(0, 0, 0), 0.0);
}

} // namespace
