/*
 * Divides 0 to 100 percent among the added steps by weight and maps the current step's own percent
 * into its share.
 */
#include "framework/filemanager/feature/stepprogress.h"

#include <algorithm>
#include <iterator>

namespace Kolm::FileManager::Feature {

CStepProgress::CStepProgress()
{
    Reset();
}

void CStepProgress::Reset()
{
    m_stepCount = 0;
    m_currentStep = 0;
    std::fill(std::begin(m_weights), std::end(m_weights), 0u);
    std::fill(std::begin(m_starts), std::end(m_starts), 0.0);
    std::fill(std::begin(m_spans), std::end(m_spans), 0.0);
    m_computed = false;
    m_tableSize = 0;
}

void CStepProgress::AddStep(uint32_t weight)
{
    if (m_stepCount >= kMaxSteps)
        return;
    m_weights[m_stepCount++] = weight;
}

void CStepProgress::NextStep()
{
    if (m_currentStep < kMaxSteps)
        ++m_currentStep;
}

void CStepProgress::Compute()
{
    m_computed = true;
    m_tableSize = std::min(m_stepCount, kMaxSteps);
    double sum = 0.0;
    for (uint32_t i = 0; i < m_tableSize; ++i)
        sum += m_weights[i];
    // All weights zero would make every span not a number; such steps cover
    // nothing instead.
    const double factor = sum > 0.0 ? 100.0 / sum : 0.0;
    for (uint32_t i = 0; i < m_tableSize; ++i) {
        // Each share starts where the one before it ends: weights 1 and 3 give a factor of 25,
        // starts of 0 and 25 and spans of 25 and 75.
        m_starts[i] = i == 0 ? 0.0 : m_starts[i - 1] + m_spans[i - 1];
        m_spans[i] = m_weights[i] * factor;
    }
}

double CStepProgress::Map(double percent)
{
    if (!m_computed)
        Compute();
    if (m_tableSize == 0)
        return 0.0;
    // The return above for an empty table keeps m_tableSize - 1 from wrapping around.
    const uint32_t step = std::min(m_currentStep, m_tableSize - 1);
    // For weights 1 and 3, 50 percent of the second step gives 0.5 * 75 + 25 = 62.5.
    return percent / 100.0 * m_spans[step] + m_starts[step];
}

} // namespace Kolm::FileManager::Feature
