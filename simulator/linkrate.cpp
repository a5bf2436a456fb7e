/*
 * Spaces frames out in time. Take books a frame's stretch of the link under the lock, then waits
 * for its end without the lock, so other threads can book behind it.
 */
#include "simulator/linkrate.h"

#include <algorithm>
#include <thread>

namespace Sim {

void CLinkRate::SetRate(double kibPerSecond)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rate = kibPerSecond * 1024.0;
    // Forgets the time already booked, so the next frame starts at once at the new rate.
    m_started = false;
}

void CLinkRate::SetClock(std::function<Clock::time_point()> now, std::function<void(Clock::time_point)> waitUntil)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = std::move(now);
    m_waitUntil = std::move(waitUntil);
    m_started = false;
}

void CLinkRate::Take(size_t bytes)
{
    Clock::time_point due;
    std::function<void(Clock::time_point)> wait;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_rate <= 0)
            return;
        const Clock::time_point now = m_now ? m_now() : Clock::now();
        // The frame starts when both it and the link are there.
        const Clock::time_point start = m_started ? std::max(now, m_free) : now;
        m_started = true;
        // At 1024 KiB/s a frame of 49152 bytes takes 46.875 ms; a second one arriving with it ends
        // at 93.75 ms.
        m_free =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(bytes) / m_rate));
        due = m_free;
        wait = m_waitUntil;
    }
    if (wait)
        wait(due);
    else
        std::this_thread::sleep_until(due);
}

} // namespace Sim
