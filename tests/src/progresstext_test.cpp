/*
 * Checks the text and number helpers behind a progress display: remaining time, transfer rate,
 * gauge position and listing counts. The tests are independent, and each runs a table or a few
 * direct calls that centre on the rounding limits and on input that is not a usable number.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "src/progresstext.h"

TEST(ProgressText, TimeLeftRoundsToTheNearestMinute)
{
    struct SCase
    {
        // Exact halves go down: 90 seconds still reads 1 minute and 91 reads 2. Up to and
        // including 60 seconds no number is shown.
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "Less than one minute"}, {60.0, "Less than one minute"}, {61.0, "About 1 minute"},
        {90.0, "About 1 minute"},      {91.0, "About 2 minutes"},      {150.0, "About 2 minutes"},
        {151.0, "About 3 minutes"},    {3600.0, "About 60 minutes"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ProgressTimeText(c.seconds, 0.0, false), c.text) << c.seconds;
}

TEST(ProgressText, RateFollowsOnlyWithTheSwitchAndWhenMeasured)
{
    EXPECT_EQ(ProgressTimeText(91.0, 123.456, true), "About 2 minutes (123.5KB/s)");
    EXPECT_EQ(ProgressTimeText(91.0, 123.456, false), "About 2 minutes");
    // Zero, negative, huge, NaN and infinite rates all drop the bracketed part, even with the
    // switch on.
    for (double unmeasured : {0.0, -5.0, DBL_MAX, std::nan(""), HUGE_VAL})
        EXPECT_EQ(ProgressTimeText(30.0, unmeasured, true), "Less than one minute") << unmeasured;
}

TEST(ProgressText, GaugeStaysWithinItsRange)
{
    struct SCase
    {
        double percent;
        // 12.34 percent of 1000 is 123.4, expected as 123; NaN must give 0.
        int value;
    } cases[] = {{0.0, 0}, {12.34, 123}, {100.0, 1000}, {150.0, 1000}, {-3.0, 0}, {std::nan(""), 0}};
    for (const SCase& c : cases)
        EXPECT_EQ(GaugeValue(1000, c.percent), c.value) << c.percent;
}

TEST(ProgressText, ListingCountsReadInGroupsOfThree)
{
    struct SCase
    {
        size_t read, count;
        const char* counts;
    } cases[] = {
        {0, 7, "0 of 7"},
        {999, 1000, "999 of 1,000"},
        {41000, 100000, "41,000 of 100,000"},
        {1234567, 10000000, "1,234,567 of 10,000,000"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ListingProgressText(c.read, c.count), wxString::FromUTF8("Reading file list\xE2\x80\xA6 ") + c.counts)
            << c.counts;
}
