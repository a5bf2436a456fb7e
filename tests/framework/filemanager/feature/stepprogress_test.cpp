/*
 * Checks how the percentage within one step is mapped onto a total from 0 to 100, where each step
 * has a share in proportion to its weight. Steps are added after a Reset and before the first Map,
 * which fixes the table of shares; NextStep then goes on to the next share.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "framework/filemanager/feature/stepprogress.h"

using Kolm::FileManager::Feature::CStepProgress;

namespace {

// Matches the expected values below, which are written with six decimals.
constexpr double kTolerance = 1e-6;

void AddSteps(CStepProgress& progress, const std::vector<uint32_t>& weights)
{
    progress.Reset();
    for (uint32_t weight : weights)
        progress.AddStep(weight);
}

// The share of each step: where its 100 % lands minus where its 0 % lands.
std::vector<double> Spans(const std::vector<uint32_t>& weights)
{
    CStepProgress progress;
    AddSteps(progress, weights);
    std::vector<double> spans;
    for (size_t i = 0; i < weights.size(); ++i) {
        spans.push_back(progress.Map(100.0) - progress.Map(0.0));
        // After the last span there is no further step, and the call leaves the progress on the
        // last one.
        progress.NextStep();
    }
    return spans;
}

} // namespace

TEST(StepProgressTest, SpansFollowTheWeights)
{
    struct Case
    {
        const char* label;
        std::vector<uint32_t> weights;
        std::vector<double> spans;
    };
    // A share is the weight over the sum of weights: the first case sums to 112, so 2 / 112 is
    // 1.785714 % and 100 / 112 is 89.285714 %.
    const Case cases[] = {
        {"new backup", {2, 100, 10}, {1.785714, 89.285714, 8.928571}},
        {"backup update", {2, 10, 100, 10}, {1.639344, 8.196721, 81.967213, 8.196721}},
        {"one step", {7}, {100.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<double> spans = Spans(c.weights);
        ASSERT_EQ(spans.size(), c.spans.size());
        for (size_t i = 0; i < spans.size(); ++i)
            EXPECT_NEAR(spans[i], c.spans[i], kTolerance) << "step " << i;
    }
}

TEST(StepProgressTest, StepsFollowOneAnotherWithoutGapsFromZeroToHundred)
{
    for (const std::vector<uint32_t>& weights :
         {std::vector<uint32_t>{2, 100, 10}, std::vector<uint32_t>{2, 10, 100, 10}}) {
        CStepProgress progress;
        AddSteps(progress, weights);
        EXPECT_DOUBLE_EQ(progress.Map(0.0), 0.0);
        // Stops one short of the last step, which has no following step to meet.
        for (size_t k = 0; k + 1 < weights.size(); ++k) {
            const double end = progress.Map(100.0);
            progress.NextStep();
            EXPECT_NEAR(progress.Map(0.0), end, 1e-9) << "step " << k;
        }
        EXPECT_NEAR(progress.Map(100.0), 100.0, 1e-9);
    }
}

TEST(StepProgressTest, HalfOfTheSecondStep)
{
    CStepProgress progress;
    AddSteps(progress, {2, 100, 10});
    progress.NextStep();
    // The first step and half of the second make 2 + 50 of 112.
    EXPECT_NEAR(progress.Map(50.0), 46.428571, kTolerance);
}

TEST(StepProgressTest, TableIsKeptUntilResetAndRecomputedAfter)
{
    CStepProgress progress;
    AddSteps(progress, {2, 100, 10});
    const double before = progress.Map(50.0);
    // A step added after the first Map changes nothing.
    progress.AddStep(1000);
    EXPECT_DOUBLE_EQ(progress.Map(50.0), before);

    // AddSteps calls Reset first, which drops the old table; two equal steps then cover 0 to 50
    // and 50 to 100.
    AddSteps(progress, {1, 1});
    EXPECT_DOUBLE_EQ(progress.Map(50.0), 25.0);
    progress.NextStep();
    EXPECT_DOUBLE_EQ(progress.Map(50.0), 75.0);
}

TEST(StepProgressTest, CurrentStepIsClampedBelowTheStepCount)
{
    CStepProgress progress;
    AddSteps(progress, {2, 100, 10});
    for (int i = 0; i < 300; ++i)
        progress.NextStep();
    // The last step begins after 2 + 100 of 112, however many calls went past it.
    EXPECT_NEAR(progress.Map(0.0), 91.071429, kTolerance);
    EXPECT_NEAR(progress.Map(100.0), 100.0, 1e-9);
}

TEST(StepProgressTest, NoMoreThan128Steps)
{
    CStepProgress progress;
    progress.Reset();
    for (int i = 0; i < 200; ++i)
        progress.AddStep(1);
    // Only 128 steps of equal weight count; step 127 is the last one.
    for (int i = 0; i < 127; ++i)
        progress.NextStep();
    // Had all 200 steps counted, step 127 would begin at 63.5 instead of 99.21875.
    EXPECT_NEAR(progress.Map(0.0), 127.0 * 100.0 / 128.0, 1e-9);
    EXPECT_NEAR(progress.Map(100.0), 100.0, 1e-9);
    for (int i = 0; i < 10; ++i)
        progress.NextStep();
    EXPECT_NEAR(progress.Map(100.0), 100.0, 1e-9);
}

TEST(StepProgressTest, NothingToMapGivesZero)
{
    // Used without Reset or any step, so Map and NextStep have to cope with an empty list.
    CStepProgress empty;
    EXPECT_DOUBLE_EQ(empty.Map(50.0), 0.0);
    empty.NextStep();
    EXPECT_DOUBLE_EQ(empty.Map(100.0), 0.0);

    // Weights that sum to zero cover nothing rather than giving not-a-number.
    CStepProgress zero;
    AddSteps(zero, {0, 0});
    const double mapped = zero.Map(50.0);
    EXPECT_FALSE(std::isnan(mapped));
    EXPECT_DOUBLE_EQ(mapped, 0.0);
}
