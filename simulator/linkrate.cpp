#include "simulator/linkrate.h"

#include <thread>

namespace Sim {

void CLinkRate::SetRate(double kibPerSecond)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rate = kibPerSecond * 1024.0;
    m_started = false;
    m_bytes = 0;
}

void CLinkRate::Take(size_t bytes)
{
    std::chrono::steady_clock::time_point due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_rate <= 0)
            return;
        auto now = std::chrono::steady_clock::now();
        // After an idle spell the budget starts afresh: a link does not save up.
        if (!m_started || now - m_start > std::chrono::duration<double>(m_bytes / m_rate + 1.0)) {
            m_started = true;
            m_start = now;
            m_bytes = 0;
        }
        m_bytes += double(bytes);
        due = m_start +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  std::chrono::duration<double>(m_bytes / m_rate));
    }
    std::this_thread::sleep_until(due);
}

} // namespace Sim
