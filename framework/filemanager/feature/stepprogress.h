#pragma once

#include <cstdint>

namespace Kolm::FileManager::Feature {

// Turns the percent of each step of a feature into one percent for the whole
// operation. Every step covers a share of 0 to 100 % proportional to its
// weight, in the order the steps were added; the table is computed at the
// first Map after Reset and kept until the next Reset.
class CStepProgress
{
public:
    static constexpr uint32_t kMaxSteps = 128;

    CStepProgress();

    void Reset();
    // Steps beyond the 128th are ignored.
    void AddStep(uint32_t weight);
    void NextStep();
    // percent: 0 to 100 of the current step. The current step is clamped
    // below the step count and 128, so running past the last step stays at
    // its end instead of reading outside the table.
    double Map(double percent);

private:
    void Compute();

    uint32_t m_stepCount = 0;
    uint32_t m_currentStep = 0;
    uint32_t m_weights[kMaxSteps];
    double m_starts[kMaxSteps];
    double m_spans[kMaxSteps];
    bool m_computed = false;
    // Steps covered by the computed table; a step added after the first Map
    // (without Reset) is outside it and does not change the mapping.
    uint32_t m_tableSize = 0;
};

} // namespace Kolm::FileManager::Feature
