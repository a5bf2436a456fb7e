#pragma once

// Holds the link to a given rate, exactly: every frame, in either direction,
// takes its bytes' time on the link after the frame before it has taken
// its own, and waits until then. An idle link saves nothing up, so no
// stretch of frames ever passes faster than the rate.
//
// Threads: Take may be called from any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>

namespace Sim {

class CLinkRate
{
public:
    using Clock = std::chrono::steady_clock;

    // KiB per second; 0 = unlimited.
    explicit CLinkRate(double kibPerSecond = 0) : m_rate(kibPerSecond * 1024.0) {}
    void SetRate(double kibPerSecond);
    // Waits as long as the rate asks for `bytes` more.
    void Take(size_t bytes);
    // Tests give a clock and a wait of their own instead of the real ones.
    void SetClock(std::function<Clock::time_point()> now, std::function<void(Clock::time_point)> waitUntil);

private:
    std::mutex m_mutex;
    double m_rate;
    bool m_started = false;
    Clock::time_point m_free; // when the link has passed every frame taken so far
    std::function<Clock::time_point()> m_now;
    std::function<void(Clock::time_point)> m_waitUntil;
};

} // namespace Sim
